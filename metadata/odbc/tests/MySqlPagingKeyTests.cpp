// The key a MariaDB table is read by in pages, read with one catalog query, against the server's
// own SHOW statements and against the join it replaces, on tables of every key kind built on the
// live test server.
#include "metadata/odbc/MySqlPagingKey.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "metadata/odbc/OdbcKeyPages.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvex;

namespace {

using orvex::testing::QuoteMySqlName;

struct TReference {
    std::string key;
    std::int64_t dataBytes = 0;
};

// The column v of a table in key order, and its COUNT(*), as the server tells them.
void ServerRowsAndCount(odbc::Connection& connection, const std::string& table, std::vector<std::string>& rows,
                        std::int64_t& count)
{
    {
        odbc::Statement st(connection);
        st.ExecDirect("SELECT v FROM " + table + " ORDER BY id");
        while (st.Fetch())
            rows.push_back(st.Text(1).value_or("NULL"));
    }
    odbc::Statement st(connection);
    st.ExecDirect("SELECT COUNT(*) FROM " + table);
    ASSERT_TRUE(st.Fetch());
    ASSERT_TRUE(st.GetInt64(1, count));
}

// What the server's SHOW statements tell: the one primary key column of an InnoDB table when it
// is of an integer type.
TReference ReferenceKey(odbc::Connection& connection, const std::string& database, const std::string& table)
{
    TReference reference;
    std::string engine;
    bool found = false;
    {
        odbc::Statement st(connection);
        st.ExecDirect("SHOW TABLE STATUS FROM " + QuoteMySqlName(database));
        while (st.Fetch())
            if (st.Text(1) == table) {
                found = true;
                engine = st.Text(2).value_or("");
                reference.dataBytes = std::stoll(st.Text(7).value_or("0"));
            }
    }
    EXPECT_TRUE(found) << table;
    std::vector<std::string> keyColumns;
    {
        odbc::Statement st(connection);
        st.ExecDirect("SHOW KEYS FROM " + QuoteMySqlName(database) + "." + QuoteMySqlName(table));
        while (st.Fetch())
            if (st.Text(3) == "PRIMARY")
                keyColumns.push_back(*st.Text(5));
    }
    if (keyColumns.size() != 1 || !SameTextAscii(engine, "InnoDB"))
        return {"", reference.dataBytes};
    odbc::Statement st(connection);
    st.ExecDirect("SHOW COLUMNS FROM " + QuoteMySqlName(database) + "." + QuoteMySqlName(table));
    while (st.Fetch()) {
        if (st.Text(1) != keyColumns.front())
            continue;
        const std::string type = AsciiLower(*st.Text(2));
        const std::string base = type.substr(0, type.find_first_of("( "));
        static const std::set<std::string> integers{"tinyint", "smallint", "mediumint", "int", "integer", "bigint"};
        if (integers.count(base))
            reference.key = keyColumns.front();
    }
    return reference;
}

// The query this one replaces: the views joined on their name columns.
std::vector<std::string> JoinedQueryRows(odbc::Connection& connection, const std::string& database, const std::string& table)
{
    odbc::Statement st(connection);
    st.Prepare("SELECT k.COLUMN_NAME, c.DATA_TYPE, t.ENGINE FROM information_schema.TABLES t "
               "JOIN information_schema.STATISTICS k ON k.TABLE_SCHEMA = t.TABLE_SCHEMA AND k.TABLE_NAME = t.TABLE_NAME "
               "AND k.INDEX_NAME = 'PRIMARY' "
               "JOIN information_schema.COLUMNS c ON c.TABLE_SCHEMA = k.TABLE_SCHEMA AND c.TABLE_NAME = k.TABLE_NAME "
               "AND c.COLUMN_NAME = k.COLUMN_NAME "
               "WHERE t.TABLE_SCHEMA = ? AND t.TABLE_NAME = ? AND t.TABLE_TYPE = 'BASE TABLE'");
    st.BindParameters({TVariant(database), TVariant(table)});
    st.Execute();
    std::vector<std::string> rows;
    while (st.Fetch())
        rows.push_back(st.Text(1).value_or("") + " " + st.Text(2).value_or("") + " " + st.Text(3).value_or(""));
    return rows;
}

class MySqlPagingKey : public orvex::testing::TMariaDbProbeDatabase {
protected:
    MySqlPagingKey() : TMariaDbProbeDatabase("pk `probe\"'ü_") {}
};

TEST_P(MySqlPagingKey, CatalogQueryFindsTheServersOneIntegerKeyOfEveryTableKind)
{
    // Table name -> its definition's body (InnoDB unless it says otherwise).
    const std::vector<std::pair<std::string, std::string>> tables{
        {"t_tinyint", "(id TINYINT PRIMARY KEY, v INT)"},
        {"t_smallint", "(id SMALLINT UNSIGNED PRIMARY KEY, v INT)"},
        {"t_mediumint", "(id MEDIUMINT PRIMARY KEY, v INT)"},
        {"t_int", "(v INT, id INT NOT NULL AUTO_INCREMENT, PRIMARY KEY (id))"},
        {"t_integer", "(id INTEGER PRIMARY KEY)"},
        {"t_bigint", "(id BIGINT UNSIGNED PRIMARY KEY, v TEXT)"},
        {"t_varchar", "(id VARCHAR(10) PRIMARY KEY, v INT)"},
        {"t_decimal", "(id DECIMAL(10,0) PRIMARY KEY)"},
        {"t_bit", "(id BIT(8) PRIMARY KEY)"},
        {"t_date", "(id DATE PRIMARY KEY)"},
        {"t_two", "(a INT NOT NULL, b INT NOT NULL, PRIMARY KEY (a, b))"},
        {"t_two_swapped", "(a INT NOT NULL, b INT NOT NULL, PRIMARY KEY (b, a))"},
        {"t_none", "(a INT, b INT)"},
        // Unique keys and indexes only: InnoDB clusters on the first unique one, not named PRIMARY.
        {"t_unique", "(id INT NOT NULL, v INT, UNIQUE KEY u (id))"},
        {"t_index", "(id INT NOT NULL, v INT, KEY i (id))"},
        {"t_pk_and_more", "(id INT PRIMARY KEY, a INT, b VARCHAR(5), UNIQUE KEY ua (a), KEY ib (b), FULLTEXT KEY fb (b))"},
        {"t_prefix_index", "(id INT PRIMARY KEY, v VARCHAR(100), KEY iv (v(10)))"},
        {"t_myisam", "(id INT PRIMARY KEY) ENGINE=MyISAM"},
        {"t_memory", "(id INT PRIMARY KEY) ENGINE=MEMORY"},
        {"t_aria", "(id INT PRIMARY KEY) ENGINE=Aria"},
        // Names needing quotes, beyond ASCII, LIKE patterns of each other.
        {"pa`r\"ent 'ä", "(" + QuoteMySqlName("k`e\"y 'é") + " INT PRIMARY KEY, v INT)"},
        {"Tabelle ÄÖü 名", "(" + QuoteMySqlName("Schlüssel") + " BIGINT PRIMARY KEY)"},
        {"a_b", "(id INT PRIMARY KEY)"},
        {"axb", "(id VARCHAR(3) PRIMARY KEY)"},
        {"a%b", "(id SMALLINT PRIMARY KEY)"},
        // Case variants, each with a key of its own.
        {"Case", "(a INT PRIMARY KEY, b BIGINT)"},
        {"case", "(b BIGINT PRIMARY KEY, a VARCHAR(4))"},
        {"CASE", "(x INT NOT NULL, y INT NOT NULL, PRIMARY KEY (x, y))"},
        {"cASe", "(s VARCHAR(4) PRIMARY KEY)"},
    };
    const std::set<std::string> caseVariants{"Case", "case", "CASE", "cASe"};
    for (const auto& [name, body] : tables) {
        const bool engine = body.find("ENGINE=") != std::string::npos;
        Exec("CREATE TABLE " + QuoteMySqlName(name) + " " + body + (engine ? "" : " ENGINE=InnoDB"));
    }
    Exec("INSERT INTO t_int (v) VALUES (1), (2), (3)");
    Exec("CREATE VIEW " + QuoteMySqlName("v_int") + " AS SELECT id FROM t_int");
    Exec("CREATE VIEW " + QuoteMySqlName("v`iew 'ö") + " AS SELECT id FROM t_bigint");

    std::map<std::string, std::string> keys;
    int joinedDiffers = 0;
    for (const auto& [name, body] : tables) {
        SCOPED_TRACE(name);
        const TReference reference = ReferenceKey(db.Connection(), database, name);
        for (const std::string& schema : {std::string(), database}) {
            std::int64_t dataBytes = -1;
            const std::string key = ReadMySqlPagingKey(db.Connection(), schema, name, dataBytes);
            EXPECT_EQ(key, reference.key) << (schema.empty() ? "current database" : "named database");
            // Its texts read as the session's UTF-8, as the source reads them on utf8mb4 results.
            std::int64_t utf8Bytes = -1;
            EXPECT_EQ(ReadMySqlPagingKey(db.Connection(), schema, name, utf8Bytes, true), key);
            EXPECT_EQ(utf8Bytes, dataBytes);
            if (!key.empty()) {
                EXPECT_EQ(dataBytes, reference.dataBytes);
            }
            keys[name] = key;
        }
        // The joined query gives the same key but where a table's name differs from another's
        // in case only: it joined their keys' columns too.
        const std::vector<std::string> joined = JoinedQueryRows(db.Connection(), database, name);
        const bool oneRow = joined.size() == 1;
        if (caseVariants.count(name)) {
            EXPECT_GT(joined.size(), 1u);
            ++joinedDiffers;
        } else if (!reference.key.empty()) {
            ASSERT_TRUE(oneRow) << ::testing::PrintToString(joined);
            EXPECT_EQ(joined.front().substr(0, reference.key.size() + 1), reference.key + " ");
        }
    }
    EXPECT_EQ(joinedDiffers, 4);
    // Not equal by both finding nothing.
    EXPECT_EQ(keys["t_int"], "id");
    EXPECT_EQ(keys["pa`r\"ent 'ä"], "k`e\"y 'é");
    EXPECT_EQ(keys["Tabelle ÄÖü 名"], "Schlüssel");
    EXPECT_EQ(keys["Case"], "a");
    EXPECT_EQ(keys["case"], "b");
    EXPECT_EQ(keys["t_varchar"], "");
    EXPECT_EQ(keys["t_myisam"], "");

    // Views, a missing table, a table of another database named with it.
    for (const std::string& view : {std::string("v_int"), std::string("v`iew 'ö"), std::string("no such table")}) {
        std::int64_t dataBytes = -1;
        EXPECT_EQ(ReadMySqlPagingKey(db.Connection(), "", view, dataBytes), "") << view;
        EXPECT_EQ(dataBytes, 0) << view;
    }
    std::int64_t dataBytes = 0;
    EXPECT_EQ(ReadMySqlPagingKey(db.Connection(), "ab_c", "child", dataBytes), "id");
    EXPECT_EQ(ReadMySqlPagingKey(db.Connection(), "ab_c", "parent", dataBytes), "");
    EXPECT_EQ(ReadMySqlPagingKey(db.Connection(), "", "child", dataBytes), "");
}

// Tables read one after another in key pages take turns with one connection of the source's pool,
// which serves the next streamed query as a new connection would (committing by itself).
TEST_P(MySqlPagingKey, KeyPagedReadsShareOnePooledConnectionLeftCommittingByItself)
{
    for (const std::string table : {"p1", "p2", "p3"}) {
        Exec("CREATE TABLE " + table + " (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB");
        Exec("INSERT INTO " + table + " SELECT seq, CONCAT('v', seq) FROM seq_1_to_50");
    }
    TODBCDatabase source;
    ASSERT_TRUE(ConnectToProbeDatabase(source));
    source.KeyFirstPageRows = 20; // several pages, one snapshot
    // The connections of this database's sessions but the one asking.
    const auto others = [&] {
        std::set<std::string> ids;
        odbc::Statement st(db.Connection());
        st.Prepare("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> CONNECTION_ID()");
        st.BindParameters({TVariant(database)});
        st.Execute();
        while (st.Fetch())
            ids.insert(*st.Text(1));
        return ids;
    };
    Exec("USE ab_c"); // the asking session counted out by its database
    const std::set<std::string> shared = others();
    std::set<std::string> readers;
    for (const std::string table : {"p1", "p2", "p3"}) {
        SCOPED_TRACE(table);
        auto query = source.CreateRowQuery("SELECT v FROM " + table, table, {"v"}, "", qfForwardOnly | qfStreamRows);
        ASSERT_NE(dynamic_cast<TOdbcKeyPagedQuery*>(query.get()), nullptr);
        query->Open();
        int rows = 0;
        for (; !query->Eof(); query->Next())
            EXPECT_EQ(query->GetValue(0), TVariant("v" + std::to_string(++rows)));
        EXPECT_EQ(rows, 50);
        for (const std::string& id : others())
            if (!shared.count(id))
                readers.insert(id);
    }
    EXPECT_EQ(readers.size(), 1u);
    auto next = source.CreateQuery("SELECT @@autocommit, CONNECTION_ID()", qfForwardOnly | qfStreamRows);
    next->Open();
    ASSERT_FALSE(next->Eof());
    EXPECT_EQ(next->GetValue(0), TVariant(std::int64_t{1}));
    EXPECT_EQ(readers.count(VariantToText(next->GetValue(1))), 1u);
    Exec("USE " + QuoteMySqlName(database));
}

// A table read in key pages learns its row count as it opens where its first page comes back
// short, which a table of no more keys than a first page holds does: its first page asks for one
// row more than the keys between its key's bounds can hold. The count is the server's COUNT(*); where the first
// page is full (or the rows' size is not known to fit a page) nothing is claimed, the first page
// is asked again inside a transaction (one snapshot for every page) and paging goes on. Rows and
// their order are those of a plain ordered read in every case.
TEST_P(MySqlPagingKey, KeyPagedTableTellsItsCountWhereItsFirstPageHoldsEveryRow)
{
    struct TCase {
        const char* Table;
        const char* Keys;       // the rows' keys, as a query
        std::size_t PageBytes;  // the source's KeyPageBytes
        int Readers;            // the source's RangeReaders (below 2: the key's bounds are not read)
        bool Known;             // the read knows its count at open
        int Pages;              // statements the read runs (a full first page again in a transaction)
    };
    const TCase cases[] = {
        {"c_empty", "", 1 << 20, 3, true, 1},
        {"c_one", "SELECT 7 AS k", 1 << 20, 3, true, 1},
        {"c_below_first", "SELECT seq AS k FROM seq_1_to_9", 1 << 20, 3, true, 1},
        {"c_exactly_first", "SELECT seq AS k FROM seq_1_to_10", 1 << 20, 3, true, 1},
        {"c_above_first", "SELECT seq AS k FROM seq_1_to_11", 1 << 20, 3, false, 3},
        {"c_negative", "SELECT CAST(seq AS SIGNED) - 6 AS k FROM seq_1_to_10", 1 << 20, 3, true, 1},
        // Keys far apart: the span beyond a page's reach, the rows within the usual first page.
        {"c_gaps", "SELECT CAST(seq * seq AS SIGNED) * 100000 - 400000 AS k FROM seq_1_to_9", 1 << 20, 3, true, 1},
        {"c_gaps_full", "SELECT CAST(seq * seq AS SIGNED) * 100000 - 400000 AS k FROM seq_1_to_10", 1 << 20, 3, false, 3},
        // The rows' bytes beyond a page: a first page one row larger than the usual one all the
        // same; then pages of one row.
        {"c_exactly_first_large", "SELECT seq AS k FROM seq_1_to_10", 1, 3, true, 1},
        {"c_pages", "SELECT seq AS k FROM seq_1_to_57", 1, 3, false, 50},
        // Read on one connection (the bounds not read): the usual first page.
        {"c_exactly_first_alone", "SELECT seq AS k FROM seq_1_to_10", 1 << 20, 0, false, 3},
        {"c_below_first_alone", "SELECT seq AS k FROM seq_1_to_9", 1 << 20, 0, true, 1},
    };
    TODBCDatabase source;
    ASSERT_TRUE(ConnectToProbeDatabase(source));
    source.KeyFirstPageRows = 10;
    source.RangeMinRowids = std::numeric_limits<std::int64_t>::max(); // none of these is read in ranges
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table);
        Exec(std::string("CREATE TABLE ") + c.Table + " (id BIGINT PRIMARY KEY, v VARCHAR(20), b BLOB) ENGINE=InnoDB");
        if (*c.Keys)
            Exec(std::string("INSERT INTO ") + c.Table + " SELECT k, CONCAT('ä ', k), IF(k % 3 = 0, NULL, UNHEX('00FF')) FROM (" +
                 c.Keys + ") AS keys_");
        Exec(std::string("ANALYZE TABLE ") + c.Table);
        // The server's own rows in key order and its count, read on the test's connection.
        std::vector<std::string> expected;
        std::int64_t serverCount = -1;
        ServerRowsAndCount(db.Connection(), c.Table, expected, serverCount);
        ASSERT_EQ(serverCount, static_cast<std::int64_t>(expected.size()));

        source.KeyPageBytes = c.PageBytes;
        source.RangeReaders = c.Readers;
        auto query = source.CreateRowQuery(std::string("SELECT v, b FROM ") + c.Table, c.Table, {"v", "b"}, "",
                                           qfForwardOnly | qfStreamRows);
        auto* paged = dynamic_cast<TOdbcKeyPagedQuery*>(query.get());
        ASSERT_NE(paged, nullptr);
        EXPECT_TRUE(source.RowQueryMayCount(c.Table, ""));
        paged->Open();
        std::int64_t known = -1;
        EXPECT_EQ(paged->KnownRowCount(known), c.Known);
        if (c.Known) {
            EXPECT_EQ(known, serverCount);
        }
        std::vector<std::string> read;
        for (; !paged->Eof(); paged->Next())
            read.push_back(VariantToText(paged->GetValue(0)));
        EXPECT_EQ(read, expected);
        EXPECT_EQ(paged->PagesRead(), c.Pages);
        paged->Close();
        EXPECT_FALSE(paged->KnownRowCount(known)); // closed
    }
    // A filter is counted by the caller.
    EXPECT_FALSE(source.RowQueryMayCount("c_one", "id > 0"));
}

// A table read in several key pages sees it as it was when its first page was read: rows
// changed, deleted and added meanwhile by another session do not reach the later pages. A table
// whose first page holds it all reads it in that one statement.
TEST_P(MySqlPagingKey, KeyPagesAfterTheFirstSeeTheTableAsTheFirstDid)
{
    TODBCDatabase source;
    ASSERT_TRUE(ConnectToProbeDatabase(source));
    source.KeyPageBytes = 1; // pages of one row after the first
    source.RangeReaders = 3;
    source.RangeMinRowids = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t firstRows : {std::int64_t{10}, std::int64_t{60}}) {
        SCOPED_TRACE(firstRows);
        source.KeyFirstPageRows = firstRows;
        Exec("CREATE OR REPLACE TABLE snap (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
        Exec("INSERT INTO snap SELECT seq, CONCAT('v', seq) FROM seq_1_to_50");
        auto query = source.CreateRowQuery("SELECT v FROM snap", "snap", {"v"}, "", qfForwardOnly | qfStreamRows);
        auto* paged = dynamic_cast<TOdbcKeyPagedQuery*>(query.get());
        ASSERT_NE(paged, nullptr);
        paged->Open();
        Exec("UPDATE snap SET v = 'changed' WHERE id IN (5, 30)");
        Exec("DELETE FROM snap WHERE id > 40");
        Exec("INSERT INTO snap VALUES (100, 'added'), (0, 'added first')");
        std::vector<std::string> read;
        for (; !paged->Eof(); paged->Next())
            read.push_back(VariantToText(paged->GetValue(0)));
        std::vector<std::string> expected;
        for (int id = 1; id <= 50; ++id)
            expected.push_back("v" + std::to_string(id));
        EXPECT_EQ(read, expected);
        EXPECT_EQ(paged->PagesRead() == 1, firstRows == 60);
    }
    Exec("DROP TABLE snap");
}

// Keys at the ends of BIGINT and BIGINT UNSIGNED (above 2^63, which a signed bound wraps), read
// in one first page, in pages of one row and in key ranges, and rows added between the key's
// bounds being read and the first page: every row arrives once, in key order, and a count told
// at open is the server's. Rows added past the first page's reach fill it, and paging goes on.
TEST_P(MySqlPagingKey, KeyPagedTableOfKeysAtTheIntegerLimitsReadsEveryRowOnce)
{
    struct TCase {
        const char* Table;
        const char* Type;
        std::vector<const char*> Keys;
        std::int64_t FirstRows; // the source's KeyFirstPageRows
        std::size_t PageBytes;  // the source's KeyPageBytes (1: pages of one row after the first)
        std::vector<const char*> Added; // keys added after the read was made, before it opens
        char How; // 'c': key pages, counted by the first; 'p': key pages, not counted; 'r': key ranges
        int Readers = 3; // the source's RangeReaders (below 2: no ranges, the key's bounds not read)
    };
    const std::vector<const char*> unsignedEnds{"0", "1", "9223372036854775807", "9223372036854775808",
                                                "9223372036854775809", "18446744073709551614", "18446744073709551615"};
    const std::vector<const char*> signedEnds{"-9223372036854775808", "-9223372036854775807", "-1", "0",
                                              "9223372036854775806", "9223372036854775807"};
    const std::vector<const char*> upperHalf{"9223372036854775808", "9223372036854775809", "12000000000000000000",
                                             "18446744073709551614", "18446744073709551615"};
    const TCase cases[] = {
        {"l_unsigned", "BIGINT UNSIGNED", unsignedEnds, 10, 1 << 20, {}, 'c'},
        {"l_unsigned_pages", "BIGINT UNSIGNED", unsignedEnds, 2, 1, {}, 'p'},
        {"l_upper_half", "BIGINT UNSIGNED", upperHalf, 10, 1 << 20, {}, 'r'},
        {"l_upper_half_pages", "BIGINT UNSIGNED", upperHalf, 1, 1, {}, 'p', 0},
        {"l_signed", "BIGINT", signedEnds, 10, 1 << 20, {}, 'r'},
        {"l_signed_pages", "BIGINT", signedEnds, 2, 1, {}, 'p', 0},
        {"l_near_max", "BIGINT", {"9223372036854775805", "9223372036854775806", "9223372036854775807"}, 10, 1 << 20, {}, 'c'},
        {"l_near_min", "BIGINT", {"-9223372036854775808", "-9223372036854775807"}, 10, 1 << 20, {}, 'c'},
        // Added between the bounds' keys: the first page still holds the table.
        {"l_added_inside", "BIGINT", {"1", "3", "5"}, 10, 1 << 20, {"2", "4"}, 'c'},
        // Added beyond them: the first page (one row more than the bounds' keys) fills.
        {"l_added_beyond", "BIGINT", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, 10, 1 << 20, {"100", "-5"}, 'p'},
        {"l_added_beyond_pages", "INT UNSIGNED", {"1", "2", "3"}, 10, 1, {"4294967295", "0", "7"}, 'p'},
    };
    TODBCDatabase source;
    ASSERT_TRUE(ConnectToProbeDatabase(source));
    source.RangeMinRowids = 16; // a span of keys wider than this is read in ranges
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table);
        source.RangeReaders = c.Readers;
        Exec(std::string("CREATE TABLE ") + c.Table + " (id " + c.Type + " PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB");
        for (const char* key : c.Keys)
            Exec(std::string("INSERT INTO ") + c.Table + " VALUES (" + key + ", CONCAT('v', " + key + "))");
        source.KeyFirstPageRows = c.FirstRows;
        source.KeyPageBytes = c.PageBytes;
        auto query = source.CreateRowQuery(std::string("SELECT v FROM ") + c.Table, c.Table, {"v"}, "",
                                           qfForwardOnly | qfStreamRows);
        for (const char* key : c.Added)
            Exec(std::string("INSERT INTO ") + c.Table + " VALUES (" + key + ", CONCAT('v', " + key + "))");
        // The server's own rows in key order and its count, read on the test's connection.
        std::vector<std::string> expected;
        std::int64_t serverCount = -1;
        ServerRowsAndCount(db.Connection(), c.Table, expected, serverCount);
        query->Open();
        std::int64_t known = -1;
        const bool counted = query->KnownRowCount(known);
        EXPECT_EQ(counted, c.How == 'c');
        EXPECT_EQ(dynamic_cast<TOdbcKeyPagedQuery*>(query.get()) != nullptr, c.How != 'r');
        if (counted) {
            EXPECT_EQ(known, serverCount);
        }
        std::vector<std::string> read;
        for (; !query->Eof() && read.size() <= expected.size(); query->Next())
            read.push_back(VariantToText(query->GetValue(0)));
        EXPECT_EQ(read, expected);
        query->Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, MySqlPagingKey, ::testing::Values(std::string(orvex::testing::OdbcTestKind())),
                         [](const auto& info) { return info.param; });

} // namespace
