/*
 * Runs a T-SQL script batch by batch over an ADO connection and writes dataset values as T-SQL
 * literals. ExecuteBatch checks the connection and its provider, opens it and calls Run, which
 * cuts the text with a TTsqlScanner, cleans each batch that has content and hands it to
 * RunStatement. The sum of row counts travels by reference and is stored only after Run returns.
 * With SqlStream set, the text is a buffer that grows by pieces and loses finished batches, so
 * statement positions count from the buffer's start, not the script's. The literal routines share
 * no state with the runner.
 */
#include "metadata/mssql/ZADOBatchSql.h"
#include "metadata/mssql/MsLiteral.h"

#include "framework/NamedStrings.h"
#include "metadata/CoreMeta.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsSplitter.h"
#include "metadata/mssql/TsqlScanner.h"
#include "platform/ado/Ado.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace orvex {

namespace {

// The runner's own texts, in one place.
namespace txt {
std::string NoConnection() { return GetNamedString("SConnectionComponentNotDefined", "Connection component not defined."); }
std::string UnknownProvider() { return GetNamedString("SUnknownOleDbProviderName", "Unknown OLE DB Provider name."); }
// The message of a failed BLOB file read: handled like a database error.
constexpr std::string_view BlobFileError = "BLOB file error.";
} // namespace txt

// Limits where a header line may start, not where it ends: one starting at byte 499 is still
// removed whole. The window is measured afresh after each removal.
constexpr std::size_t kHeaderWindow = 500;
constexpr std::string_view kHeaderStart = "-- Definition for";

// One line from pos: its text without the line break, trimmed; next is where the next line starts.
std::string ReadLine(const std::string& s, std::size_t pos, std::size_t& next)
{
    // Without a line feed the rest of the text is the line and next becomes s.size(), which ends
    // the callers' loops.
    std::size_t lf = s.find('\n', pos);
    next = lf == std::string::npos ? s.size() : lf + 1;
    return TrimBlankLines(std::string_view(s).substr(pos, (lf == std::string::npos ? s.size() : lf) - pos));
}

// Saturates instead of wrapping: a count of 3000000000 becomes 2147483647.
std::int32_t Clamp32(std::int64_t n)
{
    if (n > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (n < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(n);
}

bool StreamHasMore(std::istream* stream)
{
    // good() stays true until a read runs into the end, so peek is needed to notice it. A null
    // stream, meaning a script given as lines, has no more.
    return stream && stream->good() && stream->peek() != std::char_traits<char>::eof();
}

} // namespace

// ---------------------------------------------------------------- statement cleaning

std::string StripGeneratedHeaders(std::string s)
{
    // Each pass removes one header and the filler below it. "-- Definition for x", "--", an empty
    // line and "SELECT 1" leave "SELECT 1"; another pass follows only when the line left on top is
    // a comment, as it may be the next header.
    for (;;) {
        bool again = false;
        std::size_t pos = 0;
        while (pos < kHeaderWindow && pos < s.size()) {
            std::size_t next = 0;
            std::string line = ReadLine(s, pos, next);
            if (line.starts_with(kHeaderStart)) {
                // The header takes the lines after it that are empty or exactly "--".
                std::size_t p = next;
                // Stays at the text's end when nothing but filler follows the header; the result
                // is then empty.
                std::size_t end = s.size();
                std::string ending;
                while (p < s.size()) {
                    std::size_t n2 = 0;
                    std::string l2 = ReadLine(s, p, n2);
                    if (!l2.empty() && l2 != "--") {
                        end = p;
                        ending = l2;
                        break;
                    }
                    p = n2;
                }
                // Erases from the very start, so comment and empty lines above the header go with
                // it.
                s.erase(0, end);
                again = ending.starts_with("--");
                break;
            }
            // The first line of real code ends the search, so a header text further down in the
            // body stays.
            if (!line.empty() && !line.starts_with("--"))
                return s;
            pos = next;
        }
        if (!again)
            return s;
    }
}

std::string CleanBatchStatement(std::string raw, bool endsWithGo)
{
    // The cast matters: as a signed char, a UTF-8 byte of 0x80 or above would be negative and be
    // stripped as a blank.
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 32)
        raw.pop_back();
    // The byte before GO must be blank or absent, so a word such as LOGO is not cut. "SELECT 1",
    // CR LF, "GO" becomes "SELECT 1".
    if (endsWithGo && raw.size() >= 2 && SameTextAscii(std::string_view(raw).substr(raw.size() - 2), "GO") &&
        (raw.size() == 2 || static_cast<unsigned char>(raw[raw.size() - 3]) <= 32)) {
        raw.erase(raw.size() - 2);
        while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 32)
            raw.pop_back();
    }
    return StripGeneratedHeaders(std::move(raw));
}

// ---------------------------------------------------------------- runner

void TZADOBatchSql::SetSql(const std::vector<std::string>& lines)
{
    if (&lines != &FSql)
        FSql = lines;
}

void TZADOBatchSql::SetSqlText(const std::string& text)
{
    FSql = SplitTextLines(text);
}

std::string TZADOBatchSql::GetSqlText() const
{
    std::string text;
    for (const std::string& line : FSql) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TZADOBatchSql::ExecuteBatch()
{
    if (!FConnection)
        throw EDatabaseError(Name.empty() ? txt::NoConnection() : Name + ": " + txt::NoConnection());
    if (OnBeforeExecute)
        OnBeforeExecute(*this);
    // Checked before connecting: a runner that refuses the provider opens nothing.
    std::string provider = FConnection->Provider();
    // Only the prefix counts, so names with a version suffix such as SQLNCLI11 pass. A shorter
    // name just yields a shorter substr and fails the comparison.
    if (!(SameTextAscii(std::string_view(provider).substr(0, 8), "SQLOLEDB") ||
          SameTextAscii(std::string_view(provider).substr(0, 7), "SQLNCLI")))
        throw EDatabaseError(txt::UnknownProvider());
    FConnection->Open();
    std::int32_t sum = Run();
    FRowsAffected = sum;
    if (OnAfterExecute)
        OnAfterExecute(*this);
}

std::int32_t TZADOBatchSql::Run()
{
    std::string text = SqlStream ? std::string() : GetSqlText();
    // The scanner views text in place, so every change to text below must be followed by Restart
    // before the next scan.
    TTsqlScanner scanner;
    scanner.Restart(text);
    FStart = 0;
    FLength = 0;
    FLine = 1;
    std::int32_t sum = 0;
    for (;;) {
        if (SqlStream && scanner.Position() > 1) {
            // A stream's script is never held whole: what is done goes.
            int line = scanner.Line();
            // Position is 1-based: at position 21 the first 20 bytes go, and the next byte becomes
            // position 1. The line number is saved first because Restart would reset it.
            text.erase(0, scanner.Position() - 1);
            scanner.Restart(text, 1, line);
        }
        int firstLine = scanner.Line();
        TTsqlBatch batch = scanner.Next();
        // A piece may end between the G and the O of a separator, so a batch that touches the end
        // of the buffer is not run while the stream has more. Once the stream is used up, the last
        // batch passes through here and runs.
        if (StreamHasMore(SqlStream) && (batch.Length == 0 || batch.ReachedEnd)) {
            // The statement may go on in the next piece: read it and scan the statement again.
            std::string piece(PieceSize, '\0');
            SqlStream->read(piece.data(), static_cast<std::streamsize>(PieceSize));
            // The last piece is usually shorter than PieceSize; without the resize its zero
            // padding would join the script.
            piece.resize(static_cast<std::size_t>(SqlStream->gcount()));
            text += piece;
            scanner.Restart(text, 1, firstLine);
            continue;
        }
        if (batch.Length == 0)
            break;
        FStart = batch.Start;
        FLength = batch.Length;
        FLine = batch.Line ? batch.Line : scanner.Line();
        if (!batch.HasContent)
            continue;
        RunStatement(CleanBatchStatement(text.substr(batch.Start - 1, batch.Length), batch.EndsWithGo), sum);
    }
    return sum;
}

std::int32_t TZADOBatchSql::RunStatement(const std::string& statement, std::int32_t& sum)
{
    // Each statement starts from 0: a skipped statement must not count the previous one again.
    std::int32_t res = 0;
    bool skip = false;
    std::string trimmed = TrimBlankLines(statement);
    auto statementError = [&](const std::exception& e) {
        bool stop = true;
        if (OnStatementError)
            OnStatementError(*this, e, stop);
        return stop;
    };
    try {
        if (OnBeforeStatementExec)
            OnBeforeStatementExec(*this, trimmed, skip, res);
        if (!skip)
            res = Clamp32(FConnection->Execute(statement));
        // A count the handler set for a skipped statement is added too, while an executed one
        // overwrites it. The sum is taken before the next event, so changing res there does not
        // alter it.
        sum += res;
        if (OnAfterStatementExec)
            OnAfterStatementExec(*this, trimmed, res);
    } catch (const EDatabaseError& e) {
        if (statementError(e))
            throw;
    } catch (const EOleException& e) {
        if (statementError(e))
            throw;
    } catch (const odbc::EOdbcError& e) {
        if (statementError(e))
            throw;
    } catch (const Exception& e) {
        // Any other message is rethrown without asking the handler.
        if (std::string_view(e.what()) != txt::BlobFileError || statementError(e))
            throw;
    }
    return res;
}

// ---------------------------------------------------------------- literals

std::string StreamToHexLiteral(std::istream& stream)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out = "0x";
    // seekg fails on a stream whose failbit is set, as it is after reading to the end, so the
    // state is cleared first.
    stream.clear();
    stream.seekg(0);
    char block[1024];
    for (;;) {
        stream.read(block, sizeof block);
        std::streamsize got = stream.gcount();
        for (std::streamsize i = 0; i < got; ++i) {
            unsigned char c = static_cast<unsigned char>(block[i]);
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        // A length that is an exact multiple of 1024 takes one more read, which gets 0 bytes. An
        // empty stream gives "0x".
        if (got < static_cast<std::streamsize>(sizeof block))
            break;
    }
    return out;
}

namespace {

std::string HexBytes(const TBytes& bytes)
{
    std::string out = "0x";
    for (std::uint8_t b : bytes)
        out += fmt::format("{:02X}", b);
    return out;
}

std::string TrimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string MsDateText(const TTimestamp& t) { return fmt::format("{:04}{:02}{:02}", t.year, t.month, t.day); }

std::string MsTimeText(const TTimestamp& t)
{
    return fmt::format("{:02}:{:02}:{:02}.{:03}", t.hour, t.minute, t.second, t.nanosecond / 1000000);
}

bool IsAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

// The switch returns the literal for numbers, Booleans and readable dates. A date value that
// cannot be read breaks out of it and is written as the text it holds.
std::string FieldToMsSqlLiteral(TFieldType type, const TVariant& value)
{
    if (IsNull(value))
        return "NULL";
    // A variant field takes its type from the value held. 1899-12-30 is the zero day of OLE dates,
    // so a time stamp on it is written as a time alone.
    if (type == ftVariant) {
        if (std::holds_alternative<std::int64_t>(value))
            type = ftInteger;
        else if (std::holds_alternative<double>(value))
            type = ftFloat;
        else if (auto* t = std::get_if<TTimestamp>(&value))
            type = (t->year == 1899 && t->month == 12 && t->day == 30) ? ftTime : ftDateTime;
        else if (std::holds_alternative<bool>(value))
            type = ftBoolean;
        else
            type = ftString;
    }
    TTimestamp ts;
    switch (type) {
    case ftCurrency: {
        double d = 0;
        if (auto* p = std::get_if<double>(&value))
            d = *p;
        else
            d = TextToFloat(TrimBlankLines(FieldValueText(value)));
        return FieldFloatText(d);
    }
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftBCD: case ftAutoInc: case ftLargeint:
        return TrimRight(FieldValueText(value));
    case ftBoolean:
        if (auto* b = std::get_if<bool>(&value))
            return *b ? "1" : "0";
        return FieldValueText(value) == "0" ? "0" : "1";
    case ftDate:
        if (FieldValueTimestamp(value, ts))
            return "'" + MsDateText(ts) + "'";
        break;
    case ftTime:
        if (FieldValueTimestamp(value, ts))
            return "'" + MsTimeText(ts) + "'";
        break;
    case ftDateTime:
    case ftTimeStamp:
        // A time stamp is written like a date-time: 'yyyymmdd ...' reads the same in every
        // server language, unlike the display text.
        if (FieldValueTimestamp(value, ts)) {
            // Zero parts are left out: midnight on 5 March 2024 gives '20240305', half past two
            // that afternoon '20240305 14:30:00', and a quarter second later '20240305
            // 14:30:00.250'.
            std::string time = MsTimeText(ts);
            std::string out = "'" + MsDateText(ts);
            if (time != "00:00:00.000") {
                if (time.size() >= 4 && time.compare(time.size() - 4, 4, ".000") == 0)
                    time.erase(time.size() - 4);
                out += " " + time;
            }
            return out + "'";
        }
        break;
    default:
        break;
    }
    // A binary field holding text is written as the text's bytes: "AB" gives 0x4142.
    if (IsBinaryFieldType(type)) {
        if (auto* b = std::get_if<TBytes>(&value))
            return HexBytes(*b);
        std::string s = FieldValueText(value);
        return HexBytes(TBytes(s.begin(), s.end()));
    }
    const std::string text = TrimRight(FieldValueText(value));
    // Text beyond ASCII keeps its characters only as a Unicode literal.
    return IsAscii(text) && !MsLiteralNeedsJoin(text) ? "'" + DoubleSingleQuotes(text) + "'" : MsUnicodeLiteral(text);
}

std::string FieldToMsSqlLiteral(TDataSet& dataSet, int field)
{
    return FieldToMsSqlLiteral(dataSet.FieldDataType(field), dataSet.GetValue(field));
}

} // namespace orvex
