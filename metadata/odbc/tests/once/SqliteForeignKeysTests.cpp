// Foreign keys of SQLite tables read through the real SQLite ODBC driver. SQLite's keys declared
// by REFERENCES on a column have no name: keys are told apart by their key sequence alone.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvex;

namespace {

const bool kSqliteForeignKeysEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

} // namespace

// Two unnamed keys into the same table stay two keys whether the whole keys or only their
// names are read.
TEST(SqliteForeignKeys, UnnamedKeysIntoOneTableStayApart)
{
    ASSERT_TRUE(kSqliteForeignKeysEnvironmentSet);
    TODBCDatabase db;
    db.SetName(orvex::testing::kSqliteDsn);
    ASSERT_TRUE(db.Connect());
    db.OpenQuery("CREATE TEMP TABLE fk_pair (id INTEGER PRIMARY KEY, buyer INTEGER REFERENCES customer (id), "
                 "seller INTEGER REFERENCES customer (id))",
                 qfExecute);
    for (bool namesOnly : {false, true}) {
        SCOPED_TRACE(namesOnly ? "names only" : "whole keys");
        TCoreTable* table = db.Tables().Add();
        table->Name = "fk_pair";
        table->RefreshCollection(table->ForeignKeys(), namesOnly);
        ASSERT_EQ(table->ForeignKeys().Count(), 2);
        if (!namesOnly) {
            std::vector<std::string> columns;
            for (TCoreForeignKey* key : table->ForeignKeys()) {
                EXPECT_EQ(key->ForeignTableName, "customer");
                columns.push_back(key->KeyColumns.CommaText());
            }
            std::sort(columns.begin(), columns.end());
            EXPECT_EQ(columns, (std::vector<std::string>{"buyer", "seller"}));
        }
    }
}
