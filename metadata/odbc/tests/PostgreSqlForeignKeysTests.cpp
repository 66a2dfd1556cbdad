// The foreign keys of PostgreSQL tables as the source reads them (the driver's SQLForeignKeys
// asked only of a table that may hold some) against the driver's answer for every table, on
// schemas of keys of every kind built on the live test server.
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/PostgreSqlTableCatalog.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Quoting.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvex;

namespace {

using Row = orvex::testing::TCatalogRow;

using orvex::testing::DescribeCatalogRows;
using orvex::testing::ReadCatalogRows;

// Parameterised by the database of the test executable, so that each test name is its own.
class PostgreSqlForeignKeys : public orvex::testing::TPostgreSqlProbeSchemas {
protected:
    PostgreSqlForeignKeys() : TPostgreSqlProbeSchemas("fk probe \"ü_", "fk_other_") {}
};

TEST_P(PostgreSqlForeignKeys, SourceReadGivesTheDriversRowsForTablesWithAndWithoutKeys)
{
    const std::string a = Q(schemas[0]) + ".", b = Q(schemas[1]) + ".";
    const std::vector<std::string> ddl{
        "CREATE TABLE " + a + Q("pa\"r ent ä") + " (id int PRIMARY KEY, x int NOT NULL, y int NOT NULL, UNIQUE (x, y))",
        "CREATE TABLE " + a + "pair (x int, y int, PRIMARY KEY (x, y))",
        "CREATE TABLE " + b + "target (id int PRIMARY KEY)",
        // Keys of one and two columns, into a primary and a unique key, every rule, deferrable ones,
        // a name needing quotes, a key into another schema.
        "CREATE TABLE " + a + Q("chi\"ld ö") + " (id int PRIMARY KEY, p int REFERENCES " + a + Q("pa\"r ent ä") +
            " ON DELETE CASCADE, qx int, qy int, ux int, uy int, o int, "
            "CONSTRAINT " + Q("fk \"yx\" ß") + " FOREIGN KEY (qy, qx) REFERENCES " + a + "pair (x, y) ON UPDATE SET NULL, "
            "CONSTRAINT fk_unique FOREIGN KEY (ux, uy) REFERENCES " + a + Q("pa\"r ent ä") +
            " (x, y) ON DELETE SET DEFAULT DEFERRABLE INITIALLY DEFERRED, "
            "CONSTRAINT fk_other FOREIGN KEY (o) REFERENCES " + b + "target (id) ON UPDATE RESTRICT DEFERRABLE)",
        // Tables without keys: plain, one only referenced, one whose name is a LIKE pattern of a
        // table with keys, one of the same name as a table with keys in the other schema.
        "CREATE TABLE " + a + "plain (id int PRIMARY KEY, v text)",
        "CREATE TABLE " + a + "order_item (id int PRIMARY KEY, p int)",
        "CREATE TABLE " + a + "order1item (id int PRIMARY KEY, p int REFERENCES " + a + "plain)",
        "CREATE TABLE " + a + "twin (id int PRIMARY KEY)",
        "CREATE TABLE " + b + "twin (id int PRIMARY KEY, t int REFERENCES " + b + "target)",
        // Self-reference; a table holding only a check constraint and a unique key.
        "CREATE TABLE " + a + "tree (id int PRIMARY KEY, up int REFERENCES " + a + "tree ON DELETE SET NULL)",
        "CREATE TABLE " + a + "checked (id int PRIMARY KEY CHECK (id > 0), u int UNIQUE)",
    };
    for (const std::string& sql : ddl)
        Exec(sql);

    std::vector<std::pair<std::string, std::string>> tables; // schema, table
    {
        odbc::Statement st(db.Connection());
        st.Prepare("SELECT table_schema, table_name FROM information_schema.tables WHERE table_schema IN (?, ?) ORDER BY 1, 2");
        st.BindParameters({TVariant(schemas[0]), TVariant(schemas[1])});
        st.Execute();
        while (st.Fetch())
            tables.emplace_back(*st.Text(1), *st.Text(2));
    }
    ASSERT_EQ(tables.size(), ddl.size());
    std::size_t rows = 0, skipped = 0;
    TPostgreSqlCatalogQueries queries(db.Connection()); // the look-up kept prepared, as the source keeps it
    for (const auto& [schema, table] : tables) {
        SCOPED_TRACE(schema + "." + table);
        odbc::Statement driver(db.Connection());
        driver.ForeignKeys(std::nullopt, std::nullopt, std::nullopt, std::nullopt, schema, table);
        const std::vector<Row> expected = ReadCatalogRows(driver);
        odbc::Statement source(db.Connection());
        OpenSourceForeignKeys(source, skPostgreSql, schema, table);
        const std::vector<Row> got = ReadCatalogRows(source);
        EXPECT_EQ(got, expected) << "source:\n" << DescribeCatalogRows(got) << "driver:\n" << DescribeCatalogRows(expected);
        odbc::Statement probe(db.Connection());
        const bool asked = PostgreSqlMayHaveForeignKeys(probe, schema, table);
        EXPECT_EQ(asked, !expected.empty());
        EXPECT_EQ(queries.MayHaveForeignKeys(schema, table), asked);
        TKeptStatementLease lease; // and asked with the table's column list, index list and key
        std::optional<TPostgreSqlTableCatalog> together = ReadPostgreSqlTableCatalog(db.Connection(), lease, schema, table);
        ASSERT_TRUE(together.has_value());
        EXPECT_EQ(together->MayHaveForeignKeys, asked);
        skipped += !asked;
        rows += expected.size();
    }
    // Not equal by both reading nothing, nor by asking the driver each time: the keys' columns
    // are 1 + 2 + 2 + 1 (child) + 1 (order1item) + 1 (twin) + 1 (tree); 7 tables hold none.
    EXPECT_EQ(rows, 9u);
    EXPECT_EQ(skipped, 7u);

    // Without a schema the driver reads a table of that name where the connection finds it; the
    // source then asks it whenever a table of that name in any schema holds keys.
    Exec("SET search_path TO " + Q(schemas[0]) + ", public");
    for (const std::string table : {"twin", "plain", "chi\"ld ö", "target"}) {
        SCOPED_TRACE(table);
        odbc::Statement driver(db.Connection());
        driver.ForeignKeys(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, table);
        const std::vector<Row> expected = ReadCatalogRows(driver);
        odbc::Statement source(db.Connection());
        OpenSourceForeignKeys(source, skPostgreSql, "", table);
        EXPECT_EQ(ReadCatalogRows(source), expected) << "driver:\n" << DescribeCatalogRows(expected);
    }
    Exec("RESET search_path");

    // Read into the model from the source: the keys whole, the tables without keys without any.
    db.Tables().Refresh();
    TCoreTable* child = db.Tables().FindByName("chi\"ld ö", schemas[0]);
    ASSERT_NE(child, nullptr);
    child->ForeignKeys().Refresh();
    ASSERT_EQ(child->ForeignKeys().Count(), 4);
    const TCoreForeignKey* swapped = child->ForeignKeys().FindByName("fk \"yx\" ß");
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->KeyColumns.Lines(), (std::vector<std::string>{"qy", "qx"}));
    EXPECT_EQ(swapped->ForeignKeyColumns.Lines(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(swapped->UpdateAction, fkaSetNull);
    const TCoreForeignKey* other = child->ForeignKeys().FindByName("fk_other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->ForeignTableSchema, schemas[1]);
    EXPECT_EQ(other->UpdateAction, fkaRestrict);
    TCoreTable* plain = db.Tables().FindByName("plain", schemas[0]);
    ASSERT_NE(plain, nullptr);
    plain->ForeignKeys().Refresh();
    EXPECT_EQ(plain->ForeignKeys().Count(), 0);

    // Every table read as a copy reads it (its columns, indexes and foreign keys, table after
    // table) by the four asked in one round trip, by each asked alone, by the driver's calls
    // alone, and with the four of several tables asked together (the source told the tables
    // first, as a copy's planning tells it): the same foreign keys.
    auto describe = [](const TCoreForeignKeys& keys) {
        std::string text;
        for (const TCoreForeignKey* key : keys) {
            text += key->Name + " (";
            for (const std::string& column : key->KeyColumns.Lines())
                text += column + ",";
            text += ") -> " + key->ForeignTableCatalog + "." + key->ForeignTableSchema + "." + key->ForeignTableName + " (";
            for (const std::string& column : key->ForeignKeyColumns.Lines())
                text += column + ",";
            text += ") " + std::to_string(key->DeleteAction) + " " + std::to_string(key->UpdateAction) + " " +
                    std::to_string(key->Deferrability) + " " + key->ForeignPKName + "\n";
        }
        return text;
    };
    std::vector<std::vector<std::string>> read; // per road, each table's keys
    std::size_t keys = 0;
    for (const auto road : {0, 1, 2, 3}) {
        TODBCDatabase source;
        source.SetName(orvex::testing::kPostgreSqlDsn);
        source.Login = orvex::testing::kTestLogin;
        source.Password = orvex::testing::kTestPassword;
        source.OwnCatalogQueries = road != 2;
        source.PostgreSqlTableCatalogTogether = road == 0 || road == 3;
        ASSERT_TRUE(source.Connect());
        source.Tables().Refresh();
        if (road == 3) {
            std::vector<const TCoreNamedItem*> told;
            for (const auto& [schema, table] : tables)
                told.push_back(source.Tables().FindByName(table, schema));
            source.PostgreSqlCatalog().ColumnList().BatchTables = 4;
            source.WillReadTables(told);
        }
        read.emplace_back();
        for (const auto& [schema, table] : tables) {
            TCoreTable* item = source.Tables().FindByName(table, schema);
            ASSERT_NE(item, nullptr) << schema << "." << table;
            item->Fields().Refresh();
            item->Indexes().Refresh();
            item->ForeignKeys().Refresh();
            read.back().push_back(describe(item->ForeignKeys()));
            keys += road == 2 ? static_cast<std::size_t>(item->ForeignKeys().Count()) : 0;
        }
        if (road == 3) { // every table answered from its batch (none changed since)
            EXPECT_EQ(source.PostgreSqlCatalog().ColumnList().BatchAnswers(), tables.size());
        }
    }
    EXPECT_EQ(read[0], read[2]);
    EXPECT_EQ(read[1], read[2]);
    EXPECT_EQ(read[3], read[2]);
    EXPECT_EQ(keys, 7u); // 4 (child) + 1 (order1item) + 1 (twin) + 1 (tree)
}

INSTANTIATE_TEST_SUITE_P(Drivers, PostgreSqlForeignKeys, ::testing::Values(std::string(orvex::testing::OdbcTestKind())),
                         [](const auto& info) { return info.param; });

} // namespace
