// The OLE DB string of the ODBC provider reaching the MariaDB test data source (started by the
// odbc_mariadb CTest fixture): a table's foreign keys read as on the ODBC road.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/oledb/OleDbMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/ado/AdoConnectionString.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace orvex;

namespace {

const bool kOleDbMariaDbEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

struct TKeyFacts {
    std::vector<std::string> Columns, Referenced;
    std::string Table;
    TForeignKeyAction Update, Delete;
    bool operator==(const TKeyFacts&) const = default;
};

std::map<std::string, TKeyFacts> KeysOf(TCoreDatabase& db, const std::string& table)
{
    db.Tables().Refresh();
    TCoreTable* t = db.Tables().FindByName(table, "");
    if (!t)
        throw Exception::Fmt("table {} not found", table);
    t->ForeignKeys().Refresh();
    std::map<std::string, TKeyFacts> keys;
    for (const auto& key : t->ForeignKeys())
        keys[key->Name] = {key->KeyColumns.Lines(), key->ForeignKeyColumns.Lines(), key->ForeignTableName,
                           key->UpdateAction, key->DeleteAction};
    return keys;
}

// Two multi-column keys of one table, their columns in another order than the referenced key's:
// the driver reports the rows of all keys by key position, so reading them must keep each key
// whole on both roads.
TEST(OleDbMariaDb, ForeignKeysOfSeveralColumnsArriveWholeAsOnTheOdbcRoad)
{
    ASSERT_TRUE(kOleDbMariaDbEnvironmentSet);
    const std::string parent = "fk_road_parent", child = "fk_road_child";
    TODBCDatabase odbcDb;
    odbcDb.SetName(orvex::testing::kMariaDbDsn);
    odbcDb.Login = orvex::testing::kTestLogin;
    odbcDb.Password = orvex::testing::kTestPassword;
    ASSERT_TRUE(odbcDb.Connect());
    auto exec = [&](const std::string& sql) { odbcDb.OpenQuery(sql, qfExecute); };
    exec("DROP TABLE IF EXISTS " + child + ", " + parent);
    exec("CREATE TABLE " + parent + " (a INT, b INT, PRIMARY KEY (a, b)) ENGINE=InnoDB");
    exec("CREATE TABLE " + child + " (x1 INT, y1 INT, x2 INT, y2 INT, "
         "CONSTRAINT k1 FOREIGN KEY (y1, x1) REFERENCES " + parent + " (a, b) ON DELETE CASCADE, "
         "CONSTRAINT k2 FOREIGN KEY (x2, y2) REFERENCES " + parent + " (a, b) ON UPDATE SET NULL) ENGINE=InnoDB");
    struct TDrop {
        std::function<void()> Run;
        ~TDrop() { Run(); }
    } drop{[&] { exec("DROP TABLE IF EXISTS " + child + ", " + parent); }};

    const auto odbcKeys = KeysOf(odbcDb, child);
    const std::map<std::string, TKeyFacts> expected{
        {"k1", {{"y1", "x1"}, {"a", "b"}, parent, fkaRestrict, fkaCascade}},
        {"k2", {{"x2", "y2"}, {"a", "b"}, parent, fkaSetNull, fkaRestrict}}};
    EXPECT_EQ(odbcKeys.size(), 2u);
    EXPECT_TRUE(odbcKeys == expected);

    TOleDbDatabase oleDb;
    oleDb.SetName(BuildOleDbConnectionString({{"Provider", "MSDASQL"},
                                              {"DSN", orvex::testing::kMariaDbDsn},
                                              {"UID", orvex::testing::kTestLogin},
                                              {"PWD", orvex::testing::kTestPassword}}));
    ASSERT_TRUE(oleDb.Connect());
    const auto oleDbKeys = KeysOf(oleDb, child);
    EXPECT_EQ(oleDbKeys.size(), 2u);
    EXPECT_TRUE(oleDbKeys == expected);
}

} // namespace
