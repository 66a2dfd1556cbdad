// The catalogs of many MariaDB tables asked a batch at a time, against the same queries asked a
// table at a time (their rows are held to the driver's own catalog calls by MariaDbCatalogTests
// and MySqlForeignKeysTests), on the live test server and its real driver: the rows of each table,
// cell for cell, and the model a source builds from them, field by field.
#include "metadata/odbc/MariaDbTableCatalog.h"
#include "metadata/odbc/MariaDbCatalog.h"
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "metadata/odbc/OdbcMeta.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvex;

namespace {

using orvex::testing::DescribeCatalogRows;
using orvex::testing::DescribeFields;
using orvex::testing::DescribeIndexes;
using orvex::testing::QuoteMySqlName;
using orvex::testing::ReadUtf8CatalogRows;
using TRow = orvex::testing::TWideCatalogRow;

class MariaDbTableCatalog : public orvex::testing::TMariaDbProbeDatabase {
protected:
    MariaDbTableCatalog() : TMariaDbProbeDatabase("batch `probe\"ü_") {}

    void TearDown() override
    {
        TMariaDbProbeDatabase::TearDown(); // first: its keys refer to the other's table
        if (!other.empty())
            Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(other));
    }

    // Tables of every type the server names in several forms, ten columns a table (a column a
    // table where the server refuses the ten); tables whose names and columns need quoting or go
    // beyond ASCII, keys of several columns, indexes of every kind, foreign keys into this and
    // another database, invisible, generated and auto-numbered columns, views. The tables' names.
    std::vector<std::string> BuildProbeTables()
    {
        const std::set<std::string> typeNames = orvex::testing::MariaDbServerTypeNames(db.Connection());
        const std::vector<std::string> forms{"",
                                             "(5)",
                                             "(12,3)",
                                             " UNSIGNED",
                                             "(7) UNSIGNED ZEROFILL",
                                             "(20) CHARACTER SET latin1",
                                             "(20) CHARACTER SET utf8mb3",
                                             " CHARACTER SET latin1",
                                             "(20) CHARACTER SET binary",
                                             "('a','b''c','é')",
                                             "(6) NOT NULL DEFAULT 0",
                                             " NULL INVISIBLE",
                                             " NULL DEFAULT NULL COMMENT 'a ''note'', é'"};
        std::set<std::string> acceptedNames;
        const std::vector<std::string> accepted = AcceptedTypes(typeNames, forms, "", acceptedNames);
        EXPECT_GE(acceptedNames.size(), 50u) << "of " << typeNames.size();
        int count = 0;
        for (std::size_t at = 0; at < accepted.size(); at += 10) {
            std::string columns = "id INT";
            for (std::size_t i = at; i < accepted.size() && i < at + 10; ++i)
                columns += ", " + QuoteMySqlName("c" + std::to_string(i)) + " " + accepted[i];
            if (TryExec("CREATE TABLE " + QuoteMySqlName("types_" + std::to_string(count)) + " (" + columns + ")")) {
                ++count;
                continue;
            }
            for (std::size_t i = at; i < accepted.size() && i < at + 10; ++i)
                EXPECT_TRUE(TryExec("CREATE TABLE " + QuoteMySqlName("types_" + std::to_string(count++)) +
                                    " (id INT, c " + accepted[i] + ")"))
                    << accepted[i];
        }
        other = "batch other ü_" + std::to_string(::getpid());
        Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(other));
        Exec("CREATE DATABASE " + QuoteMySqlName(other) + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
        Exec("CREATE TABLE " + QuoteMySqlName(other) + ".parent (a INT, b VARCHAR(5), PRIMARY KEY (a, b), UNIQUE KEY ub (b))");
        const std::vector<std::string> ddl{
            "CREATE TABLE order_item (id INT AUTO_INCREMENT PRIMARY KEY, a VARCHAR(10) DEFAULT 'x''y', "
                "b DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3), "
                "g INT AS (id * 2) VIRTUAL, s VARCHAR(30) AS (CONCAT(a, '-')) PERSISTENT, h INT INVISIBLE DEFAULT 7)",
            "CREATE TABLE ORDER_ITEM (x BIGINT UNSIGNED NOT NULL)",
            "CREATE TABLE Order_Item (y TIMESTAMP NULL, z TIMESTAMP)",
            "CREATE TABLE hidden_numbered (id BIGINT AUTO_INCREMENT INVISIBLE PRIMARY KEY, v INT, "
                "t TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP INVISIBLE)",
            "CREATE TABLE numbered (k TINYINT UNSIGNED AUTO_INCREMENT, v INT, KEY (v, k)) ENGINE=MyISAM",
            "CREATE TABLE " + QuoteMySqlName("q'u\"o`te, ä") + " (" + QuoteMySqlName("col `ö\" ',") +
                " TEXT CHARACTER SET latin1, " + QuoteMySqlName("ß") + " NCHAR(3), " + QuoteMySqlName("NULL") + " INT)",
            "CREATE TABLE " + QuoteMySqlName("ÄÖÜ 漢字") + " (" + QuoteMySqlName("漢") +
                " VARCHAR(100) COLLATE utf8mb4_unicode_ci PRIMARY KEY, r MEDIUMTEXT)",
            "CREATE TABLE " + QuoteMySqlName("äöü 漢字") + " (k ENUM('a') NOT NULL)",
            "CREATE TABLE " + QuoteMySqlName("a\\b") + " (" + QuoteMySqlName("c\\d") + " INT)",
            "CREATE TABLE idx_keys (a INT NOT NULL, b VARCHAR(20) NOT NULL, c TEXT, d INT, PRIMARY KEY (b, a), "
                "UNIQUE KEY u_ad (a, d DESC), KEY k_prefix (c(10)), KEY k_ignored (d) IGNORED)",
            "CREATE TABLE idx_text (id INT PRIMARY KEY, c TEXT, u TEXT, FULLTEXT KEY ft (c), UNIQUE KEY u_hash (u))",
            "CREATE TABLE idx_spatial (p POINT NOT NULL, SPATIAL KEY sp (p)) ENGINE=Aria",
            "CREATE TABLE no_pk_unique (x INT NOT NULL, y INT NOT NULL, z INT, UNIQUE KEY uz (z), UNIQUE KEY uyx (y, x))",
            "CREATE TABLE " + QuoteMySqlName("par`ent ü") + " (x INT, y VARCHAR(10), PRIMARY KEY (x, y), UNIQUE KEY uy (y))",
            "CREATE TABLE " + QuoteMySqlName("Chi'ld ß") + " (id INT PRIMARY KEY, x INT, y VARCHAR(10), o INT, ob VARCHAR(5), "
                "self INT, CONSTRAINT " + QuoteMySqlName("fk `two'") + " FOREIGN KEY (y, x) REFERENCES " +
                QuoteMySqlName("par`ent ü") + " (y, x) ON DELETE CASCADE, "
                "CONSTRAINT fk_unique FOREIGN KEY (y) REFERENCES " + QuoteMySqlName("par`ent ü") + " (y) ON UPDATE SET NULL, "
                "CONSTRAINT fk_other FOREIGN KEY (o, ob) REFERENCES " + QuoteMySqlName(other) + ".parent (a, b), "
                "CONSTRAINT fk_self FOREIGN KEY (self) REFERENCES " + QuoteMySqlName("Chi'ld ß") + " (id))",
            "CREATE VIEW " + QuoteMySqlName("v`ie\"w ü") + " AS SELECT id, a, id + 1 AS plus, NULL AS nothing, "
                "CAST(1.5 AS DECIMAL(10,4)) AS d FROM order_item",
        };
        for (const std::string& sql : ddl)
            Exec(sql);
        std::vector<std::string> names;
        odbc::Statement st(db.Connection());
        st.ExecDirect("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() ORDER BY 1");
        while (st.Fetch())
            names.push_back(*st.Text(1));
        EXPECT_EQ(names.size(), static_cast<std::size_t>(count) + ddl.size());
        return names;
    }

    std::string other;
};

// The rows each of the four queries gives for the table asked by itself, read as the source reads
// them (names bound and texts read as the session's UTF-8).
TMariaDbTableCatalog AskedAlone(const odbc::Connection& connection, const std::string& table)
{
    TMariaDbTableCatalog alone;
    alone.Columns = ReadUtf8CatalogRows(OpenMariaDbColumns(connection, table, true).Statement(), 20);
    alone.Statistics = ReadUtf8CatalogRows(OpenMariaDbStatistics(connection, table, true).Statement(), 13);
    alone.PrimaryKeys = ReadUtf8CatalogRows(OpenMariaDbPrimaryKeys(connection, table, true).Statement(), 6);
    alone.ForeignKeys = ReadUtf8CatalogRows(OpenMySqlForeignKeys(connection, table, true).Statement(), 14);
    return alone;
}

TEST_P(MariaDbTableCatalog, TablesAskedTogetherGetTheRowsEachTableIsGivenAlone)
{
    ASSERT_TRUE(db.MariaDbCatalogTextUtf8()) << "the session's results told utf8mb4 as the source connected";
    std::vector<std::string> names = BuildProbeTables();
    ASSERT_GE(names.size(), 25u);
    // Names of nothing: none such, another case, a trailing blank, a pattern's characters; and a
    // table named twice.
    for (const char* missing : {"no_such", "Idx_Keys", "idx_keys ", "idx%", "order_item_"})
        names.push_back(missing);
    names.push_back(names.front());

    std::map<std::string, TMariaDbTableCatalog> alone;
    std::size_t columns = 0, statistics = 0, keys = 0, foreignKeys = 0;
    for (const std::string& name : names) {
        alone[name] = AskedAlone(db.Connection(), name);
        columns += alone[name].Columns.size();
        statistics += alone[name].Statistics.size();
        keys += alone[name].PrimaryKeys.size();
        foreignKeys += alone[name].ForeignKeys.size();
    }
    // Not equal by both reading little.
    EXPECT_GE(columns, 300u);
    EXPECT_GE(statistics, 20u);
    EXPECT_GE(keys, 10u);
    EXPECT_GE(foreignKeys, 6u);

    const auto part = [](const TMariaDbTableCatalog& catalog, int p) -> const std::vector<TRow>& {
        return p == 0 ? catalog.Columns : p == 1 ? catalog.Statistics : p == 2 ? catalog.PrimaryKeys : catalog.ForeignKeys;
    };
    for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, names.size()}) {
        SCOPED_TRACE("batches of " + std::to_string(batch));
        for (std::size_t at = 0; at < names.size(); at += batch) {
            const std::vector<std::string> asked(names.begin() + static_cast<std::ptrdiff_t>(at),
                                                 names.begin() + static_cast<std::ptrdiff_t>(std::min(at + batch, names.size())));
            const auto together = ReadMariaDbTableCatalogs(db.Connection(), asked);
            ASSERT_TRUE(together.has_value());
            EXPECT_EQ(together->size(), std::set<std::string>(asked.begin(), asked.end()).size());
            for (const std::string& name : asked) {
                SCOPED_TRACE(name);
                ASSERT_TRUE(together->count(name));
                for (int p = 0; p < 4; ++p) {
                    const std::vector<TRow>& got = part(together->at(name), p);
                    const std::vector<TRow>& expected = part(alone[name], p);
                    EXPECT_EQ(got, expected) << "part " << p << ", together:\n"
                                             << DescribeCatalogRows(got) << "alone:\n" << DescribeCatalogRows(expected);
                }
            }
        }
    }
}

std::string DescribeForeignKeys(const TCoreForeignKeys& keys)
{
    std::string text;
    for (const TCoreForeignKey* key : keys) {
        text += "foreign key " + key->Name + " -> " + key->ForeignTableCatalog + "." + key->ForeignTableSchema + "." +
                key->ForeignTableName + " (";
        for (const std::string& column : key->KeyColumns.Lines())
            text += column + ",";
        text += ") (";
        for (const std::string& column : key->ForeignKeyColumns.Lines())
            text += column + ",";
        text += ") " + key->ForeignPKName + " " + std::to_string(key->UpdateAction) + " " +
                std::to_string(key->DeleteAction) + " " + std::to_string(key->Deferrability) + "\n";
    }
    return text;
}

// A source told the tables it reads next builds the model a source told nothing builds, table by
// table, in batches of one, seven and all: a table altered or dropped after its batch was asked is
// read as it was then, one altered before its batch as it is then (a batch of one is asked as the
// table itself is); read a second time, each table is read as it is; told none, nothing is
// batched; the setting off, nothing is batched.
TEST_P(MariaDbTableCatalog, SourceToldItsTablesReadsTheModelEachTableGivesAlone)
{
    BuildProbeTables();
    const std::vector<std::string> moved{"altered in batch", "dropped in batch", "altered before batch"};
    auto makeMoved = [&] {
        for (const std::string& name : moved) {
            Exec("DROP TABLE IF EXISTS " + QuoteMySqlName(name));
            Exec("CREATE TABLE " + QuoteMySqlName(name) + " (id INT PRIMARY KEY, v TEXT, w INT, KEY kw (w))");
        }
    };
    auto change = [&] {
        Exec("ALTER TABLE " + QuoteMySqlName(moved[0]) + " ADD COLUMN x INT, DROP PRIMARY KEY, ADD UNIQUE KEY ux (x)");
        Exec("DROP TABLE " + QuoteMySqlName(moved[1]));
        Exec("ALTER TABLE " + QuoteMySqlName(moved[2]) + " ADD COLUMN x INT, ADD CONSTRAINT fk_moved FOREIGN KEY (w) "
             "REFERENCES " + QuoteMySqlName(moved[2]) + " (id)");
    };
    auto describe = [](TCoreNamedItem* item) {
        if (auto* table = dynamic_cast<TCoreTable*>(item))
            return DescribeFields(table->Fields()) + DescribeIndexes(table->Indexes()) +
                   DescribeForeignKeys(table->ForeignKeys());
        auto* view = dynamic_cast<TCoreView*>(item);
        return "view\n" + DescribeFields(view->Fields());
    };
    auto connect = [&](TODBCDatabase& source) {
        ASSERT_TRUE(ConnectToProbeDatabase(source));
        source.Tables().Refresh();
        source.Views().Refresh();
    };
    // Every table and view: the first, then two changed in its batch, the others, and last the one
    // changed before its batch is asked; nullptr where it is no more.
    auto items = [&](TODBCDatabase& source) {
        std::vector<TCoreNamedItem*> list;
        for (TCoreTable* table : source.Tables())
            if (std::find(moved.begin(), moved.end(), table->Name) == moved.end())
                list.push_back(table);
        for (TCoreView* view : source.Views())
            list.push_back(view);
        std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->Name < b->Name; });
        std::vector<TCoreNamedItem*> inOrder{list.front()};
        for (const std::string& name : moved)
            if (name != moved.back())
                inOrder.push_back(source.Tables().FindByName(name, ""));
        inOrder.insert(inOrder.end(), list.begin() + 1, list.end());
        inOrder.push_back(source.Tables().FindByName(moved.back(), ""));
        return inOrder;
    };
    auto readAll = [&](const std::vector<TCoreNamedItem*>& list, std::size_t from, std::size_t to) {
        std::vector<std::string> text;
        for (std::size_t i = from; i < to; ++i) {
            if (!list[i]) { // not there: read as a table of no columns is
                text.emplace_back();
                continue;
            }
            if (auto* table = dynamic_cast<TCoreTable*>(list[i])) {
                table->Fields().Refresh();
                table->Indexes().Refresh();
                table->ForeignKeys().Refresh();
            } else {
                dynamic_cast<TCoreView*>(list[i])->Fields().Refresh();
            }
            text.push_back(describe(list[i]));
        }
        return text;
    };
    auto readAlone = [&] {
        TODBCDatabase alone;
        connect(alone);
        const std::vector<TCoreNamedItem*> list = items(alone);
        return readAll(list, 0, list.size());
    };

    makeMoved();
    const std::vector<std::string> before = readAlone();
    ASSERT_GE(before.size(), 30u);
    EXPECT_EQ(std::count_if(before.begin(), before.end(), [](const std::string& t) { return t.starts_with("view"); }), 1);
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [](const std::string& t) { return t.find("foreign key ") != t.npos; }),
              1);
    const std::vector<std::size_t> changedAt{1, 2, before.size() - 1};
    for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, before.size()}) {
        SCOPED_TRACE("batches of " + std::to_string(batch));
        makeMoved();
        TODBCDatabase told;
        connect(told);
        const std::vector<TCoreNamedItem*> list = items(told);
        ASSERT_EQ(list.size(), before.size());
        TMariaDbTableCatalogs& catalogs = told.MariaDbTableCatalogs();
        catalogs.BatchTables = batch;
        told.WillReadTables(std::vector<const TCoreNamedItem*>(list.begin(), list.end()));
        // The first table read asks the first batch; then the changes; then the others are read.
        std::vector<std::string> got = readAll(list, 0, 1);
        change();
        for (std::string& text : readAll(list, 1, list.size()))
            got.push_back(std::move(text));
        const std::vector<std::string> after = readAlone();
        ASSERT_EQ(after.size(), before.size());
        for (const std::size_t at : changedAt)
            EXPECT_NE(after[at], before[at]) << at;
        EXPECT_EQ(after[2], "");
        std::vector<std::string> expected = before;
        for (const std::size_t at : changedAt)
            if (batch < 2 || at >= batch)
                expected[at] = after[at];
        EXPECT_EQ(got, expected);
        // A last batch of one table is asked by that table's own statement.
        const std::size_t batches = batch < 2 ? 0 : list.size() / batch + (list.size() % batch > 1 ? 1 : 0);
        EXPECT_EQ(catalogs.BatchesAsked(), batches);
        EXPECT_EQ(catalogs.BatchAnswers(), batch < 2 ? 0 : list.size() - (list.size() % batch == 1 ? 1 : 0));

        // Read a second time: each by itself, as it is now.
        const std::size_t answers = catalogs.BatchAnswers();
        EXPECT_EQ(readAll(list, 0, list.size()), after);
        // Told the tables and then told none: each by itself.
        told.WillReadTables(std::vector<const TCoreNamedItem*>(list.begin(), list.end()));
        told.WillReadTables({});
        EXPECT_EQ(readAll(list, 0, list.size()), after);
        EXPECT_EQ(catalogs.BatchesAsked(), batches);
        EXPECT_EQ(catalogs.BatchAnswers(), answers);
    }

    // The setting off: the tables told, none batched.
    makeMoved();
    TODBCDatabase off;
    connect(off);
    off.MariaDbTableCatalogTogether = false;
    const std::vector<TCoreNamedItem*> list = items(off);
    off.WillReadTables(std::vector<const TCoreNamedItem*>(list.begin(), list.end()));
    EXPECT_EQ(readAll(list, 0, list.size()), before);
    EXPECT_EQ(off.MariaDbTableCatalogs().BatchesAsked(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, MariaDbTableCatalog, ::testing::Values(std::string(orvex::testing::OdbcTestKind())),
                         [](const auto& info) { return info.param; });

} // namespace
