/*
 * Builds a script of canned answers, saves it for the driver to read, and reads back the log of
 * the calls the driver received. RecorderScript hands out RecorderRule references whose chained
 * calls fill one rule definition; the driver sees none of it until the script is saved.
 * RecorderLog holds only a path and parses the file again for each query, so a result is a
 * snapshot. RecorderSession ties both to one temporary folder and points the environment there, so
 * it must be built before the code under test connects.
 */
#include "platform/ado/recorder/Recorder.h"

#include "platform/base/Exception.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef ORVEX_RECORDER_DRIVER_PATH
#error "ORVEX_RECORDER_DRIVER_PATH must name the recorder driver library"
#endif
#ifndef ORVEX_RECORDER_ODBC_FOLDER
#error "ORVEX_RECORDER_ODBC_FOLDER must name the folder of the test odbcinst.ini"
#endif

namespace orvex::recorder {

// ---------------------------------------------------------------- script

RecorderRule& RecorderRule::Columns(std::vector<TColumnSpec> columns)
{
    TResultSpec r;
    r.Kind = TResultSpec::TKind::Rows;
    r.Columns = std::move(columns);
    spec_.Results.push_back(std::move(r));
    return *this;
}

// Adds to the last result only: after RowCount() or Error() a further Columns() is needed before
// more rows. A row must have one value per column, so a set of two columns refuses three values
// here, when the test is built.
RecorderRule& RecorderRule::Row(std::vector<TVariant> values)
{
    if (spec_.Results.empty() || spec_.Results.back().Kind != TResultSpec::TKind::Rows)
        throw Exception("recorder rule: Row() needs Columns() first");
    TResultSpec& r = spec_.Results.back();
    if (values.size() != r.Columns.size())
        throw Exception::Fmt("recorder rule: {} values for {} columns", values.size(), r.Columns.size());
    std::vector<TCell> row;
    // A TNull becomes a cell without a value. CellText alone would make it an empty text, which
    // the driver delivers as an empty string and not as NULL.
    for (const TVariant& v : values)
        row.push_back(IsNull(v) ? TCell() : TCell(CellText(v)));
    r.Rows.push_back(std::move(row));
    return *this;
}

RecorderRule& RecorderRule::RowCount(std::int64_t count)
{
    TResultSpec r;
    r.Kind = TResultSpec::TKind::Count;
    r.RowCount = count;
    spec_.Results.push_back(std::move(r));
    return *this;
}

RecorderRule& RecorderRule::Error(std::string sqlState, std::int32_t nativeError, std::string message)
{
    if (sqlState.size() != 5)
        throw Exception::Fmt("recorder rule: SQLSTATE '{}' must have five characters", sqlState);
    TResultSpec r;
    r.Kind = TResultSpec::TKind::Error;
    r.SqlState = std::move(sqlState);
    r.NativeError = nativeError;
    r.Message = std::move(message);
    spec_.Results.push_back(std::move(r));
    return *this;
}

RecorderRule& RecorderRule::Skip(int count)
{
    spec_.Skip = count;
    return *this;
}

RecorderRule& RecorderRule::Times(int count)
{
    spec_.Times = count;
    return *this;
}

RecorderRule& RecorderRule::CaseSensitive()
{
    spec_.IgnoreCase = false;
    return *this;
}

// Rules are held by pointer so that the reference returned here stays valid while rules_ grows. It
// ends with the script or its Clear().
RecorderRule& RecorderScript::Add(TMatchKind kind, std::string pattern)
{
    auto rule = std::make_unique<RecorderRule>();
    rule->spec_.Match = kind;
    rule->spec_.Pattern = std::move(pattern);
    rules_.push_back(std::move(rule));
    return *rules_.back();
}

RecorderRule& RecorderScript::OnExact(std::string text) { return Add(TMatchKind::Exact, std::move(text)); }
RecorderRule& RecorderScript::OnPrefix(std::string text) { return Add(TMatchKind::Prefix, std::move(text)); }
RecorderRule& RecorderScript::OnContains(std::string text) { return Add(TMatchKind::Contains, std::move(text)); }
RecorderRule& RecorderScript::OnRegex(std::string pattern) { return Add(TMatchKind::Regex, std::move(pattern)); }
RecorderRule& RecorderScript::OnConnect() { return Add(TMatchKind::Event, "CONNECT"); }
RecorderRule& RecorderScript::OnCommit() { return Add(TMatchKind::Event, "COMMIT"); }
RecorderRule& RecorderScript::OnRollback() { return Add(TMatchKind::Event, "ROLLBACK"); }

std::string RecorderScript::Text() const
{
    TScriptSpec parsed;
    for (const auto& r : rules_)
        parsed.Rules.push_back(r->Definition());
    return WriteScript(parsed);
}

void RecorderScript::Save(const std::string& path) const
{
    std::string temp = path + ".new";
    {
        // The inner block closes the stream, which flushes it, before the rename puts the file
        // under its final name.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << Text();
        if (!out)
            throw Exception::Fmt("cannot write the recorder script '{}'", temp);
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec)
        throw Exception::Fmt("cannot write the recorder script '{}': {}", path, ec.message());
}

// The driver converts these texts back: true becomes "1", the bytes 10 and 255 become "0x0AFF",
// and a time with 5 nanoseconds ends in ".000000005". A zero fraction is left out.
std::string CellText(const TVariant& value)
{
    struct Visitor {
        std::string operator()(const TNull&) const { return {}; }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return FloatToText(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const TDecimal& d) const { return d.text; }
        std::string operator()(const TBytes& b) const
        {
            std::string out = "0x";
            for (std::uint8_t c : b)
                out += fmt::format("{:02X}", c);
            return out;
        }
        std::string operator()(const TTimestamp& t) const
        {
            std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
            if (t.nanosecond)
                out += fmt::format(".{:09}", t.nanosecond);
            return out;
        }
    };
    return std::visit(Visitor{}, value);
}

// ---------------------------------------------------------------- log

std::vector<RecordedCall> RecorderLog::Calls() const
{
    std::vector<RecordedCall> calls;
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        TLogEntry e;
        // Lines that do not parse are passed over, and a log that cannot be opened gives an empty
        // list.
        if (ParseLogLine(line, e))
            calls.push_back({e.Kind, e.Pid, e.Connection, e.Text});
    }
    return calls;
}

std::vector<RecordedCall> RecorderLog::Calls(std::initializer_list<std::string_view> kinds) const
{
    std::vector<RecordedCall> out;
    for (RecordedCall& c : Calls())
        for (std::string_view k : kinds)
            if (c.Kind == k) {
                out.push_back(std::move(c));
                // The call has been moved from, so a kind named twice in the list must not add it
                // again.
                break;
            }
    return out;
}

std::vector<std::string> RecorderLog::Statements() const
{
    std::vector<std::string> out;
    for (const RecordedCall& c : Calls({"EXEC", "EXECUTE"}))
        out.push_back(c.Text);
    return out;
}

namespace {

std::string SummaryText(const RecordedCall& c)
{
    if (c.Text.empty() || c.Kind == "CONNECT")
        return c.Kind;
    return c.Kind + " " + c.Text;
}

} // namespace

std::vector<std::string> RecorderLog::Summary() const
{
    std::vector<std::string> out;
    for (const RecordedCall& c : Calls())
        out.push_back(SummaryText(c));
    return out;
}

std::vector<std::string> RecorderLog::Activity() const
{
    std::vector<std::string> out;
    for (const RecordedCall& c : Calls({"EXEC", "EXECUTE", "AUTOCOMMIT", "COMMIT", "ROLLBACK"}))
        out.push_back(SummaryText(c));
    return out;
}

// Truncating also creates the file when it is absent.
void RecorderLog::Clear() const
{
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
}

// ---------------------------------------------------------------- session

RecorderSession::RecorderSession()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/orvex-recorder-XXXXXX";
    // mkdtemp writes the generated name over the six X characters, so it needs a writable buffer
    // that ends in a zero.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw Exception::Fmt("cannot create a folder for the recorder under '{}'", base);
    folder_ = buf.data();
    // Saves the still empty script, so the driver finds a file even when the test connects before
    // its first Apply().
    script_.Save(ScriptPath());
    RecorderLog(LogPath()).Clear();
    std::string odbc = OdbcConfigFolder();
    env_.Set("ODBCSYSINI", odbc);
    env_.Set("ODBCINI", odbc + "/odbc.ini");
    env_.Set("ORVEX_RECORDER_SCRIPT", ScriptPath());
    env_.Set("ORVEX_RECORDER_LOG", LogPath());
    // Read by the ADO layer in place of the FreeTDS driver name for SQL Server providers.
    env_.Set("ORVEX_MSSQL_ODBC_DRIVER", DriverName());
}

// The folder goes first; env_ is destroyed after this body. The error_code form keeps a failed
// removal from throwing out of the destructor.
RecorderSession::~RecorderSession()
{
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string RecorderSession::OdbcConnectionString(const std::string& database, const std::string& extra) const
{
    // Doubled braces are literal ones in fmt, so the driver name comes out as {OrvexRecorder}, the
    // quoted form of a connection string.
    return fmt::format("Driver={{{}}};Server=recorder;Database={};{}", DriverName(), database, extra);
}

std::string RecorderSession::AdoConnectionString(const std::string& database) const
{
    return fmt::format("Provider=SQLOLEDB;Data Source=recorder;Initial Catalog={};User ID=sa;Password=secret", database);
}

std::string RecorderSession::DriverPath() { return ORVEX_RECORDER_DRIVER_PATH; }
std::string RecorderSession::OdbcConfigFolder() { return ORVEX_RECORDER_ODBC_FOLDER; }

} // namespace orvex::recorder
