// The SQL Server destination database through the real ADO and ODBC layers. No SQL Server runs
// here: the recording ODBC driver stands in for it and answers from scripted rows.
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsTables.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/ado/recorder/SqlServerGreeting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvex;
using namespace orvex::recorder;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// Each test calls this before Apply and before its first connect; the version 9 and the machine
// name DBHOST checked below come from the greeting scripted here.
void ScriptServer(RecorderScript& s)
{
    ScriptSqlServerGreeting(s);
}

// The returned database is configured but not connected, so the caller can still change settings
// such as the port before calling Connect. The name is stored as given, with no quoting.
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
    // rfind with position 0 can match only at the start of the string, so this tests for a prefix
    // and not for a substring. The match is case-sensitive, and order and duplicates are kept,
    // which lets callers check exact sequences.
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
    // Execute gets its result from this scripted row count, which is why the UPDATE further down
    // must return 3.
    rec.Script().OnPrefix("UPDATE t").RowCount(3);
    rec.Apply();

    auto db = NewDestination("Shop]DB");
    EXPECT_EQ(db->ServerKind, skMsSql);
    ASSERT_TRUE(db->Connect());
    EXPECT_TRUE(db->GetConnected());
    EXPECT_EQ(db->GetServerVersion(), 9);
    // The schema is expected to equal the database name, with its "]" not doubled; doubling
    // belongs to statement text only.
    EXPECT_EQ(db->GetDefaultSchema(), "Shop]DB");

    // The first transaction runs through the engine and is checked from both sides, the engine's
    // InTransaction and the database's own. The second uses the database's methods directly.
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
    // Clearing the log leaves only what CreateDatabase itself causes. The call starts disconnected
    // and must leave the database connected.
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

// The generic tables and columns present the SQL Server model's, which reads them by the catalog
// queries of the server's version (2005 here); system tables are left out unless asked for.
TEST(MsSqlDatabase, ReadsTablesAndColumnsOfTheServer)
{
    RecorderSession rec;
    ScriptServer(rec.Script());
    auto& s = rec.Script();
    // The expected text is built by the same function that the model's query comes from, so the
    // script follows changes to the query. The char(2) type values are padded with a space, as in
    // "U ", and the "S " row is the system table.
    s.OnExact(MsTablesSQL(9, "", ""))
        .CaseSensitive()
        .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}, {"type", "char(2)"}})
        .Row({std::int64_t(3), std::string("O'Brien"), std::string("sales"), std::string("U ")})
        .Row({std::int64_t(5), std::string("orders"), std::string("dbo"), std::string("U ")})
        .Row({std::int64_t(7), std::string("sysfiles1"), std::string("sys"), std::string("S ")});
    // The order matters: rows are matched to these columns by position, and the code below changes
    // single cells by index. Index 8 is is_identity, 9 and 10 are seed and increment, 11 and 12
    // the default's name and text, 13 parent_obj and 14 the collation.
    const std::vector<TColumnSpec> columns = {
        {"name", "nvarchar(128)"}, {"colid", "int"},        {"prec", "int"},          {"scale", "int"},
        {"length", "int"},         {"typename", "nvarchar(128)"}, {"typeschema", "nvarchar(128)"},
        {"is_nullable", "bit"},    {"is_identity", "bit"},  {"iseed", "bigint"},      {"iincr", "bigint"},
        {"defname", "nvarchar(128)"}, {"defdef", "nvarchar(4000)"}, {"parent_obj", "int"},
        {"collation", "nvarchar(128)"}};
    // Builds one row of fifteen values in the order of the columns above. Identity is false and
    // the last six cells are null until a caller overwrites them.
    auto column = [](const char* name, std::int64_t id, std::int64_t prec, std::int64_t scale, std::int64_t length,
                     const char* type, bool nullable) {
        return std::vector<TVariant>{std::string(name), id, prec, scale, length, std::string(type), std::string("sys"),
                                     nullable, false, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}, TNull{}};
    };
    auto id = column("id", 1, 10, 0, 4, "int", false);
    id[8] = true;
    id[9] = std::int64_t(100);
    id[10] = std::int64_t(-1);
    // A decimal(10,2) stored in 9 bytes. The generic field shows prec 10 as Size and scale 2 as
    // Precision, so the two names shift between catalog and field.
    auto total = column("total", 2, 10, 2, 9, "decimal", true);
    total[11] = std::string("DF_orders_total");
    // One pair of parentheses is taken off on reading: "((0))" becomes "(0)".
    total[12] = std::string("((0))");
    total[13] = std::int64_t(5);
    // A length of -1 is how SQL Server reports nvarchar(max), and it must arrive as Size -1 rather
    // than as the prec of 0.
    auto note = column("note", 3, 0, 0, -1, "nvarchar", true);
    note[14] = std::string("Latin1_General_CI_AS");
    s.OnExact(MsColumnsSQL(9, mfpTable, false, "orders", "dbo", ""))
        .CaseSensitive()
        .Columns(columns)
        .Row(id)
        .Row(total)
        .Row(note)
        .Row(column("stamp", 4, 0, 0, 8, "timestamp", false));
    // This table answers with columns but no rows; it is here for its name, whose quote must be
    // doubled in the catalog queries.
    s.OnExact(MsColumnsSQL(9, mfpTable, false, "O'Brien", "sales", "")).CaseSensitive().Columns(columns);
    // Both key queries return no rows, so no column of either table belongs to a key.
    for (const auto& [table, owner] : {std::pair{"orders", "dbo"}, std::pair{"O'Brien", "sales"}})
        s.OnExact(MsColumnKeysSQL(9, table, owner, 0)).CaseSensitive().Columns({{"colid", "int"}, {"status", "int"}});
    rec.Apply();

    auto db = NewDestination("Shop");
    ASSERT_TRUE(db->Connect());
    db->Tables().Refresh();
    // Three rows were scripted, but the system table sysfiles1 is left out.
    ASSERT_EQ(db->Tables().Count(), 2);
    EXPECT_EQ(db->TableAt(0)->Name, "O'Brien");
    EXPECT_EQ(db->TableAt(0)->GetOwner(), "sales");
    // The upper-case name must find "orders", so the lookup ignores case.
    TMsSqlTable* orders = db->FindTable("ORDERS", "dbo");
    ASSERT_NE(orders, nullptr);
    ASSERT_EQ(orders->Fields().Count(), 4);
    const TCoreField* idField = orders->Fields().GetItem(0);
    EXPECT_TRUE(idField->AutoIncrement);
    EXPECT_EQ(idField->Seed, 100);
    EXPECT_EQ(idField->Increment, -1);
    // NotNull is the reverse of the catalog's is_nullable, which is false for this column.
    EXPECT_TRUE(idField->NotNull);
    EXPECT_EQ(idField->FieldType, sqlftInteger);
    const TCoreField* totalField = orders->Fields().GetItem(1);
    EXPECT_EQ(totalField->Size, 10);
    EXPECT_EQ(totalField->Precision, 2);
    EXPECT_EQ(totalField->FieldType, sqlftDecimal);
    EXPECT_EQ(totalField->DefaultValue, "(0)");
    EXPECT_FALSE(totalField->NotNull);
    EXPECT_EQ(orders->Fields().GetItem(2)->Size, -1);
    EXPECT_EQ(orders->Fields().GetItem(2)->FieldType, sqlftWVarchar);
    EXPECT_EQ(orders->Fields().GetItem(2)->Collation, "Latin1_General_CI_AS");
    EXPECT_EQ(orders->Fields().GetItem(3)->FieldType, sqlftTimestamp);
    // The model holds the same columns, with what the generic items leave out.
    TMSTable* model = db->MsTables().Find("orders", "dbo");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Fields().GetItem(1)->GetDefaultConstrName(), "DF_orders_total");

    // Names reach the catalog only as Unicode literals.
    EXPECT_THAT(rec.Log().Statements(), Contains(::testing::HasSubstr("N'O''Brien'")));

    // The flag is set before the names are read again, and the count then goes from 2 to 3 with
    // sysfiles1 last.
    db->ShowSystemObjects = true;
    db->Tables().RefreshNames();
    ASSERT_EQ(db->Tables().Count(), 3);
    EXPECT_TRUE(db->TableAt(2)->System);
}

// The destination's port reaches the server: the host and the port make one data source.
TEST(MsSqlDatabase, PortJoinsTheHost)
{
    struct TCase {
        const char* Host;
        const char* Port;
        const char* DataSource;
    };
    // An empty or blank port leaves the host as it is, and a named instance still takes a port
    // after a comma. A host that already carries a port keeps it: "db1,1433" with port 1500 stays
    // "db1,1433".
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
    // The port has to be set before Connect, which passes the joined "recorder,1500" to the model.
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
    // NewHost returns the base type, so the cast proves which class was made. The unique_ptr keeps
    // ownership; ms is valid only as long as host lives.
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
    // The error is given once only, so the first create fails and the second, with the same text,
    // succeeds.
    rec.Script().OnPrefix("create database").Times(1).Error("42000", 1801, "Database 'x' already exists.");
    rec.Apply();
    auto db = NewDestination("unused");
    // The connection settings go straight to the model and db is never connected here, so
    // CreateServerDatabase has to work from the model alone. The model belongs to db, whose own
    // name must not show up in the statements.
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
    // The failed attempt is logged too, hence two equal statements. Both name x]y with its bracket
    // doubled, which shows that the first failure did not alter the name used by the second.
    EXPECT_THAT(Starting(rec.Log().Statements(), "create database"),
                ElementsAre("create database [x]]y]", "create database [x]]y]"));
}
