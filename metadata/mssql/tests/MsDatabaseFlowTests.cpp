// Whole flows of the SQL Server database through the real ADO and ODBC layers. No SQL Server runs
// here: the recording ODBC driver stands in for it, answering from hand-made scripted rows, and
// every statement it received is compared with the expected list, so an unexpected statement
// fails the test.
#include "framework/NamedStrings.h"
#include "framework/XMLStorage.h"
#include "metadata/MetaExceptions.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsChecksTriggers.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsFiles.h"
#include "metadata/mssql/MsForeignKeys.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsScript.h"
#include "metadata/mssql/MsUsers.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsViews.h"
#include "platform/ado/Ado.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/ado/recorder/SqlServerGreeting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using namespace orvex::recorder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The quote in the name is deliberate: each statement that carries the name as a literal has to
// double it, which the connect tests check.
const char* const kName = "Sh'op";

// Returns an unconnected database with a server login instead of Windows authentication. Nothing
// reaches the recorder until a test connects or saves.
std::unique_ptr<TMSDatabase> NewDatabase()
{
    auto db = std::make_unique<TMSDatabase>();
    db->SetHost("recorder");
    db->SetName(kName);
    db->SetWinAuth(false);
    db->SetLogin("sa");
    db->SetPassword("secret");
    db->Clock = [] { return 0u; };   // fast steps: the plain refresh interval
    return db;
}

void ScriptXpMsver(RecorderScript& s, const std::string& version)
{
    // The qualifier selects the recorder's function, not this wrapper of the same name.
    recorder::ScriptXpMsver(s, {.Version = version, .ProductName = true});
}

// Scripts the answers a connect needs after the version query, shaped for the given major version.
// Callers must apply the script afterwards, and a rule meant to fail first has to be added before
// this call.
void ScriptCommon(RecorderScript& s, int version)
{
    // From 2000 on the user query has a fourth column for the instance, here NULL for a default
    // instance. The older answer uses fixed-width char columns with padded values, and the 7.0
    // test expects them back trimmed.
    if (version >= 8)
        s.OnPrefix("SELECT USER AS usr")
            .Columns({{"usr", "nvarchar(128)"}, {"lgn", "nvarchar(128)"}, {"host", "nvarchar(128)"},
                      {"instance", "nvarchar(128)"}})
            .Row({std::string("dbo"), std::string("sa"), std::string("DBHOST"), TNull{}});
    else
        s.OnPrefix("SELECT USER AS usr")
            .Columns({{"usr", "char(30)"}, {"lgn", "char(30)"}, {"host", "char(30)"}})
            .Row({std::string("dbo   "), std::string("sa    "), std::string("CLIENT  ")});
    // The property answers are read by position. For 2000 and later the values 1, 1, 0, 1, NULL, 0
    // make the bits 32, 16 and 4; for 7.0 the values 1, 0, 1 make 32 and 8.
    auto& props = s.OnPrefix("SELECT DATABASEPROPERTY(");
    if (version >= 8)
        props.Columns({{"a", "int"}, {"b", "int"}, {"c", "int"}, {"d", "int"}, {"e", "int"}, {"f", "int"}})
            .Row({std::int64_t(1), std::int64_t(1), std::int64_t(0), std::int64_t(1), TNull{}, std::int64_t(0)});
    else
        props.Columns({{"a", "int"}, {"b", "int"}, {"c", "int"}})
            .Row({std::int64_t(1), std::int64_t(0), std::int64_t(1)});
    // Columns and values are collected in two parallel vectors. A column added for a version needs
    // its value added at the same place, or the later values slide under the wrong names.
    std::vector<TColumnSpec> cols = {{"status", "int"},   {"status2", "int"},  {"category", "int"},
                                     {"crdate", "datetime"}, {"cmptlevel", "int"}, {"filename", "nvarchar(260)"}};
    // The compatibility level follows from the version: 9 gives 90 and 7 gives 70, which the
    // connect tests compare.
    std::vector<TVariant> row = {std::int64_t(8 | 1), std::int64_t(67108864), std::int64_t(4),
                                 TTimestamp{2007, 5, 6, 7, 8, 9, 0}, std::int64_t(version * 10),
                                 std::string("/data/shop.mdf")};
    if (version >= 8) {
        cols.push_back({"cln", "nvarchar(128)"});
        row.push_back(std::string("Latin1_General_CI_AS"));
    }
    if (version >= 9) {
        for (const char* c : {"dbstatus"})
            cols.push_back({c, "nvarchar(128)"});
        row.push_back(std::string("ONLINE"));
        for (const char* c : {"is_trustworthy_on", "is_db_chaining_on", "is_auto_update_stats_async_on",
                              "page_verify_option", "snapshot_isolation_state", "is_read_committed_snapshot_on",
                              "is_supplemental_logging_enabled", "is_broker_enabled", "is_date_correlation_on",
                              "is_parameterization_forced"}) {
            // All of these flags answer 0 except the page verify option, whose 2 is what turns on
            // msdboPageVerifyChecksum in the 2005 test.
            cols.push_back({c, "int"});
            const std::int64_t value = std::string(c) == "page_verify_option" ? 2 : 0;
            // The explicit type places the value in the integer alternative of the variant,
            // without relying on an implicit conversion.
            row.emplace_back(std::in_place_type<std::int64_t>, value);
        }
    }
    // Matching by prefix lets this one rule answer both the normal row query and the variant that
    // goes through master, which the 7.0 test needs.
    s.OnPrefix("SELECT d.status").Columns(cols).Row(row);
    s.OnExact("SELECT COUNT(*) FROM sysobjects").Columns({{"n", "int"}}).Row({std::int64_t(42)});
    if (version >= 8)
        s.OnExact("SELECT * FROM ::fn_helpcollations()")
            .Columns({{"name", "nvarchar(128)"}, {"description", "nvarchar(1000)"}})
            .Row({std::string("Latin1_General_CI_AS"), std::string("x")})
            .Row({std::string("Latin1_General_BIN"), std::string("y")});
}

// A connected 2005 database whose server refuses every statement starting "UPDATE bad".
std::unique_ptr<TMSDatabase> ConnectForScripts(RecorderSession& rec)
{
    ScriptXpMsver(rec.Script(), "9.00.1399.06");
    ScriptCommon(rec.Script(), 9);
    // This error has no Times limit, so it is raised for each matching statement, however many a
    // test sends.
    rec.Script().OnPrefix("UPDATE bad").Error("23000", 547, "The UPDATE statement conflicted");
    rec.Apply();
    auto db = NewDatabase();
    // A failed connect is reported as a null pointer, because an ASSERT cannot be used in a
    // function that returns a value. Callers assert on the pointer before using it.
    return db->Connect() ? std::move(db) : nullptr;
}

} // namespace

TEST(MsDatabaseConnect, Tier2005)
{
    RecorderSession rec;
    ScriptXpMsver(rec.Script(), "9.00.1399.06");
    ScriptCommon(rec.Script(), 9);
    // The rules must be complete at this point: the session gets them with Apply, and only then
    // can the connect be answered.
    rec.Apply();
    auto db = NewDatabase();
    ASSERT_TRUE(db->Connect());
    EXPECT_TRUE(db->GetConnected());
    EXPECT_EQ(db->ServerVersion, 9);
    EXPECT_EQ(db->GetServerVersionText(), "SQL Server  9.00.1399.06");
    EXPECT_EQ(db->LoginName, "sa");
    EXPECT_EQ(db->CurrentUser, "dbo");
    EXPECT_EQ(db->ServerName, "DBHOST");
    EXPECT_EQ(db->Collation, "Latin1_General_CI_AS");
    EXPECT_EQ(db->StatusText, "ONLINE");
    EXPECT_EQ(db->CompatibilityLevel, 90);
    EXPECT_EQ(db->CreationDate.year, 2007);
    // The interval depends on the server version: 1800 here against 900 for 2000, both with a
    // clock that stands still.
    EXPECT_EQ(db->RefreshInterval, 1800u);
    // The property answers give 32, 16 and 4, just as for 2000. The 1024 comes on top only with
    // the 2005 answers.
    EXPECT_EQ(db->PropertyBits, 32 | 16 | 4 | 1024);
    EXPECT_TRUE(db->Options.CurrentOptions.Has(msdboPageVerifyChecksum));
    EXPECT_TRUE(db->Options.CurrentOptions.Has(msdboTruncLogOnChkpt));
    EXPECT_TRUE(db->Options.CurrentOptions.Has(msdboMergePublish));
    EXPECT_THAT(db->Collations, ElementsAre("Latin1_General_CI_AS", "Latin1_General_BIN"));
    EXPECT_EQ(db->GetObjectCollectionCount(), 18);
    // ElementsAre compares the complete list in order, so an additional, absent or reordered query
    // at connect time fails here.
    EXPECT_THAT(
        rec.Log().Statements(),
        ElementsAre("EXEC master..xp_msver",
                    "SELECT USER AS usr, SYSTEM_USER AS lgn, SERVERPROPERTY('MachineName') AS host, "
                    "SERVERPROPERTY('InstanceName') AS instance",
                    MsDatabasePropertiesSQL(9, kName), MsDatabaseRowSQL(9, kName, false),
                    "SELECT COUNT(*) FROM sysobjects", "SELECT * FROM ::fn_helpcollations()"));
    // Whatever statement mentions the database must contain its name with the quote doubled;
    // statements without the name are passed over.
    for (const auto& sql : rec.Log().Statements()) {
        if (sql.find("Sh") != std::string::npos) {
            EXPECT_THAT(sql, HasSubstr("Sh''op")) << sql;
        }
    }
    // the password never reaches the log in clear
    EXPECT_THAT(rec.Log().Calls({"CONNECT"}).at(0).Text, ::testing::Not(HasSubstr("secret")));
    EXPECT_TRUE(db->Disconnect());
    // Disconnecting resets the version to 0, so code that branches on the version cannot go on
    // using that of the last server.
    EXPECT_EQ(db->ServerVersion, 0);
    EXPECT_FALSE(db->GetConnected());
}

TEST(MsDatabaseConnect, Tier2000)
{
    RecorderSession rec;
    ScriptXpMsver(rec.Script(), "8.00.2039");
    ScriptCommon(rec.Script(), 8);
    rec.Apply();
    auto db = NewDatabase();
    ASSERT_TRUE(db->Connect());
    EXPECT_EQ(db->ServerVersion, 8);
    EXPECT_EQ(db->RefreshInterval, 900u);
    // The 2000 row has no status column, so the text stays empty instead of failing on the absent
    // field.
    EXPECT_EQ(db->StatusText, "");
    EXPECT_EQ(db->GetObjectCollectionCount(), 10);
    // the browsing kinds of a 2000 server name the collections the database made
    const std::pair<int, TMsCollectionKind> kinds2000[] = {
        {0, mckTables}, {1, mckViews}, {3, mckTriggerList}, {4, mckIndexList}, {6, mckUsers}};
    // Compares pointers: the browsing index must lead to the very collection that the kind gives,
    // not to an equal one. The null check first keeps two null results from passing as a match.
    for (const auto& [index, kind] : kinds2000) {
        ASSERT_NE(db->GetCollection(kind), nullptr) << index;
        EXPECT_EQ(db->GetObjectCollection(index), db->GetCollection(kind)) << index;
    }
    // Valid indexes run from 0 to 9 here. One past the end and a negative index both give null
    // instead of reaching outside the list.
    EXPECT_EQ(db->GetObjectCollection(10), nullptr);
    EXPECT_EQ(db->GetObjectCollection(-1), nullptr);
    // The property and row queries are spelled out here, whereas the 2005 test calls the builders.
    // A change in what the builders return for version 8 is therefore noticed.
    EXPECT_THAT(
        rec.Log().Statements(),
        ElementsAre("EXEC master..xp_msver",
                    "SELECT USER AS usr, SYSTEM_USER AS lgn, SERVERPROPERTY('MachineName') AS host, "
                    "SERVERPROPERTY('InstanceName') AS instance",
                    "SELECT DATABASEPROPERTY(N'Sh''op', 'IsAutoCreateStatistics'), DATABASEPROPERTY(N'Sh''op', "
                    "'IsAutoUpdateStatistics'), DATABASEPROPERTY(N'Sh''op', 'IsAutoShrink'), "
                    "DATABASEPROPERTYEX(N'Sh''op', 'IsAnsiPaddingEnabled'), DATABASEPROPERTYEX(N'Sh''op', "
                    "'IsArithmeticAbortEnabled'), DATABASEPROPERTYEX(N'Sh''op', 'IsNumericRoundAbortEnabled')",
                    "SELECT d.status, d.status2, d.category, d.crdate, d.cmptlevel, d.filename, "
                    "DATABASEPROPERTYEX(N'Sh''op', 'Collation') as cln FROM dbo.sysdatabases d WHERE d.name = N'Sh''op'",
                    "SELECT COUNT(*) FROM sysobjects", "SELECT * FROM ::fn_helpcollations()"));
    // The answers 1, 1, 0, 1 map to 32 for creating statistics, 16 for updating them, nothing for
    // shrinking and 4 for ANSI padding.
    EXPECT_EQ(db->PropertyBits, 32 | 16 | 4);
}

// Before 2005 a long trigger or view text comes in pieces: the first two with the catalog rows,
// the rest from syscomments, each piece handed to its own parent's object by name and owner.
// The native provider is preferred when a native driver is installed; a connect that fails with
// it falls back to the general driver, and a server older than 2005 is reached through the
// general driver as well.
TEST(MsDatabaseConnect, NativeProviderFallsBackAndGivesWayOnOlderServers)
{
    // The driver lister and the native driver name outlive a single test. Restoring them in a
    // destructor also covers an ASSERT that leaves the function early.
    struct Restore {
        ~Restore()
        {
            SetMsDriverLister(nullptr);
            SetSqlServerNativeOdbcDriver("");
        }
    } restore;
    // The native provider is listed last and still wins, so the choice follows preference and not
    // list order.
    SetMsDriverLister([] { return std::vector<std::string>{"MSDASQL", "SQLOLEDB", "SQLNCLI"}; });
    ASSERT_EQ(GetMsProviderName(), "SQLNCLI");
    {
        // The inner scope ends this session with its script and log before the loop below opens
        // new ones.
        RecorderSession rec;
        ScriptXpMsver(rec.Script(), "9.00.1399.06");
        ScriptCommon(rec.Script(), 9);
        rec.Apply();
        SetSqlServerNativeOdbcDriver("ODBC Driver 99 for SQL Server");   // registered nowhere
        auto db = NewDatabase();
        ASSERT_TRUE(db->Connect());
        EXPECT_EQ(db->Connection().Provider(), "SQLOLEDB");
        const auto connects = rec.Log().Calls({"CONNECT"});
        // The attempt with the unregistered driver never gets as far as the recorder, so the log
        // holds just the fallback connect.
        ASSERT_EQ(connects.size(), 1u);
        // TDS_Version serves as the mark of a connect string for the general driver; the native
        // one is expected without it.
        EXPECT_THAT(connects[0].Text, HasSubstr("TDS_Version"));
    }
    const struct {
        const char* Version;
        int Major;
        const char* Provider;
        std::size_t Connects;
    } cases[] = {{"8.00.2039", 8, "SQLOLEDB", 2}, {"9.00.1399.06", 9, "SQLNCLI", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Version);
        RecorderSession rec;
        ScriptXpMsver(rec.Script(), c.Version);
        ScriptCommon(rec.Script(), c.Major);
        rec.Apply();
        SetSqlServerNativeOdbcDriver(RecorderSession::DriverName());   // the native driver answers
        auto db = NewDatabase();
        ASSERT_TRUE(db->Connect());
        EXPECT_EQ(db->Connection().Provider(), c.Provider);
        EXPECT_EQ(db->ServerVersion, c.Major);
        const auto connects = rec.Log().Calls({"CONNECT"});
        // The version is known only after connecting, so a 2000 server costs two connects: the
        // native one that finds out, then the general one that stays. A 2005 server keeps the
        // first.
        ASSERT_EQ(connects.size(), c.Connects);
        EXPECT_THAT(connects.front().Text, ::testing::Not(HasSubstr("TDS_Version")));
        // With a single connect, front and back are the same entry, and this expectation would
        // contradict the one above.
        if (c.Connects == 2) {
            EXPECT_THAT(connects.back().Text, HasSubstr("TDS_Version"));
        }
    }
}

TEST(MsDatabaseFlows, Tier2000BulkRefreshJoinsTextPieces)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptXpMsver(s, "8.00.2039");
    ScriptCommon(s, 8);
    // Result shape for the child queries that should find nothing: they have columns but no rows,
    // so the bulk refresh can read them and attach no children.
    const std::vector<TColumnSpec> names = {{"name", "nvarchar(128)"}, {"tblname", "nvarchar(128)"},
                                            {"uname", "nvarchar(128)"}};
    for (const std::string& sql : {MsColumnsSQL(8, mfpTable, true, "", "", ""), MsIndexesSQL(8, true, "", "", ""),
                                   MsIndexKeyColumnsSQL(8, true, "", "", ""), MsChecksSQL(8, true, "", "", ""),
                                   MsForeignKeysSQL(8, true, "", "", ""), MsColumnsSQL(8, mfpView, true, "", "", "")})
        s.OnExact(sql).CaseSensitive().Columns(names);
    const std::vector<TColumnSpec> parents = {{"id", "int"},           {"name", "nvarchar(128)"},
                                              {"owner", "nvarchar(128)"}, {"type", "char(2)"},
                                              {"groupname", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"}};
    // Two tables with different owners, so that children have to be matched by owner as well as by
    // name.
    s.OnExact(MsTablesSQL(8, "", "")).CaseSensitive().Columns(parents)
        .Row({std::int64_t(1), std::string("A"), std::string("dbo"), std::string("U"), std::string("PRIMARY"), TNull{}})
        .Row({std::int64_t(2), std::string("B"), std::string("sales"), std::string("U"), std::string("PRIMARY"), TNull{}});
    // The order must agree with the values built by the lambda below, which fills the 15 columns
    // by position.
    const std::vector<TColumnSpec> triggers = {
        {"id", "int"},    {"name", "nvarchar(128)"}, {"upd", "int"},          {"dlt", "int"},
        {"ins", "int"},   {"after", "int"},          {"dsbl", "int"},         {"encrypted", "bit"},
        {"nrpl", "int"},  {"sql", "nvarchar(4000)"}, {"sql2", "nvarchar(4000)"}, {"cmt", "nvarchar(4000)"},
        {"instead", "int"}, {"tblname", "nvarchar(128)"}, {"uname", "nvarchar(128)"}};
    // Builds an enabled, unencrypted AFTER INSERT trigger row. Only the id, the name, the first
    // two text pieces and the parent table with its owner vary.
    auto trigger = [](std::int64_t id, const char* name, const char* sql, const char* sql2, const char* table,
                      const char* owner) {
        return std::vector<TVariant>{id, std::string(name), std::int64_t(0), std::int64_t(0), std::int64_t(1),
                                     std::int64_t(1), std::int64_t(0), false, std::int64_t(0), std::string(sql),
                                     std::string(sql2), TNull{}, std::int64_t(0), std::string(table),
                                     std::string(owner)};
    };
    // The text is cut in the middle of the statement. The trailing blanks of the pieces matter,
    // because the parts are joined without a separator.
    s.OnExact(MsTriggersSQL(8, true, "", "", "")).CaseSensitive().Columns(triggers)
        .Row(trigger(11, "trA", "CREATE TRIGGER trA ON A FOR INSERT AS ", "SELECT 1 ", "A", "dbo"))
        .Row(trigger(12, "trB", "CREATE TRIGGER trB ON sales.B FOR INSERT AS ", "SELECT ", "B", "sales"));
    // The third row names a trigger on table C, which the table list does not contain. Such a
    // piece has no object to go to and must leave the others untouched.
    s.OnExact(MsTriggerChunksSQL(8, true, false, "", "", "")).CaseSensitive()
        .Columns({{"text", "nvarchar(4000)"}, {"name", "nvarchar(128)"}, {"tbl", "nvarchar(128)"},
                  {"owner", "nvarchar(128)"}})
        .Row({std::string("+ 1"), std::string("trA"), std::string("A"), std::string("dbo")})
        .Row({std::string("2"), std::string("trB"), std::string("B"), std::string("sales")})
        .Row({std::string("-- lost"), std::string("trX"), std::string("C"), std::string("dbo")});
    s.OnExact(MsViewsSQL(8, "", "")).CaseSensitive()
        .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"status", "int"}, {"encrypted", "bit"},
                  {"text", "nvarchar(4000)"}, {"text2", "nvarchar(4000)"}, {"owner", "nvarchar(128)"},
                  {"cmt", "nvarchar(4000)"}})
        .Row({std::int64_t(3), std::string("V"), std::int64_t(0), false, std::string("CREATE VIEW V AS SELECT 1 AS a "),
              std::string("-- second piece "), std::string("dbo"), TNull{}});
    for (const std::string& sql : {MsIndexesSQL(8, true, "", "", ""), MsIndexKeyColumnsSQL(8, true, "", "", "")})
        s.OnExact(sql).CaseSensitive().Columns(names);
    // The view follows the same scheme: two pieces arrive with its row and the third through this
    // separate query, matched by name and owner.
    s.OnExact(MsViewChunksSQL(8, true, "", "")).CaseSensitive()
        .Columns({{"text", "nvarchar(4000)"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}})
        .Row({std::string("-- third piece"), std::string("V"), std::string("dbo")});
    rec.Apply();
    auto db = NewDatabase();
    ASSERT_TRUE(db->Connect());

    TMSTables* tables = MsTablesOf(*db);
    // One refresh loads the tables together with their children in bulk; the triggers are read
    // below without being refreshed on their own.
    tables->Refresh();
    ASSERT_EQ(tables->Count(), 2);
    ASSERT_EQ(tables->GetItem(0)->Triggers().Count(), 1);
    ASSERT_EQ(tables->GetItem(1)->Triggers().Count(), 1);
    // GetSQL returns what follows the AS of the trigger header. The pieces "... INSERT AS ",
    // "SELECT 1 " and "+ 1" thus leave " SELECT 1 + 1".
    EXPECT_SQL(tables->GetItem(0)->Triggers().GetItem(0)->GetSQL(), " SELECT 1 + 1");
    EXPECT_SQL(tables->GetItem(1)->Triggers().GetItem(0)->GetSQL(), " SELECT 2");

    TMSViews* views = MsViewsOf(*db);
    views->Refresh();
    ASSERT_EQ(views->Count(), 1);
    // The third piece directly follows the blank that ends the second. An added separator or a
    // swapped order would break this substring.
    EXPECT_THAT(views->GetItem(0)->GetDef(), HasSubstr("-- second piece -- third piece"));
}

TEST(MsDatabaseConnect, Tier70ReadsVersionFromVersionText)
{
    RecorderSession rec;
    auto& s = rec.Script();
    // With the version procedure refused, the connect falls back to @@VERSION, from whose free
    // text the product version has to be cut.
    s.OnPrefix("EXEC master..xp_msver").Error("42000", 229, "EXECUTE permission denied on object 'xp_msver'");
    s.OnExact("SELECT @@VERSION")
        .Columns({{"v", "nvarchar(400)"}})
        .Row({std::string("SQL Server  7.00 - 7.00.623 (Intel X86) \n\tNov 27 1998 22:20:07 ")});
    s.OnPrefix("SELECT SERVERPROPERTY").Error("42000", 195, "'SERVERPROPERTY' is not a recognized function name.");
    // the row query of the database fails once, the retry through master answers
    s.OnPrefix("SELECT d.status").Times(1).Error("42S02", 208, "Invalid object name 'dbo.sysdatabases'.");
    // Added after the one-time error above, so the first row query fails and the second finds the
    // row scripted here. In the opposite order the error would not come first.
    ScriptCommon(s, 7);
    rec.Apply();
    auto db = NewDatabase();
    ASSERT_TRUE(db->Connect());
    // The version text holds both "7.00" and "7.00.623". The longer number is the product version,
    // and its leading 7 becomes ServerVersion.
    EXPECT_EQ(db->GetVersionInfo().Get("ProductVersion"), "7.00.623");
    EXPECT_EQ(db->ServerVersion, 7);
    // The scripted value is "dbo" with padding from a char column, so this also checks the
    // trimming.
    EXPECT_EQ(db->CurrentUser, "dbo");
    EXPECT_EQ(db->MachineName, "recorder");   // the host as given, before 2000
    // The three answers 1, 0, 1 stand for creating statistics, updating them and shrinking, giving
    // 32 and 8 without 16.
    EXPECT_EQ(db->PropertyBits, 32 | 8);
    EXPECT_EQ(db->CompatibilityLevel, 70);
    EXPECT_EQ(db->GetObjectCollectionCount(), 9);
    EXPECT_EQ(db->GetObjectCollection(9), nullptr);
    // The collation function is not asked on 7.0, as the statement list below confirms, so the
    // list stays empty.
    EXPECT_TRUE(db->Collations.empty());
    EXPECT_THAT(rec.Log().Statements(),
                ElementsAre("EXEC master..xp_msver", "SELECT @@VERSION", "SELECT SERVERPROPERTY('ProductVersion')",
                            "SELECT USER AS usr, SYSTEM_USER AS lgn, HOST_NAME() AS host",
                            MsDatabasePropertiesSQL(7, kName), MsDatabaseRowSQL(7, kName, false),
                            MsDatabaseRowSQL(7, kName, true), "SELECT COUNT(*) FROM sysobjects"));
}

TEST(MsDatabaseFlows, CatalogQueryReconnectsOnceOutsideTransactions)
{
    RecorderSession rec;
    ScriptXpMsver(rec.Script(), "9.00.1399.06");
    ScriptCommon(rec.Script(), 9);
    // Two rules for the same text: the first is used up by one call and breaks the connection, the
    // second answers the repeated query.
    rec.Script().OnExact("SELECT name FROM t").Times(1).Error("08S01", 0, "Communication link failure");
    rec.Script().OnExact("SELECT name FROM t").Columns({{"name", "nvarchar(10)"}}).Row({std::string("a")});
    rec.Apply();
    auto db = NewDatabase();
    ASSERT_TRUE(db->Connect());
    // Clearing the log after the first connect makes the single CONNECT counted below the
    // reconnect.
    rec.Log().Clear();
    std::vector<std::string> names;
    // Returns the number of rows handed to the callback. The count of 1 shows that the failed
    // first attempt delivered none.
    EXPECT_EQ(db->ForEachRow("SELECT name FROM t", [&](TDataSet& row) { names.push_back(MsRowText(row, "name")); }), 1);
    EXPECT_THAT(names, ElementsAre("a"));
    EXPECT_EQ(rec.Log().Calls({"CONNECT"}).size(), 1u);
    // An empty query returns 0 without calling the callback, which would otherwise fail the test.
    EXPECT_EQ(db->ForEachRow("", [](TDataSet&) { FAIL(); }), 0);

    // inside a transaction the lost connection is reported, never silently reopened
    rec.Script().OnExact("SELECT name FROM u").Error("08S01", 0, "Communication link failure");
    // Rules added to a running session need another Apply before the driver answers with them.
    rec.Apply();
    rec.Log().Clear();
    // Reopening here would lose the work of the open transaction without a word, because a new
    // connection starts outside it. That is why the error has to reach the caller.
    db->Connection().BeginTrans();
    EXPECT_THROW(db->ForEachRow("SELECT name FROM u", [](TDataSet&) {}), EDatabaseError);
    EXPECT_TRUE(rec.Log().Calls({"CONNECT"}).empty());
    db->Connection().RollbackTrans();
}


TEST(MsDatabaseFlows, ScriptsAndStatements)
{
    RecorderSession rec;
    auto db = ConnectForScripts(rec);
    ASSERT_TRUE(db);
    // Drops the statements of the connect, so the exact lists below start with the first script.
    rec.Log().Clear();

    // text is sent unchanged, line breaks included
    db->ExecuteSQL("UPDATE t\r\nSET a = 1");
    EXPECT_THAT(rec.Log().Statements(), ElementsAre("UPDATE t\r\nSET a = 1"));

    // No rolls back and raises the silent cancel; Yes commits
    std::string asked;
    // Stores the question and answers No. The script has already run inside the transaction when
    // the question is asked, so the refusal must undo it.
    db->OnConfirmCommit = [&](const std::string& question) { asked = question; return false; };
    rec.Log().Clear();
    EXPECT_THROW(db->ExecuteScript("UPDATE t SET a = 2\r\nGO"), ETransactionRollback);
    // The question shows the script as it was passed, with its GO, whereas the server receives the
    // statement without it.
    EXPECT_EQ(asked, "Commit transaction?\r\n\r\nUPDATE t SET a = 2\r\nGO");
    // Autocommit goes off before the first statement and on again after the rollback, so a refused
    // script leaves the connection as it was.
    EXPECT_THAT(rec.Log().Activity(), ElementsAre("AUTOCOMMIT OFF", "EXEC UPDATE t SET a = 2", "ROLLBACK", "AUTOCOMMIT ON"));
    db->OnConfirmCommit = [](const std::string&) { return true; };
    rec.Log().Clear();
    db->ExecuteScript("UPDATE t SET a = 3\r\nGO");
    EXPECT_THAT(rec.Log().Activity(), ElementsAre("AUTOCOMMIT OFF", "EXEC UPDATE t SET a = 3", "COMMIT", "AUTOCOMMIT ON"));
    // a blank script runs nothing
    rec.Log().Clear();
    db->ExecuteScript(" \r\n ");
    EXPECT_TRUE(rec.Log().Activity().empty());
    // without anyone to answer, nothing is committed and the error says why
    db->OnConfirmCommit = nullptr;
    EXPECT_THROW(db->ExecuteScript("UPDATE t SET a = 4\r\nGO"), Exception);

    // statement by statement: the failing third statement is named with the two that ran
    try {
        // Four batches of which the third is refused. Running stops there: the first two stay
        // done, and the last must never reach the server.
        db->RunChangeScript("UPDATE a SET x = 1\r\nGO\r\nUPDATE b SET x = 1\r\nGO\r\nUPDATE bad SET x = 1\r\nGO\r\n"
                            "UPDATE c SET x = 1\r\nGO",
                            false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        const std::string m = e.what();
        // The rfind with position 0 tests the beginning of the message, which must open with the
        // failing statement and a blank line.
        EXPECT_EQ(m.rfind("UPDATE bad SET x = 1\r\n\r\n", 0), 0u) << m;
        EXPECT_THAT(m, HasSubstr("The following SQL statements have been executed and cannot be canceled:\r\n\r\n"
                                 "UPDATE a SET x = 1\r\n\r\nUPDATE b SET x = 1"));
    }
    EXPECT_THAT(rec.Log().Statements(), ::testing::Not(::testing::Contains("UPDATE c SET x = 1")));
    // a failure in the first statement names it alone
    try {
        db->RunChangeScript("UPDATE bad SET y = 1\r\nGO", false);
    } catch (const Exception& e) {
        // With nothing run before the failure, the paragraph about executed statements has to be
        // left out.
        EXPECT_THAT(std::string(e.what()), ::testing::Not(HasSubstr("cannot be canceled")));
    }

    // a rollback that fails as well leaves the statement's own error the one raised
    rec.Script().OnRollback().Times(1).Error("08S01", 0, "Communication link failure");
    rec.Apply();
    // The confirmation says Yes, so the rollback below is caused by the failing statement and not
    // by a refused commit.
    db->OnConfirmCommit = [](const std::string&) { return true; };
    try {
        db->ExecuteScript("UPDATE bad SET z = 1\r\nGO");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // The user needs the cause, not the follow-up failure: the statement's error is kept
        // although the rollback then raises its own.
        EXPECT_THAT(std::string(e.what()), HasSubstr("The UPDATE statement conflicted"));
        EXPECT_THAT(std::string(e.what()), ::testing::Not(HasSubstr("Communication link failure")));
    }
}

TEST(MsPasswords, ScriptsNameTheirSecrets)
{
    // Values are expected with doubled quotes undone and in the order of the script. Masking puts
    // the same N'********' in place of each literal, whether or not it had the N prefix. A NULL
    // password yields no value, and the word inside a string or a comment is not taken for a
    // password clause.
    const struct {
        const char* Script;
        std::vector<std::string> Values;
        const char* Masked;
    } cases[] = {
        {"EXEC sp_addapprole N'clerks', N'It''s secret'\r\nGO", {"It's secret"},
         "EXEC sp_addapprole N'clerks', N'********'\r\nGO"},
        {"EXEC sp_approlepassword N'clerks', 'n3w!'", {"n3w!"}, "EXEC sp_approlepassword N'clerks', N'********'"},
        {"CREATE LOGIN [ann] WITH PASSWORD = N'pa55', CHECK_POLICY = OFF", {"pa55"},
         "CREATE LOGIN [ann] WITH PASSWORD = N'********', CHECK_POLICY = OFF"},
        {"alter login ann with password='new1' old_password = 'old1'", {"new1", "old1"},
         "alter login ann with password=N'********' old_password = N'********'"},
        {"EXEC sp_password @old = N'old1', @new = N'new1', @loginame = N'ann'", {"old1", "new1"},
         "EXEC sp_password @old = N'********', @new = N'********', @loginame = N'ann'"},
        {"EXEC sp_addlogin N'ann', NULL", {}, "EXEC sp_addlogin N'ann', NULL"},
        {"SELECT 'PASSWORD = x' -- PASSWORD = 'y'", {}, "SELECT 'PASSWORD = x' -- PASSWORD = 'y'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script);
        std::vector<std::string> values;
        for (const TMsSecret& secret : MsScriptSecrets(c.Script))
            values.push_back(secret.Value);
        EXPECT_EQ(values, c.Values);
        // Masking must change nothing but the password literals, so a script without any comes
        // back identical.
        EXPECT_EQ(MaskMsScriptSecrets(c.Script), c.Masked);
    }
    // a server message quoting the bare value is masked as well
    EXPECT_EQ(MaskMsSecrets("Incorrect syntax near 'pa55' (pa55)", MsScriptSecrets("PASSWORD = N'pa55'")),
              "Incorrect syntax near N'********' (********)");
}

// An application role's password reaches the server whole; the commit question, the error that
// quotes the statements and the SQL log show it masked.
TEST(MsPasswords, MaskedWhereShownWholeWhereRun)
{
    RecorderSession rec;
    auto db = ConnectForScripts(rec);
    ASSERT_TRUE(db);
    // The user is added to the model only; its create script is taken from it and run separately
    // below.
    TMSUser* role = static_cast<TMSUser*>(MsUsersOf(*db)->Add());
    role->SetName("clerks");
    role->SetUserKind(msutAppRole);
    role->SetPassword("Geheim99");
    const std::string script = role->GetCreateSQL();
    EXPECT_SQL(script, "EXEC sp_addapprole N'clerks', N'Geheim99'\r\nGO");

    std::string asked;
    db->OnConfirmCommit = [&](const std::string& question) { asked = question; return true; };
    rec.Log().Clear();
    db->ExecuteScript(script);
    EXPECT_EQ(asked, "Commit transaction?\r\n\r\nEXEC sp_addapprole N'clerks', N'********'\r\nGO");
    // The log of the driver shows what the server received, which has to be the real password, or
    // the role would be created with the asterisks.
    EXPECT_THAT(rec.Log().Statements(), ElementsAre("EXEC sp_addapprole N'clerks', N'Geheim99'"));

    try {
        // The second batch repeats the value in a statement that sets no password. It must be
        // masked there too, because the failing statement is quoted in the error.
        db->RunChangeScript(script + "\r\n\r\nUPDATE bad SET pw = 'Geheim99'\r\nGO", false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_THAT(std::string(e.what()), ::testing::Not(HasSubstr("Geheim99")));
        EXPECT_THAT(std::string(e.what()), HasSubstr("EXEC sp_addapprole N'clerks', N'********'"));
    }

    TMSHost host;
    // The host takes the connection settings from the database and then opens its own connection
    // with Login.
    db->AssignToHost(&host);
    ASSERT_TRUE(host.Login());
    host.OnConfirmCommit = [&](const std::string& question) { asked = question; return true; };
    rec.Log().Clear();
    host.ExecuteScript(" \r\n" + script, true);
    // The leading blank line is gone from the remembered script, while the password in it is kept
    // unmasked.
    EXPECT_EQ(host.LastScript, script);
    EXPECT_THAT(asked, ::testing::Not(HasSubstr("Geheim99")));
    EXPECT_THAT(rec.Log().Statements(), ::testing::Contains("EXEC sp_addapprole N'clerks', N'Geheim99'"));
}

TEST(MsDatabaseFlows, ScriptTextsComeFromTheLanguageTable)
{
    // The language table is shared by the whole process. Clearing it in a destructor keeps these
    // texts out of later tests, even after an early return.
    struct TableGuard {
        ~TableGuard() { ClearLanguageTable(); }
    } guard;
    SetLanguageText("sCommitTransaction", "Transaktion abschliessen?");
    // The replacement brings its own line breaks, since the text is placed directly between the
    // error and the list of statements.
    SetLanguageText("sStatementsExecutedNotCanceled", "\r\n\r\nSchon ausgefuehrt:\r\n\r\n");
    SetLanguageText("sMsNoCommitConfirmation", "Niemand hat \"%s\" beantwortet");
    RecorderSession rec;
    auto db = ConnectForScripts(rec);
    ASSERT_TRUE(db);

    std::string asked;
    db->OnConfirmCommit = [&](const std::string& question) { asked = question; return true; };
    db->ExecuteScript("UPDATE t SET a = 1\r\nGO");
    EXPECT_EQ(asked, "Transaktion abschliessen?\r\n\r\nUPDATE t SET a = 1\r\nGO");

    // Without a handler the error is formatted from its own language entry, and the %s in it
    // receives the translated question, not the built-in one.
    db->OnConfirmCommit = nullptr;
    try {
        db->ExecuteScript("UPDATE t SET a = 2\r\nGO");
        ADD_FAILURE() << "committed without an answer";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Niemand hat \"Transaktion abschliessen?\" beantwortet");
    }

    try {
        db->RunChangeScript("UPDATE a SET x = 1\r\nGO\r\nUPDATE bad SET x = 1\r\nGO", false);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The list after the translated heading names the first statement, which ran before the
        // second was refused.
        EXPECT_THAT(std::string(e.what()), HasSubstr("\r\n\r\nSchon ausgefuehrt:\r\n\r\nUPDATE a SET x = 1"));
    }
}

// The connection and tool settings of a database are published, so a list of databases can be
// kept in a file and read back.
TEST(MsDatabaseSettings, PublishedSettingsSurviveAStoreAndLoad)
{
    auto db = NewDatabase();
    db->SetAlias("Shop on recorder");
    db->Settings().ScriptDir = "/srv/scripts";
    db->Settings().TreeHiddenObjs.Add("Rules");
    db->ShowSysObjects = true;
    db->Connection().IsolationLevel = ilSerializable;
    db->GetToDoItems()->Add().ObjectName = "Orders";
    // The order is part of what is checked: a property that is added, renamed or moved changes the
    // published list and needs this list changed too.
    const std::vector<std::string> expectedOrder = {
        "RefreshOnConnect", "AskedNotToRefreshOnConnect", "Alias", "Cached", "Host", "LoginPrompt", "Login",
        "Password", "Port", "Name", "WinAuth", "VisualDDDir", "ScriptDir", "MetaDir", "ExportDir", "ImportDir",
        "HTMLDir", "ReportDir", "MetaLog", "MetaLogFile", "SQLLog", "SQLLogFile", "AutoCommit", "ToDoItems",
        "TransactIsolationLevel", "ShowSysObjects", "DBFontCharSet", "AutoConnect", "TreeHiddenObjs"};
    std::vector<std::string> names;
    for (const TPropInfo& prop : db->Properties())
        names.push_back(prop.Name);
    EXPECT_EQ(names, expectedOrder);

    TXMLStorage out;
    // StoreSelf is off for writing and has to be off for reading as well, so that both sides agree
    // on the layout of the stream.
    out.StoreSelf = false;
    out.StoredObject = db.get();
    std::stringstream file;
    out.SaveToStream(file);
    // The isolation level is stored by its name and not as a number, so the stored value does not
    // depend on the order of the enumeration.
    EXPECT_THAT(file.str(), HasSubstr("ilSerializable"));

    // A plain database without the helper's settings, so the values found below must come from the
    // stream.
    TMSDatabase copy;
    TXMLStorage in;
    in.StoreSelf = false;
    in.StoredObject = &copy;
    in.LoadFromStream(file);
    EXPECT_EQ(copy.GetName(), kName);
    EXPECT_EQ(copy.GetHost(), "recorder");
    EXPECT_EQ(copy.GetAlias(), "Shop on recorder");
    EXPECT_EQ(copy.GetLogin(), "sa");
    EXPECT_FALSE(copy.GetWinAuth());
    EXPECT_TRUE(copy.ShowSysObjects);
    EXPECT_EQ(copy.Connection().IsolationLevel, ilSerializable);
    EXPECT_EQ(copy.Settings().ScriptDir, "/srv/scripts");
    // Lists and collections are read back entry by entry; the counts of 1 also show that nothing
    // was loaded twice.
    ASSERT_EQ(copy.Settings().TreeHiddenObjs.Count(), 1);
    ASSERT_EQ(copy.GetToDoItems()->Count(), 1);
    EXPECT_EQ((*copy.GetToDoItems())[0].ObjectName, "Orders");
    // The port was never set, and it comes back empty rather than as a default number.
    EXPECT_EQ(copy.GetPort(), "");
}

namespace {
// A database that exists only in the model: new, with files in PRIMARY, a log file and a group
// without files.
std::unique_ptr<TMSDatabase> NewDatabaseWithFiles(bool groupWithoutFiles)
{
    // Not connected, so ServerVersion is still unset when a test asks for the script before
    // saving.
    auto db = NewDatabase();
    db->SetName("New");
    db->Collation = "Latin1_General_CI_AS";
    auto& groups = *dynamic_cast<TMSFileGroups*>(db->GetCollection(mckFileGroups));
    auto& files = *dynamic_cast<TMSFiles*>(db->GetCollection(mckFiles));
    groups.Add()->SetName("PRIMARY");
    // This group gets no file on purpose. CREATE DATABASE lists a file group only together with
    // files, so it needs a statement of its own.
    if (groupWithoutFiles)
        groups.Add()->SetName("Arch");
    TMSFile* data = files.Add();
    data->SetName("New_Data");
    data->PhysicalName = "/data/new.mdf";
    data->GroupName = "PRIMARY";
    // The size is counted in pages of 8 KB: 1280 pages are 10240 KB, which the script shows as 10
    // MB.
    data->SetSize(1280);
    TMSFile* log = files.Add();
    log->SetName("New_Log");
    log->PhysicalName = "/data/new.ldf";
    // The flag moves the file from the ON part to the LOG ON part. It has no group and no size, so
    // its entry has no SIZE line.
    log->IsLogFile = true;
    return db;
}
} // namespace

TEST(MsDatabaseChanges, NewDatabaseOnSeven)
{
    RecorderSession rec;
    ScriptXpMsver(rec.Script(), "7.00.623");
    ScriptCommon(rec.Script(), 7);
    rec.Apply();
    auto db = NewDatabaseWithFiles(false);
    ASSERT_TRUE(db->IsNew());
    // The script is asked for before any connection, so the version is unknown and COLLATE is
    // included. Save learns the version first and then builds the text without it.
    EXPECT_SQL(db->GetChangeScript(),
              "CREATE DATABASE [New]\r\nON PRIMARY\r\n  ( NAME = [New_Data],\r\n    FILENAME = N'/data/new.mdf',\r\n"
              "    SIZE = 10 MB,\r\n    FILEGROWTH = 0 )\r\nLOG ON\r\n  ( NAME = [New_Log],\r\n"
              "    FILENAME = N'/data/new.ldf',\r\n    FILEGROWTH = 0 )\r\nCOLLATE Latin1_General_CI_AS\r\nGO");
    db->Save();
    const auto statements = rec.Log().Statements();
    // Guards the indexed access below. Only the first two statements are compared, because opening
    // the new database sends more.
    ASSERT_GE(statements.size(), 2u);
    EXPECT_SQL(statements[0], "EXEC master..xp_msver");
    // 7.0 knows no COLLATE, and the server gets no GO
    EXPECT_SQL(statements[1], "CREATE DATABASE [New]\r\nON PRIMARY\r\n  ( NAME = [New_Data],\r\n"
                             "    FILENAME = N'/data/new.mdf',\r\n    SIZE = 10 MB,\r\n    FILEGROWTH = 0 )\r\n"
                             "LOG ON\r\n  ( NAME = [New_Log],\r\n    FILENAME = N'/data/new.ldf',\r\n    FILEGROWTH = 0 )");
    // connected through master (no other database of the list), then opened once as itself
    const auto connects = rec.Log().Calls({"CONNECT"});
    ASSERT_GE(connects.size(), 2u);
    EXPECT_THAT(connects[0].Text, HasSubstr("master"));
    EXPECT_THAT(connects[1].Text, HasSubstr("New"));
    // Saving turns the object into an existing database and closes the connection again, so the
    // caller has to connect to go on working with it.
    EXPECT_FALSE(db->IsNew());
    EXPECT_FALSE(db->GetConnected());
}

TEST(MsDatabaseChanges, NewDatabaseWithAnEmptyFileGroupRunsStatementByStatement)
{
    RecorderSession rec;
    ScriptXpMsver(rec.Script(), "9.00.1399.06");
    ScriptCommon(rec.Script(), 9);
    rec.Apply();
    auto db = NewDatabaseWithFiles(true);
    // A new database cannot be opened before it exists, so the first connect goes to the one named
    // here instead.
    db->ConnectDatabase = "Other";
    db->Save();
    const auto statements = rec.Log().Statements();
    ASSERT_GE(statements.size(), 3u);
    // Entry 0 is the version query, so the create statement is entry 1 and the file group follows
    // as a separate statement.
    EXPECT_EQ(statements[1].rfind("CREATE DATABASE [New]\r\n", 0), 0u);
    EXPECT_THAT(statements[1], HasSubstr("COLLATE Latin1_General_CI_AS"));
    EXPECT_SQL(TrimBlankLines(statements[2]), "ALTER DATABASE [New]\r\nADD FILEGROUP [Arch]");
    EXPECT_THAT(rec.Log().Calls({"CONNECT"})[0].Text, HasSubstr("Other"));
}

TEST(MsDatabaseChanges, NewDatabaseWithoutAReachableServerSaysWhere)
{
    RecorderSession rec;
    // Refuses each connect, so neither the named database nor a fallback can be reached.
    rec.Script().OnConnect().Error("08001", 17, "Server does not exist");
    rec.Apply();
    auto db = NewDatabaseWithFiles(false);
    // The message is expected to name master although this is set, so the text reports master as
    // the database that could not be reached.
    db->ConnectDatabase = "Other";
    try {
        db->Save();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_THAT(std::string(e.what()),
                    HasSubstr("Cannot connect to server 'recorder' by using database 'master'.\r\n"));
        EXPECT_THAT(std::string(e.what()), HasSubstr("Server does not exist"));
    }
    // A failed save must leave the object new; otherwise the next attempt would produce ALTER
    // statements for a database that does not exist.
    EXPECT_TRUE(db->IsNew());
}

// A name beyond ASCII reaches sp_dbcmptlevel whole: its literal carries N.
TEST(MsDatabaseChanges, CompatibilityLevelOfANameBeyondAsciiKeepsItsCharacters)
{
    auto db = NewDatabase();
    // Set by hand in place of a connection, since the change script depends on the version.
    db->ServerVersion = 9;
    // Clearing the modify list makes the current state the saved one. The rename below then
    // becomes an ALTER of the old name instead of a CREATE.
    db->GetModifyList().Clear();
    db->CompatibilityLevel = 80;
    db->SetName("Склад");
    // The level was assigned directly to its field, which records nothing, so the change has to be
    // marked here to reach the script.
    db->MarkDbChanged(2);
    EXPECT_SQL(db->GetChangeScript(), "ALTER DATABASE [Sh'op]\r\nMODIFY NAME = [Склад]\r\nGO\r\n\r\n"
                                     "EXEC sp_dbcmptlevel N'Склад', 80\r\nGO");
}

TEST(MsDatabaseChanges, ChangeScriptOfTheDatabaseAndItsObjects)
{
    auto db = NewDatabase();
    db->ServerVersion = 9;
    db->GetModifyList().Clear();
    db->CompatibilityLevel = 80;
    db->SetName("Renamed");
    db->MarkDbChanged(2);
    // The rename comes first and the level statement already uses the new name. The quote in
    // [Sh'op] stays single, because inside brackets only a closing bracket is doubled.
    EXPECT_SQL(db->GetChangeScript(), "ALTER DATABASE [Sh'op]\r\nMODIFY NAME = [Renamed]\r\nGO\r\n\r\n"
                                     "EXEC sp_dbcmptlevel N'Renamed', 80\r\nGO");
    // collation on 2000 and later; objects follow in collection order
    db->GetModifyList().Clear();
    // The change flags are kept apart from the modify list. Without this reset the compatibility
    // level would be scripted again.
    db->DbChanged = 0;
    db->SetCollation("Latin1_General_BIN");
    auto& groups = *dynamic_cast<TMSFileGroups*>(db->GetCollection(mckFileGroups));
    TMSFileGroup* g = groups.Add();
    g->SetName("Arch");
    EXPECT_TRUE(db->GetModified());
    // The database's own change precedes that of the new group, and both use the name Renamed,
    // which has counted as the saved one since the list was cleared.
    EXPECT_SQL(db->GetChangeScript(), "ALTER DATABASE [Renamed]\r\nCOLLATE Latin1_General_BIN\r\nGO\r\n\r\n"
                                     "ALTER DATABASE [Renamed]\r\nADD FILEGROUP [Arch]\r\nGO");
    db->ClearModifications(false);
    EXPECT_FALSE(db->GetModified());
    // Clearing the database also reaches the objects in its collections, so the new group no
    // longer counts as changed.
    EXPECT_FALSE(g->GetModified());
}
