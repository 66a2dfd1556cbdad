// The SQL Server destination database through the real ADO and ODBC layers. No SQL Server runs
// here: the recording ODBC driver stands in for it and answers from scripted rows.
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsInstance.h"
#include "platform/ado/recorder/Recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvex;
using namespace orvex::recorder;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

void ScriptServer(RecorderScript& s)
{
    s.OnPrefix("EXEC master..xp_msver")
        .Columns({{"Index", "int"}, {"Name", "nvarchar(128)"}, {"Internal_Value", "int"},
                  {"Character_Value", "nvarchar(250)"}})
        .Row({std::int64_t(2), std::string("ProductVersion"), std::int64_t(589824), std::string("9.00.1399.06")});
    s.OnPrefix("SELECT USER AS usr")
        .Columns({{"usr", "nvarchar(128)"}, {"lgn", "nvarchar(128)"}, {"host", "nvarchar(128)"},
                  {"instance", "nvarchar(128)"}})
        .Row({std::string("dbo"), std::string("sa"), std::string("DBHOST"), TNull{}});
    s.OnPrefix("SELECT DATABASEPROPERTY(").Columns({{"a", "int"}}).Row({std::int64_t(1)});
    s.OnPrefix("SELECT d.status").Columns({{"status", "int"}, {"cmptlevel", "int"}}).Row({std::int64_t(1), std::int64_t(90)});
    s.OnExact("SELECT COUNT(*) FROM sysobjects").Columns({{"n", "int"}}).Row({std::int64_t(1)});
    s.OnExact("SELECT * FROM ::fn_helpcollations()").Columns({{"name", "nvarchar(128)"}}).Row({std::string("Latin1_General_CI_AS")});
}

std::unique_ptr<TMsSqlDatabase> NewDestination(const std::string& name)
{
    auto db = MsEngine().NewDestinationDatabase();
    db->Host = "recorder";
    db->SetName(name);
    db->WinAuth = false;
    db->Login = "sa";
    db->Password = "secret";
    return db;
}

std::vector<std::string> Starting(const std::vector<std::string>& statements, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& s : statements)
        if (s.rfind(prefix, 0) == 0)
            out.push_back(s);
    return out;
}

} // namespace

TEST(MsSqlDatabase, ConnectsRunsTransactionsAndCreatesDatabases)
{
    RecorderSession rec;
    ScriptServer(rec.Script());
    rec.Script().OnPrefix("UPDATE t").RowCount(3);
    rec.Apply();

    auto db = NewDestination("Shop]DB");
    EXPECT_EQ(db->ServerKind, skMsSql);
    ASSERT_TRUE(db->Connect());
    EXPECT_TRUE(db->GetConnected());
    EXPECT_EQ(db->GetServerVersion(), 9);
    EXPECT_EQ(db->GetDefaultSchema(), "Shop]DB");

    MsEngine().BeginTrans(*db);
    EXPECT_TRUE(MsEngine().InTransaction(*db));
    EXPECT_EQ(db->Execute("UPDATE t SET a = 1"), 3);
    MsEngine().CommitTrans(*db);
    EXPECT_FALSE(db->InTransaction());
    db->StartTransaction();
    db->Rollback();
    EXPECT_THAT(rec.Log().Activity(), Contains("COMMIT"));
    EXPECT_THAT(rec.Log().Activity(), Contains("ROLLBACK"));

    // A new database is made from the server's default database; "]" in its name is doubled.
    db->Disconnect();
    rec.Log().Clear();
    db->CreateDatabase();
    EXPECT_THAT(Starting(rec.Log().Statements(), "create database"), ElementsAre("create database [Shop]]DB]"));
    EXPECT_TRUE(db->GetConnected());

    auto copy = MsEngine().NewDestinationDatabase();
    db->AssignConnectionTo(copy.get());
    EXPECT_EQ(copy->Host, "recorder");
    EXPECT_EQ(copy->GetName(), "Shop]DB");
    EXPECT_FALSE(copy->WinAuth);
    EXPECT_EQ(copy->Login, "sa");
}

TEST(MsSqlDatabase, ReadsTablesAndColumnsOfTheServer)
{
    RecorderSession rec;
    ScriptServer(rec.Script());
    rec.Script()
        .OnContains("FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE'")
        .Columns({{"TABLE_NAME", "nvarchar(128)"}, {"TABLE_SCHEMA", "nvarchar(128)"}})
        .Row({std::string("orders"), std::string("dbo")})
        .Row({std::string("O'Brien"), std::string("sales")});
    rec.Script()
        .OnContains("FROM INFORMATION_SCHEMA.COLUMNS")
        .Columns({{"COLUMN_NAME", "nvarchar(128)"}, {"DATA_TYPE", "nvarchar(128)"},
                  {"CHARACTER_MAXIMUM_LENGTH", "int"}, {"NUMERIC_PRECISION", "int"}, {"NUMERIC_SCALE", "int"},
                  {"IS_NULLABLE", "varchar(3)"}, {"COLUMN_DEFAULT", "nvarchar(4000)"},
                  {"COLLATION_NAME", "nvarchar(128)"}, {"IS_IDENTITY", "int"}})
        .Row({std::string("id"), std::string("int"), TNull{}, std::int64_t(10), std::int64_t(0), std::string("NO"),
              TNull{}, TNull{}, std::int64_t(1)})
        .Row({std::string("total"), std::string("decimal"), TNull{}, std::int64_t(10), std::int64_t(2),
              std::string("YES"), std::string("((0))"), TNull{}, std::int64_t(0)})
        .Row({std::string("note"), std::string("nvarchar"), std::int64_t(-1), TNull{}, TNull{}, std::string("YES"),
              TNull{}, std::string("Latin1_General_CI_AS"), std::int64_t(0)})
        .Row({std::string("stamp"), std::string("timestamp"), TNull{}, TNull{}, TNull{}, std::string("NO"), TNull{},
              TNull{}, std::int64_t(0)});
    rec.Apply();

    auto db = NewDestination("Shop");
    ASSERT_TRUE(db->Connect());
    db->Tables().Refresh();
    ASSERT_EQ(db->Tables().Count(), 2);
    EXPECT_EQ(db->TableAt(1)->Name, "O'Brien");
    EXPECT_EQ(db->TableAt(1)->GetOwner(), "sales");
    TMsSqlTable* orders = db->FindTable("ORDERS", "dbo");
    ASSERT_NE(orders, nullptr);
    ASSERT_EQ(orders->Fields().Count(), 4);
    const TCoreField* id = orders->Fields().GetItem(0);
    EXPECT_TRUE(id->AutoIncrement);
    EXPECT_TRUE(id->NotNull);
    EXPECT_EQ(id->FieldType, sqlftInteger);
    const TCoreField* total = orders->Fields().GetItem(1);
    EXPECT_EQ(total->Size, 10);
    EXPECT_EQ(total->Precision, 2);
    EXPECT_EQ(total->FieldType, sqlftDecimal);
    EXPECT_EQ(total->DefaultValue, "(0)");
    EXPECT_EQ(orders->Fields().GetItem(2)->Size, -1);
    EXPECT_EQ(orders->Fields().GetItem(2)->FieldType, sqlftWVarchar);
    EXPECT_EQ(orders->Fields().GetItem(2)->Collation, "Latin1_General_CI_AS");
    EXPECT_EQ(orders->Fields().GetItem(3)->FieldType, sqlftTimestamp);

    // Names reach the catalog only as Unicode literals.
    db->TableAt(1)->Fields().Refresh();
    EXPECT_THAT(rec.Log().Statements(),
                Contains(::testing::HasSubstr("TABLE_NAME = N'O''Brien' AND TABLE_SCHEMA = N'sales'")));
}

// The destination's port reaches the server: the host and the port make one data source.
TEST(MsSqlDatabase, PortJoinsTheHost)
{
    struct TCase {
        const char* Host;
        const char* Port;
        const char* DataSource;
    };
    const TCase cases[] = {
        {"db1", "", "db1"},
        {"db1", "1500", "db1,1500"},
        {"db1\\SALES", "2433", "db1\\SALES,2433"},
        {"db1\\SALES", " ", "db1\\SALES"},
        {"db1,1433", "1500", "db1,1433"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MsDataSource(c.Host, c.Port), c.DataSource) << c.Host << " " << c.Port;

    // What a connect hands to the model's connection.
    RecorderSession rec;
    ScriptServer(rec.Script());
    rec.Apply();
    auto db = NewDestination("Shop");
    db->Port = "1500";
    ASSERT_TRUE(db->Connect());
    EXPECT_EQ(db->MsDatabase().GetHost(), "recorder,1500");
}

// The engine's host object is the SQL Server host: it logs in through the ADO layer (here to the
// recording driver) and reads the server's facts.
TEST(MsSqlDatabase, EngineHostConnectsToTheServer)
{
    RecorderSession rec;
    ScriptServer(rec.Script());
    rec.Apply();
    std::unique_ptr<THost> host = MsEngine().NewHost();
    auto* ms = dynamic_cast<TMSHost*>(host.get());
    ASSERT_NE(ms, nullptr);
    ms->SetHostName("recorder");
    ms->SetWinAuth(false);
    ms->SetLogin("sa");
    ms->SetPassword("secret");
    ms->SetDatabaseName("Shop");
    ASSERT_TRUE(ms->Login());
    EXPECT_TRUE(ms->GetConnected());
    EXPECT_EQ(ms->ServerVersion, 9);
    EXPECT_EQ(ms->MachineName, "DBHOST");
    EXPECT_EQ(ms->GetDatabaseName(), "Shop");
    ms->Disconnect();
    EXPECT_FALSE(ms->GetConnected());
}

TEST(MsSqlDatabase, EngineCreatesServerDatabasesUnderTheirOwnName)
{
    RecorderSession rec;
    ScriptServer(rec.Script());
    rec.Script().OnPrefix("create database").Times(1).Error("42000", 1801, "Database 'x' already exists.");
    rec.Apply();
    auto db = NewDestination("unused");
    TMSDatabase& model = db->MsDatabase();
    model.SetHost("recorder");
    model.SetWinAuth(false);
    model.SetLogin("sa");
    model.SetPassword("secret");
    model.SetName("x]y");
    // A failing statement travels on; the name is back either way.
    EXPECT_THROW(MsEngine().CreateServerDatabase(model), Exception);
    EXPECT_EQ(model.GetName(), "x]y");
    MsEngine().CreateServerDatabase(model);
    EXPECT_EQ(model.GetName(), "x]y");
    EXPECT_THAT(Starting(rec.Log().Statements(), "create database"),
                ElementsAre("create database [x]]y]", "create database [x]]y]"));
}
