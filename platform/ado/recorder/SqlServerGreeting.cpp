/*
 * Adds canned rules to a RecorderScript for the queries sent to a SQL Server on connect, and
 * filters the recorded activity for comparison. The script functions build on each other: the
 * database variant adds its fuller rules first and then calls the plain greeting, which itself
 * starts with the version rule. Since the first matching rule answers, that order decides which
 * reply is given. The filters work on the list from the log's Activity and return their own.
 */
#include "platform/ado/recorder/SqlServerGreeting.h"

#include "platform/base/Blanks.h"

namespace orvex::recorder {

namespace {
TVariant Int(std::int64_t n) { return n; }
// Goes through std::string because a bare pointer also converts to bool, which a TVariant can hold
// too.
TVariant Text(const char* text) { return std::string(text); }
} // namespace

void ScriptXpMsver(RecorderScript& s, const TSqlServerGreeting& greeting)
{
    // Both rows join this one result set, so the optional ProductName row has to be added before
    // the version row.
    auto& rule = s.OnPrefix("EXEC master..xp_msver")
                     .Columns({{"Index", "int"}, {"Name", "nvarchar(128)"}, {"Internal_Value", "int"},
                               {"Character_Value", "nvarchar(250)"}});
    if (greeting.ProductName)
        rule.Row({Int(1), Text("ProductName"), TNull{}, Text("SQL Server")});
    // Only the character value follows greeting.Version; the internal value stays the same for
    // every version.
    rule.Row({Int(2), Text("ProductVersion"), Int(589824), greeting.Version});
}

void ScriptSqlServerGreeting(RecorderScript& s, const TSqlServerGreeting& greeting)
{
    ScriptXpMsver(s, greeting);
    s.OnPrefix("SELECT USER AS usr")
        .Columns({{"usr", "nvarchar(128)"}, {"lgn", "nvarchar(128)"}, {"host", "nvarchar(128)"},
                  {"instance", "nvarchar(128)"}})
        .Row({Text("dbo"), Text("sa"), Text("DBHOST"), TNull{}});
    if (greeting.Details) {
        s.OnPrefix("SELECT DATABASEPROPERTY(")
            .Columns({{"a", "int"}, {"b", "int"}, {"c", "int"}, {"d", "int"}, {"e", "int"}, {"f", "int"}})
            .Row({Int(1), Int(1), Int(0), Int(1), Int(1), Int(0)});
        s.OnPrefix("SELECT d.status")
            .Columns({{"status", "int"}, {"cmptlevel", "int"}, {"cln", "nvarchar(128)"}, {"dbstatus", "nvarchar(128)"}})
            .Row({Int(0), Int(90), Text("Latin1_General_CI_AS"), Text("ONLINE")});
    } else {
        s.OnPrefix("SELECT DATABASEPROPERTY(").Columns({{"a", "int"}}).Row({Int(1)});
        s.OnPrefix("SELECT d.status").Columns({{"status", "int"}, {"cmptlevel", "int"}}).Row({Int(1), Int(90)});
    }
    // Exact, so a longer statement that merely starts like this one is not answered here.
    s.OnExact("SELECT COUNT(*) FROM sysobjects").Columns({{"n", "int"}}).Row({Int(greeting.Objects)});
    s.OnExact("SELECT * FROM ::fn_helpcollations()")
        .Columns({{"name", "nvarchar(128)"}})
        .Row({Text("Latin1_General_CI_AS")});
}

void ScriptSqlServerDatabase(RecorderScript& s)
{
    s.OnPrefix("SELECT DATABASEPROPERTY(")
        .Columns({{"a", "int"}, {"b", "int"}, {"c", "int"}, {"d", "int"}, {"e", "int"}, {"f", "int"}})
        .Row({Int(1), Int(1), Int(0), Int(1), TNull{}, Int(0)});
    // cols and row grow in parallel: 8 entries here plus 10 from the loop make 18 each. They must
    // stay equal in length, as ParseScript refuses a row whose value count differs from its
    // columns.
    std::vector<TColumnSpec> cols = {{"status", "int"},    {"status2", "int"},   {"category", "int"},
                                     {"crdate", "datetime"}, {"cmptlevel", "int"}, {"filename", "nvarchar(260)"},
                                     {"cln", "nvarchar(128)"}, {"dbstatus", "nvarchar(128)"}};
    std::vector<TVariant> row = {Int(9),   Int(0),          Int(0), TTimestamp{2007, 5, 6, 7, 8, 9, 0},
                                 Int(90), Text("/data/shop.mdf"), Text("Latin1_General_CI_AS"), Text("ONLINE")};
    for (const char* c : {"is_trustworthy_on", "is_db_chaining_on", "is_auto_update_stats_async_on",
                          "page_verify_option", "snapshot_isolation_state", "is_read_committed_snapshot_on",
                          "is_supplemental_logging_enabled", "is_broker_enabled", "is_date_correlation_on",
                          "is_parameterization_forced"}) {
        cols.push_back({c, "int"});
        row.push_back(Int(0));
    }
    s.OnPrefix("SELECT d.status").Columns(cols).Row(row);
    s.OnExact("SELECT * FROM ::fn_helpcollations()")
        .Columns({{"name", "nvarchar(128)"}, {"description", "nvarchar(1000)"}})
        .Row({Text("Latin1_General_CI_AS"), Text("x")});
    // the rest as every destination test has it; the rules above answer first
    ScriptSqlServerGreeting(s, {.ProductName = true, .Objects = 42});
}

// Drops only exact matches and keeps the order, so "AUTOCOMMIT OFF" still marks where a
// transaction begins.
std::vector<std::string> ActivityWithoutAutocommitOn(const RecorderLog& log)
{
    std::vector<std::string> out;
    for (std::string& line : log.Activity())
        if (line != "AUTOCOMMIT ON")
            out.push_back(std::move(line));
    return out;
}

std::vector<std::string> ActivityTrimmed(const RecorderLog& log)
{
    std::vector<std::string> out = log.Activity();
    for (std::string& line : out) {
        if (line.rfind("EXEC ", 0) != 0)
            continue;
        // 5 is the length of "EXEC ". With text made only of blanks, first meets last and the line
        // becomes "EXEC " with nothing after it; the bounds in both loops keep the indexes inside
        // the line.
        std::size_t first = 5, last = line.size();
        while (first < last && IsSpaceOrLineBreak(line[first]))
            ++first;
        while (last > first && IsSpaceOrLineBreak(line[last - 1]))
            --last;
        line = "EXEC " + line.substr(first, last - first);
    }
    return out;
}

} // namespace orvex::recorder
