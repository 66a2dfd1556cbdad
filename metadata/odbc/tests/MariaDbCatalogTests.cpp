// The columns, index list and primary key of a MariaDB table read by the driver's own queries
// for the exact name, on kept statements, against the driver's SQLColumns, SQLStatistics and
// SQLPrimaryKeys, field by field, on the live test server: a column of every type the server's
// own lists name (its help tables' data types, its catalog's types in use), sized, unsigned and
// zero-filled where the server takes it, with defaults, comments, generated and invisible
// columns, indexes of every kind, in tables and views whose names are alike but for case, "_"
// and "%", quotes, back-quotes, backslashes and letters beyond ASCII, and a name alike in two
// databases.
#include "metadata/odbc/MariaDbCatalog.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvex;

namespace {

using orvex::testing::QuoteMySqlName;

using TRow = orvex::testing::TWideCatalogRow;
using orvex::testing::DescribeCatalogRows;
using orvex::testing::ReadUtf8CatalogRows;
using orvex::testing::ReadWideCatalogRows;

// The driver writes the name into a LIKE pattern as it stands, where a backslash escapes the
// next character: asked for "a\\b" it gives no columns (the name needs its backslash doubled).
// The query here compares the name itself.
std::string DoubledBackslashes(const std::string& name)
{
    std::string pattern;
    for (char ch : name) {
        if (ch == '\\')
            pattern += '\\';
        pattern += ch;
    }
    return pattern;
}

// Parameterised by the database of the test executable, so that each test name is its own.
class MariaDbCatalog : public orvex::testing::TMariaDbProbeDatabase {
protected:
    MariaDbCatalog() : TMariaDbProbeDatabase("col `probe\"ü_") {}

    void TearDown() override
    {
        if (!other.empty())
            Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(other));
        TMariaDbProbeDatabase::TearDown();
    }

    std::string other;
};

TEST_P(MariaDbCatalog, DriversQueriesForTheExactNameGiveItsColumnsIndexesAndKeyForEveryTypeAndName)
{
    ASSERT_TRUE(MariaDbCatalogFitsDriver(db.Connection())) << "the driver is not the release the query was taken from";
    EXPECT_TRUE(db.Needs().MariaDbCatalogQueries) << "the answer kept as the source connected";
    EXPECT_TRUE(db.MariaDbCatalogTextUtf8()) << "the session's results told utf8mb4 as the source connected";

    // Every type the server names, in each form it takes: a temporary table tries each.
    const std::set<std::string> typeNames = orvex::testing::MariaDbServerTypeNames(db.Connection());
    const std::vector<std::string> forms{"",
                                         "(5)",
                                         "(12,3)",
                                         "(1)",
                                         "(64)",
                                         " UNSIGNED",
                                         "(7) UNSIGNED ZEROFILL",
                                         " ZEROFILL",
                                         "(9,2) UNSIGNED",
                                         "(20) CHARACTER SET latin1",
                                         "(20) CHARACTER SET utf8mb3",
                                         " CHARACTER SET latin1",
                                         "(20) CHARACTER SET binary",
                                         "('a','b''c','é')",
                                         "(6) NOT NULL DEFAULT 0",
                                         " NOT NULL",
                                         " NULL DEFAULT NULL COMMENT 'a ''note'' é'"};
    std::set<std::string> acceptedNames;
    const std::vector<std::string> accepted = AcceptedTypes(typeNames, forms, "", acceptedNames);
    // Not equal by both reading little: the server takes most of its types in several forms.
    EXPECT_GE(acceptedNames.size(), 50u) << "of " << typeNames.size();
    for (const char* must : {"INT", "BIGINT", "DECIMAL", "FLOAT", "DOUBLE", "BIT", "YEAR", "DATE", "TIME", "DATETIME",
                             "TIMESTAMP", "CHAR", "VARCHAR", "BINARY", "VARBINARY", "TEXT", "LONGBLOB", "ENUM", "SET",
                             "JSON", "POINT", "POLYGON", "INET6", "UUID", "BOOLEAN", "SERIAL"})
        EXPECT_TRUE(acceptedNames.count(must)) << must;

    // Ten columns a table; a table the server refuses whole (its row too long), a column a table.
    int tableCount = 0;
    for (std::size_t at = 0; at < accepted.size(); at += 10) {
        std::string columns = "id INT";
        for (std::size_t i = at; i < accepted.size() && i < at + 10; ++i)
            columns += ", " + QuoteMySqlName("c" + std::to_string(i)) + " " + accepted[i];
        if (TryExec("CREATE TABLE " + QuoteMySqlName("types_" + std::to_string(tableCount)) + " (" + columns + ")")) {
            ++tableCount;
            continue;
        }
        for (std::size_t i = at; i < accepted.size() && i < at + 10; ++i)
            EXPECT_TRUE(TryExec("CREATE TABLE " + QuoteMySqlName("types_" + std::to_string(tableCount++)) + " (id INT, c " +
                                accepted[i] + ")"))
                << accepted[i];
    }

    // Names alike but for case, "_" and "%"; quotes, back-quotes, backslashes, letters beyond
    // ASCII; auto-numbering, defaults of every kind, generated and invisible columns, views.
    const std::vector<std::string> ddl{
        "CREATE TABLE order_item (id INT AUTO_INCREMENT PRIMARY KEY, a VARCHAR(10) DEFAULT 'x''y', "
            "b DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3), "
            "g INT AS (id * 2) VIRTUAL, s VARCHAR(30) AS (CONCAT(a, '-')) PERSISTENT, h INT INVISIBLE DEFAULT 7)",
        "CREATE TABLE ORDER_ITEM (x BIGINT UNSIGNED NOT NULL)",
        // Auto-numbering on the second column of a key (MyISAM), an invisible one (left out of "*").
        "CREATE TABLE numbered (k TINYINT UNSIGNED AUTO_INCREMENT, v INT, KEY (v, k)) ENGINE=MyISAM",
        "CREATE TABLE hidden_numbered (id BIGINT AUTO_INCREMENT INVISIBLE PRIMARY KEY, v INT, "
            "t TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP INVISIBLE)",
        "CREATE TABLE Order_Item (y TIMESTAMP NULL, z TIMESTAMP)",
        "CREATE TABLE order1item (w DECIMAL(65,30), v FLOAT(7,3), u DOUBLE(20,10))",
        "CREATE TABLE orderXitem (t TINYINT(1))",
        "CREATE TABLE " + QuoteMySqlName("order%item") + " (p CHAR(0), q BIT(64))",
        "CREATE TABLE " + QuoteMySqlName("a\\b") + " (" + QuoteMySqlName("c\\d") + " INT)",
        "CREATE TABLE ab (e INT)",
        "CREATE TABLE " + QuoteMySqlName("q'u\"o`te ä") + " (" + QuoteMySqlName("col `ö\" '") + " TEXT CHARACTER SET latin1, " + QuoteMySqlName("ß") +
            " NCHAR(3))",
        "CREATE TABLE " + QuoteMySqlName("ÄÖÜ 漢字") + " (" + QuoteMySqlName("漢") + " VARCHAR(100) COLLATE utf8mb4_unicode_ci, r MEDIUMTEXT)",
        "CREATE TABLE " + QuoteMySqlName("äöü 漢字") + " (k ENUM('a') NOT NULL)",
        "CREATE TABLE parent (same_name_here INT, n VARCHAR(5))",
        // Indexes of every kind: a key in another order than the table's, descending, prefix,
        // full-text, spatial, ignored, a unique text (kept by a hash), names needing quotes; a
        // table without a primary key whose unique key of columns not NULL stands for one.
        "CREATE TABLE idx_keys (a INT NOT NULL, b VARCHAR(20) NOT NULL, c TEXT, d INT, PRIMARY KEY (b, a), "
            "UNIQUE KEY u_ad (a, d DESC), KEY k_prefix (c(10)), KEY k_ignored (d) IGNORED)",
        "CREATE TABLE idx_text (id INT PRIMARY KEY, c TEXT, u TEXT, FULLTEXT KEY ft (c), UNIQUE KEY u_hash (u))",
        "CREATE TABLE idx_spatial (p POINT NOT NULL, SPATIAL KEY sp (p)) ENGINE=Aria",
        "CREATE TABLE no_pk_unique (x INT NOT NULL, y INT NOT NULL, z INT, UNIQUE KEY uz (z), UNIQUE KEY uyx (y, x))",
        "CREATE TABLE " + QuoteMySqlName("ïdx `q'\"") + " (" + QuoteMySqlName("k `'\"") + " INT PRIMARY KEY, v INT, KEY " + QuoteMySqlName("i `'\" ö") + " (v))",
        "CREATE VIEW " + QuoteMySqlName("v_order_item") + " AS SELECT id, a, id + 1 AS plus, CONCAT(a, 'z') AS joined, NULL AS nothing, "
            "CAST(1.5 AS DECIMAL(10,4)) AS d, NOW(6) AS now6 FROM order_item",
        "CREATE VIEW " + QuoteMySqlName("v`ie\"w ü") + " AS SELECT * FROM " + QuoteMySqlName("q'u\"o`te ä"),
    };
    for (const std::string& sql : ddl)
        Exec(sql);
    // The name alike in another database: its columns are not this one's.
    other = "col other ü_" + std::to_string(::getpid());
    Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(other));
    Exec("CREATE DATABASE " + QuoteMySqlName(other) + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
    Exec("CREATE TABLE " + QuoteMySqlName(other) + ".parent (elsewhere DATE, order_item INT)");
    Exec("CREATE TABLE " + QuoteMySqlName(other) + ".order_item (elsewhere2 DATE)");

    std::vector<std::string> names;
    std::set<std::string> views;
    {
        odbc::Statement st(db.Connection());
        st.Prepare("SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = DATABASE() ORDER BY 1");
        st.Execute();
        while (st.Fetch()) {
            names.push_back(*st.Text(1));
            if (st.Text(2) == "VIEW")
                views.insert(names.back());
        }
    }
    ASSERT_EQ(names.size(), static_cast<std::size_t>(tableCount) + ddl.size()) << DescribeCatalogRows([&] {
        std::vector<TRow> rows;
        for (const std::string& name : names)
            rows.push_back({name});
        return rows;
    }());
    std::size_t columns = 0, autoNumbered = 0, indexRows = 0, keyRows = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The driver's rows of that name (its LIKE pattern matches others, which readers drop).
        std::vector<TRow> expected;
        {
            odbc::Statement st(db.Connection());
            st.Columns(std::nullopt, std::nullopt, DoubledBackslashes(name), std::nullopt);
            ASSERT_EQ(st.ColumnCount(), 18);
            for (TRow& row : ReadWideCatalogRows(st, 18))
                if (row[2] == name)
                    expected.push_back(row);
        }
        // Each column's own octets, as the query the 19th column replaces reads them.
        std::map<std::string, std::string> octets;
        {
            odbc::Statement st(db.Connection());
            st.Prepare("SELECT COLUMN_NAME, CHARACTER_OCTET_LENGTH FROM information_schema.COLUMNS "
                       "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND CHARACTER_OCTET_LENGTH > 0");
            st.BindParameters({TVariant(name)});
            st.Execute();
            while (st.Fetch()) {
                const std::string column = *st.Text(1);
                octets[column] = *st.Text(2);
            }
        }
        // Each column's auto-numbering, as a described result of all the table's columns tells
        // it (views are not asked).
        std::map<std::string, std::string> autoUnique;
        if (!views.count(name)) {
            odbc::Statement st(db.Connection());
            st.Prepare("SELECT * FROM " + QuoteMySqlName(name) + " WHERE 1=0");
            for (int c = 1; c <= st.ColumnCount(); ++c)
                autoUnique[st.DescribeColumn(c).name] =
                    std::to_string(st.ColumnAttribute(c, SQL_DESC_AUTO_UNIQUE_VALUE).value_or(-1));
        }
        // On the statement kept for the connection, run again for each table.
        TKeptStatementLease lease = OpenMariaDbColumns(db.Connection(), name);
        ASSERT_EQ(lease.Statement().ColumnCount(), 20);
        std::vector<TRow> got = ReadWideCatalogRows(lease.Statement(), 20);
        // Asked and read again as the source does, the name bound and the texts read as the
        // session's UTF-8: cell for cell the same.
        {
            TKeptStatementLease again = OpenMariaDbColumns(db.Connection(), name, true);
            const std::vector<TRow> utf8 = ReadUtf8CatalogRows(again.Statement(), 20);
            EXPECT_EQ(utf8, got) << "as UTF-8:\n" << DescribeCatalogRows(utf8) << "wide:\n" << DescribeCatalogRows(got);
        }
        std::size_t described = 0;
        for (TRow& row : got) {
            const std::optional<std::string> ownAutoUnique = row.back();
            row.pop_back();
            if (!views.count(name)) {
                const auto it = autoUnique.find(row[3].value_or(""));
                if (it == autoUnique.end()) {
                    EXPECT_EQ(ownAutoUnique, std::nullopt) << *row[3];
                } else {
                    EXPECT_EQ(ownAutoUnique, it->second) << *row[3];
                    ++described;
                }
            }
            const std::optional<std::string> own = row.back();
            row.pop_back();
            const auto it = octets.find(row[3].value_or(""));
            if (it == octets.end())
                EXPECT_TRUE(!own || std::stoll(*own) <= 0) << *row[3];
            else
                EXPECT_EQ(own, it->second) << *row[3];
        }
        // The index list and the primary key, against the driver's.
        for (const bool primaryKey : {false, true}) {
            SCOPED_TRACE(primaryKey ? "primary key" : "indexes");
            const int width = primaryKey ? 6 : 13;
            std::vector<TRow> driver;
            try {
                odbc::Statement st(db.Connection());
                if (primaryKey)
                    st.PrimaryKeys(std::nullopt, std::nullopt, name);
                else
                    st.Statistics(std::nullopt, std::nullopt, name, false, true);
                ASSERT_EQ(st.ColumnCount(), width);
                driver = ReadWideCatalogRows(st, width);
            } catch (const odbc::EOdbcError& e) {
                ADD_FAILURE() << e.what();
            }
            TKeptStatementLease lease = primaryKey ? OpenMariaDbPrimaryKeys(db.Connection(), name)
                                                   : OpenMariaDbStatistics(db.Connection(), name);
            ASSERT_EQ(lease.Statement().ColumnCount(), width);
            const std::vector<TRow> own = ReadWideCatalogRows(lease.Statement(), width);
            EXPECT_EQ(own, driver) << "direct:\n" << DescribeCatalogRows(own) << "driver:\n" << DescribeCatalogRows(driver);
            TKeptStatementLease again = primaryKey ? OpenMariaDbPrimaryKeys(db.Connection(), name, true)
                                                   : OpenMariaDbStatistics(db.Connection(), name, true);
            const std::vector<TRow> utf8 = ReadUtf8CatalogRows(again.Statement(), width);
            EXPECT_EQ(utf8, driver) << "as UTF-8:\n" << DescribeCatalogRows(utf8) << "driver:\n" << DescribeCatalogRows(driver);
            (primaryKey ? keyRows : indexRows) += own.size();
        }
        EXPECT_EQ(described, autoUnique.size());
        autoNumbered += std::count_if(autoUnique.begin(), autoUnique.end(), [](const auto& c) { return c.second == "1"; });
        // Row by row and field by field, in the driver's order.
        EXPECT_EQ(got, expected) << "direct:\n" << DescribeCatalogRows(got) << "driver:\n" << DescribeCatalogRows(expected);
        EXPECT_FALSE(got.empty());
        columns += got.size();
    }
    EXPECT_GE(columns, accepted.size());
    EXPECT_EQ(views.size(), 2u);
    EXPECT_GE(indexRows, 20u);
    EXPECT_GE(keyRows, 10u);
    // SERIAL in each form the server takes, order_item, and the two below.
    EXPECT_GE(autoNumbered, 4u);

    // Through the model: every table's and view's columns, in order, with the own octets.
    TODBCDatabase model;
    ASSERT_TRUE(ConnectToProbeDatabase(model));
    model.Tables().Refresh();
    TCoreTable* quoted = model.Tables().FindByName("q'u\"o`te ä", "");
    ASSERT_NE(quoted, nullptr);
    quoted->Fields().Refresh();
    ASSERT_EQ(quoted->Fields().Count(), 2);
    EXPECT_EQ(quoted->Fields().GetItem(0)->Name, "col `ö\" '");
    EXPECT_EQ(quoted->Fields().GetItem(1)->Name, "ß");
    EXPECT_EQ(quoted->Fields().GetItem(1)->CharOctetLength, 9); // NCHAR is utf8mb3: 3 bytes a character
    TCoreTable* item = nullptr;
    for (const auto& table : model.Tables())
        if (table->Name == "order_item")
            item = table;
    ASSERT_NE(item, nullptr);
    item->Fields().Refresh();
    std::vector<std::string> itemColumns;
    for (const auto& field : item->Fields())
        itemColumns.push_back(field->Name);
    EXPECT_EQ(itemColumns, (std::vector<std::string>{"id", "a", "b", "g", "s", "h"}));
    EXPECT_TRUE(item->Fields().GetItem(0)->AutoIncrement);
    EXPECT_EQ(item->Fields().GetItem(1)->CharOctetLength, 40);
    // A backslash in the name: the driver's pattern read no column of it.
    TCoreTable* backslash = model.Tables().FindByName("a\\b", "");
    ASSERT_NE(backslash, nullptr);
    backslash->Fields().Refresh();
    ASSERT_EQ(backslash->Fields().Count(), 1);
    EXPECT_EQ(backslash->Fields().GetItem(0)->Name, "c\\d");
}

// The kept statement: a second lease while the first is read gets a statement of its own; the
// connection closed and opened again, the query is prepared again.
TEST_P(MariaDbCatalog, KeptStatementServesOneReaderAtATimeAndOutlivesAReconnect)
{
    Exec("CREATE TABLE one (a INT, b TEXT)");
    Exec("CREATE TABLE two (c DATE)");
    auto names = [](TKeptStatementLease& lease) {
        std::vector<std::string> columns;
        for (const TRow& row : ReadWideCatalogRows(lease.Statement(), 4))
            columns.push_back(row[3].value_or(""));
        return columns;
    };
    {
        TKeptStatementLease first = OpenMariaDbColumns(db.Connection(), "one");
        TKeptStatementLease second = OpenMariaDbColumns(db.Connection(), "two");
        EXPECT_NE(&first.Statement(), &second.Statement());
        EXPECT_EQ(names(second), (std::vector<std::string>{"c"}));
        EXPECT_EQ(names(first), (std::vector<std::string>{"a", "b"}));
    }
    {
        TKeptStatementLease again = OpenMariaDbColumns(db.Connection(), "two");
        EXPECT_EQ(names(again), (std::vector<std::string>{"c"}));
    }
    db.Disconnect();
    ASSERT_TRUE(db.Connect());
    Exec("USE " + QuoteMySqlName(database));
    TKeptStatementLease reconnected = OpenMariaDbColumns(db.Connection(), "one");
    EXPECT_EQ(names(reconnected), (std::vector<std::string>{"a", "b"}));
}

// A table without a primary key: the driver reports the columns of its first unique index of
// columns not NULL as the key, in the table's order. The model holds that index once, as the key,
// in its own column order, whatever the order of the table's columns; a declared key likewise.
TEST_P(MariaDbCatalog, KeyReportedForAUniqueIndexIsThatIndexInItsOwnOrder)
{
    struct TKeyCase {
        const char* Table;
        const char* Columns;
        std::vector<std::string> Indexes; // each: name, primary, unique, parts
    };
    const TKeyCase cases[] = {
        {"unique_swapped", "x INT NOT NULL, y INT NOT NULL, z INT, UNIQUE KEY uyx (y, x)", {"PRIMARY p u: y x"}},
        {"unique_in_order", "x INT NOT NULL, y INT NOT NULL, z INT, UNIQUE KEY uxy (x, y)", {"PRIMARY p u: x y"}},
        {"unique_three", "a INT NOT NULL, b INT NOT NULL, c INT NOT NULL, UNIQUE KEY ucab (c, a, b), KEY kb (b)",
         {"PRIMARY p u: c a b", "kb - -: b"}},
        {"unique_nullable_first", "x INT NOT NULL, y INT NOT NULL, n INT, UNIQUE KEY un (n, x), UNIQUE KEY uyx (y, x)",
         {"PRIMARY p u: y x", "un - u: n x"}},
        {"declared_swapped", "a INT NOT NULL, b INT NOT NULL, c INT NOT NULL, PRIMARY KEY (c, a), UNIQUE KEY ubc (b, c)",
         {"PRIMARY p -: c a", "ubc - u: b c"}},
    };
    for (const TKeyCase& c : cases)
        Exec(std::string("CREATE TABLE ") + c.Table + " (" + c.Columns + ")");
    TODBCDatabase model;
    ASSERT_TRUE(ConnectToProbeDatabase(model));
    model.Tables().Refresh();
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.Table);
        TCoreTable* table = model.Tables().FindByName(c.Table, "");
        ASSERT_NE(table, nullptr);
        table->Indexes().Refresh();
        std::vector<std::string> indexes;
        for (const TCoreIndex* index : table->Indexes()) {
            std::string text = index->Name + (index->Primary ? " p" : " -") + (index->Unique ? " u:" : " -:");
            for (const TCoreIndexPart* part : index->Parts())
                text += " " + part->FieldName;
            indexes.push_back(text);
        }
        std::sort(indexes.begin(), indexes.end());
        EXPECT_EQ(indexes, c.Indexes);
    }
}

// Names beyond ASCII, of a database too, through data sources of each character set: the source
// connects, and our queries' rows for a table are the driver's SQLColumns, SQLStatistics and
// SQLPrimaryKeys rows on its connection. (On a session in latin1 the driver finds no database
// of such a name, and lists "名前_€" as "??_" and U+0080.)
// Our rows are read as the source reads them: texts as the session's UTF-8 where the session's
// results are utf8mb4, which the source asks for whatever the data source's character set.
TEST_P(MariaDbCatalog, QueriesForNamesBeyondAsciiGiveTheDriversRowsWhateverTheCharacterSet)
{
    Exec("CREATE TABLE `tablé_ß` (`çol` INT PRIMARY KEY, `naïve` VARCHAR(20) DEFAULT 'déjà' COMMENT 'é', "
         "INDEX `índex` (`naïve`))");
    Exec("CREATE TABLE `名前_€` (`番号` INT PRIMARY KEY, `値` VARCHAR(20) DEFAULT '€名' COMMENT '注', UNIQUE KEY `索引` (`値`))");
    // Our rows and the driver's of one table: columns (the driver's 18), indexes, primary key.
    const auto rowsOf = [](const odbc::Connection& connection, const std::string& name, bool own, bool utf8) {
        std::vector<TRow> rows;
        for (int call = 0; call < 3; ++call) {
            const int width = call == 0 ? 18 : call == 1 ? 13 : 6;
            if (own) {
                TKeptStatementLease lease = call == 0   ? OpenMariaDbColumns(connection, name, utf8)
                                            : call == 1 ? OpenMariaDbStatistics(connection, name, utf8)
                                                        : OpenMariaDbPrimaryKeys(connection, name, utf8);
                for (TRow& row : utf8 ? ReadUtf8CatalogRows(lease.Statement(), width)
                                      : ReadWideCatalogRows(lease.Statement(), width))
                    rows.push_back(row);
                continue;
            }
            odbc::Statement st(connection);
            if (call == 0)
                st.Columns(std::nullopt, std::nullopt, name, std::nullopt);
            else if (call == 1)
                st.Statistics(std::nullopt, std::nullopt, name, false, true);
            else
                st.PrimaryKeys(std::nullopt, std::nullopt, name);
            for (TRow& row : ReadWideCatalogRows(st, width))
                rows.push_back(row);
        }
        return rows;
    };
    for (const char* charset : {"latin1", "utf8mb3", "utf8mb4"}) {
        SCOPED_TRACE(charset);
        TODBCDatabase source;
        source.ConnectionString = odbc::BuildConnectionString({{"DSN", orvex::testing::kMariaDbDsn},
                                                               {"UID", db.Login},
                                                               {"PWD", db.Password},
                                                               {"DATABASE", database},
                                                               {"CHARSET", charset}});
        ASSERT_TRUE(source.Connect());
        EXPECT_TRUE(source.MariaDbCatalogTextUtf8());
        for (const std::string name : {"tablé_ß", "名前_€"}) {
            SCOPED_TRACE(name);
            const std::vector<TRow> own = rowsOf(source.Connection(), name, true, false);
            const std::vector<TRow> driver = rowsOf(source.Connection(), name, false, false);
            EXPECT_EQ(own.size(), 5u) << DescribeCatalogRows(own); // 2 columns, 2 indexes, a key
            EXPECT_EQ(own, driver) << "direct:\n" << DescribeCatalogRows(own) << "driver:\n" << DescribeCatalogRows(driver);
            const std::vector<TRow> utf8 = rowsOf(source.Connection(), name, true, source.MariaDbCatalogTextUtf8());
            EXPECT_EQ(utf8, driver) << "as UTF-8:\n" << DescribeCatalogRows(utf8) << "driver:\n" << DescribeCatalogRows(driver);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, MariaDbCatalog, ::testing::Values(std::string(orvex::testing::OdbcTestKind())),
                         [](const auto& info) { return info.param; });

} // namespace
