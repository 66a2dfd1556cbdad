// The foreign keys of a MariaDB table read with one catalog query against the driver's
// SQLForeignKeys, on a database of keys of every kind built on the live test server.
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Quoting.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using orvex::testing::QuoteMySqlName;

// Sorted, each row once.
std::vector<Row> Sorted(std::vector<Row> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Parameterised by the database of the test executable, so that each test name is its own.
class MySqlForeignKeys : public orvex::testing::TMariaDbProbeDatabase {
protected:
    // The keys span a database of their own and ab_c.
    MySqlForeignKeys() : TMariaDbProbeDatabase("fk `probe\"ü_") {}
};

TEST_P(MySqlForeignKeys, CatalogQueryGivesTheDriversRowsKeyByKeyForKeysOfEveryKind)
{
    const std::vector<std::string> rules{"CASCADE", "RESTRICT", "SET NULL", "NO ACTION"};
    std::vector<std::string> ddl{
        "CREATE TABLE " + QuoteMySqlName("pa`r\"ent ä") + " (id INT PRIMARY KEY, a INT NOT NULL, b INT NOT NULL, UNIQUE KEY ux (a, b), "
            "UNIQUE KEY uia (id, a))",
        "CREATE TABLE pair (x INT NOT NULL, y INT NOT NULL, z INT, PRIMARY KEY (x, y), KEY iyx (y, x))",
        // Column order differing from the referenced key's, names needing quotes, a key into
        // another database; keys into other indexes: of other columns (the driver leaves them out),
        // of the primary key's columns, of a primary key column and another (the driver keeps the one).
        "CREATE TABLE " + QuoteMySqlName("chi`ld ö") + " (id INT PRIMARY KEY, p INT, " + QuoteMySqlName("y `é\"") + " INT, x INT, qa INT, qb INT, "
            "ua INT, ub INT, iy INT, ix INT, uid INT, ua2 INT, "
            "FOREIGN KEY (p) REFERENCES " + QuoteMySqlName("pa`r\"ent ä") + " (id), "
            "CONSTRAINT " + QuoteMySqlName("fk `yx\" ß") + " FOREIGN KEY (" + QuoteMySqlName("y `é\"") + ", x) REFERENCES pair (x, y), "
            "CONSTRAINT fk_other FOREIGN KEY (qa, qb) REFERENCES ab_c.parent (a, b), "
            "CONSTRAINT fk_unique FOREIGN KEY (ua, ub) REFERENCES " + QuoteMySqlName("pa`r\"ent ä") + " (a, b), "
            "CONSTRAINT fk_index FOREIGN KEY (iy, ix) REFERENCES pair (y, x), "
            "CONSTRAINT fk_partial FOREIGN KEY (uid, ua2) REFERENCES " + QuoteMySqlName("pa`r\"ent ä") + " (id, a))",
        // A table whose name is a LIKE pattern of the next one.
        "CREATE TABLE order_item (id INT PRIMARY KEY, p INT, CONSTRAINT fk_oi FOREIGN KEY (p) REFERENCES pair (x))",
        "CREATE TABLE order1item (id INT PRIMARY KEY, p INT, q INT, "
            "CONSTRAINT fk_o1 FOREIGN KEY (p, q) REFERENCES pair (x, y) ON DELETE CASCADE)",
        "CREATE TABLE ORDER_ITEM (id INT PRIMARY KEY, p INT, FOREIGN KEY (p) REFERENCES order_item (id))",
        // Self-reference.
        "CREATE TABLE tree (id INT PRIMARY KEY, up INT, FOREIGN KEY (up) REFERENCES tree (id) ON DELETE SET NULL)",
    };
    // Every rule pair: one table holding all of them (keys into one table, ties of the driver's
    // order), and one table for each.
    std::string all = "CREATE TABLE every_rule (id INT PRIMARY KEY";
    std::string keys;
    int n = 0;
    for (const std::string& update : rules)
        for (const std::string& del : rules) {
            const std::string column = "c" + std::to_string(n);
            const std::string clause = "REFERENCES pair (x, y) ON UPDATE " + update + " ON DELETE " + del;
            all += ", " + column + "x INT, " + column + "y INT";
            keys += ", CONSTRAINT r" + std::to_string(n) + " FOREIGN KEY (" + column + "x, " + column + "y) " + clause;
            ddl.push_back("CREATE TABLE rule_" + std::to_string(n) + " (id INT PRIMARY KEY, x INT, y INT, FOREIGN KEY (x, y) " +
                          clause + ")");
            ++n;
        }
    ddl.push_back(all + keys + ")");
    for (const std::string& sql : ddl)
        Exec(sql);

    std::vector<std::string> tables;
    {
        odbc::Statement st(db.Connection());
        st.Prepare("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() ORDER BY 1");
        st.Execute();
        while (st.Fetch())
            tables.push_back(*st.Text(1));
    }
    ASSERT_EQ(tables.size(), ddl.size());
    std::size_t total = 0;
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        odbc::Statement driver(db.Connection());
        driver.ForeignKeys(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, table);
        const std::vector<Row> expected = ReadCatalogRows(driver);
        odbc::Statement direct(db.Connection());
        OpenMySqlForeignKeys(direct, table);
        const std::vector<Row> got = ReadCatalogRows(direct);
        // The same on the statement kept for the connection, run again for each table.
        const TKeptStatementLease kept = OpenMySqlForeignKeys(db.Connection(), table);
        EXPECT_EQ(ReadCatalogRows(kept.Statement()), got);
        // Asked and read as the source does on a session of utf8mb4: the name bound and the texts
        // read as the session's UTF-8.
        {
            const TKeptStatementLease again = OpenMySqlForeignKeys(db.Connection(), table, true);
            std::vector<Row> utf8;
            for (const auto& cells : orvex::testing::ReadUtf8CatalogRows(again.Statement(), 14)) {
                Row row;
                std::copy(cells.begin(), cells.end(), row.begin());
                utf8.push_back(row);
            }
            EXPECT_EQ(utf8, got) << "as UTF-8:\n" << DescribeCatalogRows(utf8) << "wide:\n" << DescribeCatalogRows(got);
        }
        // The driver leaves the order of rows of equal key position and referenced table to the
        // server, interleaves the columns of multi-column keys, and repeats a row when a table
        // differing only in case has the referenced column in its primary key: compared as sets.
        EXPECT_EQ(Sorted(got), Sorted(expected)) << "direct:\n" << DescribeCatalogRows(got) << "driver:\n" << DescribeCatalogRows(expected);
        // Each key's rows together, in key position order.
        for (std::size_t i = 1; i < got.size(); ++i) {
            const Row& before = got[i - 1];
            const Row& row = got[i];
            if (row[11] == before[11])
                EXPECT_EQ(std::stoi(*row[8]), std::stoi(*before[8]) + 1) << DescribeCatalogRows(got);
            else
                EXPECT_EQ(*row[8], "1") << DescribeCatalogRows(got);
        }
        total += Sorted(expected).size();
    }
    // Not equal by both reading nothing: the key columns into primary keys, 8 + 1 + 2 + 1 + 1 + 16 * 2 + 16 * 2.
    EXPECT_EQ(total, 77u);

    // Read into the model from a source on that database: every multi-column key whole, also
    // beside others.
    TODBCDatabase model;
    ASSERT_TRUE(ConnectToProbeDatabase(model));
    model.Tables().Refresh();
    TCoreTable* every = model.Tables().FindByName("every_rule", "");
    ASSERT_NE(every, nullptr);
    every->ForeignKeys().Refresh();
    ASSERT_EQ(every->ForeignKeys().Count(), 16);
    const TForeignKeyAction actions[] = {fkaCascade, fkaRestrict, fkaSetNull, fkaNoAction};
    for (int i = 0; i < 16; ++i) {
        const TCoreForeignKey* key = every->ForeignKeys().FindByName("r" + std::to_string(i));
        ASSERT_NE(key, nullptr) << i;
        const std::string c = "c" + std::to_string(i);
        EXPECT_EQ(key->KeyColumns.Lines(), (std::vector<std::string>{c + "x", c + "y"}));
        EXPECT_EQ(key->ForeignKeyColumns.Lines(), (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(key->ForeignTableName, "pair");
        EXPECT_EQ(key->UpdateAction, actions[i / 4]);
        EXPECT_EQ(key->DeleteAction, actions[i % 4]);
    }
    TCoreTable* child = model.Tables().FindByName("chi`ld ö", "");
    ASSERT_NE(child, nullptr);
    child->ForeignKeys().Refresh();
    std::vector<std::string> names;
    for (const auto& key : child->ForeignKeys())
        names.push_back(key->Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"chi`ld ö_ibfk_1", "fk `yx\" ß", "fk_index", "fk_other", "fk_partial"}));
    const TCoreForeignKey* swapped = child->ForeignKeys().FindByName("fk `yx\" ß");
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->KeyColumns.Lines(), (std::vector<std::string>{"y `é\"", "x"}));
    EXPECT_EQ(swapped->ForeignKeyColumns.Lines(), (std::vector<std::string>{"x", "y"}));
    const TCoreForeignKey* other = child->ForeignKeys().FindByName("fk_other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->ForeignTableCatalog, "ab_c");
    EXPECT_EQ(other->KeyColumns.Lines(), (std::vector<std::string>{"qa", "qb"}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, MySqlForeignKeys, ::testing::Values(std::string(orvex::testing::OdbcTestKind())),
                         [](const auto& info) { return info.param; });

} // namespace
