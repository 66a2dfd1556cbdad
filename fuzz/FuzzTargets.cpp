/*
 * Hands raw bytes to the project's parsers and counts a thrown Exception as a proper end, so a run
 * fails only by a crash, a sanitizer report, a trap or an exception of another kind. The bytes are
 * first copied into a string, and parsers tried on the same input mostly get a try block each, so
 * that a refusal by one doesn't keep the next from running. Where a scanner could stand still, the
 * loop checks its progress and traps, which no catch can swallow. The Access body uses the input
 * as a recipe for damaging a fixture, and goes through a temporary file.
 */
#include "fuzz/FuzzTargets.h"

#include "engine/MsEngine.h"
#include "engine/ProjectInfo.h"
#include "engine/UserScriptSplitter.h"
#include "framework/XMLWriter.h"
#include "metadata/access/MdbReader.h"
#include "metadata/mssql/MsSplitter.h"
#include "metadata/mssql/TsqlScanner.h"
#include "metadata/mysql/MyLexer.h"
#include "metadata/mysql/MyStatementAnalyser.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace orvex::fuzz {

namespace {

// The length is passed along, so zero bytes inside the input stay part of the text.
std::string Text(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace

void FuzzXml(const std::uint8_t* data, std::size_t size)
{
    const std::string text = Text(data, size);
    try {
        std::istringstream in(text);
        TXMLReader reader(in);
        reader.Parse();
    } catch (const Exception&) {
    }
    // The reader has used up its stream, so the loader gets a new one over the same text, even
    // when the reader threw.
    try {
        std::unique_ptr<TProjectInfo> project = MsEngine().NewProject();
        std::istringstream in(text);
        project->LoadFromStream(in);
        project->IsComplete();
    } catch (const Exception&) {
    }
}

void FuzzTsql(const std::uint8_t* data, std::size_t size)
{
    const std::string text = Text(data, size);
    TTsqlScanner scanner(text);
    // Every batch moves on: a scanner that stands still would loop here. A GO with a repeat
    // count is refused with an error, which is a clean end.
    std::size_t last = 0;
    try {
        for (;;) {
            const TTsqlBatch batch = scanner.Next();
            if (batch.Length == 0)
                break;
            // The position must grow with each batch, which bounds the loop by the text's length;
            // a batch may end at most one past the text.
            if (batch.End() > text.size() + 1 || scanner.Position() <= last)
                __builtin_trap();
            last = scanner.Position();
        }
    } catch (const Exception&) {
    }
    try {
        TMSParser parser;
        parser.SplitText(text);
        for (int i = 0; i < parser.GetStatementCount(); ++i)
            (void)parser.GetStatement(i)->GetText();
    } catch (const Exception&) {
    }
}

void FuzzUserScript(const std::uint8_t* data, std::size_t size)
{
    const std::string text = Text(data, size);
    try {
        TCommonParser common;
        common.SplitText(text);
        for (int i = 0; i < common.GetStatementCount(); ++i)
            (void)common.GetStatement(i)->GetText();
    } catch (const Exception&) {
    }
    try {
        TMyParser my;
        my.SplitText(text);
        for (int i = 0; i < my.GetStatementCount(); ++i)
            (void)my.GetStatement(i)->GetText();
    } catch (const Exception&) {
    }
}

void FuzzConnectionString(const std::uint8_t* data, std::size_t size)
{
    const std::string text = Text(data, size);
    try {
        (void)odbc::ParseConnectionString(text);
    } catch (const Exception&) {
    }
    try {
        (void)ParseOleDbConnectionString(text);
    } catch (const Exception&) {
    }
    try {
        // Only the Access and MSDASQL translations: nothing here may reach a driver.
        const TAdoTarget target = TranslateAdoConnectionString(text, "Microsoft.Jet.OLEDB.4.0");
        (void)target;
    } catch (const Exception&) {
    }
    try {
        (void)MaskConnectionSecrets(text);
    } catch (const Exception&) {
    }
}

void FuzzAccess(const std::uint8_t* data, std::size_t size, const std::string& fixture)
{
    std::ifstream in(fixture, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A fixture that can't be read gives no bytes, and the call ends here; past this point there
    // is at least one byte to edit.
    if (bytes.empty())
        return;
    // Input: a 4-byte length to cut to (0: keep), then edits of 4-byte offset and 1 byte.
    auto word = [&](std::size_t at) {
        // Little-endian; the caller makes sure that four bytes are left at the offset. Each byte
        // is widened to unsigned before the shift, so a high byte of 0x80 or more doesn't run into
        // a sign bit.
        return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
               static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
    };
    std::size_t at = 0;
    if (size >= 4) {
        // A cut can only shorten: a length at or past the fixture's own leaves it whole. With
        // under four input bytes there is neither cut nor edit, and the intact fixture is read.
        const std::uint32_t cut = word(0);
        if (cut != 0 && cut < bytes.size())
            bytes.resize(cut);
        at = 4;
    }
    // Offsets wrap at the length left after the cut, so every edit lands: cut to 4096, offset 5000
    // changes byte 904. A tail shorter than five bytes is ignored: 16 input bytes make two edits.
    for (; at + 5 <= size && !bytes.empty(); at += 5)
        bytes[word(at) % bytes.size()] = static_cast<char>(data[at + 4]);

    // mkstemp writes the final name into this array, so it has to be writable.
    char name[] = "/tmp/orvex-fuzz-access-XXXXXX";
    const int handle = ::mkstemp(name);
    if (handle < 0)
        return;
    // A short write skips the reading, but the file is still removed below.
    const bool written = ::write(handle, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(handle);
    if (written) {
        try {
            auto file = mdb::TMdbFile::Open(name);
            for (const mdb::TMdbObject& object : file->Objects()) {
                if (!object.UserTable())
                    continue;
                // One damaged table's exception ends that table only; the remaining ones are still
                // read.
                try {
                    auto rows = file->OpenRows(object.Name);
                    const int columns = static_cast<int>(rows->Table().Columns.size());
                    // The cap ends the reading of a table whose damage makes its rows go on
                    // without end.
                    for (int n = 0; n < 100000 && rows->Next(); ++n)
                        for (int c = 0; c < columns; ++c)
                            (void)rows->Value(c);
                } catch (const Exception&) {
                }
            }
        } catch (const Exception&) {
        }
    }
    ::unlink(name);
}

void FuzzMySQLLexer(const std::uint8_t* data, std::size_t size)
{
    const std::string text = Text(data, size);
    for (const char* mode : {"", "ANSI", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES", "PIPES_AS_CONCAT,HIGH_NOT_PRECEDENCE,IGNORE_SPACE"}) {
        try {
            TMyLexer lexer;
            lexer.SetSqlMode(mode);
            lexer.SetText(text);
            // Every token moves on: a lexer that stands still would loop here.
            for (std::size_t n = 0;; ++n) {
                const std::int32_t code = lexer.NextToken();
                if (code == 0 || code == kMyTokEndOfInput)
                    break;
                (void)lexer.TokenText();
                // A 10-byte text may give 13 tokens before its end; the fourteenth (n = 13) traps.
                if (n > text.size() + 2)
                    __builtin_trap();
            }
        } catch (const Exception&) {
        }
    }
    try {
        (void)AnalyseStatement(text, false);
        (void)AnalyseStatement(text, true);
    } catch (const Exception&) {
    }
}

} // namespace orvex::fuzz
