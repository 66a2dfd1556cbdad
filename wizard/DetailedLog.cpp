/*
 * Builds the log in memory: the published properties as XML, then up to three XML comments holding
 * the script, the transfer log and the start of the SQL log, then a digest line. BeforeSave stamps
 * the description, version and date, while SaveToStream assembles the text and writes it to the
 * target in one go at the end. The pointers and the log file name must be set before saving; an
 * unset one drops its block.
 */
#include "wizard/DetailedLog.h"

#include "engine/ProjectInfo.h"
#include "engine/StreamDigest.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "metadata/CoreMeta.h"
#include "platform/base/Exception.h"

#include <QDateTime>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvex {

ORVEX_PUBLISHED(TDetailedLog,
    .Prop("Description", &TDetailedLog::Description)
    .Prop("ProductName", &TDetailedLog::ProductName)
    .Prop("ProductVersion", &TDetailedLog::ProductVersion)
    .Prop("Date", &TDetailedLog::Date)
    .Prop("Project", &TDetailedLog::Project)
    .Prop("SourceDatabase", &TDetailedLog::SourceDatabase))

namespace {

std::string TruncationNotice()
{
    return GetNamedString("sTextWasTruncated",
                          "...............................................\r\nText was truncated!");
}

// The limit is checked after a line is added, so no line is cut and a block can run past it. Two
// lines of 4998 characters count 5000 each with their line breaks; 10000 is over 9999, so the
// notice takes the place of a third line.
void WriteCommentBlock(std::string& out, const std::string& title, const TStringList& lines)
{
    out += "\r\n<!-- " + title;
    std::size_t count = 0;
    for (int i = 0; i < lines.Count(); ++i) {
        out += "\r\n" + lines[i];
        count += lines[i].size() + 2;
        if (count > TDetailedLog::MaxBlockChars && i + 1 < lines.Count()) {
            out += "\r\n" + TruncationNotice();
            break;
        }
    }
    out += "-->";
}

} // namespace

TDetailedLog::TDetailedLog()
{
    Indent = false;
    WriteEmpty = false;
}

void TDetailedLog::BeforeSave()
{
    Description = GetNamedString("sDetailedLogDescription", "Detailed log file. Please do not modify this file.");
    ProductVersion = GetExeFileVersion();
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    Date = (locale.toString(now.date(), QLocale::ShortFormat) + ' ' + locale.toString(now.time(), QLocale::LongFormat))
               .toStdString();
    TXMLStorage::BeforeSave();
}

void TDetailedLog::SaveToStream(std::ostream& stream)
{
    std::ostringstream xml;
    TXMLStorage::SaveToStream(xml);
    std::string out = xml.str();
    if (ScriptLines)
        WriteCommentBlock(out, "SQL Script", *ScriptLines);
    if (TransferLogLines)
        WriteCommentBlock(out, "Transfer data log", *TransferLogLines);
    if (!SQLLogFileName.empty()) {
        std::ifstream log(SQLLogFileName, std::ios::binary);
        // Thrown before the target stream gets its first byte, so an SQL log that cannot be opened
        // leaves no partial output.
        if (!log)
            throw EFOpenError(FormatNamedString("SFOpenErrorEx", "Cannot open file \"%s\". %s", SQLLogFileName,
                                                std::string(std::strerror(errno))));
        // Asks for one byte more than the limit, which tells a file of exactly 10000 bytes, copied
        // whole, from a longer one, cut and marked.
        std::string head(MaxLogBytes + 1, '\0');
        log.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(log.gcount()));
        const bool longer = head.size() > MaxLogBytes;
        if (longer)
            head.resize(MaxLogBytes);
        out += "\r\n<!-- SQL errors log\r\n" + head;
        if (longer)
            out += "\r\n" + TruncationNotice();
        out += "-->";
    }
    // The digest covers the text up to here, without the line break that is put in front of the
    // digest itself.
    const std::string digest = MD5Hex(out);
    if (!digest.empty())
        out += "\r\n" + digest;
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
}

} // namespace orvex
