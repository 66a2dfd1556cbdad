#include "platform/ado/recorder/SqlServerGreeting.h"

namespace orvex::recorder {

namespace {
TVariant Int(std::int64_t n) { return n; }
TVariant Text(const char* text) { return std::string(text); }
} // namespace

void ScriptXpMsver(RecorderScript& s, const TSqlServerGreeting& greeting)
{
    auto& rule = s.OnPrefix("EXEC master..xp_msver")
                     .Columns({{"Index", "int"}, {"Name", "nvarchar(128)"}, {"Internal_Value", "int"},
                               {"Character_Value", "nvarchar(250)"}});
    if (greeting.ProductName)
        rule.Row({Int(1), Text("ProductName"), TNull{}, Text("SQL Server")});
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
    s.OnExact("SELECT COUNT(*) FROM sysobjects").Columns({{"n", "int"}}).Row({Int(greeting.Objects)});
    s.OnExact("SELECT * FROM ::fn_helpcollations()")
        .Columns({{"name", "nvarchar(128)"}})
        .Row({Text("Latin1_General_CI_AS")});
}

} // namespace orvex::recorder
