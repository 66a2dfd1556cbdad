// Rows streamed the way the import reads them: forward, once, on a connection of the query's
// own with the driver's streaming settings, bound and fetched in blocks where the driver allows.
// Against the real drivers of the odbc_* fixtures; results large enough to cross the blocks.
#include "metadata/DateTimeText.h"
#include "metadata/odbc/OdbcConnectionPool.h"
#include "metadata/odbc/OdbcKeyPages.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcPlainDecimal.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcRanges.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Hex.h"
#include "platform/base/Quoting.h"
#include "platform/base/TextChecks.h"
#include "platform/odbc/Odbc.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <tuple>

using namespace orvex;

namespace {

// A text of `times` copies of `piece`.
std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

const bool kOdbcStreamEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);
constexpr int kRows = 1234;

std::string Kind() { return orvex::testing::OdbcTestKind(); }

// id, t (NULL every 5th row, a 3000-character value every 97th, else short text with non-ASCII
// letters), f (a double), b (NULL every 3rd row, 2000 zero bytes every 97th, else "b<id>").
std::string GeneratedRows()
{
    const std::string n = std::to_string(kRows);
    if (Kind() == "postgresql")
        return "SELECT x AS id, CASE WHEN x % 5 = 0 THEN NULL WHEN x % 97 = 0 THEN repeat('ä€x', 1000) "
               "ELSE 'Zoë Ångström ' || x END AS t, x * 0.25::float8 AS f, CASE WHEN x % 3 = 0 THEN NULL "
               "WHEN x % 97 = 0 THEN decode(repeat('00', 2000), 'hex') ELSE convert_to('b' || x, 'UTF8') END AS b "
               "FROM generate_series(1, " + n + ") AS x ORDER BY x";
    if (Kind() == "mariadb")
        return "SELECT seq AS id, CASE WHEN seq % 5 = 0 THEN NULL WHEN seq % 97 = 0 THEN REPEAT('ä€x', 1000) "
               "ELSE CONCAT('Zoë Ångström ', seq) END AS t, CAST(seq AS DOUBLE) * 0.25 AS f, "
               "CASE WHEN seq % 3 = 0 THEN NULL WHEN seq % 97 = 0 THEN UNHEX(REPEAT('00', 2000)) "
               "ELSE CAST(CONCAT('b', seq) AS BINARY) END AS b FROM seq_1_to_" + n + " ORDER BY seq";
    return "SELECT id, t, f, b FROM stream_rows ORDER BY id";
}

// SQLite reports declared types only for table columns: the rows live in a table of a database
// file of this test's own.
void FillSqliteTable(TODBCDatabase& db)
{
    const std::string n = std::to_string(kRows);
    db.OpenQuery("DROP TABLE IF EXISTS stream_rows", qfExecute);
    db.OpenQuery("CREATE TABLE stream_rows (id INTEGER PRIMARY KEY, t VARCHAR(40), f FLOAT, b BLOB)", qfExecute);
    db.OpenQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n +
                     ") INSERT INTO stream_rows SELECT x, CASE WHEN x % 5 = 0 THEN NULL WHEN x % 97 = 0 THEN "
                     "replace(hex(zeroblob(1000)), '00', 'ä€x') ELSE 'Zoë Ångström ' || x END, x * 0.25, "
                     "CASE WHEN x % 3 = 0 THEN NULL WHEN x % 97 = 0 THEN zeroblob(2000) ELSE CAST('b' || x AS BLOB) END "
                     "FROM c",
                 qfExecute);
}

TVariant ExpectedText(int id)
{
    if (id % 5 == 0)
        return TNull{};
    if (id % 97 == 0) {
        std::string t;
        for (int i = 0; i < 1000; ++i)
            t += "ä€x";
        return t;
    }
    return "Zoë Ångström " + std::to_string(id);
}

TVariant ExpectedBytes(int id)
{
    if (id % 3 == 0)
        return TNull{};
    if (id % 97 == 0)
        return TBytes(2000, 0);
    const std::string b = "b" + std::to_string(id);
    return TBytes(b.begin(), b.end());
}

// The parameter names the database (tests of the three executables need names of their own).
class OdbcStream : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kOdbcStreamEnvironmentSet);
        if (Kind() == "postgresql")
            db.SetName(orvex::testing::kPostgreSqlDsn);
        else if (Kind() == "mariadb")
            db.SetName(orvex::testing::kMariaDbDsn);
        if (Kind() != "sqlite") {
            db.Login = orvex::testing::kTestLogin;
            db.Password = orvex::testing::kTestPassword;
        } else {
            // A user data source of this process (its odbc.ini lives in a folder of its own).
            const std::string folder = std::filesystem::path(orvex::testing::UserOdbcIni()).parent_path().string();
            std::ofstream(orvex::testing::UserOdbcIni())
                << "[OrvexStreamSQLite]\nDriver=" << orvex::testing::kSqliteDriver << "\nDatabase=" << folder
                << "/stream.db\n";
            db.SetName("OrvexStreamSQLite");
        }
        ASSERT_TRUE(db.Connect());
        if (Kind() == "sqlite")
            FillSqliteTable(db);
    }



    TODBCDatabase db;
};

TEST_P(OdbcStream, EveryValueArrivesExactAcrossBlocks)
{
    auto query = db.CreateQuery(GeneratedRows(), qfForwardOnly | qfStreamRows);
    auto& quick = dynamic_cast<TOdbcQuickQuery&>(*query);
    EXPECT_TRUE(quick.HasOwnConnection());
    quick.Open();
    // PostgreSQL reads blocks of rows (its driver reads a long value of a block again whole).
    if (Kind() == "postgresql") {
        EXPECT_GT(quick.RowArraySize(), 100u);
    }
    // The slots are kept from row to row, as the import keeps them: a short value after a long
    // one, bytes after NULL, and so on.
    std::vector<TVariant> slots(4);
    int id = 0;
    for (; !quick.Eof(); quick.Next()) {
        ++id;
        for (int i = 0; i < 4; ++i)
            quick.ReadValue(i, slots[static_cast<std::size_t>(i)]);
        ASSERT_EQ(slots[0], TVariant(std::int64_t{id}));
        ASSERT_EQ(slots[1], ExpectedText(id)) << "row " << id;
        ASSERT_EQ(slots[2], TVariant(id * 0.25)) << "row " << id;
        ASSERT_EQ(slots[3], ExpectedBytes(id)) << "row " << id;
        // The shared connection stays free for other statements meanwhile.
        if (id == 300) {
            TDataSet& other = db.OpenQuery("SELECT 7", qfForwardOnly);
            EXPECT_EQ(other.GetValue(0), TVariant(std::int64_t{7}));
        }
    }
    EXPECT_EQ(id, kRows);
}

// Another session's scan of the same table half done: a plain read of it still gives its rows
// from the first, not from where that scan stands (the server shares scans of large tables).
TEST_P(OdbcStream, PostgreSqlPlainReadStartsAtTheTablesFirstRowWhileAnotherScanOfItIsUnderWay)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's shared scans";
    constexpr int kRows = 15000;
    db.OpenQuery("DROP TABLE IF EXISTS shared_scan", qfExecute);
    db.OpenQuery("CREATE TABLE shared_scan (id integer, pad text)", qfExecute);
    db.OpenQuery("INSERT INTO shared_scan SELECT g, repeat('x', 60) FROM generate_series(1, " + std::to_string(kRows) +
                     ") g",
                 qfExecute);
    odbc::Connection other;
    other.Connect(std::string("DSN=") + orvex::testing::kPostgreSqlDsn + ";UID=" + orvex::testing::kTestLogin +
                  ";PWD=" + odbc::QuoteConnectionValue(orvex::testing::kTestPassword));
    {
        // Large enough for a shared scan (a quarter of the server's buffers), small enough to be
        // read in one piece.
        odbc::Statement size(other);
        size.ExecDirect("SELECT pg_relation_size('shared_scan') / 8192, "
                        "(SELECT setting::bigint FROM pg_settings WHERE name = 'shared_buffers')");
        std::int64_t blocks = 0, buffers = 0;
        ASSERT_TRUE(size.Fetch() && size.GetInt64(1, blocks) && size.GetInt64(2, buffers));
        ASSERT_GT(blocks, buffers / 4);
        ASSERT_LT(blocks, db.RangeMinBlocks);
    }
    other.SetAutoCommit(false);
    odbc::Statement(other).ExecDirect("DECLARE half CURSOR FOR SELECT id FROM shared_scan");
    odbc::Statement(other).ExecDirect("FETCH " + std::to_string(kRows / 2) + " FROM half");
    auto query = db.CreateRowQuery("SELECT id FROM shared_scan", "shared_scan", {"id"}, "", qfForwardOnly | qfStreamRows);
    query->Open();
    ASSERT_EQ(query->ReadingThreads(), 1);
    std::vector<std::int64_t> ids;
    for (TVariant id; !query->Eof(); query->Next()) {
        query->ReadValue(0, id);
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(id));
        ids.push_back(std::get<std::int64_t>(id));
    }
    query->Close();
    odbc::Statement(other).ExecDirect("CLOSE half");
    other.SetAutoCommit(true);
    db.OpenQuery("DROP TABLE shared_scan", qfExecute); // the catalog tests of this server list every table
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; ++i)
        ASSERT_EQ(ids[static_cast<std::size_t>(i)], i + 1) << "row " << i << " of the plain read";
}

// PostgreSQL's bytea read as the server's hex digits, in blocks whose buffers grow for longer
// values (the block then holds fewer rows): every value arrives as the test wrote it, read
// directly and captured then converted, and a captured value's hex digits are its bytes.
TEST_P(OdbcStream, PostgreSqlByteaReadAsHexDigitsInShrinkingBlocksArrivesExact)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's bytea";
    constexpr int kByteaRows = 300;
    db.OpenQuery("DROP TABLE IF EXISTS bytea_blocks", qfExecute);
    db.OpenQuery("CREATE TABLE bytea_blocks (id integer PRIMARY KEY, b bytea)", qfExecute);
    // Row g: NULL every 7th, empty every 11th, else g as four bytes (big-endian) 1250 times, or
    // once for the first 40 rows (short values first, then long ones that outgrow the buffer).
    db.OpenQuery("INSERT INTO bytea_blocks SELECT g, CASE WHEN g % 7 = 0 THEN NULL WHEN g % 11 = 0 THEN ''::bytea "
                 "ELSE decode(repeat(lpad(to_hex(g), 8, '0'), CASE WHEN g <= 40 THEN 1 ELSE 1250 END), 'hex') END "
                 "FROM generate_series(1, " + std::to_string(kByteaRows) + ") g",
                 qfExecute);
    auto expected = [](int g) -> TVariant {
        if (g % 7 == 0)
            return TNull{};
        TBytes bytes;
        if (g % 11 == 0)
            return bytes;
        for (int i = 0; i < (g <= 40 ? 1 : 1250); ++i)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<std::uint8_t>(g >> shift));
        return bytes;
    };
    for (const bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "captured" : "read");
        auto query = db.CreateRowQuery("SELECT id, b FROM bytea_blocks", "bytea_blocks", {"id", "b"}, "",
                                       qfForwardOnly | qfStreamRows);
        auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get());
        ASSERT_NE(quick, nullptr);
        quick->BlockBytes = 64 * 1024;
        query->Open();
        const std::size_t firstBlock = quick->RowArraySize();
        EXPECT_GT(firstBlock, 40u);
        ASSERT_EQ(query->GetFieldDef(1).DataType, ftBlob);
        TCapturedRow row;
        TVariant value, id;
        std::set<int> seen; // the rows come in the server's order
        for (; !query->Eof(); query->Next()) {
            if (capture) {
                query->CaptureRow(row);
                query->ConvertCaptured(0, row[0], id);
            } else {
                query->ReadValue(0, id);
            }
            ASSERT_TRUE(std::holds_alternative<std::int64_t>(id));
            const int g = static_cast<int>(std::get<std::int64_t>(id));
            EXPECT_TRUE(seen.insert(g).second) << "row " << g << " twice";
            if (capture) {
                query->ConvertCaptured(1, row[1], value);
                std::string_view digits;
                if (query->CapturedHexDigits(1, row[1], digits)) {
                    TBytes bytes;
                    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
                        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
                    ASSERT_EQ(digits.size() % 2, 0u) << "row " << g;
                    ASSERT_EQ(TVariant(bytes), expected(g)) << "row " << g << ": the hex digits";
                }
            } else {
                query->ReadValue(1, value);
            }
            ASSERT_EQ(value, expected(g)) << "row " << g;
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(kByteaRows));
        EXPECT_LT(quick->RowArraySize(), firstBlock); // the buffer grew, the block shrank
    }
    db.OpenQuery("DROP TABLE bytea_blocks", qfExecute); // the catalog tests list every table
}

TEST_P(OdbcStream, ColumnsOfFixedSizeComeInBlocksOnEveryDriver)
{
    const std::string n = std::to_string(kRows);
    const std::string sql = Kind() == "postgresql" ? "SELECT x AS id, x * 0.25::float8 AS f FROM generate_series(1, " + n + ") AS x"
                            : Kind() == "mariadb"  ? "SELECT seq AS id, CAST(seq AS DOUBLE) * 0.25 AS f FROM seq_1_to_" + n
                                                   : "SELECT id, f FROM stream_rows ORDER BY id";
    auto query = db.CreateQuery(sql, qfForwardOnly | qfStreamRows);
    auto& quick = dynamic_cast<TOdbcQuickQuery&>(*query);
    quick.Open();
    EXPECT_GT(quick.RowArraySize(), 100u);
    double sum = 0;
    std::int64_t count = 0;
    for (; !quick.Eof(); quick.Next()) {
        ++count;
        ASSERT_EQ(quick.GetValue(0), TVariant(count));
        sum += std::get<double>(quick.GetValue(1));
    }
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(sum, 0.25 * kRows * (kRows + 1) / 2);
}

// MariaDB's TINYTEXT, TEXT and BLOB values at their limit (65,535 bytes of one-, three- and
// four-byte letters, a latin1 text that doubles in UTF-8, a BLOB) and a MEDIUMTEXT beyond it
// arrive whole, on the streaming connection (UTF-8) and on the shared one (wide characters).
TEST_P(OdbcStream, MariaDbTextAndBlobValuesAtTheirLimitArriveWhole)
{
    if (Kind() != "mariadb")
        GTEST_SKIP() << "the server's own limit on TEXT and BLOB values";
    constexpr int kWholeRows = 200;
    db.OpenQuery("CREATE OR REPLACE TABLE whole_rows (id INT PRIMARY KEY, tt TINYTEXT, t TEXT, "
                 "l TEXT CHARACTER SET latin1, b BLOB, m MEDIUMTEXT) ENGINE=InnoDB",
                 qfExecute);
    db.OpenQuery("INSERT INTO whole_rows SELECT seq, "
                 "CASE WHEN seq % 4 = 0 THEN NULL WHEN seq % 20 = 1 THEN REPEAT('ü', 127) ELSE CONCAT('tt', seq) END, "
                 "CASE seq % 20 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN REPEAT('a', 65535) "
                 "WHEN 3 THEN REPEAT('😀', 16383) WHEN 5 THEN REPEAT('€', 21845) ELSE CONCAT('Zoë ', seq) END, "
                 "CASE WHEN seq % 20 = 7 THEN REPEAT('é', 65535) WHEN seq % 3 = 0 THEN NULL ELSE CONCAT('l', seq) END, "
                 "CASE WHEN seq % 20 = 11 THEN CONCAT(UNHEX(REPEAT('01FF', 32767)), UNHEX('02')) WHEN seq % 3 = 1 THEN NULL "
                 "ELSE CAST(CONCAT('b', seq) AS BINARY) END, "
                 "CASE WHEN seq % 50 = 13 THEN REPEAT('x', 70000) ELSE CONCAT('m', seq) END "
                 "FROM seq_1_to_" + std::to_string(kWholeRows),
                 qfExecute);
    auto expected = [&](int id, int column) -> TVariant {
        const std::string n = std::to_string(id);
        switch (column) {
        case 1:
            return id % 4 == 0 ? TVariant(TNull{}) : id % 20 == 1 ? TVariant(Repeat("ü", 127)) : TVariant("tt" + n);
        case 2:
            switch (id % 20) {
            case 0: return TNull{};
            case 1: return std::string();
            case 2: return Repeat("a", 65535);
            case 3: return Repeat("😀", 16383);
            case 5: return Repeat("€", 21845);
            default: return "Zoë " + n;
            }
        case 3:
            return id % 20 == 7 ? TVariant(Repeat("é", 65535)) : id % 3 == 0 ? TVariant(TNull{}) : TVariant("l" + n);
        case 4: {
            if (id % 20 == 11) {
                const std::string bytes = Repeat(std::string("\x01\xFF", 2), 32767) + "\x02";
                return TBytes(bytes.begin(), bytes.end());
            }
            if (id % 3 == 1)
                return TNull{};
            const std::string b = "b" + n;
            return TBytes(b.begin(), b.end());
        }
        default:
            return id % 50 == 13 ? TVariant(Repeat("x", 70000)) : TVariant("m" + n);
        }
    };
    for (const bool streamed : {true, false}) {
        for (const bool withMedium : {false, true}) {
            SCOPED_TRACE(std::string(streamed ? "streamed" : "shared connection") + (withMedium ? ", with MEDIUMTEXT" : ""));
            const std::string sql = std::string("SELECT id, tt, t, l, b") + (withMedium ? ", m" : "") + " FROM whole_rows ORDER BY id";
            auto query = db.CreateQuery(sql, qfForwardOnly | (streamed ? qfStreamRows : 0));
            auto& quick = dynamic_cast<TOdbcQuickQuery&>(*query);
            quick.Open();
            std::vector<TVariant> slots(static_cast<std::size_t>(quick.FieldCount()));
            int id = 0;
            for (; !quick.Eof(); quick.Next()) {
                ++id;
                for (int i = 0; i < quick.FieldCount(); ++i)
                    quick.ReadValue(i, slots[static_cast<std::size_t>(i)]);
                ASSERT_EQ(slots[0], TVariant(std::int64_t{id}));
                for (int i = 1; i < quick.FieldCount(); ++i)
                    ASSERT_TRUE(slots[static_cast<std::size_t>(i)] == expected(id, i)) << "row " << id << " column " << i;
            }
            EXPECT_EQ(id, kWholeRows);
        }
    }
    db.OpenQuery("DROP TABLE whole_rows", qfExecute);
}

// MariaDB's driver holds a whole result: a table with an integer key is read a page at a time,
// the rows still whole, exact and in key order, and only the columns asked for.
TEST_P(OdbcStream, KeyedTableReadInPagesInKeyOrder)
{
    if (Kind() != "mariadb")
        GTEST_SKIP() << "only MariaDB's driver holds a whole result whatever it is asked";
    // Rows inserted out of key order; the clustered table hands them out by key.
    db.OpenQuery("DROP TABLE IF EXISTS paged_rows", qfExecute);
    db.OpenQuery("CREATE TABLE paged_rows (id INT PRIMARY KEY, t TEXT, v INT) ENGINE=InnoDB", qfExecute);
    db.OpenQuery("INSERT INTO paged_rows SELECT (seq * 7919) % " + std::to_string(kRows) +
                     " + 1, NULL, seq FROM seq_1_to_" + std::to_string(kRows),
                 qfExecute);
    db.OpenQuery("UPDATE paged_rows SET v = id * 3, t = CASE WHEN id % 5 = 0 THEN NULL WHEN id % 97 = 0 THEN "
                 "REPEAT('ä€x', 1000) ELSE CONCAT('Zoë Ångström ', id) END",
                 qfExecute);
    struct TCase {
        std::int64_t firstRows;
        std::size_t pageBytes;
        int minPages;
        int readers = -1; // on one connection the key's bounds are not read, which size a first page
    };
    // Many small pages; the whole table in the first page, then an empty one; one row a page.
    for (const TCase& c : {TCase{100, 2000, 20}, TCase{kRows, std::size_t{1} << 30, 2, 0}, TCase{1, 1, kRows}}) {
        SCOPED_TRACE(c.firstRows);
        db.KeyFirstPageRows = c.firstRows;
        db.KeyPageBytes = c.pageBytes;
        db.RangeReaders = c.readers;
        auto query = db.CreateRowQuery("SELECT t, v FROM paged_rows", "paged_rows", {"t", "v"}, "", qfForwardOnly | qfStreamRows);
        auto* paged = dynamic_cast<TOdbcKeyPagedQuery*>(query.get());
        ASSERT_NE(paged, nullptr);
        paged->Open();
        ASSERT_EQ(paged->FieldCount(), 2);
        EXPECT_EQ(paged->FieldName(0), "t");
        EXPECT_EQ(paged->FieldName(1), "v");
        std::vector<TVariant> slots(2);
        int id = 0;
        for (; !paged->Eof(); paged->Next()) {
            ++id;
            paged->ReadValue(0, slots[0]);
            paged->ReadValue(1, slots[1]);
            ASSERT_EQ(slots[0], ExpectedText(id)) << "row " << id;
            ASSERT_EQ(slots[1], TVariant(std::int64_t{id * 3})) << "row " << id;
            if (id == 300) {
                TDataSet& other = db.OpenQuery("SELECT 7", qfForwardOnly);
                EXPECT_EQ(other.GetValue(0), TVariant(std::int64_t{7}));
            }
        }
        EXPECT_EQ(id, kRows);
        EXPECT_GE(paged->PagesRead(), c.minPages);
        paged->Close();
    }
    // A filter, a table without a key, or one whose rows a plain read hands out in the order they
    // were stored (not clustered by key) is read in one statement.
    db.OpenQuery("CREATE OR REPLACE TABLE paged_heap (id INT PRIMARY KEY, v INT) ENGINE=MyISAM", qfExecute);
    db.OpenQuery("CREATE OR REPLACE TABLE paged_nokey (v INT) ENGINE=InnoDB", qfExecute);
    for (const auto& [table, filter] : {std::pair<std::string, std::string>{"paged_rows", "v > 0"}, {"paged_nokey", ""},
                                        {"paged_heap", ""}}) {
        auto query = db.CreateRowQuery("SELECT 1", table, {}, filter, qfForwardOnly | qfStreamRows);
        EXPECT_EQ(dynamic_cast<TOdbcKeyPagedQuery*>(query.get()), nullptr) << table;
    }
    // Other tests list the database's tables.
    db.OpenQuery("DROP TABLE paged_rows, paged_heap, paged_nokey", qfExecute);
}

// The import reads a key-paged table in two steps: the reading thread captures rows and opens
// page after page while another thread converts the captured rows. The values (and the rows
// that fail) are those a one-step read gives: NULLs, long texts read in pieces, values longer
// than their bound buffer read again, and a text the source's character set cannot hold.
TEST_P(OdbcStream, KeyPagedRowsCapturedAndConvertedOnAnotherThreadAreTheValuesReadDirectly)
{
    if (Kind() != "mariadb")
        GTEST_SKIP() << "only MariaDB's tables are read in key-ordered pages";
    constexpr int kKeyRows = 600;
    db.OpenQuery("CREATE OR REPLACE TABLE paged_capture (id INT PRIMARY KEY, t TEXT, s VARCHAR(8), d DECIMAL(20,4)) "
                 "ENGINE=InnoDB",
                 qfExecute);
    db.OpenQuery("INSERT INTO paged_capture SELECT seq, CASE WHEN seq % 5 = 0 THEN NULL WHEN seq % 13 = 0 THEN "
                 "REPEAT('abc', 1200) WHEN seq % 11 = 0 THEN CONCAT('Zoë ', seq) ELSE CONCAT('row ', seq) END, "
                 "CASE WHEN seq % 3 = 0 THEN NULL WHEN seq % 7 = 0 THEN REPEAT('😀', 8) ELSE CONCAT('s', seq) END, "
                 "CASE WHEN seq % 4 = 0 THEN NULL ELSE seq * 1.5 END FROM seq_1_to_" + std::to_string(kKeyRows),
                 qfExecute);
    auto expected = [](int id, const std::string& column) -> TVariant {
        std::string repeated;
        if (column == "t") {
            for (int i = 0; i < 1200; ++i)
                repeated += "abc";
            return id % 5 == 0    ? TVariant(TNull{})
                   : id % 13 == 0 ? TVariant(repeated)
                   : id % 11 == 0 ? TVariant("Zoë " + std::to_string(id))
                                  : TVariant("row " + std::to_string(id));
        }
        if (column == "s") {
            for (int i = 0; i < 8; ++i)
                repeated += "😀";
            return id % 3 == 0 ? TVariant(TNull{}) : id % 7 == 0 ? TVariant(repeated) : TVariant("s" + std::to_string(id));
        }
        return id % 4 == 0 ? TVariant(TNull{}) : TVariant(TDecimal{std::to_string(id * 3 / 2) + (id % 2 ? ".5000" : ".0000")});
    };
    struct TRead {
        std::vector<std::vector<TVariant>> rows;
        std::vector<std::pair<int, std::string>> faults; // first failing column and its message
        int pages = 0;
    };
    // A value the row cannot hold becomes NULL and fails its row, as the import reads it.
    auto convert = [](TRead& read, const std::function<void(int, TVariant&)>& value, int count) {
        std::vector<TVariant> row(static_cast<std::size_t>(count));
        std::pair<int, std::string> fault{-1, ""};
        for (int i = 0; i < count; ++i) {
            try {
                value(i, row[static_cast<std::size_t>(i)]);
            } catch (const EFieldValueError& error) {
                row[static_cast<std::size_t>(i)] = TNull{};
                if (fault.first < 0)
                    fault = {i, error.what()};
            }
        }
        read.rows.push_back(std::move(row));
        read.faults.push_back(std::move(fault));
    };
    // Small pages: the first of 7 rows, then about 2000 bytes of values each.
    db.KeyFirstPageRows = 7;
    db.KeyPageBytes = 2000;
    const std::vector<std::string> withLong{"t", "s", "d"}, boundOnly{"s", "d"};
    for (const auto* columns : {&withLong, &boundOnly}) {
        for (const bool ascii : {false, true}) {
            SCOPED_TRACE(std::to_string(columns->size()) + " columns" + (ascii ? ", ASCII" : ""));
            const TTextDecoderPtr decoder = ascii ? std::make_shared<TTextDecoder>("ASCII", "ASCII", true) : nullptr;
            const int count = static_cast<int>(columns->size());
            auto open = [&] {
                auto query = db.CreateRowQuery("SELECT ...", "paged_capture", *columns, "", qfForwardOnly | qfStreamRows);
                EXPECT_NE(dynamic_cast<TOdbcKeyPagedQuery*>(query.get()), nullptr);
                if (decoder)
                    query->SetTextDecoder(decoder);
                query->Open();
                return query;
            };

            TRead direct;
            auto one = open();
            for (; !one->Eof(); one->Next())
                convert(direct, [&](int i, TVariant& into) { one->ReadValue(i, into); }, count);
            direct.pages = dynamic_cast<TOdbcKeyPagedQuery&>(*one).PagesRead();

            // Batches of five captured rows, at most two waiting, so that conversion overlaps the
            // reading thread's capturing and reopening of pages.
            auto two = open();
            ASSERT_TRUE(two->CanCapture());
            std::mutex lock;
            std::condition_variable changed;
            std::deque<std::vector<TCapturedRow>> ready;
            bool done = false;
            std::exception_ptr failure;
            std::thread reader([&] {
                try {
                    while (!two->Eof()) {
                        std::vector<TCapturedRow> batch;
                        for (; batch.size() < 5 && !two->Eof(); two->Next()) {
                            batch.emplace_back();
                            two->CaptureRow(batch.back());
                        }
                        std::unique_lock<std::mutex> guard(lock);
                        changed.wait(guard, [&] { return ready.size() < 2; });
                        ready.push_back(std::move(batch));
                        changed.notify_all();
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
                std::lock_guard<std::mutex> guard(lock);
                done = true;
                changed.notify_all();
            });
            TRead captured;
            for (;;) {
                std::vector<TCapturedRow> batch;
                {
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait(guard, [&] { return !ready.empty() || done; });
                    if (ready.empty())
                        break;
                    batch = std::move(ready.front());
                    ready.pop_front();
                    changed.notify_all();
                }
                for (const TCapturedRow& row : batch) {
                    ASSERT_EQ(row.size(), static_cast<std::size_t>(count)); // the key stays with the page
                    convert(captured, [&](int i, TVariant& into) { two->ConvertCaptured(i, row[static_cast<std::size_t>(i)], into); },
                            count);
                }
            }
            reader.join();
            ASSERT_FALSE(failure);
            captured.pages = dynamic_cast<TOdbcKeyPagedQuery&>(*two).PagesRead();

            ASSERT_EQ(direct.rows.size(), static_cast<std::size_t>(kKeyRows));
            ASSERT_EQ(captured.rows.size(), direct.rows.size());
            int faults = 0;
            for (std::size_t r = 0; r < direct.rows.size(); ++r) {
                const int id = static_cast<int>(r) + 1;
                ASSERT_EQ(captured.rows[r], direct.rows[r]) << "row " << id;
                ASSERT_EQ(captured.faults[r], direct.faults[r]) << "row " << id;
                faults += direct.faults[r].first >= 0;
                if (!ascii) {
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(direct.rows[r][static_cast<std::size_t>(i)], expected(id, (*columns)[static_cast<std::size_t>(i)]))
                            << "row " << id << ", " << (*columns)[static_cast<std::size_t>(i)];
                }
            }
            // Non-ASCII texts fail their rows (the emoji, and "Zoë" where t is read); the rest are read on.
            if (ascii)
                EXPECT_GT(faults, kKeyRows / 20);
            else
                EXPECT_EQ(faults, 0);
            // Pages adapt to the bytes their rows hold, counted from the captured rows as from
            // the values (the rows that fail count there only as far as they were read).
            EXPECT_GE(captured.pages, 5);
            if (!ascii) {
                EXPECT_NEAR(captured.pages, direct.pages, direct.pages / 4 + 1);
            }
        }
    }
    // Other tests list the database's tables.
    db.OpenQuery("DROP TABLE paged_capture", qfExecute);
}

// A table large enough for ranges: ids with gaps (and, on SQLite and MariaDB, negative keys), text
// with NULLs, non-ASCII letters and long values, doubles and bytes.
constexpr int kRangedRows = 3000;

// Tests running at once use tables of their own.
void FillRangedTable(TODBCDatabase& db, const std::string& table, int count = kRangedRows)
{
    const std::string n = std::to_string(count);
    db.OpenQuery("DROP TABLE IF EXISTS " + table, qfExecute);
    if (Kind() == "postgresql") {
        db.OpenQuery("CREATE TABLE " + table + " (id INT, t TEXT, f FLOAT8, b BYTEA)", qfExecute);
        db.OpenQuery("INSERT INTO " + table + " SELECT x, CASE WHEN x % 5 = 0 THEN NULL WHEN x % 97 = 0 THEN "
                     "repeat('ä€x', 1000) ELSE 'Zoë Ångström ' || x END, x * 0.25::float8, CASE WHEN x % 3 = 0 "
                     "THEN NULL ELSE convert_to('b' || x, 'UTF8') END FROM generate_series(1, " + n + ") AS x",
                     qfExecute);
        // Dead rows in the blocks: the reads must skip them alike.
        db.OpenQuery("DELETE FROM " + table + " WHERE id % 7 = 0", qfExecute);
        return;
    }
    if (Kind() == "mariadb") {
        db.OpenQuery("CREATE TABLE " + table + " (id INT PRIMARY KEY, t TEXT, f DOUBLE, b BLOB) ENGINE=InnoDB", qfExecute);
        db.OpenQuery("INSERT INTO " + table + " SELECT CASE WHEN seq % 2 = 0 THEN seq * 3 ELSE -seq END, CASE WHEN seq % 5 = 0 "
                     "THEN NULL WHEN seq % 97 = 0 THEN REPEAT('ä€x', 1000) ELSE CONCAT('Zoë Ångström ', seq) END, seq * 0.25, "
                     "CASE WHEN seq % 3 = 0 THEN NULL ELSE CAST(CONCAT('b', seq) AS BINARY) END FROM seq_1_to_" + n,
                     qfExecute);
        return;
    }
    // Row ids with gaps and below zero (the id column repeats them), then the smallest and the
    // largest: ranges over the whole key space, the last one included.
    db.OpenQuery("CREATE TABLE " + table + " (id BIGINT, t VARCHAR(40), f FLOAT, b BLOB)", qfExecute);
    db.OpenQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n +
                     "), k(x, id) AS (SELECT x, CASE WHEN x % 2 = 0 THEN x * 3 ELSE -x END FROM c) "
                     "INSERT INTO " + table + " (rowid, id, t, f, b) SELECT id, id, CASE WHEN x % 5 = 0 "
                     "THEN NULL WHEN x % 97 = 0 THEN replace(hex(zeroblob(1000)), '00', 'ä€x') ELSE 'Zoë Ångström ' || x "
                     "END, x * 0.25, CASE WHEN x % 3 = 0 THEN NULL ELSE CAST('b' || x AS BLOB) END FROM k",
                 qfExecute);
    db.OpenQuery("INSERT INTO " + table + " (rowid, id, t) VALUES (9223372036854775807, 0, 'last'), "
                 "(-9223372036854775808, 1, 'first')",
                 qfExecute);
}

// Other tests list the database's tables: a test's tables go when it ends.
struct TDropAtEnd {
    TODBCDatabase& db;
    std::vector<std::string> objects; // "TABLE x", "VIEW y", in the order they go
    ~TDropAtEnd()
    {
        for (const std::string& object : objects) {
            try {
                db.OpenQuery("DROP " + object.substr(0, object.find(' ')) + " IF EXISTS" + object.substr(object.find(' ')),
                             qfExecute);
            } catch (...) {
            }
        }
    }
};

using TRows = std::vector<std::vector<TVariant>>;

// Every row, read one step at a time (ReadValue).
TRows ReadWhole(TDataSet& query)
{
    TRows rows;
    for (; !query.Eof(); query.Next()) {
        std::vector<TVariant> row(static_cast<std::size_t>(query.FieldCount()));
        for (int i = 0; i < query.FieldCount(); ++i)
            query.ReadValue(i, row[static_cast<std::size_t>(i)]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Captured rows converted on a thread other than the one that captured them, as the import does.
TRows ConvertOnAnotherThread(TDataSet& query, std::vector<TCapturedRow>& captured)
{
    TRows rows(captured.size(), std::vector<TVariant>(static_cast<std::size_t>(query.FieldCount())));
    std::thread convert([&] {
        for (std::size_t r = 0; r < captured.size(); ++r)
            for (int i = 0; i < query.FieldCount(); ++i)
                query.ConvertCaptured(i, captured[r][static_cast<std::size_t>(i)], rows[r][static_cast<std::size_t>(i)]);
    });
    convert.join();
    return rows;
}

// Every captured value converted on a thread other than the one that captured them, each as shown
// tells it (a value or its refusal), in row order.
std::vector<std::string> ShownOnAnotherThread(TDataSet& query, const std::vector<TCapturedRow>& captured,
                                              const std::function<std::string(const std::function<void(TVariant&)>&)>& shown)
{
    std::vector<std::string> values;
    std::thread convert([&] {
        for (const TCapturedRow& row : captured)
            for (int i = 0; i < query.FieldCount(); ++i)
                values.push_back(shown([&](TVariant& v) { query.ConvertCaptured(i, row[static_cast<std::size_t>(i)], v); }));
    });
    convert.join();
    return values;
}

// Every row left, captured as delivered (the import's first step).
std::vector<TCapturedRow> CaptureEveryRow(TDataSet& query)
{
    std::vector<TCapturedRow> captured;
    for (; !query.Eof(); query.Next()) {
        captured.emplace_back();
        query.CaptureRow(captured.back());
    }
    return captured;
}

// Every row in two steps, as the import reads: captured here, converted on another thread.
TRows ReadCapturedThenConverted(TDataSet& query)
{
    std::vector<TCapturedRow> captured = CaptureEveryRow(query);
    return ConvertOnAnotherThread(query, captured);
}

// As the import's reading thread reads: rows handed over whole where the dataset holds them
// captured, else one at a time; here both in turn, so whole handovers also start after rows
// taken one at a time. Converted on another thread. handovers: the whole ones made.
TRows ReadTakenThenConverted(TDataSet& query, int& handovers)
{
    std::vector<TCapturedRow> captured;
    handovers = 0;
    bool whole = true;
    while (!query.Eof()) {
        if (whole) {
            std::vector<TCapturedRow> taken(3); // storage of its own, given to the dataset
            std::size_t bytes = 0;
            const std::size_t count = query.TakeCapturedRows(taken, bytes);
            if (count > 0) {
                ++handovers;
                EXPECT_GT(bytes, 0u);
                captured.insert(captured.end(), std::make_move_iterator(taken.begin()),
                                std::make_move_iterator(taken.begin() + static_cast<std::ptrdiff_t>(count)));
            }
            whole = false;
            continue;
        }
        captured.emplace_back();
        query.CaptureRow(captured.back());
        query.Next();
        whole = true;
    }
    return ConvertOnAnotherThread(query, captured);
}

void UseSmallRanges(TODBCDatabase& db, int readers)
{
    db.RangeReaders = readers;
    db.RangeMinRowids = 100;
    db.RangeMinBlocks = 2;
    db.RangeThirdReaderMinBlocks = 2; // the readers asked for, on these few blocks
    db.RangeBytes = 4000;
    db.RangeAheadBytes = 16000;
}

// A fetched block captured at once gives the rows CaptureRow gives one at a time, and their values
// are the ones the statement made: over fixed-size columns with and without NULLs, and over texts
// and bytes long enough to be cut by their buffers (read on in pieces, which the block capture
// leaves to CaptureRow). The capture is asked for few or many rows and few or many bytes at a
// time, into rows recycled from the reads before, as the ranged reader recycles them. A block's
// last row, the current one alone, is left to CaptureRow.
TEST_P(OdbcStream, BlocksCapturedAtOnceAreTheRowsCapturedOneAtATime)
{
    const std::string n = std::to_string(kRows);
    const bool pg = Kind() == "postgresql", maria = Kind() == "mariadb";
    const std::string fixedNulls = pg ? "SELECT x AS id, CASE WHEN x % 4 = 0 THEN NULL ELSE x * 0.25::float8 END AS f "
                                        "FROM generate_series(1, " + n + ") AS x"
                                   : maria ? "SELECT seq AS id, CASE WHEN seq % 4 = 0 THEN NULL ELSE CAST(seq AS DOUBLE) * 0.25 END AS f "
                                             "FROM seq_1_to_" + n
                                           : "SELECT id, f FROM block_nulls ORDER BY id";
    // A long text column (TEXT), whose values past its bound buffer are read on in pieces, by
    // running the statement again on MariaDB.
    TDropAtEnd drop{db, {"TABLE block_long"}};
    const std::string longText = " CASE WHEN x % 5 = 0 THEN NULL WHEN x % 97 = 0 THEN " +
                                 std::string(pg ? "repeat('ä€x', 1000)" : maria ? "REPEAT('ä€x', 1000)" : "replace(hex(zeroblob(1000)), '00', 'ä€x')") +
                                 " ELSE " + (maria ? "CONCAT('Zoë Ångström ', x)" : "'Zoë Ångström ' || x") + " END, x * 0.25";
    db.OpenQuery("DROP TABLE IF EXISTS block_long", qfExecute);
    db.OpenQuery(std::string("CREATE TABLE block_long (id INTEGER PRIMARY KEY, t TEXT, f ") + (pg ? "float8)" : maria ? "DOUBLE)" : "FLOAT)"),
                 qfExecute);
    db.OpenQuery(pg      ? "INSERT INTO block_long SELECT x," + longText + " FROM generate_series(1, " + n + ") AS x"
                 : maria ? "INSERT INTO block_long SELECT x," + longText + " FROM (SELECT seq AS x FROM seq_1_to_" + n + ") AS c"
                         : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n +
                               ") INSERT INTO block_long SELECT x," + longText + " FROM c",
                 qfExecute);
    // SQLite types a result column by its table's declaration: the NULLs are a table's of their own.
    if (Kind() == "sqlite") {
        drop.objects.push_back("TABLE block_nulls");
        db.OpenQuery("DROP TABLE IF EXISTS block_nulls", qfExecute);
        db.OpenQuery("CREATE TABLE block_nulls (id INTEGER PRIMARY KEY, f FLOAT)", qfExecute);
        db.OpenQuery("INSERT INTO block_nulls SELECT id, CASE WHEN id % 4 = 0 THEN NULL ELSE f END FROM stream_rows", qfExecute);
    }
    const std::string fixed = pg ? "SELECT x AS id, x * 0.25::float8 AS f FROM generate_series(1, " + n + ") AS x"
                              : maria ? "SELECT seq AS id, CAST(seq AS DOUBLE) * 0.25 AS f FROM seq_1_to_" + n
                                      : "SELECT id, f FROM stream_rows ORDER BY id";
    struct TCase {
        const char* Name;
        std::string Sql;
        std::function<std::vector<TVariant>(int)> Expected;
        bool Blocks; // every block is captured at once but its last row (no value is read in pieces)
    };
    const TCase cases[] = {
        {"fixed-size columns", fixed, [](int id) { return std::vector<TVariant>{std::int64_t{id}, id * 0.25}; }, true},
        {"fixed-size columns with NULLs", fixedNulls,
         [](int id) { return std::vector<TVariant>{std::int64_t{id}, id % 4 == 0 ? TVariant(TNull{}) : TVariant(id * 0.25)}; }, true},
        {"long texts, some longer than their buffers", "SELECT id, t, f FROM block_long ORDER BY id",
         [](int id) { return std::vector<TVariant>{std::int64_t{id}, ExpectedText(id), id * 0.25}; }, false},
        {"texts and bytes, some cut by their buffers", GeneratedRows(),
         [](int id) { return std::vector<TVariant>{std::int64_t{id}, ExpectedText(id), id * 0.25, ExpectedBytes(id)}; }, false},
    };
    struct TStep {
        std::size_t Most, Room;
    };
    // Room 0: exactly the bytes of the first two rows (where they are alike, two rows a call).
    const TStep steps[] = {{1, SIZE_MAX}, {3, SIZE_MAX}, {1000, SIZE_MAX}, {1000, 200}, {1000, 0}, {7, 1}};
    std::vector<TCapturedRow> work; // recycled from step to step and case to case
    for (const TCase& c : cases) {
        auto one = db.CreateQuery(c.Sql, qfForwardOnly | qfStreamRows);
        dynamic_cast<TOdbcQuickQuery&>(*one).RereadsInOrder = maria;
        one->Open();
        const std::vector<TCapturedRow> reference = CaptureEveryRow(*one);
        one->Close();
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(kRows)) << c.Name;
        for (TStep step : steps) {
            if (step.Room == 0)
                step.Room = TOdbcQuickQuery::CapturedRowBytes(reference[0]) + TOdbcQuickQuery::CapturedRowBytes(reference[1]);
            SCOPED_TRACE(fmt::format("{}, up to {} rows and {} bytes at a time", c.Name, step.Most, step.Room));
            auto query = db.CreateQuery(c.Sql, qfForwardOnly | qfStreamRows);
            auto& quick = dynamic_cast<TOdbcQuickQuery&>(*query);
            // MariaDB's long values bound short, a cut one read by running the statement again
            // past the rows made current before it (blocks captured at once among them).
            quick.RereadsInOrder = maria;
            quick.Open();
            std::vector<TCapturedRow> captured;
            std::size_t atOnce = 0, calls = 0;
            while (!quick.Eof()) {
                std::size_t bytes = 0;
                const std::size_t taken = quick.CaptureBlockRows(work, 0, step.Most, step.Room, bytes);
                ++calls;
                if (taken == 0) {
                    captured.emplace_back();
                    quick.CaptureRow(captured.back());
                } else {
                    ASSERT_LE(taken, step.Most);
                    std::size_t counted = 0;
                    for (std::size_t r = 0; r < taken; ++r) {
                        // The room is reached by the last row only.
                        if (r + 1 < taken) {
                            ASSERT_LT(counted + TOdbcQuickQuery::CapturedRowBytes(work[r]), step.Room);
                        }
                        counted += TOdbcQuickQuery::CapturedRowBytes(work[r]);
                        captured.push_back(work[r]);
                    }
                    EXPECT_EQ(bytes, counted);
                    atOnce += taken > 1 ? 1 : 0;
                    // The last row taken is the current one, as Next left it.
                    TCapturedRow current;
                    quick.CaptureRow(current);
                    ASSERT_EQ(current.size(), work[taken - 1].size());
                    for (std::size_t i = 0; i < current.size(); ++i)
                        ASSERT_TRUE(current[i].Length == work[taken - 1][i].Length && current[i].Bytes == work[taken - 1][i].Bytes)
                            << "row " << captured.size() << " column " << i;
                }
                quick.Next();
            }
            ASSERT_EQ(captured.size(), reference.size());
            for (std::size_t r = 0; r < captured.size(); ++r) {
                ASSERT_EQ(captured[r].size(), reference[r].size()) << "row " << r + 1;
                for (std::size_t i = 0; i < captured[r].size(); ++i) {
                    const TCapturedValue& a = captured[r][i];
                    const TCapturedValue& b = reference[r][i];
                    ASSERT_TRUE(a.Length == b.Length && a.Kind == b.Kind && a.Bytes == b.Bytes) << "row " << r + 1 << " column " << i;
                }
            }
            const TRows values = ConvertOnAnotherThread(quick, captured);
            for (int id = 1; id <= kRows; ++id)
                ASSERT_TRUE(values[static_cast<std::size_t>(id - 1)] == c.Expected(id)) << "row " << id;
            // Blocks of many rows are captured at once where the step allows it.
            if (quick.RowArraySize() > 1 && step.Most > 1 && step.Room > 1000) {
                EXPECT_GT(atOnce, 0u);
                if (c.Blocks) {
                    EXPECT_LT(calls, static_cast<std::size_t>(kRows) / 2);
                }
            }
            quick.Close();
        }
    }
}

TEST_P(OdbcStream, LargeTableReadInRangesGivesThePlainReadsRowsInItsOrder)
{
    TDropAtEnd drop{db, {"TABLE ranged_order"}};
    FillRangedTable(db, "ranged_order");
    const int flags = qfForwardOnly | qfStreamRows;
    UseSmallRanges(db, 0);
    auto plain = db.CreateRowQuery("SELECT * FROM ranged_order", "ranged_order", {}, "", flags);
    plain->Open();
    ASSERT_EQ(plain->ReadingThreads(), 1);
    const TRows expected = ReadWhole(*plain);
    plain->Close();
    ASSERT_GT(expected.size(), 2000u);

    UseSmallRanges(db, 3);
    // One step at a time.
    {
        auto ranged = db.CreateRowQuery("SELECT * FROM ranged_order", "ranged_order", {}, "", flags);
        ranged->Open();
        ASSERT_EQ(ranged->ReadingThreads(), 3);
        EXPECT_EQ(ranged->FieldName(1), "t");
        const TRows rows = ReadWhole(*ranged);
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rows[r], expected[r]) << "row " << r;
        ranged->Close();
    }
    // In two steps, as the import reads: captured here, converted on another thread.
    {
        auto ranged = db.CreateRowQuery("SELECT * FROM ranged_order", "ranged_order", {}, "", flags);
        ranged->Open();
        ASSERT_TRUE(ranged->CanCapture());
        const TRows rows = ReadCapturedThenConverted(*ranged);
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rows[r], expected[r]) << "row " << r;
        ranged->Close();
    }
    // Rows handed over by the readers whole, and one at a time between them.
    {
        auto ranged = db.CreateRowQuery("SELECT * FROM ranged_order", "ranged_order", {}, "", flags);
        ranged->Open();
        int handovers = 0;
        const TRows rows = ReadTakenThenConverted(*ranged, handovers);
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rows[r], expected[r]) << "row " << r;
        // The readers' own queries hand their rows over whole (SQLite's rows are read through
        // a layer of their own, one at a time).
        if (dynamic_cast<TOdbcRangedQuery*>(ranged.get())) {
            EXPECT_GT(handovers, 10);
        }
        ranged->Close();
    }
}

// A temporary table or view of a source table's name, left on a streaming connection, hides
// nothing from a later read of the table: its rows are as many as the catalog connection counts,
// in one piece and in ranges (the pool keeps no such connection).
TEST_P(OdbcStream, TemporaryObjectLeftOnAStreamingConnectionDoesNotHideTheTableRead)
{
    if (Kind() != "sqlite")
        GTEST_SKIP() << "a temporary object of a main table's name is SQLite's";
    TDropAtEnd drop{db, {"TABLE ranged_hidden"}};
    FillRangedTable(db, "ranged_hidden");
    const int flags = qfForwardOnly | qfStreamRows;
    std::int64_t count = 0;
    {
        auto counted = db.CreateQuery("SELECT count(*) FROM main.ranged_hidden", qfForwardOnly);
        counted->Open();
        count = std::stoll(VariantToText(counted->GetValue(0)));
    }
    for (const char* object : {"TABLE", "VIEW"}) {
        SCOPED_TRACE(object);
        {
            auto hide = db.CreateQuery(std::string("CREATE TEMP ") + object +
                                           " ranged_hidden AS SELECT * FROM main.ranged_hidden WHERE id % 2 = 0",
                                       flags);
            hide->ExecSQL();
        }
        for (int readers : {0, 3}) {
            SCOPED_TRACE(readers);
            UseSmallRanges(db, readers);
            auto read = db.CreateRowQuery("SELECT * FROM ranged_hidden", "ranged_hidden", {}, "", flags);
            read->Open();
            EXPECT_EQ(static_cast<std::int64_t>(ReadWhole(*read).size()), count);
            read->Close();
        }
    }
}

// Same value, NaN included (a double's bits).
bool SameValue(const TVariant& a, const TVariant& b)
{
    const double* x = std::get_if<double>(&a);
    const double* y = std::get_if<double>(&b);
    return x && y ? std::memcmp(x, y, sizeof *x) == 0 : a == b;
}

// The same rows, value by value (SameValue), each row of its expected row's size.
void ExpectSameRows(const TRows& rows, const TRows& expected)
{
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), expected[r].size()) << "row " << r;
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            ASSERT_TRUE(SameValue(rows[r][c], expected[r][c]))
                << "row " << r << " column " << c << ": " << VariantToText(rows[r][c]) << " against "
                << VariantToText(expected[r][c]);
    }
}

// Every row captured, each value converted, or the error converting it raises (as a text).
TRows CaptureThenConvertOrRefuse(TDataSet& query)
{
    const std::vector<TCapturedRow> captured = CaptureEveryRow(query);
    TRows rows(captured.size(), std::vector<TVariant>(static_cast<std::size_t>(query.FieldCount())));
    for (std::size_t r = 0; r < captured.size(); ++r)
        for (int i = 0; i < query.FieldCount(); ++i) {
            try {
                query.ConvertCaptured(i, captured[r][static_cast<std::size_t>(i)], rows[r][static_cast<std::size_t>(i)]);
            } catch (const std::exception& e) {
                rows[r][static_cast<std::size_t>(i)] = std::string("refused: ") + e.what();
            }
        }
    return rows;
}

// Every row read a step at a time, each value read, or the error reading it raises (as a text).
TRows ReadStepwiseOrRefuse(TDataSet& query)
{
    TRows rows;
    for (; !query.Eof(); query.Next()) {
        rows.emplace_back(static_cast<std::size_t>(query.FieldCount()));
        for (int i = 0; i < query.FieldCount(); ++i) {
            try {
                query.ReadValue(i, rows.back()[static_cast<std::size_t>(i)]);
            } catch (const std::exception& e) {
                rows.back()[static_cast<std::size_t>(i)] = std::string("refused: ") + e.what();
            }
        }
    }
    return rows;
}

// The whole table read by one statement, captured and converted: what a ranged read must give.
TRows ReadConvertedInOnePiece(TODBCDatabase& db, const std::string& table, int flags)
{
    UseSmallRanges(db, 0);
    auto plain = db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags);
    plain->Open();
    TRows rows = CaptureThenConvertOrRefuse(*plain);
    plain->Close();
    return rows;
}

// A PostgreSQL type, whether a table of it and a key alone is read packed in ranges, and values of
// it (SQL literals): NULLs, empty values, limits, special values, letters outside ASCII; and
// whether a row value's text carries it where the length-prefixed packing does not.
struct TPostgreSqlValueCase {
    std::string type;
    bool packed;
    std::vector<std::string> values;
    bool inRowValueText = false;
};

std::vector<TPostgreSqlValueCase> PostgreSqlValueCases()
{
    const std::string longText = "repeat('ä€x''\\\r\n', 700)"; // longer than a packed row's buffer
    return {
        {"int2", true, {"NULL", "0", "-32768", "32767", "-1"}},
        {"int4", true, {"NULL", "0", "-2147483648", "2147483647", "42"}},
        {"int8", true, {"NULL", "0", "-9223372036854775808", "9223372036854775807", "-7"}},
        {"float4", true, {"NULL", "0", "'-0'", "'NaN'", "'Infinity'", "'-Infinity'", "'3.4028235e38'", "'1e-45'", "0.1", "-2.5"}},
        {"float8", true,
         {"NULL", "0", "'-0'", "'NaN'", "'Infinity'", "'-Infinity'", "'1.7976931348623157e308'", "'5e-324'",
          "'2.2250738585072014e-308'", "0.1", "1e22", "-123456789.125"}},
        {"text", true, {"NULL", "''", "' '", "'O''Brien'", "'Zoë Ångström 🚀'", "E'a\\r\\nb\\nc\\td'", "'\\'", "'-'", "'12:34'", longText}},
        {"varchar(12)", true, {"NULL", "''", "'trail  '", "'Zoë Ångström'", "'-1:'", "':'"}},
        {"date", true, {"NULL", "'2024-02-29'", "'0001-01-01'", "'9999-12-31'", "'infinity'", "'-infinity'", "'0044-03-15 BC'"}},
        {"timestamp", true,
         {"NULL", "'2024-02-29 23:59:59.999999'", "'0001-01-01 00:00:00'", "'9999-12-31 23:59:59'", "'infinity'",
          "'2000-01-01 12:00 BC'"}},
        {"timestamptz", true, {"NULL", "'2024-06-01 12:00:00+02'", "'infinity'", "'1900-01-01 00:00:00+00'"}},
        {"bytea", true, {"NULL", "''::bytea", "'\\x00ff10'::bytea", "convert_to('Zoë', 'UTF8')", "decode(repeat('ab', 3000), 'hex')"}},
        // Beside the packed text (a table of a key and such a column alone is read as described):
        // the driver's value is not the server's text, or a cast would change it; some longer
        // than the buffer the driver was asked to fill.
        {"bool", false, {"NULL", "true", "false"}, true}, // in it as the driver's 1 and 0 (its default settings)
        {"char(4)", false, {"NULL", "''", "'ab'", "'a  '", "'Zoë'", "'🚀🚀🚀🚀'", "'€€€€'"}, true},
        {"numeric", true,
         {"NULL", "0", "'-1.50'", "'NaN'", "123456789012345678901234567890.123", "'0.000000000000000000001'", "-0.0",
          "1e30", "'Infinity'", "'-Infinity'"}},
        {"numeric(12,2)", true, {"NULL", "0", "'-1.50'", "9999999999.99", "-0.01", "'NaN'", "7"}},
        // Beside it too: exact numbers read as integers (a NaN has no integer), and the rest.
        {"numeric(5,0)", false, {"NULL", "0", "-99999", "99999", "'NaN'"}},
        {"money", false, {"NULL", "0", "'-92233720368547758.08'", "'92233720368547758.07'"}},
        {"uuid", false, {"NULL", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}},
        {"time", false, {"NULL", "'00:00'", "'23:59:59.999999'", "'24:00'"}},
        {"interval", false, {"NULL", "'1 year 2 mons -3 days 04:05:06.7'"}},
        {"json", false, {"NULL", "'{\"a\": \"ä\"}'", "('{\"a\": \"' || repeat('ä€🚀''', 300) || '\"}')"}},
        {"name", false, {"NULL", "''", "'Zoë'"}},
        {"inet", false, {"NULL", "'192.168.0.1/24'", "'::1'"}},
    };
}

// PostgreSQL's range readers read a row as one packed text where every column's value is the
// server's text the driver would read (integers, floats, texts; dates and bytea cast to text;
// fixed-width characters too in a row value's text), else as described, both ways of packing. Either way, over each type's NULLs, empty values, limits, special values and
// letters outside ASCII, the values are those of the one-piece read (which the driver reads value
// by value), and a text is the server's own text of it.
TEST_P(OdbcStream, PostgreSqlRowsReadInRangesAreTheOnePieceReadsValuesForEveryType)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's range readers";
    const std::vector<TPostgreSqlValueCase> cases = PostgreSqlValueCases();
    TDropAtEnd drop{db, {"TABLE packed_cases"}};
    const int flags = qfForwardOnly | qfStreamRows;
    const std::int64_t kChosen = db.PostgreSqlRowValueTextMaxBytes;
    constexpr int kRows = 600;
    for (const TPostgreSqlValueCase& c : cases) {
        SCOPED_TRACE(c.type);
        std::string list;
        for (const std::string& v : c.values)
            list += (list.empty() ? "" : ", ") + std::string("(") + v + ")::" + c.type;
        db.OpenQuery("DROP TABLE IF EXISTS packed_cases", qfExecute);
        db.OpenQuery("CREATE TABLE packed_cases (id int, v " + c.type + ")", qfExecute);
        db.OpenQuery("INSERT INTO packed_cases SELECT x, (ARRAY[" + list + "])[x % " + std::to_string(c.values.size()) +
                         " + 1] FROM generate_series(1, " + std::to_string(kRows) + ") AS x",
                     qfExecute);
        // The server's text of each value, by id.
        std::map<std::int64_t, std::optional<std::string>> texts;
        {
            TDataSet& text = db.OpenQuery("SELECT id, v::text FROM packed_cases", qfForwardOnly);
            for (; !text.Eof(); text.Next()) {
                const TVariant v = text.GetValue(1);
                texts[std::get<std::int64_t>(text.GetValue(0))] =
                    IsNull(v) ? std::nullopt : std::optional<std::string>(std::get<std::string>(v));
            }
            text.Close();
        }
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(kRows));
        const TRows expected = ReadConvertedInOnePiece(db, "packed_cases", flags);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRows));

        // Each row as a row value's text, and packed with lengths.
        for (const bool record : {true, false}) {
            SCOPED_TRACE(record ? "as row value texts" : "packed");
            db.PostgreSqlRowValueTextMaxBytes = record ? std::int64_t{1} << 40 : -1;
            UseSmallRanges(db, 3);
            auto ranged = db.CreateRowQuery("SELECT * FROM packed_cases", "packed_cases", {}, "", flags);
            ranged->Open();
            auto* reader = dynamic_cast<TOdbcRangedQuery*>(ranged.get());
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->ReadsPackedRows(), c.packed || (record && c.inRowValueText));
            EXPECT_EQ(reader->ReadsRowValueTexts(), record && reader->ReadsPackedRows());
            const TRows rows = CaptureThenConvertOrRefuse(*ranged);
            ranged->Close();
            db.PostgreSqlRowValueTextMaxBytes = kChosen;
            ASSERT_EQ(rows.size(), expected.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                ASSERT_EQ(rows[r].size(), 2u);
                ASSERT_TRUE(SameValue(rows[r][0], expected[r][0])) << "row " << r;
                ASSERT_TRUE(SameValue(rows[r][1], expected[r][1]))
                    << "row " << r << ": " << VariantToText(rows[r][1]) << " against " << VariantToText(expected[r][1]);
                ASSERT_EQ(texts.count(std::get<std::int64_t>(rows[r][0])), 1u) << "row " << r;
                const std::optional<std::string>& text = texts[std::get<std::int64_t>(rows[r][0])];
                ASSERT_EQ(IsNull(rows[r][1]), !text.has_value()) << "row " << r;
                if (text && (c.type == "text" || c.type.rfind("varchar", 0) == 0)) {
                    ASSERT_EQ(std::get<std::string>(rows[r][1]), *text) << "row " << r;
                }
                if (text && c.type.rfind("int", 0) == 0 && c.type.back() != ']') {
                    ASSERT_EQ(VariantToText(rows[r][1]), *text) << "row " << r;
                }
            }
        }
    }
    // Read in ranges, not packed: the same rows as the one-piece read.
    const auto readsBesideAsTheOnePieceRead = [&](TODBCDatabase& source, const TRows& expected) {
        UseSmallRanges(source, 3);
        auto ranged = source.CreateRowQuery("SELECT * FROM packed_cases", "packed_cases", {}, "", flags);
        ranged->Open();
        auto* reader = dynamic_cast<TOdbcRangedQuery*>(ranged.get());
        ASSERT_NE(reader, nullptr);
        EXPECT_FALSE(reader->ReadsPackedRows());
        const TRows rows = CaptureThenConvertOrRefuse(*ranged);
        ranged->Close();
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rows[r], expected[r]) << "row " << r;
    };
    // Booleans on the driver's other settings: true handed out as -1, or Booleans as bits (not
    // as text): read beside, as the one-piece read reads them.
    for (const auto& [setting, value] : {std::pair{"TrueIsMinus1", "1"}, std::pair{"BoolsAsChar", "0"}}) {
        SCOPED_TRACE(setting);
        TODBCDatabase truths;
        truths.ConnectionString = odbc::BuildConnectionString({{"DSN", orvex::testing::kPostgreSqlDsn},
                                                             {"UID", orvex::testing::kTestLogin},
                                                             {"PWD", orvex::testing::kTestPassword},
                                                             {setting, value}});
        ASSERT_TRUE(truths.Connect());
        truths.PostgreSqlRowValueTextMaxBytes = std::int64_t{1} << 40;
        db.OpenQuery("DROP TABLE IF EXISTS packed_cases", qfExecute);
        db.OpenQuery("CREATE TABLE packed_cases (id int, v bool, w bool)", qfExecute);
        db.OpenQuery("INSERT INTO packed_cases SELECT x, CASE x % 3 WHEN 0 THEN NULL ELSE x % 3 = 1 END, x % 2 = 0 "
                     "FROM generate_series(1, " + std::to_string(kRows) + ") AS x",
                     qfExecute);
        const TRows expected = ReadConvertedInOnePiece(truths, "packed_cases", flags);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRows));
        // The setting shows in the values (else this case would show nothing).
        const TVariant& first = expected[0][1];
        if (std::string(setting) == "TrueIsMinus1")
            ASSERT_EQ(VariantToText(first), "-1");
        else
            ASSERT_TRUE(std::holds_alternative<bool>(first));
        ASSERT_NO_FATAL_FAILURE(readsBesideAsTheOnePieceRead(truths, expected));
    }
    // A data source whose driver turns line feeds into CR LF hands texts out otherwise than the
    // server sends them: its tables are read as described, as the one-piece read reads them.
    {
        SCOPED_TRACE("line feeds turned into CR LF");
        TODBCDatabase lines;
        lines.ConnectionString = odbc::BuildConnectionString({{"DSN", orvex::testing::kPostgreSqlDsn},
                                                            {"UID", orvex::testing::kTestLogin},
                                                            {"PWD", orvex::testing::kTestPassword},
                                                            {"LFConversion", "1"}});
        ASSERT_TRUE(lines.Connect());
        db.OpenQuery("DROP TABLE IF EXISTS packed_cases", qfExecute);
        db.OpenQuery("CREATE TABLE packed_cases (id int, v text)", qfExecute);
        db.OpenQuery("INSERT INTO packed_cases SELECT x, 'line ' || x || chr(10) || 'next' FROM generate_series(1, " +
                         std::to_string(kRows) + ") AS x",
                     qfExecute);
        UseSmallRanges(lines, 0);
        auto plain = lines.CreateRowQuery("SELECT * FROM packed_cases", "packed_cases", {}, "", flags);
        plain->Open();
        const TRows expected = CaptureThenConvertOrRefuse(*plain);
        plain->Close();
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRows));
        // The driver does turn them (else this case would show nothing).
        ASSERT_NE(std::get<std::string>(expected[0][1]).find("\r\n"), std::string::npos);
        ASSERT_NO_FATAL_FAILURE(readsBesideAsTheOnePieceRead(lines, expected));
    }
}

// A table of every type at once: the columns the packed text cannot carry are read beside it in
// the same statement, the others stay packed, and every value is that of the one-piece read
// (values of each type in turn, so each row mixes NULLs, limits and long values across columns).
TEST_P(OdbcStream, PostgreSqlTableOfPackedAndBesideColumnsReadsInRangesAsTheOnePieceRead)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's range readers";
    const std::vector<TPostgreSqlValueCase> cases = PostgreSqlValueCases();
    TDropAtEnd drop{db, {"TABLE packed_beside"}};
    std::string columns = "id int", values = "x";
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::string list;
        for (const std::string& v : cases[c].values)
            list += (list.empty() ? "" : ", ") + std::string("(") + v + ")::" + cases[c].type;
        const std::string name = "v" + std::to_string(c);
        columns += ", " + name + " " + cases[c].type;
        values += ", (ARRAY[" + list + "])[(x + " + std::to_string(c) + ") % " + std::to_string(cases[c].values.size()) + " + 1]";
    }
    db.OpenQuery("DROP TABLE IF EXISTS packed_beside", qfExecute);
    db.OpenQuery("CREATE TABLE packed_beside (" + columns + ")", qfExecute);
    constexpr int kRows = 500;
    db.OpenQuery("INSERT INTO packed_beside SELECT " + values + " FROM generate_series(1, " + std::to_string(kRows) + ") AS x",
                 qfExecute);
    const int flags = qfForwardOnly | qfStreamRows;
    const TRows expected = ReadConvertedInOnePiece(db, "packed_beside", flags);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRows));
    UseSmallRanges(db, 3);
    auto ranged = db.CreateRowQuery("SELECT * FROM packed_beside", "packed_beside", {}, "", flags);
    ranged->Open();
    auto* reader = dynamic_cast<TOdbcRangedQuery*>(ranged.get());
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->ReadsPackedRows());
    const TRows rows = CaptureThenConvertOrRefuse(*ranged);
    ranged->Close();
    EXPECT_GT(reader->RangesRead(), 3);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), cases.size() + 1);
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            ASSERT_TRUE(SameValue(rows[r][c], expected[r][c]))
                << "row " << r << " column " << c << (c > 0 ? " (" + cases[c - 1].type + ")" : std::string()) << ": "
                << VariantToText(rows[r][c]) << " against " << VariantToText(expected[r][c]);
    }
}

// A text's bytes as a SQL expression of PostgreSQL's (control characters by chr(), quotes doubled).
std::string PostgreSqlTextExpression(const std::string& text)
{
    std::string sql = "''";
    std::string literal;
    auto flush = [&] {
        if (!literal.empty())
            sql += " || '" + literal + "'";
        literal.clear();
    };
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            flush();
            sql += " || chr(" + std::to_string(static_cast<int>(c)) + ")";
        } else {
            literal += c == '\'' ? std::string("''") : std::string(1, c);
        }
    }
    flush();
    return "(" + sql + ")";
}

// Rows read in ranges as a row value's text and as the length-prefixed packing are, both, the
// one-piece read's values: texts of every special character of the row text's syntax (comma,
// quote, backslash, parentheses, blanks, doubled quotes and backslashes) alone, at the start,
// middle and end of a value, beside empty texts, NULLs and values longer than a row's buffer,
// each value at the start, middle and end of the row, in free, bounded and fixed-width
// (padded) text columns; then every type of the shared value cases in one table.
TEST_P(OdbcStream, PostgreSqlRowsReadAsRowValueTextsOrPackedAreTheOnePieceReadsValues)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's range readers";
    TDropAtEnd drop{db, {"TABLE record_texts", "TABLE record_types", "TABLE record_chosen"}};
    const int flags = qfForwardOnly | qfStreamRows;
    const std::int64_t kChosen = db.PostgreSqlRowValueTextMaxBytes;
    std::vector<std::string> values{"NULL", "''", PostgreSqlTextExpression("plain"), PostgreSqlTextExpression("-1:x")};
    for (const std::string special : {",", "\"", "\\", "(", ")", " ", "\t", "\n", "\r", "\v", "\"\"", "\\\\", "\\\"", "\"\\",
                                      "ä", "🚀", "NULL"})
        for (const std::string& text : {special, special + "ab", "a" + special + "b", "ab" + special, special + special + special})
            values.push_back(PostgreSqlTextExpression(text));
    values.push_back("repeat(" + PostgreSqlTextExpression("ä,\"(\\) ") + ", 900)");
    values.push_back("repeat('x', 5000) || " + PostgreSqlTextExpression("\",\\)"));
    std::string list;
    for (const std::string& v : values)
        list += (list.empty() ? "" : ", ") + v;
    const std::string n = std::to_string(values.size());
    auto at = [&](int shift) { return "(ARRAY[" + list + "])[(x + " + std::to_string(shift) + ") % " + n + " + 1]"; };
    db.OpenQuery("DROP TABLE IF EXISTS record_texts", qfExecute);
    db.OpenQuery("CREATE TABLE record_texts (a text, id int, b varchar(40), c char(8), d text)", qfExecute);
    db.OpenQuery("INSERT INTO record_texts SELECT " + at(0) + ", x, left(" + at(1) + ", 40), left(" + at(2) + ", 8), " + at(3) +
                     " FROM generate_series(1, 900) AS x",
                 qfExecute);

    const std::vector<TPostgreSqlValueCase> cases = PostgreSqlValueCases();
    std::string columns = "id int", typed = "x";
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::string of;
        for (const std::string& v : cases[c].values)
            of += (of.empty() ? "" : ", ") + std::string("(") + v + ")::" + cases[c].type;
        columns += ", v" + std::to_string(c) + " " + cases[c].type;
        typed += ", (ARRAY[" + of + "])[(x + " + std::to_string(c) + ") % " + std::to_string(cases[c].values.size()) + " + 1]";
    }
    db.OpenQuery("DROP TABLE IF EXISTS record_types", qfExecute);
    db.OpenQuery("CREATE TABLE record_types (" + columns + ")", qfExecute);
    db.OpenQuery("INSERT INTO record_types SELECT " + typed + " FROM generate_series(1, 500) AS x", qfExecute);

    for (const std::string table : {"record_texts", "record_types"}) {
        const TRows expected = ReadConvertedInOnePiece(db, table, flags);
        ASSERT_GT(expected.size(), 400u);
        for (const bool record : {true, false}) {
            SCOPED_TRACE(table + (record ? " as row value texts" : " packed"));
            db.PostgreSqlRowValueTextMaxBytes = record ? std::int64_t{1} << 40 : -1;
            UseSmallRanges(db, 3);
            auto ranged = db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags);
            ranged->Open();
            auto* reader = dynamic_cast<TOdbcRangedQuery*>(ranged.get());
            ASSERT_NE(reader, nullptr);
            EXPECT_TRUE(reader->ReadsPackedRows());
            EXPECT_EQ(reader->ReadsRowValueTexts(), record);
            const TRows rows = CaptureThenConvertOrRefuse(*ranged);
            ranged->Close();
            EXPECT_GT(reader->RangesRead(), 3);
            ASSERT_NO_FATAL_FAILURE(ExpectSameRows(rows, expected));
        }
        db.PostgreSqlRowValueTextMaxBytes = kChosen;
    }
    // Chosen by the table's texts: short ones read as row value texts, long ones packed, whether a
    // range's rows come as one value or not.
    struct TChoice {
        std::string text;
        bool record;
    };
    for (const TChoice& choice : {TChoice{"'v' || x", true}, TChoice{"NULL", true}, TChoice{"repeat('ab ', 60) || x", false}}) {
        db.OpenQuery("DROP TABLE IF EXISTS record_chosen", qfExecute);
        db.OpenQuery("CREATE TABLE record_chosen (id int, n float8, t text)", qfExecute);
        db.OpenQuery("INSERT INTO record_chosen SELECT x, x * 0.5, " + choice.text + " FROM generate_series(1, 900) AS x", qfExecute);
        const TRows expected = ReadConvertedInOnePiece(db, "record_chosen", flags);
        for (const bool listed : {false, true}) {
            SCOPED_TRACE(choice.text + (listed ? ", a range a value" : ", a row a text"));
            db.PostgreSqlRangesListed = listed;
            UseSmallRanges(db, 3);
            auto ranged = db.CreateRowQuery("SELECT * FROM record_chosen", "record_chosen", {}, "", flags);
            ranged->Open();
            auto* reader = dynamic_cast<TOdbcRangedQuery*>(ranged.get());
            ASSERT_NE(reader, nullptr);
            EXPECT_TRUE(reader->ReadsPackedRows());
            EXPECT_EQ(reader->ReadsRowValueTexts(), choice.record);
            EXPECT_EQ(reader->ReadsListedRanges(), listed && reader->ReadsRowValueTexts());
            const TRows rows = CaptureThenConvertOrRefuse(*ranged);
            ranged->Close();
            db.PostgreSqlRangesListed = true;
            EXPECT_EQ(rows, expected);
        }
    }
}

// A range's rows received as one value (their count and row value texts joined on the server)
// are the rows the same ranges give a row a text, and the one-piece read's: over texts of every
// special character of the row text's syntax at the start, middle and end of a value and of the
// row (the joining comma among them), and over every type a row value's text carries (limits,
// scales, infinities, NaN, dates BC); a NULL in each column in turn and rows of NULLs alone;
// ranges left empty by deleted rows; ranges small, and large enough that their text outgrows the
// first buffer and is read again whole.
TEST_P(OdbcStream, PostgreSqlRangesReadAsOneValueEachAreTheRowsReadARowAText)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's range readers";
    TDropAtEnd drop{db, {"TABLE listed_texts", "TABLE listed_types"}};
    const int flags = qfForwardOnly | qfStreamRows;
    const std::int64_t kChosen = db.PostgreSqlRowValueTextMaxBytes;
    std::vector<std::string> values{"NULL", "''", PostgreSqlTextExpression("plain")};
    for (const std::string special : {",", "\"", "\\", "(", ")", " ", "\t", "\n", "\r", "\"\"", "\\\\", "\\\"", "\"\\", "),(", "\",\"",
                                      "ä", "🚀", "NULL"})
        for (const std::string& text : {special, special + "ab", "a" + special + "b", "ab" + special})
            values.push_back(PostgreSqlTextExpression(text));
    values.push_back("repeat(" + PostgreSqlTextExpression("ä,\"(\\) ") + ", 900)");
    values.push_back("repeat('x', 5000) || " + PostgreSqlTextExpression("),(\""));
    std::string list;
    for (const std::string& v : values)
        list += (list.empty() ? "" : ", ") + v;
    const std::string n = std::to_string(values.size());
    auto at = [&](int shift) { return "(ARRAY[" + list + "])[(x + " + std::to_string(shift) + ") % " + n + " + 1]"; };
    db.OpenQuery("DROP TABLE IF EXISTS listed_texts", qfExecute);
    db.OpenQuery("CREATE TABLE listed_texts (a text, id int, b varchar(40), c char(8), d text)", qfExecute);
    // Every fifth row with the first column NULL, every seventh with the last, every 97th all NULL.
    db.OpenQuery("INSERT INTO listed_texts SELECT CASE WHEN x % 5 = 0 OR x % 97 = 0 THEN NULL ELSE " + at(0) +
                     " END, CASE WHEN x % 97 = 0 THEN NULL ELSE x END, CASE WHEN x % 97 = 0 THEN NULL ELSE left(" + at(1) +
                     ", 40) END, CASE WHEN x % 97 = 0 THEN NULL ELSE left(" + at(2) + ", 8) END, CASE WHEN x % 7 = 0 OR x % 97 = 0 "
                     "THEN NULL ELSE " + at(3) + " END FROM generate_series(1, 1200) AS x",
                 qfExecute);

    // Every type a row value's text carries, each column's NULL in a row of its own, rows of NULLs alone.
    const std::vector<TPostgreSqlValueCase> cases = PostgreSqlValueCases();
    std::string columns = "id int", typed = "CASE WHEN x % 89 = 0 THEN NULL ELSE x END";
    std::size_t carried = 0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        if (!cases[c].packed && !cases[c].inRowValueText)
            continue;
        ++carried;
        std::string of;
        for (const std::string& v : cases[c].values)
            of += (of.empty() ? "" : ", ") + std::string("(") + v + ")::" + cases[c].type;
        columns += ", v" + std::to_string(c) + " " + cases[c].type;
        typed += ", CASE WHEN x % 89 = 0 THEN NULL ELSE (ARRAY[" + of + "])[(x + " + std::to_string(c) + ") % " +
                 std::to_string(cases[c].values.size()) + " + 1] END";
    }
    ASSERT_GE(carried, 14u);
    // The one-byte "char" type, which a row value's text carries as it does fixed-width characters.
    columns += ", vc \"char\"";
    typed += ", CASE WHEN x % 89 = 0 THEN NULL ELSE (ARRAY[NULL, 'a', ',', '\"', '\\', ' ', '(', '', 'z'])[x % 9 + 1]::\"char\" END";
    db.OpenQuery("DROP TABLE IF EXISTS listed_types", qfExecute);
    db.OpenQuery("CREATE TABLE listed_types (" + columns + ")", qfExecute);
    db.OpenQuery("INSERT INTO listed_types SELECT " + typed + " FROM generate_series(1, 900) AS x", qfExecute);

    struct TCase {
        std::string table;
        std::string deleted; // rows deleted before the read (their blocks left as they are)
        std::size_t rangeBytes;
    };
    const std::vector<TCase> reads{
        {"listed_texts", "", 4000},
        {"listed_texts", "", std::size_t{1} << 20},
        {"listed_types", "", 4000},
        {"listed_types", "", std::size_t{1} << 20},
        {"listed_texts", "id BETWEEN 300 AND 700 OR id > 1150", 4000},
        {"listed_types", "id < 200 OR id BETWEEN 400 AND 600", 4000},
    };
    for (const TCase& c : reads) {
        SCOPED_TRACE(c.table + " deleted: " + c.deleted + " range bytes " + std::to_string(c.rangeBytes));
        if (!c.deleted.empty())
            db.OpenQuery("DELETE FROM " + c.table + " WHERE " + c.deleted, qfExecute);
        const TRows expected = ReadConvertedInOnePiece(db, c.table, flags);
        ASSERT_GT(expected.size(), 300u);
        std::vector<TRows> ways;
        for (const bool listed : {false, true}) {
            SCOPED_TRACE(listed ? "a range a value" : "a row a text");
            db.PostgreSqlRangesListed = listed;
            db.PostgreSqlRowValueTextMaxBytes = std::int64_t{1} << 40;
            UseSmallRanges(db, 3);
            db.RangeBytes = c.rangeBytes;
            auto ranged = db.CreateRowQuery("SELECT * FROM " + c.table, c.table, {}, "", flags);
            ranged->Open();
            auto* reader = dynamic_cast<TOdbcRangedQuery*>(ranged.get());
            ASSERT_NE(reader, nullptr);
            EXPECT_TRUE(reader->ReadsRowValueTexts());
            EXPECT_EQ(reader->ReadsListedRanges(), listed);
            ways.push_back(CaptureThenConvertOrRefuse(*ranged));
            ranged->Close();
            db.PostgreSqlRangesListed = true;
            db.PostgreSqlRowValueTextMaxBytes = kChosen;
            if (c.rangeBytes < 10000) {
                EXPECT_GT(reader->RangesRead(), 3);
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSameRows(ways.back(), expected));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSameRows(ways[1], ways[0]));
    }
}

// An ordinary table of several kinds at once (exact numbers read as decimal text among them, NULLs
// in every column but the key, texts of 60-560 characters beyond ASCII) is read packed in ranges,
// every value that of the one-piece read.
TEST_P(OdbcStream, PostgreSqlOrdinaryTableReadsPackedInRangesAsTheOnePieceRead)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's range readers";
    TDropAtEnd drop{db, {"TABLE packed_ledger"}};
    db.OpenQuery("DROP TABLE IF EXISTS packed_ledger", qfExecute);
    db.OpenQuery("CREATE TABLE packed_ledger (id bigint PRIMARY KEY, amount numeric(12,2), day date, stamp timestamp, "
                 "code varchar(10), qty smallint, note text)",
                 qfExecute);
    db.OpenQuery("INSERT INTO packed_ledger SELECT x, CASE WHEN x % 17 = 0 THEN NULL ELSE ((x % 100000) * -1.37)::numeric(12,2) END, "
                 "CASE WHEN x % 19 = 0 THEN NULL ELSE DATE '2000-01-01' + (x % 9000) END, "
                 "CASE WHEN x % 7 = 0 THEN NULL ELSE to_timestamp(1700000000 + x * 3.25) AT TIME ZONE 'UTC' END, "
                 "CASE WHEN x % 23 = 0 THEN NULL ELSE 'C-' || (x % 99999) END, "
                 "CASE WHEN x % 11 = 0 THEN NULL ELSE (x % 65535) - 32768 END, "
                 "CASE WHEN x % 13 = 0 THEN NULL ELSE substr(repeat('Grüße from Zoë''s naïve café ', 22), 1, 60 + x % 501) END "
                 "FROM generate_series(1, 700) AS x",
                 qfExecute);
    const int flags = qfForwardOnly | qfStreamRows;
    const TRows expected = ReadConvertedInOnePiece(db, "packed_ledger", flags);
    ASSERT_EQ(expected.size(), 700u);
    UseSmallRanges(db, 3);
    auto ranged = db.CreateRowQuery("SELECT * FROM packed_ledger", "packed_ledger", {}, "", flags);
    ranged->Open();
    auto* reader = dynamic_cast<TOdbcRangedQuery*>(ranged.get());
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->ReadsPackedRows());
    const TRows rows = CaptureThenConvertOrRefuse(*ranged);
    ranged->Close();
    EXPECT_GT(reader->RangesRead(), 3);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 7u);
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            ASSERT_TRUE(SameValue(rows[r][c], expected[r][c]))
                << "row " << r << " column " << c << ": " << VariantToText(rows[r][c]) << " against " << VariantToText(expected[r][c]);
    }
}

// A table whose rows all lie in its few storage blocks is read in one round trip (no server
// cursor) and counts its rows as it opens: every value and every column's description is the cursor read's (the driver's reference
// read of the table's select), over every type of the shared value cases, one table a type and
// all in one table, and the count is the rows read; the same for a table of texts holding each
// character of a row value's syntax at each place in a value, read whole as row value texts
// and as the plain select's values. Read whole as row value texts, a table's rows come as one
// text of them all, or a text a row (PostgreSqlWholeReadListed false): both are the cursor read's,
// for each type, for those texts (a value with the texts' separator or a NULL at each end of a
// row, so at each edge between rows), for a table of one row and for one whose rows' text is
// longer than the room first given to it. Relations whose blocks do not hold
// all that a select of them reads (a view, a table with child tables, a partitioned table, values
// kept out of line), a filtered read and a table of more blocks are read through the cursor, all
// their rows, and count apart.
TEST_P(OdbcStream, PostgreSqlSmallTableReadInOneRoundTripReadsAndCountsTheCursorReadsRows)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's whole reads";
    const std::vector<TPostgreSqlValueCase> cases = PostgreSqlValueCases();
    TDropAtEnd drop{db,
                    {"VIEW whole_view", "TABLE whole_child", "TABLE whole_parent", "TABLE whole_parted",
                     "TABLE whole_toasted", "TABLE whole_cases", "TABLE whole_all", "TABLE whole_empty",
                     "TABLE whole_blocks", "TABLE whole_texts", "TABLE whole_one", "TABLE whole_long"}};
    for (const std::string& object : drop.objects)
        db.OpenQuery("DROP " + object.substr(0, object.find(' ')) + " IF EXISTS" + object.substr(object.find(' ')), qfExecute);
    const int flags = qfForwardOnly | qfStreamRows;
    struct TRead {
        TRows rows;
        bool counted = false;
        std::int64_t count = -1;
        std::string columns; // as described and mapped (DescribeReadColumns)
        bool packed = false; // read as row value texts
        bool listed = false; // ... all in one text
    };
    // The relation read as the import reads it (its statement as the import writes it), with at
    // most maxBlocks read whole (-1: never, the cursor read).
    auto read = [&](const std::string& relation, const std::string& filter, std::int64_t maxBlocks) {
        db.WholeReadMaxBlocks = maxBlocks;
        EXPECT_EQ(db.RowQueryMayCount(relation, filter), maxBlocks >= 0 && filter.empty());
        TRead result;
        auto query = db.CreateRowQuery("SELECT * FROM " + db.QuoteQualifiedName(relation) + (filter.empty() ? "" : " WHERE " + filter),
                                       relation, {}, filter, flags);
        query->Open();
        result.counted = query->KnownRowCount(result.count);
        if (auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get())) {
            result.columns = orvex::testing::DescribeReadColumns(quick->Columns());
            result.packed = quick->ReadsPackedRows();
            result.listed = quick->ReadsListedRows();
        }
        result.rows = CaptureThenConvertOrRefuse(*query);
        query->Close();
        db.WholeReadMaxBlocks = 1;
        return result;
    };
    auto countOf = [&](const std::string& relation, const std::string& filter) {
        TDataSet& count = db.OpenQuery("SELECT count(*) FROM " + relation + (filter.empty() ? "" : " WHERE " + filter),
                                       qfForwardOnly);
        const std::int64_t n = std::get<std::int64_t>(count.GetValue(0));
        count.Close();
        return n;
    };
    // Read whole both ways of row value texts: listed (as the import reads) and a text a row;
    // listed, also with its connection held to the end (PostgreSqlWholeReadGivesBack false).
    auto readBothWays = [&](const std::string& relation, std::int64_t maxBlocks) {
        db.PostgreSqlWholeReadListed = false;
        const TRead single = read(relation, "", maxBlocks);
        db.PostgreSqlWholeReadListed = true;
        db.PostgreSqlWholeReadGivesBack = false;
        const TRead held = read(relation, "", maxBlocks);
        db.PostgreSqlWholeReadGivesBack = true;
        const TRead listed = read(relation, "", maxBlocks);
        EXPECT_EQ(held.listed, listed.listed);
        EXPECT_EQ(held.count, listed.count);
        EXPECT_EQ(held.columns, listed.columns);
        ExpectSameRows(held.rows, listed.rows);
        EXPECT_FALSE(single.listed);
        EXPECT_EQ(listed.listed, listed.packed);
        EXPECT_EQ(single.packed, listed.packed);
        EXPECT_EQ(single.counted, listed.counted);
        EXPECT_EQ(single.count, listed.count);
        EXPECT_EQ(single.columns, listed.columns);
        ExpectSameRows(single.rows, listed.rows);
        return listed;
    };
    // One table a type: a key and each value of the type once.
    int packedTypes = 0;
    for (const TPostgreSqlValueCase& c : cases) {
        SCOPED_TRACE(c.type);
        db.OpenQuery("DROP TABLE IF EXISTS whole_cases", qfExecute);
        db.OpenQuery("CREATE TABLE whole_cases (id int, v " + c.type + ")", qfExecute);
        for (std::size_t i = 0; i < c.values.size(); ++i)
            db.OpenQuery("INSERT INTO whole_cases VALUES (" + std::to_string(i) + ", (" + c.values[i] + ")::" + c.type + ")",
                         qfExecute);
        const TRead cursor = read("whole_cases", "", -1);
        EXPECT_FALSE(cursor.counted);
        const TRead whole = readBothWays("whole_cases", 1);
        ASSERT_TRUE(whole.counted);
        EXPECT_EQ(whole.count, static_cast<std::int64_t>(c.values.size()));
        ASSERT_EQ(whole.rows.size(), c.values.size());
        EXPECT_EQ(whole.columns, cursor.columns);
        ExpectSameRows(whole.rows, cursor.rows);
        packedTypes += whole.packed;
    }
    EXPECT_GE(packedTypes, 8); // integers, floats, texts, dates, timestamps, bytea at least
    // Texts holding each character of a row value's syntax (and NULL's word, blanks, control
    // characters, letters beyond ASCII) alone, first, inside, last and three times; free,
    // bounded and fixed-width texts beside integers, a float, a timestamp and binary data, so
    // that a value stands first, inside and last in the row; NULLs and empty texts between; a
    // column's name with a semicolon and a double quote in it.
    {
        SCOPED_TRACE("texts of the row value's syntax");
        std::vector<std::string> values{"NULL", "''", PostgreSqlTextExpression("plain"), PostgreSqlTextExpression("-1:x")};
        for (const std::string special : {",", "\"", "\\", "(", ")", " ", "\t", "\n", "\r", "\v", "\"\"", "\\\\",
                                          "\\\"", "\"\\", "ä", "🚀", "NULL"})
            for (const std::string& text : {special, special + "ab", "a" + special + "b", "ab" + special, special + special + special})
                values.push_back(PostgreSqlTextExpression(text));
        values.push_back("repeat(" + PostgreSqlTextExpression("ä,\"(\\) ") + ", 300)");
        std::string list;
        for (const std::string& v : values)
            list += (list.empty() ? "" : ", ") + v;
        const std::string n = std::to_string(values.size());
        auto at = [&](int shift) { return "(ARRAY[" + list + "])[(x + " + std::to_string(shift) + ") % " + n + " + 1]"; };
        // The last column's name holds a statement's end and a quote: the read's statements name it quoted.
        db.OpenQuery("CREATE TABLE whole_texts (a text, id int, b varchar(40), n float8, c char(8), s timestamp, "
                     "bin bytea, \"d;\"\"x\" text)",
                     qfExecute);
        db.OpenQuery("INSERT INTO whole_texts SELECT " + at(0) + ", x, left(" + at(1) + ", 40), x * 0.25, left(" + at(2) +
                         ", 8), CASE WHEN x % 4 = 0 THEN NULL ELSE timestamp '2001-02-03 04:05:06.789' + x * interval '1 day' END, "
                         "CASE WHEN x % 3 = 0 THEN NULL ELSE convert_to(" + at(4) + ", 'UTF8') END, " + at(3) +
                         " FROM generate_series(1, " + n + " * 2) AS x",
                     qfExecute);
        const TRead cursor = read("whole_texts", "", -1);
        db.PostgreSqlWholeReadPacked = false;
        const TRead plain = read("whole_texts", "", 1000);
        db.PostgreSqlWholeReadPacked = true;
        const TRead whole = readBothWays("whole_texts", 1000);
        EXPECT_FALSE(plain.packed);
        EXPECT_TRUE(whole.listed);
        ASSERT_TRUE(whole.counted);
        EXPECT_EQ(whole.count, countOf("whole_texts", ""));
        EXPECT_EQ(whole.columns, cursor.columns);
        EXPECT_EQ(plain.columns, cursor.columns);
        ExpectSameRows(whole.rows, cursor.rows);
        ExpectSameRows(plain.rows, cursor.rows);
    }
    // Every type at once, each row a value of each type in turn (NULLs, limits and long values
    // side by side), some rows deleted again (dead rows in the block).
    {
        SCOPED_TRACE("every type in one table");
        std::string columns = "id int", values = "x";
        std::size_t most = 0;
        for (std::size_t c = 0; c < cases.size(); ++c) {
            std::string list;
            for (const std::string& v : cases[c].values)
                list += (list.empty() ? "" : ", ") + std::string("(") + v + ")::" + cases[c].type;
            columns += ", v" + std::to_string(c) + " " + cases[c].type;
            values += ", (ARRAY[" + list + "])[x % " + std::to_string(cases[c].values.size()) + " + 1]";
            most = std::max(most, cases[c].values.size());
        }
        const int rows = static_cast<int>(most) + 3;
        db.OpenQuery("DROP TABLE IF EXISTS whole_all", qfExecute);
        db.OpenQuery("CREATE TABLE whole_all (" + columns + ")", qfExecute);
        db.OpenQuery("INSERT INTO whole_all SELECT " + values + " FROM generate_series(1, " + std::to_string(rows) + ") AS x",
                     qfExecute);
        db.OpenQuery("DELETE FROM whole_all WHERE id = 2", qfExecute);
        const TRead cursor = read("whole_all", "", -1);
        const TRead whole = readBothWays("whole_all", 1000);
        ASSERT_TRUE(whole.counted);
        EXPECT_EQ(whole.count, rows - 1);
        EXPECT_FALSE(whole.columns.empty());
        EXPECT_EQ(whole.columns, cursor.columns);
        ExpectSameRows(whole.rows, cursor.rows);
    }
    // One row, and rows whose text together is longer than the room first given to it (64 KiB;
    // each row's values short enough to stay in the table's blocks).
    {
        SCOPED_TRACE("one row, and a long text of rows");
        db.OpenQuery("CREATE TABLE whole_one (a text, id int, b text)", qfExecute);
        db.OpenQuery("INSERT INTO whole_one VALUES (',)', 1, NULL)", qfExecute);
        db.OpenQuery("CREATE TABLE whole_long (id int, t text, u varchar(500))", qfExecute);
        db.OpenQuery("INSERT INTO whole_long SELECT x, repeat(md5(x::text), 12) || ',\"x\"', "
                     "CASE WHEN x % 7 = 0 THEN NULL ELSE repeat('ü)(', 100) END FROM generate_series(1, 300) AS x",
                     qfExecute);
        for (const std::string relation : {"whole_one", "whole_long"}) {
            SCOPED_TRACE(relation);
            const TRead cursor = read(relation, "", -1);
            const TRead whole = readBothWays(relation, 1000);
            EXPECT_TRUE(whole.listed);
            ASSERT_TRUE(whole.counted);
            EXPECT_EQ(whole.count, countOf(relation, ""));
            EXPECT_EQ(static_cast<std::int64_t>(whole.rows.size()), whole.count);
            EXPECT_EQ(whole.columns, cursor.columns);
            ExpectSameRows(whole.rows, cursor.rows);
        }
    }
    // An empty table has no block: read whole, counted 0.
    {
        SCOPED_TRACE("empty table");
        db.OpenQuery("CREATE TABLE whole_empty (id int, t text)", qfExecute);
        const TRead whole = readBothWays("whole_empty", 1);
        ASSERT_TRUE(whole.counted);
        EXPECT_EQ(whole.count, 0);
        EXPECT_TRUE(whole.rows.empty());
    }
    // The rest read through the cursor and counted apart, every row there.
    db.OpenQuery("CREATE VIEW whole_view AS SELECT * FROM whole_all", qfExecute);
    db.OpenQuery("CREATE TABLE whole_parent (id int, t text)", qfExecute);
    db.OpenQuery("CREATE TABLE whole_child (extra int) INHERITS (whole_parent)", qfExecute);
    db.OpenQuery("INSERT INTO whole_parent SELECT x, 'p' || x FROM generate_series(1, 5) AS x", qfExecute);
    db.OpenQuery("INSERT INTO whole_child SELECT x, 'c' || x, x FROM generate_series(6, 400) AS x", qfExecute);
    db.OpenQuery("CREATE TABLE whole_parted (id int, t text) PARTITION BY RANGE (id)", qfExecute);
    db.OpenQuery("CREATE TABLE whole_parted_low PARTITION OF whole_parted FOR VALUES FROM (0) TO (100)", qfExecute);
    db.OpenQuery("INSERT INTO whole_parted SELECT x, 'v' || x FROM generate_series(0, 99) AS x", qfExecute);
    // Random digits do not compress: a value this long is kept out of line.
    db.OpenQuery("CREATE TABLE whole_toasted (id int, t text)", qfExecute);
    db.OpenQuery("INSERT INTO whole_toasted SELECT 1, string_agg(md5(random()::text || x), '') FROM generate_series(1, 2000) AS x",
                 qfExecute);
    db.OpenQuery("INSERT INTO whole_toasted VALUES (2, 'short')", qfExecute);
    // More blocks than one.
    db.OpenQuery("CREATE TABLE whole_blocks (id int, t text)", qfExecute);
    db.OpenQuery("INSERT INTO whole_blocks SELECT x, repeat('Zoë ', 20) || x FROM generate_series(1, 500) AS x", qfExecute);
    struct TCursorCase {
        std::string relation, filter;
        std::int64_t maxBlocks;
    };
    const TCursorCase cursorCases[] = {
        {"whole_view", "", 1000},    {"whole_parent", "", 1000}, {"whole_parted", "", 1000},
        {"whole_toasted", "", 1000}, {"whole_all", "id > 3", 1000}, {"whole_blocks", "", 1},
    };
    for (const TCursorCase& c : cursorCases) {
        SCOPED_TRACE(c.relation + (c.filter.empty() ? "" : " where " + c.filter));
        const TRead expected = read(c.relation, c.filter, -1);
        const TRead rows = read(c.relation, c.filter, c.maxBlocks);
        EXPECT_FALSE(rows.counted);
        EXPECT_EQ(rows.columns, expected.columns);
        EXPECT_EQ(static_cast<std::int64_t>(rows.rows.size()), countOf(c.relation, c.filter));
        ExpectSameRows(rows.rows, expected.rows);
    }
    // The same table of more blocks is read whole where that many are allowed.
    const TRead blocks = read("whole_blocks", "", 1000);
    ASSERT_TRUE(blocks.counted);
    EXPECT_EQ(blocks.count, 500);
    EXPECT_EQ(blocks.rows.size(), 500u);
}

// The types a small table's whole read is planned with are told to the server by their oids:
// each the oid the server's own catalog gives that type of pg_catalog.
TEST_P(OdbcStream, PostgreSqlWholeReadTypesAreToldByTheServersOwnOids)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's type oids";
    std::size_t told = 0;
    for (const TPostgreSqlTypeOid& type : PostgreSqlWholeReadTypes()) {
        SCOPED_TRACE(type.Name);
        TDataSet& oid = db.OpenQuery(std::string("SELECT 'pg_catalog.") + type.Name + "'::regtype::oid::bigint", qfForwardOnly);
        EXPECT_EQ(std::get<std::int64_t>(oid.GetValue(0)), static_cast<std::int64_t>(type.Oid));
        oid.Close();
        ++told;
    }
    EXPECT_EQ(told, 12u); // integers, floats, texts, dates, timestamps, bytea
}

// Small tables read whole, each opened while the ones before are still open and unread (as a
// copy opens the next tables ahead of the one it writes), are read on one connection: each gives
// it back as soon as its rows are read. Told by the server's own sessions; with
// PostgreSqlWholeReadGivesBack false each holds a connection of its own to the end. Either way
// every table's rows, count and columns are the cursor read's, read after all were opened.
TEST_P(OdbcStream, PostgreSqlSmallTablesOpenedAheadAreReadWholeOnOneConnection)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's whole reads";
    const int flags = qfForwardOnly | qfStreamRows;
    std::vector<std::string> tables, objects;
    for (const char* way : {"back", "held"})
        for (int t = 0; t < 3; ++t) {
            tables.push_back(std::string("ahead_") + way + "_" + std::to_string(t));
            objects.push_back("TABLE " + tables.back());
        }
    TDropAtEnd drop{db, objects};
    for (std::size_t t = 0; t < tables.size(); ++t) {
        db.OpenQuery("DROP TABLE IF EXISTS " + tables[t], qfExecute);
        db.OpenQuery("CREATE TABLE " + tables[t] + " (id int PRIMARY KEY, t text, f float8, s timestamp, b bytea)", qfExecute);
        db.OpenQuery("INSERT INTO " + tables[t] + " SELECT x, CASE WHEN x % 5 = 0 THEN NULL ELSE 'a,\"(' || x || ')' END, x * 0.5, "
                         "CASE WHEN x % 3 = 0 THEN NULL ELSE timestamp '2001-02-03 04:05:06' + x * interval '1 hour' END, "
                         "CASE WHEN x % 4 = 0 THEN NULL ELSE convert_to('b' || x, 'UTF8') END FROM generate_series(1, " +
                         std::to_string(20 + 7 * t) + ") AS x",
                     qfExecute);
    }
    // The session whose last statement read the table (the test's own connection left out).
    auto sessionOf = [&](const std::string& table) {
        TDataSet& found = db.OpenQuery("SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
                                       "AND datname = current_database() AND query LIKE '%FROM \"" + table + "\"%'",
                                       qfForwardOnly);
        const std::string pids = VariantToText(found.GetValue(0));
        found.Close();
        return pids;
    };
    auto cursorRead = [&](const std::string& table) {
        db.WholeReadMaxBlocks = -1;
        auto query = db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags);
        query->Open();
        auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get());
        const std::string columns = quick ? orvex::testing::DescribeReadColumns(quick->Columns()) : "";
        TRows rows = CaptureThenConvertOrRefuse(*query);
        query->Close();
        db.WholeReadMaxBlocks = 1;
        return std::make_pair(columns, rows);
    };
    for (const bool givesBack : {true, false}) {
        SCOPED_TRACE(givesBack ? "given back" : "held");
        db.PostgreSqlWholeReadGivesBack = givesBack;
        std::vector<TDataSetPtr> opened;
        std::set<std::string> sessions;
        for (int t = 0; t < 3; ++t) {
            const std::string& table = tables[(givesBack ? 0 : 3) + t];
            opened.push_back(db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags));
            opened.back()->Open();
            auto* quick = dynamic_cast<TOdbcQuickQuery*>(opened.back().get());
            ASSERT_NE(quick, nullptr);
            EXPECT_TRUE(quick->ReadsListedRows());
            // Its rows read without the shared connection: the copy opens the next tables meanwhile.
            EXPECT_TRUE(quick->ReadsOnOwnConnection());
            const std::string session = sessionOf(table);
            EXPECT_EQ(session.find(','), std::string::npos) << session;
            sessions.insert(session);
        }
        EXPECT_EQ(sessions.size(), givesBack ? 1u : 3u);
        for (int t = 0; t < 3; ++t) {
            const int at = (givesBack ? 0 : 3) + t;
            const std::string& table = tables[static_cast<std::size_t>(at)];
            SCOPED_TRACE(table);
            auto* quick = dynamic_cast<TOdbcQuickQuery*>(opened[static_cast<std::size_t>(t)].get());
            std::int64_t count = -1;
            EXPECT_TRUE(quick->KnownRowCount(count));
            EXPECT_EQ(count, 20 + 7 * at);
            const std::string columns = orvex::testing::DescribeReadColumns(quick->Columns());
            const TRows rows = CaptureThenConvertOrRefuse(*quick);
            quick->Close();
            const auto [cursorColumns, cursorRows] = cursorRead(table);
            EXPECT_EQ(columns, cursorColumns);
            ExpectSameRows(rows, cursorRows);
        }
    }
    db.PostgreSqlWholeReadGivesBack = true;
}

// A small table read whole is planned as row value texts from the catalog's types; a table
// changed between that plan and the read (a column now a Boolean, whose text there is not what
// the driver hands out; a column of a type read packed all the same; a column more) is refused
// that road and read by its plain select: every value and description the cursor read's of the
// changed table, its count told. Unchanged, the same plan reads packed.
TEST_P(OdbcStream, PostgreSqlSmallTableChangedSincePlannedIsReadByItsPlainSelect)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's whole reads";
    TDropAtEnd drop{db, {"TABLE whole_changed"}};
    const int flags = qfForwardOnly | qfStreamRows;
    struct TChange {
        std::string sql; // empty: none
        bool packed;
    };
    const std::string select = "SELECT * FROM " + db.QuoteQualifiedName("whole_changed"); // as the import writes it
    const TChange changes[] = {
        {"", true},
        {"ALTER TABLE whole_changed ALTER COLUMN v TYPE boolean USING v <> 0", false},
        {"ALTER TABLE whole_changed ALTER COLUMN v TYPE bigint", false},
        {"ALTER TABLE whole_changed ADD COLUMN w text DEFAULT 'added'", false},
    };
    for (const TChange& change : changes) {
        SCOPED_TRACE(change.sql.empty() ? "unchanged" : change.sql);
        db.OpenQuery("DROP TABLE IF EXISTS whole_changed", qfExecute);
        db.OpenQuery("CREATE TABLE whole_changed (id int, v int, t text)", qfExecute);
        db.OpenQuery("INSERT INTO whole_changed SELECT x, CASE WHEN x % 5 = 0 THEN NULL ELSE x % 3 END, 't' || x "
                     "FROM generate_series(1, 40) AS x",
                     qfExecute);
        db.WholeReadMaxBlocks = 1;
        auto query = db.CreateRowQuery(select, "whole_changed", {}, "", flags);
        if (!change.sql.empty())
            db.OpenQuery(change.sql, qfExecute);
        query->Open();
        auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get());
        ASSERT_NE(quick, nullptr);
        EXPECT_EQ(quick->ReadsPackedRows(), change.packed);
        std::int64_t count = -1;
        ASSERT_TRUE(query->KnownRowCount(count));
        EXPECT_EQ(count, 40);
        const std::string columns = orvex::testing::DescribeReadColumns(quick->Columns());
        const TRows rows = CaptureThenConvertOrRefuse(*query);
        query->Close();
        db.WholeReadMaxBlocks = -1;
        auto cursor = db.CreateRowQuery(select, "whole_changed", {}, "", flags);
        cursor->Open();
        const std::string cursorColumns = orvex::testing::DescribeReadColumns(dynamic_cast<TOdbcQuickQuery&>(*cursor).Columns());
        const TRows expected = CaptureThenConvertOrRefuse(*cursor);
        cursor->Close();
        db.WholeReadMaxBlocks = 1;
        EXPECT_EQ(columns, cursorColumns);
        ASSERT_EQ(expected.size(), 40u);
        ASSERT_NO_FATAL_FAILURE(ExpectSameRows(rows, expected));
    }
}

// A table's rows as the copy reads them: its planned columns, the table named with its schema or
// by its name alone (bare, as a project may name it); first the columns read and the count, or
// "error: ..." where the read fails.
std::pair<std::string, TRows> ReadAsTheCopyReads(TODBCDatabase& source, const TCoreNamedItem& item, int flags, bool bare)
{
    std::vector<std::string> columns;
    for (const TCoreField* field : dynamic_cast<ICoreFieldsSource&>(const_cast<TCoreNamedItem&>(item)).GetFields())
        columns.push_back(field->Name);
    const std::string qualified = bare ? item.Name : item.GetQualifiedName(false);
    std::string select;
    for (const std::string& column : columns)
        select += (select.empty() ? "SELECT " : ", ") + source.QuoteName(column);
    select += " FROM " + source.QuoteQualifiedName(qualified);
    std::pair<std::string, TRows> result;
    try {
        auto query = source.CreateRowQuery(select, qualified, columns, "", flags);
        query->Open();
        std::int64_t count = -1;
        result.first = orvex::testing::DescribeReadColumns(dynamic_cast<TOdbcQuickQuery&>(*query).Columns()) +
                       (query->KnownRowCount(count) ? "count " + std::to_string(count) : "not counted");
        result.second = CaptureThenConvertOrRefuse(*query);
        query->Close();
    } catch (const std::exception& error) {
        result.first = std::string("error: ") + error.what();
    }
    return result;
}

// A copy tells the source the tables whose rows it opens next, in order (WillOpenTableRows), and
// then opens them in turn: their result columns are then asked a batch of tables at a time. Each table opened so
// reads as a source told nothing reads it at that moment (its columns as described and mapped,
// its count, every value): a table of each type of the shared value cases, one of a domain
// column, one of more blocks than a whole read takes, a view, and tables changed after their
// batch was asked (a column's type changed twice over, the table dropped), whose batch's answer
// is of an earlier moment. Each batch is asked once while fresh and again once stale; a table
// opened a second time is asked by itself.
TEST_P(OdbcStream, PostgreSqlTablesOpenedAfterTheirBatchReadAsASourceToldNothingReadsThem)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's result columns asked together";
    const std::vector<TPostgreSqlValueCase> cases = PostgreSqlValueCases();
    std::vector<std::string> tables{"told_first", "told_retyped", "told_widened", "told_dropped"};
    for (std::size_t i = 0; i < cases.size(); ++i)
        tables.push_back("told_case_" + std::to_string(i));
    for (const char* name : {"told_domain", "told_blocks", "told_view"})
        tables.push_back(name);
    TDropAtEnd drop{db, {"VIEW told_view"}};
    for (const std::string& table : tables)
        if (table != "told_view")
            drop.objects.push_back("TABLE " + table);
    drop.objects.push_back("DOMAIN told_day");
    for (const std::string& object : drop.objects)
        db.OpenQuery("DROP " + object.substr(0, object.find(' ')) + " IF EXISTS" + object.substr(object.find(' ')), qfExecute);
    for (const std::string& sql : {
             std::string("CREATE TABLE told_first (id int, t text)"),
             std::string("INSERT INTO told_first VALUES (1, 'a'), (2, NULL), (3, 'Zoë')"),
             std::string("CREATE TABLE told_retyped (id int, v int, t text)"),
             std::string("INSERT INTO told_retyped SELECT x, CASE WHEN x % 5 = 0 THEN NULL ELSE x % 3 END, 't' || x "
                         "FROM generate_series(1, 40) AS x"),
             std::string("CREATE TABLE told_widened (id int, v int)"),
             std::string("INSERT INTO told_widened SELECT x, -x FROM generate_series(1, 40) AS x"),
             std::string("CREATE TABLE told_dropped (id int)"),
             std::string("CREATE DOMAIN told_day AS date CHECK (VALUE > '1900-01-01')"),
             std::string("CREATE TABLE told_domain (id int, d told_day)"),
             std::string("INSERT INTO told_domain VALUES (1, '2024-02-29'), (2, 'infinity'), (3, NULL)"),
             std::string("CREATE TABLE told_blocks (id int, t text)"),
             std::string("INSERT INTO told_blocks SELECT x, repeat('b', 50) FROM generate_series(1, 2000) AS x"),
             std::string("CREATE VIEW told_view AS SELECT * FROM told_first"),
         })
        db.OpenQuery(sql, qfExecute);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string table = "told_case_" + std::to_string(i);
        db.OpenQuery("CREATE TABLE " + table + " (id int, v " + cases[i].type + ")", qfExecute);
        for (std::size_t k = 0; k < cases[i].values.size(); ++k)
            db.OpenQuery("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", (" + cases[i].values[k] + ")::" +
                             cases[i].type + ")",
                         qfExecute);
    }
    auto connect = [](TODBCDatabase& source) {
        source.SetName(orvex::testing::kPostgreSqlDsn);
        source.Login = orvex::testing::kTestLogin;
        source.Password = orvex::testing::kTestPassword;
        ASSERT_TRUE(source.Connect());
        source.Tables().Refresh();
        source.Views().Refresh();
    };
    TODBCDatabase told, alone;
    ASSERT_NO_FATAL_FAILURE(connect(told));
    ASSERT_NO_FATAL_FAILURE(connect(alone));
    alone.PostgreSqlResultColumnsTogether = false;
    std::vector<const TCoreNamedItem*> items;
    for (const std::string& table : tables) {
        const TCoreNamedItem* item = nullptr;
        for (const TCoreNamedItem* relation : told.Tables())
            item = relation->Name == table ? relation : item;
        for (const TCoreNamedItem* relation : told.Views())
            item = relation->Name == table ? relation : item;
        items.push_back(item);
        ASSERT_NE(items.back(), nullptr) << table;
    }
    // The planning: told the tables, each one's fields read; then told the order the copy opens
    // them in.
    auto plan = [&] {
        told.WillReadTables(items);
        for (const TCoreNamedItem* item : items)
            dynamic_cast<ICoreFieldsSource*>(const_cast<TCoreNamedItem*>(item))->GetFields().Refresh();
        told.WillReadTables({});
        told.WillOpenTableRows(items);
    };
    const int flags = qfForwardOnly | qfStreamRows;
    // The table's rows as the copy reads them: its planned columns, the table named with its
    // schema or by its name alone (as a project may name it); "error: ..." where it fails.
    bool bare = false;
    auto read = [&](TODBCDatabase& source, const TCoreNamedItem& item) { return ReadAsTheCopyReads(source, item, flags, bare); };
    auto readAll = [&](std::size_t from, const std::function<void()>& afterFirst) {
        for (std::size_t i = from; i < items.size(); ++i) {
            SCOPED_TRACE(tables[i]);
            const auto got = read(told, *items[i]);
            if (i == from && afterFirst)
                afterFirst();
            const auto expected = read(alone, *items[i]);
            EXPECT_EQ(got.first, expected.first);
            ExpectSameRows(got.second, expected.second);
        }
    };
    TPostgreSqlResultColumnBatches& batches = told.PostgreSqlCatalog().ResultColumnBatches();
    constexpr std::size_t kBatch = 4;
    batches.BatchSize = kBatch;
    batches.KeptAnswersFor = std::chrono::hours(1);
    plan();
    // The first batch: the first table, then the three changed after it was asked.
    readAll(0, [&] {
        db.OpenQuery("ALTER TABLE told_retyped ALTER COLUMN v TYPE boolean USING v <> 0", qfExecute);
        db.OpenQuery("ALTER TABLE told_widened ALTER COLUMN v TYPE bigint", qfExecute);
        db.OpenQuery("DROP TABLE told_dropped", qfExecute);
    });
    const std::size_t asked = batches.BatchesAsked();
    // A last batch of one table is asked by that table's own statement.
    EXPECT_EQ(asked, tables.size() / kBatch + (tables.size() % kBatch > 1 ? 1 : 0));
    // Taken from their batch: all but the domain's, the larger and the view (the dropped one's
    // answer is of before it went; its read fails as the other source's does).
    EXPECT_EQ(told.PostgreSqlCatalog().ResultColumnsFromBatches(), tables.size() - 3);
    // Opened a second time: by itself.
    readAll(items.size() - 5, nullptr);
    EXPECT_EQ(batches.BatchesAsked(), asked);
    // Named by their names alone, and stale at each table: a batch asked again at each (but the
    // last, alone in its batch).
    items.erase(items.begin() + 3);
    tables.erase(tables.begin() + 3);
    bare = true;
    batches.KeptAnswersFor = std::chrono::steady_clock::duration::zero();
    const std::size_t fromBatches = told.PostgreSqlCatalog().ResultColumnsFromBatches();
    plan();
    readAll(0, nullptr);
    EXPECT_EQ(batches.BatchesAsked(), asked + tables.size() - 1);
    EXPECT_EQ(told.PostgreSqlCatalog().ResultColumnsFromBatches() - fromBatches, tables.size() - 3);
}

// Generated: many small tables, told to the source in the order a copy opens them, of which a
// seeded random choice is changed by another connection after their batch was asked (a column
// retyped to date, timestamp, bytea, money, text, or to another length, scale or precision of its
// type, renamed, dropped, dropped and added again as another type, a column added, the table
// dropped): each table reads as the source told nothing reads it at that moment (its columns as
// described and mapped, its count, every value, or the same error), with the batch's answers
// fresh and with them stale at every table.
TEST_P(OdbcStream, PostgreSqlGeneratedTablesChangedAfterTheirBatchReadAsASourceToldNothingReadsThem)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's result columns asked together";
    const std::vector<const char*> changes{
        "",
        "ALTER TABLE {} ALTER COLUMN a TYPE date USING date '2020-02-29' + a",
        "ALTER TABLE {} ALTER COLUMN a TYPE timestamp USING timestamp '2020-02-29 10:11:12.5' + a * interval '1 hour'",
        "ALTER TABLE {} ALTER COLUMN b TYPE bytea USING convert_to(b, 'UTF8')",
        "ALTER TABLE {} ALTER COLUMN a TYPE money USING a::numeric::money",
        "ALTER TABLE {} ALTER COLUMN a TYPE text",
        "ALTER TABLE {} ALTER COLUMN c TYPE numeric(14,5)",
        "ALTER TABLE {} ALTER COLUMN c TYPE numeric(6,0)",
        "ALTER TABLE {} ALTER COLUMN c TYPE numeric USING c + 0.000015",
        "ALTER TABLE {} ALTER COLUMN d TYPE varchar(60)",
        "ALTER TABLE {} ALTER COLUMN d TYPE varchar(2) USING left(d, 2)",
        "ALTER TABLE {} ALTER COLUMN e TYPE timestamp(0)",
        "ALTER TABLE {} ALTER COLUMN e TYPE timestamptz",
        "ALTER TABLE {} ALTER COLUMN e TYPE date",
        "ALTER TABLE {} ALTER COLUMN f TYPE char(10)",
        "ALTER TABLE {} ALTER COLUMN f TYPE char(1) USING left(f, 1)",
        "ALTER TABLE {} RENAME COLUMN b TO b2",
        "ALTER TABLE {} DROP COLUMN c",
        "ALTER TABLE {} DROP COLUMN a, ADD COLUMN a bytea",
        "ALTER TABLE {} ADD COLUMN z int DEFAULT 7",
        "DROP TABLE {}",
    };
    constexpr int kTables = 40;
    std::vector<std::string> tables;
    for (int t = 0; t < kTables; ++t)
        tables.push_back("gen_told_" + std::to_string(t));
    TDropAtEnd drop{db, {}};
    for (const std::string& table : tables)
        drop.objects.push_back("TABLE " + table);
    auto connect = [](TODBCDatabase& source) {
        source.SetName(orvex::testing::kPostgreSqlDsn);
        source.Login = orvex::testing::kTestLogin;
        source.Password = orvex::testing::kTestPassword;
        ASSERT_TRUE(source.Connect());
        source.Tables().Refresh();
    };
    const int flags = qfForwardOnly | qfStreamRows;
    auto read = [&](TODBCDatabase& source, const TCoreNamedItem& item) { return ReadAsTheCopyReads(source, item, flags, false); };
    for (const unsigned seed : {5u, 77u}) {
        for (const bool fresh : {true, false}) {
            SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + (fresh ? ", fresh" : ", stale"));
            std::mt19937 random(seed);
            std::vector<std::string> changed(tables.size());
            for (std::size_t t = 0; t < tables.size(); ++t) {
                db.OpenQuery("DROP TABLE IF EXISTS " + tables[t], qfExecute);
                // Odd tables of types a whole read takes packed (it checks them as it reads), even
                // ones with a numeric column (read plainly).
                db.OpenQuery("CREATE TABLE " + tables[t] + " (id int, a int, b text, c " +
                                 (t % 2 ? "float8" : "numeric(10,2)") + ", d varchar(5), e timestamp(6), f char(3))",
                             qfExecute);
                const int rows = std::uniform_int_distribution<int>(0, 12)(random);
                if (rows > 0)
                    db.OpenQuery("INSERT INTO " + tables[t] +
                                     " SELECT x, CASE WHEN x % 4 = 0 THEN NULL ELSE x * 1000 - 2000 END, "
                                     "CASE x % 3 WHEN 0 THEN 'Zoë''s \\ ' || x WHEN 1 THEN '' ELSE NULL END, "
                                     "x * 12.25 - 30, left('abcde', x % 6), "
                                     "timestamp '2020-02-29 23:59:59.123456' + x * interval '1 day 1.5 second', "
                                     "left('xyz', x % 4) FROM generate_series(1, " + std::to_string(rows) + ") AS x",
                                 qfExecute);
                // The first table is read before the others change.
                changed[t] = t == 0 ? "" : fmt::format(fmt::runtime(changes[random() % changes.size()]), tables[t]);
            }
            TODBCDatabase told, alone;
            ASSERT_NO_FATAL_FAILURE(connect(told));
            ASSERT_NO_FATAL_FAILURE(connect(alone));
            alone.PostgreSqlResultColumnsTogether = false;
            // The planning, alike on both: each table's fields; then the order the copy opens
            // them in (which the source with the setting off passes by).
            std::vector<const TCoreNamedItem*> items, aloneItems;
            for (TODBCDatabase* source : {&told, &alone}) {
                std::vector<const TCoreNamedItem*>& planned = source == &told ? items : aloneItems;
                for (const std::string& table : tables) {
                    const TCoreNamedItem* item = nullptr;
                    for (const TCoreNamedItem* relation : source->Tables())
                        item = relation->Name == table ? relation : item;
                    ASSERT_NE(item, nullptr) << table;
                    planned.push_back(item);
                }
                source->WillReadTables(planned);
                for (const TCoreNamedItem* item : planned)
                    dynamic_cast<ICoreFieldsSource*>(const_cast<TCoreNamedItem*>(item))->GetFields().Refresh();
                source->WillReadTables({});
                source->WillOpenTableRows(planned);
            }
            TPostgreSqlResultColumnBatches& batches = told.PostgreSqlCatalog().ResultColumnBatches();
            batches.KeptAnswersFor = fresh ? std::chrono::steady_clock::duration(std::chrono::hours(1))
                                           : std::chrono::steady_clock::duration::zero();
            const std::size_t fromBatches = told.PostgreSqlCatalog().ResultColumnsFromBatches();
            int errors = 0;
            for (std::size_t t = 0; t < items.size(); ++t) {
                SCOPED_TRACE(tables[t] + (changed[t].empty() ? std::string(" unchanged") : ": " + changed[t]));
                const auto got = read(told, *items[t]);
                if (t == 0)
                    for (const std::string& change : changed)
                        if (!change.empty())
                            db.OpenQuery(change, qfExecute);
                const auto expected = read(alone, *aloneItems[t]);
                EXPECT_EQ(got.first, expected.first);
                ExpectSameRows(got.second, expected.second);
                errors += got.first.rfind("error: ", 0) == 0;
            }
            EXPECT_GT(errors, 0); // some changes do fail their table's read
            // Fresh, the batch answered the tables still of their planned columns.
            if (fresh) {
                EXPECT_GT(told.PostgreSqlCatalog().ResultColumnsFromBatches() - fromBatches, 0u);
            }
        }
    }
}


// A MariaDB table of few large rows is read in key ranges for its bytes (as the server's catalog
// estimates them), however few its keys, once every reader gets a first range: its rows are
// those of the one-piece read, in its order. Too few bytes or too few keys: one piece.
TEST_P(OdbcStream, MariaDbTableOfFewLargeRowsIsReadInRangesForItsBytes)
{
    if (Kind() != "mariadb")
        GTEST_SKIP() << "the catalog's size of a table is MariaDB's";
    TDropAtEnd drop{db, {"TABLE few_large", "TABLE fewer_keys"}};
    for (const auto& [table, rows, repeats] : {std::tuple{"few_large", 600, 40}, std::tuple{"fewer_keys", 60, 2000}}) {
        db.OpenQuery(std::string("CREATE OR REPLACE TABLE ") + table +
                         " (id INT PRIMARY KEY, b LONGBLOB, t TEXT) ENGINE=InnoDB",
                     qfExecute);
        db.OpenQuery(std::string("INSERT INTO ") + table + " SELECT seq * 3, UNHEX(REPEAT(SHA2(seq, 256), seq * 37 % " +
                         std::to_string(repeats) + " + 1)), CASE WHEN seq % 7 = 0 THEN NULL ELSE REPEAT(CONCAT('r', seq, "
                         "'\u00e9'), seq % 300) END FROM seq_1_to_" + std::to_string(rows),
                     qfExecute);
        db.OpenQuery(std::string("ANALYZE TABLE ") + table, qfExecute);
    }
    const int flags = qfForwardOnly | qfStreamRows;
    struct TCase {
        const char* table;
        std::int64_t minBytes;
        int threads;
    };
    for (const TCase& c : {TCase{"few_large", 1 << 20, 3}, TCase{"few_large", std::int64_t{1} << 40, 1},
                           TCase{"fewer_keys", 1 << 20, 1}}) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.minBytes));
        UseSmallRanges(db, 0);
        auto plain = db.CreateRowQuery(std::string("SELECT * FROM ") + c.table, c.table, {}, "", flags);
        plain->Open();
        ASSERT_EQ(plain->ReadingThreads(), 1);
        const TRows expected = ReadWhole(*plain);
        plain->Close();
        UseSmallRanges(db, 3);
        db.RangeMinRowids = std::int64_t{1} << 40; // not for its keys
        db.RangeMinCatalogBytes = c.minBytes;
        auto query = db.CreateRowQuery(std::string("SELECT * FROM ") + c.table, c.table, {}, "", flags);
        query->Open();
        EXPECT_EQ(query->ReadingThreads(), c.threads);
        const TRows rows = ReadCapturedThenConverted(*query);
        query->Close();
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rows[r], expected[r]) << "row " << r;
    }
}

// MariaDB's dates, times and timestamps are cast to text on the server where a table is read in
// key ranges or key pages. Every value, and every value refused (zero dates, a zero month, times
// beyond a day or below zero), is what a plain query of the table reads through the driver's own
// text of the binary value: fractions of each precision, NULLs, the limits of each type.
TEST_P(OdbcStream, MariaDbDatesCastOnTheServerAreTheValuesTheDriverReads)
{
    if (Kind() != "mariadb")
        GTEST_SKIP() << "only MariaDB's dates are cast on the server";
    TDropAtEnd drop{db, {"TABLE ranged_dates"}};
    db.OpenQuery("CREATE OR REPLACE TABLE ranged_dates (id INT PRIMARY KEY, d DATE, t TIME(6), t0 TIME, dt DATETIME(6), "
                 "dt0 DATETIME, ts TIMESTAMP(3) NULL) ENGINE=InnoDB",
                 qfExecute);
    db.OpenQuery("SET STATEMENT sql_mode = '' FOR INSERT INTO ranged_dates SELECT seq, "
                 "CASE seq % 9 WHEN 0 THEN NULL WHEN 1 THEN '0000-00-00' WHEN 2 THEN '2020-00-15' WHEN 3 THEN '1000-01-01' "
                 "WHEN 4 THEN '9999-12-31' ELSE DATE_ADD('1970-01-01', INTERVAL seq * 37 DAY) END, "
                 "CASE seq % 7 WHEN 0 THEN NULL WHEN 1 THEN '838:59:59' WHEN 2 THEN '-00:00:01' WHEN 3 THEN '23:59:59.999999' "
                 "ELSE SEC_TO_TIME(seq * 13 % 86400 + (seq % 1000) / 1000000) END, "
                 "CASE seq % 5 WHEN 0 THEN NULL WHEN 1 THEN '-838:59:59' ELSE SEC_TO_TIME(seq * 17 % 86400) END, "
                 "CASE seq % 11 WHEN 0 THEN NULL WHEN 1 THEN '0000-00-00 00:00:00' WHEN 2 THEN '9999-12-31 23:59:59.999999' "
                 "ELSE FROM_UNIXTIME(1000000000 + seq * 4099 + (seq % 1000) / 1000) END, "
                 "CASE seq % 6 WHEN 0 THEN NULL WHEN 1 THEN '0000-00-00 00:00:00' ELSE FROM_UNIXTIME(1600000000 + seq * 61) END, "
                 "CASE seq % 4 WHEN 0 THEN NULL ELSE FROM_UNIXTIME(1500000000 + seq * 7 + (seq % 1000) / 1000) END "
                 "FROM seq_1_to_" + std::to_string(kRangedRows),
                 qfExecute);
    // Each value, or the message it is refused with.
    auto read = [](TDataSet& query) {
        std::vector<std::string> values;
        for (; !query.Eof(); query.Next())
            for (int i = 0; i < query.FieldCount(); ++i) {
                try {
                    values.push_back(VariantToText(query.GetValue(i)));
                } catch (const EFieldValueError& error) {
                    values.push_back(std::string("refused: ") + error.what());
                }
            }
        return values;
    };
    auto plain = db.CreateQuery("SELECT * FROM ranged_dates ORDER BY id", qfForwardOnly);
    plain->Open();
    const std::vector<std::string> expected = read(*plain);
    plain->Close();
    ASSERT_EQ(expected.size(), 7u * kRangedRows);
    // The values refused: zero dates, a zero month, times out of a day's range.
    int refused = 0;
    for (int id = 1; id <= kRangedRows; ++id)
        refused += (id % 9 == 1 || id % 9 == 2) + (id % 7 == 1 || id % 7 == 2) + (id % 5 == 1) + (id % 11 == 1) + (id % 6 == 1);
    ASSERT_EQ(std::count_if(expected.begin(), expected.end(), [](const std::string& v) { return v.rfind("refused", 0) == 0; }),
              refused);
    for (const int readers : {3, 0}) { // key ranges, key pages
        SCOPED_TRACE(readers);
        UseSmallRanges(db, readers);
        auto query = db.CreateRowQuery("SELECT * FROM ranged_dates", "ranged_dates", {}, "", qfForwardOnly | qfStreamRows);
        query->Open();
        EXPECT_EQ(query->ReadingThreads(), readers == 0 ? 1 : readers);
        EXPECT_EQ(query->GetFieldDef(4).DataType, ftDateTime);
        EXPECT_EQ(read(*query), expected);
    }
}

// A MariaDB text's bytes as a SQL expression (control characters and NUL by CHAR(), quotes and
// backslashes doubled), in the column's character set.
std::string MariaDbTextExpression(const std::string& text)
{
    std::string sql;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty())
            sql += (sql.empty() ? "'" : ", '") + literal + "'";
        literal.clear();
    };
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            flush();
            sql += (sql.empty() ? "CHAR(" : ", CHAR(") + std::to_string(static_cast<int>(c)) + ")";
        } else {
            literal += c == '\'' ? std::string("''") : c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
    }
    flush();
    return sql.empty() ? "''" : "CONCAT(" + sql + ")";
}

// A MariaDB column type and values of it (SQL expressions), each at every position of the rows.
struct TMariaDbValueCase {
    std::string type;
    std::vector<std::string> values;
};

// Every type the server offers (its own types and its data type plugins), each character set a
// text can be declared in: NULLs, empty texts, the packing's own characters (quotes, backslashes,
// NUL, Ctrl-Z, commas, the word NULL; the length-prefixed packing's digits, colon and dash), line
// breaks and letters beyond ASCII at the start, middle and end of a value, blanks a CHAR loses,
// the longest value a column holds, zero dates and every fraction of a second; beside them,
// values longer than a bound buffer and than any buffer grows to.
std::vector<TMariaDbValueCase> MariaDbValueCases()
{
    std::vector<std::string> specials{"NULL", "''", "' '"};
    for (const std::string& special : std::vector<std::string>{":", "-", "1:", "-1", "'", "\\", std::string(1, '\0'), "\x1a", "\n",
                                                              "\r\n", "\t", "NULL", ",", "é", "€"})
        for (const std::string& text : {special, special + "ab", "a" + special + "b", "ab" + special})
            specials.push_back(MariaDbTextExpression(text));
    auto texts = [&](const std::string& type, std::vector<std::string> more) {
        std::vector<std::string> values = specials;
        values.insert(values.end(), more.begin(), more.end());
        return TMariaDbValueCase{type, values};
    };
    std::vector<std::string> fractions{"NULL", "'0000-00-00 00:00:00'", "'1000-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'",
                                       "'2024-02-29 12:34:56.5'"};
    for (int digits = 1; digits <= 6; ++digits)
        fractions.push_back("'2001-02-03 04:05:06." + std::string(static_cast<std::size_t>(digits), '7') + "'");
    std::vector<TMariaDbValueCase> cases{
        texts("VARCHAR(40) CHARACTER SET utf8mb4", {"REPEAT('🚀', 40)", "'a  '", "'  a'", "'Zoë Ångström 🚀'"}),
        texts("VARCHAR(40) CHARACTER SET utf8mb3", {"REPEAT('€', 40)", "'a  '", "'Zoë Ångström'"}),
        texts("VARCHAR(40) CHARACTER SET latin1", {"REPEAT('é', 40)", "'a  '", "'Zoë Ångström'"}),
        texts("VARCHAR(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci", {"'Zoë'"}),
        texts("CHAR(8) CHARACTER SET utf8mb4", {"REPEAT('🚀', 8)", "'a  '", "'  a  '"}),
        texts("CHAR(8) CHARACTER SET latin1", {"REPEAT('é', 8)", "'a  '"}),
        texts("CHAR(8) CHARACTER SET utf8mb3", {"REPEAT('€', 8)"}),
        texts("TINYTEXT CHARACTER SET utf8mb4", {"REPEAT('a', 255)", "REPEAT('🚀', 63)"}),
        texts("TINYTEXT CHARACTER SET latin1", {"REPEAT('é', 255)"}),
        {"ENUM('', 'a:b', 'Zoë', '-', '1:')", {"NULL", "''", "'a:b'", "'Zoë'", "'-'", "'1:'"}},
        {"SET('a', ':', 'é')", {"NULL", "''", "'a'", "'a,:,é'", "':'"}},
        {"DECIMAL(12,2)", {"NULL", "0", "-1.5", "9999999999.99", "-9999999999.99", "-0.01", "7"}},
        {"DECIMAL(65,30)", {"NULL", "0", "CONCAT(REPEAT('9', 35), '.', REPEAT('9', 30))", "-0.000000000000000000000000000001"}},
        {"DECIMAL(5,0) UNSIGNED", {"NULL", "0", "99999"}},
        {"DATE", {"NULL", "'0000-00-00'", "'2020-00-15'", "'1000-01-01'", "'9999-12-31'", "'2024-02-29'"}},
        {"TIME", {"NULL", "'838:59:59'", "'-838:59:59'", "'00:00:00'", "'-00:00:01'"}},
        {"TIME(6)", {"NULL", "'23:59:59.999999'", "'-00:00:00.000001'", "'838:59:59.000000'"}},
        {"TIMESTAMP(3) NULL", {"NULL", "'0000-00-00 00:00:00'", "'2038-01-19 03:14:07.999'", "'1970-01-01 00:00:01'"}},
        // Integers, in the packed text of a packed table (the server's digits, leading zeros
        // of ZEROFILL included).
        {"TINYINT", {"NULL", "-128", "127", "0"}},
        {"TINYINT UNSIGNED", {"NULL", "0", "255"}},
        {"SMALLINT", {"NULL", "-32768", "32767", "-1"}},
        {"SMALLINT UNSIGNED", {"NULL", "0", "65535"}},
        {"MEDIUMINT", {"NULL", "-8388608", "8388607"}},
        {"MEDIUMINT UNSIGNED ZEROFILL", {"NULL", "0", "16777215", "42"}},
        {"INT", {"NULL", "-2147483648", "2147483647"}},
        {"INT UNSIGNED", {"NULL", "0", "4294967295"}},
        {"INT(4) ZEROFILL", {"NULL", "7", "123456"}},
        {"BIGINT", {"NULL", "-9223372036854775808", "9223372036854775807"}},
        {"BIGINT UNSIGNED", {"NULL", "18446744073709551615", "0"}},
        {"BIGINT ZEROFILL", {"NULL", "0", "42", "18446744073709551615"}},
        // Beside the packed text.
        {"FLOAT", {"NULL", "0", "-1.5", "3.40282e38", "1.17549e-38"}},
        {"DOUBLE", {"NULL", "0", "-0.1", "1.7976931348623157e308", "5e-324"}},
        {"BIT(8)", {"NULL", "b'0'", "b'11111111'"}},
        {"BOOLEAN", {"NULL", "0", "1"}},
        {"YEAR", {"NULL", "0", "1901", "2155"}},
        {"BINARY(4)", {"NULL", "X'00FF0A3A'", "''"}},
        {"VARBINARY(12)", {"NULL", "X'00'", "''", "'1:-'"}},
        {"VARCHAR(300) CHARACTER SET utf8mb4", {"NULL", "REPEAT('🚀', 300)", "'1:'"}}, // too long a text to pack
        {"TEXT", {"NULL", "''", "REPEAT('a', 600)", "REPEAT('z', 65535)", "'Zoë'"}},
        {"MEDIUMTEXT", {"NULL", "REPEAT('m', 70000)", "'m'"}},
        {"BLOB", {"NULL", "REPEAT(UNHEX('00FF'), 700)", "X'3A2D'"}},
        {"JSON", {"NULL", "'{\"a\": \"ä\"}'"}},
        {"INET4", {"NULL", "'192.168.0.1'"}},
        {"INET6", {"NULL", "'::1'", "'2001:db8::ff00:42:8329'"}},
        {"UUID", {"NULL", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}},
    };
    for (int digits = 0; digits <= 6; ++digits)
        cases.push_back({"DATETIME(" + std::to_string(digits) + ")", fractions});
    return cases;
}

// MariaDB's key ranges read with the short texts, dates, decimals and integers of each row packed
// into one text on the server, the other columns bound beside it, give the values of the same ranges with
// every column bound by the driver (the setting off), which are those of the driver's read of a
// plain select: every value case of every type at every position of the rows (so NULLs at the
// packed text's start, middle and end), captured and converted, and read one step at a time,
// values refused alike. A table of three such columns is read with every column bound.
TEST_P(OdbcStream, MariaDbShortTextsPackedOnTheServerInRangesAreTheDriversOwnValues)
{
    if (Kind() != "mariadb")
        GTEST_SKIP() << "MariaDB's packed ranges";
    TDropAtEnd drop{db, {"TABLE packed_types", "TABLE packed_few"}};
    const std::vector<TMariaDbValueCase> cases = MariaDbValueCases();
    constexpr int kTypeRows = 700;
    std::string columns = "id INT PRIMARY KEY", values = "seq";
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const std::string name = "v" + std::to_string(c);
        columns += ", " + name + " " + cases[c].type;
        std::string choice = "CASE (seq + " + std::to_string(c) + ") % " + std::to_string(cases[c].values.size());
        for (std::size_t v = 0; v < cases[c].values.size(); ++v)
            choice += " WHEN " + std::to_string(v) + " THEN " + cases[c].values[v];
        values += ", " + choice + " END";
    }
    db.OpenQuery("CREATE OR REPLACE TABLE packed_types (" + columns + ") ENGINE=InnoDB", qfExecute);
    db.OpenQuery("SET STATEMENT sql_mode = '' FOR INSERT INTO packed_types SELECT " + values + " FROM seq_1_to_" +
                     std::to_string(kTypeRows),
                 qfExecute);
    db.OpenQuery("CREATE OR REPLACE TABLE packed_few (id INT PRIMARY KEY, a VARCHAR(10), b DATE, c DECIMAL(8,2), n INT) "
                 "ENGINE=InnoDB",
                 qfExecute);
    db.OpenQuery("INSERT INTO packed_few SELECT seq, CONCAT('a', seq), '2020-01-02', seq / 4, seq FROM seq_1_to_" +
                     std::to_string(kTypeRows),
                 qfExecute);
    // Each value, or the message it is refused with, read one step at a time.
    const int flags = qfForwardOnly | qfStreamRows;
    UseSmallRanges(db, 3);
    auto describe = [&](const std::string& table, std::size_t r, std::size_t col) {
        return "row " + std::to_string(r) + " column " + std::to_string(col) +
               (table == "packed_types" && col > 0 ? " (" + cases[col - 1].type + ")" : std::string());
    };
    for (const std::string table : {"packed_types", "packed_few"}) {
        SCOPED_TRACE(table);
        // The reference: every column bound, in ranges; and the driver's read of a plain select,
        // whose texts end at a NUL (its wide texts do).
        auto plain = db.CreateQuery("SELECT * FROM " + table + " ORDER BY id", qfForwardOnly);
        plain->Open();
        const TRows driver = CaptureThenConvertOrRefuse(*plain);
        plain->Close();
        ASSERT_EQ(driver.size(), static_cast<std::size_t>(kTypeRows));
        db.MariaDbLeanPacking = false;
        auto bound = db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags);
        bound->Open();
        ASSERT_FALSE(dynamic_cast<TOdbcRangedQuery&>(*bound).ReadsPackedRows());
        const TRows expected = CaptureThenConvertOrRefuse(*bound);
        bound->Close();
        db.MariaDbLeanPacking = true;
        ASSERT_EQ(expected.size(), driver.size());
        for (std::size_t r = 0; r < expected.size(); ++r)
            for (std::size_t col = 0; col < expected[r].size(); ++col) {
                const std::string* text = std::get_if<std::string>(&expected[r][col]);
                if (!text || text->find('\0') == std::string::npos) {
                    ASSERT_TRUE(SameValue(expected[r][col], driver[r][col]))
                        << describe(table, r, col) << ": " << VariantToText(expected[r][col]) << " against "
                        << VariantToText(driver[r][col]);
                }
            }
        for (const bool captured : {true, false}) {
            auto ranged = db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags);
            ranged->Open();
            auto* reader = dynamic_cast<TOdbcRangedQuery*>(ranged.get());
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->ReadsPackedRows(), table == "packed_types");
            const TRows rows = captured ? CaptureThenConvertOrRefuse(*ranged) : ReadStepwiseOrRefuse(*ranged);
            ranged->Close();
            EXPECT_GT(reader->RangesRead(), 3);
            ASSERT_EQ(rows.size(), expected.size());
            std::set<std::size_t> differing; // a column's first difference told
            for (std::size_t r = 0; r < rows.size(); ++r) {
                ASSERT_EQ(rows[r].size(), expected[r].size());
                for (std::size_t col = 0; col < rows[r].size(); ++col)
                    if (!SameValue(rows[r][col], expected[r][col]) && differing.insert(col).second)
                        ADD_FAILURE() << describe(table, r, col) << ": " << VariantToText(rows[r][col]) << " against "
                                      << VariantToText(expected[r][col]);
            }
        }
    }
}

// Generated MariaDB tables of integer columns of every form (each width signed and unsigned,
// display widths, ZEROFILL, BOOLEAN, BIT) beside enough texts, dates and decimals to be packed,
// in random order, with random values at and near each type's limits and NULLs, the texts with a
// NUL, quotes, backslashes, commas and letters beyond ASCII at their start, middle and end (and
// the text NULL): read in key ranges with the integers in the packed text, each value is the one
// read with them bound beside it, refusal for refusal, captured and read one step at a time.
TEST_P(OdbcStream, MariaDbGeneratedIntegerColumnsPackedReadAsBoundBesideThePackedText)
{
    if (Kind() != "mariadb")
        GTEST_SKIP() << "MariaDB's packed ranges";
    TDropAtEnd drop{db, {"TABLE packed_generated"}};
    struct TIntegerForm {
        const char* Name;
        int Bits; // the value's width; BIT(n) counts n
        bool Unsigned;
        bool Bit;
    };
    const std::vector<TIntegerForm> forms{
        {"TINYINT", 8, false, false},  {"SMALLINT", 16, false, false}, {"MEDIUMINT", 24, false, false},
        {"INT", 32, false, false},     {"BIGINT", 64, false, false},   {"BOOLEAN", 8, false, false},
        {"BIT(1)", 1, true, true},     {"BIT(7)", 7, true, true},      {"BIT(64)", 64, true, true},
    };
    const auto text128 = [](__int128 v) {
        if (v == 0)
            return std::string("0");
        const bool negative = v < 0;
        unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
        std::string digits;
        for (; u; u /= 10)
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        return negative ? "-" + digits : digits;
    };
    const int flags = qfForwardOnly | qfStreamRows;
    UseSmallRanges(db, 3);
    for (const unsigned seed : {3u, 17u, 29u, 101u}) {
        std::mt19937 random(seed);
        std::mt19937_64 wide(seed);
        struct TColumn {
            std::string Type;
            __int128 Low = 0, High = 0;
            bool Integer = false, Bit = false;
        };
        std::vector<TColumn> columns;
        const int integers = std::uniform_int_distribution<int>(3, 10)(random);
        for (int i = 0; i < integers; ++i) {
            const TIntegerForm& form = forms[random() % forms.size()];
            TColumn c;
            c.Integer = true;
            c.Bit = form.Bit;
            c.Type = form.Name;
            bool isUnsigned = form.Unsigned;
            if (!form.Bit && std::string(form.Name) != "BOOLEAN") {
                if (random() % 3 == 0)
                    c.Type += "(" + std::to_string(std::vector<int>{1, 4, 11, 20, 30, 64}[random() % 6]) + ")";
                const unsigned extra = random() % 4;
                if (extra == 1 || extra == 3) {
                    c.Type += " UNSIGNED";
                    isUnsigned = true;
                }
                if (extra >= 2) {
                    c.Type += " ZEROFILL";
                    isUnsigned = true;
                }
            }
            c.Low = isUnsigned ? 0 : -(static_cast<__int128>(1) << (form.Bits - 1));
            c.High = isUnsigned ? (static_cast<__int128>(1) << form.Bits) - 1
                                : (static_cast<__int128>(1) << (form.Bits - 1)) - 1;
            if (random() % 4 == 0)
                c.Type += " NOT NULL";
            columns.push_back(c);
        }
        const std::vector<const char*> others{"VARCHAR(20) CHARACTER SET utf8mb4", "CHAR(6) CHARACTER SET utf8mb4",
                                              "VARCHAR(12) CHARACTER SET latin1", "DATE", "DECIMAL(12,3)",
                                              "DATETIME(2)"};
        const int texts = std::uniform_int_distribution<int>(4, 6)(random);
        for (int i = 0; i < texts; ++i)
            columns.push_back({others[random() % others.size()]});
        std::shuffle(columns.begin(), columns.end(), random);
        std::string create = "CREATE OR REPLACE TABLE packed_generated (id INT PRIMARY KEY";
        for (std::size_t c = 0; c < columns.size(); ++c)
            create += ", g" + std::to_string(c) + " " + columns[c].Type;
        db.OpenQuery(create + ") ENGINE=InnoDB", qfExecute);
        const auto integer = [&](const TColumn& c) -> std::string {
            const __int128 span = c.High - c.Low;
            switch (random() % 8) {
            case 0: return text128(c.Low);
            case 1: return text128(c.High);
            case 2: return text128(c.Low + 1);
            case 3: return text128(c.High - 1);
            case 4: return text128(std::clamp<__int128>(0, c.Low, c.High));
            case 5: return text128(std::clamp<__int128>(-1, c.Low, c.High));
            default: {
                const unsigned __int128 r = (static_cast<unsigned __int128>(wide()) << 64) | wide();
                return text128(c.Low + static_cast<__int128>(r % static_cast<unsigned __int128>(span + 1)));
            }
            }
        };
        const auto text = [&](const std::string& type) -> std::string {
            const bool latin1 = type.find("latin1") != std::string::npos;
            const int most = type.rfind("CHAR(6)", 0) == 0 ? 6 : latin1 ? 12 : 20;
            const std::vector<std::string> pieces{"a", "'", "\\", ",", "é", latin1 ? "ü" : "🚀", std::string(1, '\0'),
                                                  " ", "N", ":", "-"};
            if (random() % 12 == 0)
                return "'NULL'";
            const int length = std::uniform_int_distribution<int>(0, most)(random);
            std::string value;
            for (int i = 0; i < length; ++i)
                value += pieces[random() % pieces.size()];
            std::string hex;
            for (unsigned char b : value)
                hex += fmt::format("{:02X}", b);
            return hex.empty() ? "''" : "CONVERT(X'" + hex + "' USING utf8mb4)";
        };
        const auto other = [&](const std::string& type) -> std::string {
            if (type == "DATE")
                return std::vector<std::string>{"'1000-01-01'", "'9999-12-31'", "'2024-02-29'"}[random() % 3];
            if (type == "DATETIME(2)")
                return std::vector<std::string>{"'1000-01-01 00:00:00.00'", "'9999-12-31 23:59:59.99'",
                                                "'2024-02-29 12:34:56.5'"}[random() % 3];
            if (type == "DECIMAL(12,3)")
                return std::vector<std::string>{"0", "-999999999.999", "999999999.999", "0.001", "-1"}[random() % 5];
            return text(type);
        };
        constexpr int kRows = 300;
        std::string values;
        for (int r = 1; r <= kRows; ++r) {
            std::string row = std::to_string(r);
            for (const TColumn& c : columns) {
                const bool null = c.Type.find("NOT NULL") == std::string::npos && random() % 8 == 0;
                row += ", " + (null ? std::string("NULL") : c.Integer ? integer(c) : other(c.Type));
            }
            values += (r > 1 ? ", (" : "(") + row + ")";
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + create);
        db.OpenQuery("INSERT INTO packed_generated VALUES " + values, qfExecute);
        std::vector<TRows> reads;
        for (const bool integersPacked : {false, true}) {
            db.MariaDbPackedIntegers = integersPacked;
            for (const bool captured : {true, false}) {
                auto ranged = db.CreateRowQuery("SELECT * FROM packed_generated", "packed_generated", {}, "", flags);
                ranged->Open();
                auto* reader = dynamic_cast<TOdbcRangedQuery*>(ranged.get());
                ASSERT_NE(reader, nullptr);
                EXPECT_TRUE(reader->ReadsPackedRows());
                reads.push_back(captured ? CaptureThenConvertOrRefuse(*ranged) : ReadStepwiseOrRefuse(*ranged));
                ranged->Close();
                EXPECT_GT(reader->RangesRead(), 1);
            }
        }
        db.MariaDbPackedIntegers = true;
        ASSERT_EQ(reads[0].size(), static_cast<std::size_t>(kRows));
        for (std::size_t k = 1; k < reads.size(); ++k) {
            SCOPED_TRACE(k < 2 ? "bound, read by step" : k == 2 ? "packed, captured" : "packed, read by step");
            ASSERT_EQ(reads[k].size(), reads[0].size());
            std::set<std::size_t> differing;
            for (std::size_t r = 0; r < reads[k].size(); ++r) {
                ASSERT_EQ(reads[k][r].size(), reads[0][r].size());
                for (std::size_t col = 0; col < reads[k][r].size(); ++col)
                    if (!SameValue(reads[k][r][col], reads[0][r][col]) && differing.insert(col).second)
                        ADD_FAILURE() << "row " << r << " column " << col
                                      << (col > 0 ? " (" + columns[col - 1].Type + ")" : std::string()) << ": "
                                      << VariantToText(reads[k][r][col]) << " against " << VariantToText(reads[0][r][col]);
            }
        }
    }
}

// Generated MariaDB tables of every date and time type (DATE, TIME, DATETIME and TIMESTAMP at
// each count of fraction digits, YEAR) in random order beside a text, with random values, their
// types' limits, zero dates and zero parts, negative times, each fraction's digits, and NULLs at
// every position: read as their texts made by CONCAT, each value, refusal and field is the one
// read with the cast to CHAR, in key pages and in key ranges, captured and one step at a time.
TEST_P(OdbcStream, MariaDbGeneratedDateColumnsReadByConcatAsByTheCast)
{
    if (Kind() != "mariadb")
        GTEST_SKIP() << "MariaDB's date texts";
    TDropAtEnd drop{db, {"TABLE concat_dates"}};
    const int flags = qfForwardOnly | qfStreamRows;
    std::vector<std::string> forms{"DATE", "YEAR", "VARCHAR(12) CHARACTER SET utf8mb4"};
    for (int digits = 0; digits <= 6; ++digits)
        for (const char* type : {"TIME", "DATETIME", "TIMESTAMP"})
            forms.push_back(std::string(type) + "(" + std::to_string(digits) + ")" +
                            (std::string(type) == "TIMESTAMP" ? " NULL" : ""));
    for (const unsigned seed : {7u, 41u, 97u}) {
        std::mt19937 random(seed);
        std::vector<std::string> columns;
        const int count = std::uniform_int_distribution<int>(4, 10)(random);
        for (int i = 0; i < count; ++i)
            columns.push_back(forms[random() % forms.size()]);
        std::string create = "CREATE OR REPLACE TABLE concat_dates (id INT PRIMARY KEY";
        for (std::size_t c = 0; c < columns.size(); ++c)
            create += ", d" + std::to_string(c) + " " + columns[c];
        db.OpenQuery(create + ") ENGINE=InnoDB", qfExecute);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + create);
        const auto two = [&](int most) { return fmt::format("{:02}", static_cast<int>(random() % (most + 1))); };
        const auto fraction = [&](const std::string& type) {
            const std::size_t open = type.find('(');
            const int digits = open == std::string::npos ? 0 : type[open + 1] - '0';
            std::string f;
            for (int i = 0; i < digits; ++i)
                f += static_cast<char>('0' + (random() % 3 == 0 ? 0 : random() % 10));
            return f.empty() || random() % 4 == 0 ? std::string() : "." + f;
        };
        const auto value = [&](const std::string& type) -> std::string {
            if (random() % 7 == 0)
                return "NULL";
            const unsigned pick = random() % 6;
            if (type == "DATE")
                return std::vector<std::string>{"'0000-00-00'", "'1000-01-01'", "'9999-12-31'", "'2020-00-15'", "'2024-02-29'",
                                                "'" + fmt::format("{:04}", 1000 + random() % 9000) + "-" + two(12) + "-" +
                                                    two(28) + "'"}[pick];
            if (type == "YEAR")
                return std::vector<std::string>{"0", "1901", "2155", "1999", "2000", std::to_string(1901 + random() % 255)}[pick];
            if (type.rfind("VARCHAR", 0) == 0)
                return MariaDbTextExpression("t'\\," + std::to_string(random() % 1000));
            if (type.rfind("TIME(", 0) == 0) {
                const std::string hours = std::to_string(random() % 839);
                return std::vector<std::string>{"'838:59:59'", "'-838:59:59'", "'00:00:00'", "'-00:00:00" + fraction(type) + "'",
                                                "'-" + hours + ":" + two(59) + ":" + two(59) + fraction(type) + "'",
                                                "'" + hours + ":" + two(59) + ":" + two(59) + fraction(type) + "'"}[pick];
            }
            const bool stamp = type.rfind("TIMESTAMP", 0) == 0;
            const std::string year = fmt::format("{:04}", stamp ? 1971 + random() % 66 : 1000 + random() % 9000);
            return std::vector<std::string>{"'0000-00-00 00:00:00'",
                                            stamp ? "'1970-01-01 00:00:01'" : "'1000-01-01 00:00:00'",
                                            stamp ? "'2038-01-19 03:14:07" + fraction(type) + "'"
                                                  : "'9999-12-31 23:59:59" + fraction(type) + "'",
                                            stamp ? "'2024-02-29 12:00:00'" : "'2020-00-15 10:11:12'",
                                            "'" + year + "-" + two(12) + "-" + two(28) + " " + two(23) + ":" + two(59) + ":" +
                                                two(59) + fraction(type) + "'",
                                            "'" + year + "-01-01 00:00:00" + fraction(type) + "'"}[pick];
        };
        constexpr int kRows = 400;
        std::string values;
        for (int r = 1; r <= kRows; ++r) {
            std::string row = std::to_string(r);
            for (const std::string& type : columns)
                row += ", " + value(type);
            values += (r > 1 ? ", (" : "(") + row + ")";
        }
        db.OpenQuery("SET STATEMENT sql_mode = '' FOR INSERT INTO concat_dates VALUES " + values, qfExecute);
        for (const int readers : {1, 3}) { // key pages; key ranges
            SCOPED_TRACE(readers == 1 ? "key pages" : "key ranges");
            UseSmallRanges(db, readers);
            db.KeyPageBytes = 2000; // pages of a few rows
            std::vector<TRows> reads;
            std::vector<std::vector<TFieldDef>> fields;
            for (const bool concat : {false, true}) {
                db.MariaDbDateTextByConcat = concat;
                for (const bool captured : {true, false}) {
                    auto query = db.CreateRowQuery("SELECT * FROM concat_dates", "concat_dates", {}, "", flags);
                    query->Open();
                    EXPECT_EQ(dynamic_cast<TOdbcRangedQuery*>(query.get()) != nullptr, readers > 1);
                    fields.emplace_back();
                    for (int i = 0; i < query->FieldCount(); ++i)
                        fields.back().push_back(query->GetFieldDef(i));
                    reads.push_back(captured ? CaptureThenConvertOrRefuse(*query) : ReadStepwiseOrRefuse(*query));
                    query->Close();
                }
            }
            db.MariaDbDateTextByConcat = true;
            ASSERT_EQ(reads[0].size(), static_cast<std::size_t>(kRows));
            for (std::size_t k = 1; k < reads.size(); ++k) {
                SCOPED_TRACE(k == 1 ? "cast, by step" : k == 2 ? "concat, captured" : "concat, by step");
                ASSERT_EQ(fields[k].size(), fields[0].size());
                for (std::size_t col = 0; col < fields[k].size(); ++col) {
                    EXPECT_EQ(fields[k][col].Name, fields[0][col].Name);
                    EXPECT_EQ(fields[k][col].DataType, fields[0][col].DataType) << fields[0][col].Name;
                    EXPECT_EQ(fields[k][col].Size, fields[0][col].Size) << fields[0][col].Name;
                    EXPECT_EQ(fields[k][col].Precision, fields[0][col].Precision) << fields[0][col].Name;
                }
                ASSERT_EQ(reads[k].size(), reads[0].size());
                std::set<std::size_t> differing;
                for (std::size_t r = 0; r < reads[k].size(); ++r) {
                    ASSERT_EQ(reads[k][r].size(), reads[0][r].size());
                    for (std::size_t col = 0; col < reads[k][r].size(); ++col)
                        if (!SameValue(reads[k][r][col], reads[0][r][col]) && differing.insert(col).second)
                            ADD_FAILURE() << "row " << r << " column " << col
                                          << (col > 0 ? " (" + columns[col - 1] + ")" : std::string()) << ": "
                                          << VariantToText(reads[k][r][col]) << " against " << VariantToText(reads[0][r][col]);
                }
            }
        }
    }
}

// MariaDB's long columns are read in key ranges in blocks, bound with short buffers: a value
// longer than its buffer (by a byte, by many, in every row, in consecutive rows, in a range's
// first and last row, at the TEXT column's limit) makes the range run again from that row on; a
// value longer than any buffer grows to has the later ranges read long values in pieces. Every
// value is the one written, whole, read one step at a time and in two steps (captured here,
// converted on another thread); a range's rows are neither lost nor doubled.
TEST_P(OdbcStream, MariaDbLongValuesReadInBlocksArriveWholeWhateverTheirLength)
{
    if (Kind() != "mariadb")
        GTEST_SKIP() << "only MariaDB's long columns are bound short in ranges";
    TDropAtEnd drop{db, {"TABLE ranged_long"}};
    constexpr int kLongRows = 600;
    db.OpenQuery("CREATE OR REPLACE TABLE ranged_long (id INT PRIMARY KEY, t TEXT, b BLOB, m MEDIUMTEXT, "
                 "l TEXT CHARACTER SET latin1) ENGINE=InnoDB",
                 qfExecute);
    // Text lengths in bytes around the buffers (511 and 512 with the terminator), also in
    // two-byte letters; the TEXT column's limit; binary data with zero bytes; a MEDIUMTEXT value
    // longer than a buffer may grow.
    db.OpenQuery("INSERT INTO ranged_long SELECT seq, "
                 "CASE WHEN seq % 13 = 0 THEN NULL WHEN seq BETWEEN 40 AND 44 THEN REPEAT('a', 600) "
                 "WHEN seq % 10 = 1 THEN REPEAT('a', 510 + seq % 7) WHEN seq % 10 = 2 THEN REPEAT('ü', 255 + seq % 3) "
                 "WHEN seq % 50 = 3 THEN REPEAT('z', 65535) WHEN seq % 10 = 4 THEN '' ELSE CONCAT('Zoë ', seq) END, "
                 "CASE WHEN seq % 11 = 0 THEN NULL WHEN seq % 10 = 5 THEN REPEAT(UNHEX('00FF'), 255 + seq % 3) "
                 "WHEN seq % 30 = 6 THEN REPEAT(UNHEX('0001'), 2000) ELSE CAST(CONCAT('b', seq) AS BINARY) END, "
                 "CASE WHEN seq IN (1, " + std::to_string(kLongRows) + ") OR seq % 100 = 7 THEN REPEAT('m', 70000) "
                 "WHEN seq % 7 = 0 THEN NULL ELSE CONCAT('m', seq) END, "
                 "CASE WHEN seq % 10 = 8 THEN REPEAT('é', 511 + seq % 3) ELSE CONCAT('l', seq) END "
                 "FROM seq_1_to_" + std::to_string(kLongRows),
                 qfExecute);
    auto bytes = [](const std::string& text) { return TVariant(TBytes(text.begin(), text.end())); };
    auto expected = [&](int id) {
        const std::string n = std::to_string(id);
        std::vector<TVariant> row{TVariant(std::int64_t{id})};
        // Not conditional expressions of temporaries: GCC 12 warns of an uninitialised one.
        if (id % 13 == 0)
            row.emplace_back(TNull{});
        else if (id >= 40 && id <= 44)
            row.emplace_back(Repeat("a", 600));
        else if (id % 10 == 1)
            row.emplace_back(Repeat("a", 510 + id % 7));
        else if (id % 10 == 2)
            row.emplace_back(Repeat("ü", 255 + id % 3));
        else if (id % 50 == 3)
            row.emplace_back(Repeat("z", 65535));
        else if (id % 10 == 4)
            row.emplace_back(std::string());
        else
            row.emplace_back("Zoë " + n);
        if (id % 11 == 0)
            row.emplace_back(TNull{});
        else if (id % 10 == 5)
            row.push_back(bytes(Repeat(std::string("\x00\xFF", 2), 255 + id % 3)));
        else if (id % 30 == 6)
            row.push_back(bytes(Repeat(std::string("\x00\x01", 2), 2000)));
        else
            row.push_back(bytes("b" + n));
        if (id == 1 || id == kLongRows || id % 100 == 7)
            row.emplace_back(Repeat("m", 70000));
        else if (id % 7 == 0)
            row.emplace_back(TNull{});
        else
            row.emplace_back("m" + n);
        if (id % 10 == 8)
            row.emplace_back(Repeat("é", 511 + id % 3));
        else
            row.emplace_back("l" + n);
        return row;
    };
    const int flags = qfForwardOnly | qfStreamRows;
    UseSmallRanges(db, 3);
    // Without and with the MEDIUMTEXT column (whose values no buffer grows to).
    for (const bool medium : {false, true}) {
        SCOPED_TRACE(medium ? "with MEDIUMTEXT" : "TEXT and BLOB");
        const std::vector<std::string> columns =
            medium ? std::vector<std::string>{"id", "t", "b", "m", "l"} : std::vector<std::string>{"id", "t", "b", "l"};
        TRows want;
        for (int id = 1; id <= kLongRows; ++id) {
            want.push_back(expected(id));
            if (!medium)
                want.back().erase(want.back().begin() + 3);
        }
        {
            auto ranged = db.CreateRowQuery("SELECT * FROM ranged_long", "ranged_long", columns, "", flags);
            ranged->Open();
            ASSERT_EQ(ranged->ReadingThreads(), 3);
            const TRows rows = ReadWhole(*ranged);
            ASSERT_EQ(rows.size(), want.size());
            for (std::size_t r = 0; r < rows.size(); ++r)
                ASSERT_EQ(rows[r], want[r]) << "row " << r + 1;
            EXPECT_GT(dynamic_cast<TOdbcRangedQuery&>(*ranged).RangesRead(), 10);
        }
        {
            auto ranged = db.CreateRowQuery("SELECT * FROM ranged_long", "ranged_long", columns, "", flags);
            ranged->Open();
            const TRows rows = ReadCapturedThenConverted(*ranged);
            ASSERT_EQ(rows.size(), want.size());
            for (std::size_t r = 0; r < rows.size(); ++r)
                ASSERT_EQ(rows[r], want[r]) << "row " << r + 1;
        }
    }
}

// A SQLite table read in ranges whose columns hold a few values out of their kind (a word and a
// real in an INTEGER column, a BLOB and a text holding NUL in a TEXT column, a text in a BLOB
// column): each value, and each value refused, is that of the read in one piece (every column
// tagged), read one step at a time and in two steps (captured here, converted on another thread).
TEST_P(OdbcStream, SqliteValuesOutOfTheirKindReadInRangesAreThoseOfTheOnePieceRead)
{
    if (Kind() != "sqlite")
        GTEST_SKIP() << "only SQLite columns mix storage classes";
    TDropAtEnd drop{db, {"TABLE odd_rows"}};
    db.OpenQuery("CREATE TABLE odd_rows (id INTEGER PRIMARY KEY, n INTEGER, t TEXT, b BLOB)", qfExecute);
    db.OpenQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(kRangedRows) +
                     ") INSERT INTO odd_rows SELECT x, CASE x WHEN 1500 THEN 'lots-of-it' WHEN 1501 THEN 2.5 ELSE x END, "
                     "CASE x WHEN 1502 THEN x'00ff' WHEN 1504 THEN 'a' || char(0) || 'b' WHEN 1505 THEN NULL ELSE 'Zoë ' || x END, "
                     "CASE x WHEN 1503 THEN 'text' WHEN 1505 THEN x'' ELSE CAST('b' || x AS BLOB) END FROM c",
                 qfExecute);
    const int flags = qfForwardOnly | qfStreamRows;
    auto shown = [](const std::function<void(TVariant&)>& read) {
        try {
            TVariant value;
            read(value);
            return VariantToText(value);
        } catch (const EFieldValueError& error) {
            return std::string("refused: ") + error.what();
        }
    };
    UseSmallRanges(db, 0);
    std::vector<std::string> expected;
    {
        auto whole = db.CreateRowQuery("SELECT * FROM odd_rows", "odd_rows", {}, "", flags);
        whole->Open();
        ASSERT_EQ(whole->ReadingThreads(), 1);
        for (; !whole->Eof(); whole->Next())
            for (int i = 0; i < whole->FieldCount(); ++i)
                expected.push_back(shown([&](TVariant& v) { whole->ReadValue(i, v); }));
    }
    ASSERT_EQ(expected.size(), 4u * kRangedRows);
    // Refused: the word, the real, the BLOB in the TEXT column and the text in the BLOB column;
    // the text holding NUL is a value of its field's kind.
    ASSERT_EQ(std::count_if(expected.begin(), expected.end(), [](const std::string& v) { return v.rfind("refused", 0) == 0; }), 4);
    UseSmallRanges(db, 3);
    {
        auto ranged = db.CreateRowQuery("SELECT * FROM odd_rows", "odd_rows", {}, "", flags);
        ranged->Open();
        ASSERT_EQ(ranged->ReadingThreads(), 3);
        std::vector<std::string> values;
        for (; !ranged->Eof(); ranged->Next())
            for (int i = 0; i < ranged->FieldCount(); ++i)
                values.push_back(shown([&](TVariant& v) { ranged->ReadValue(i, v); }));
        EXPECT_EQ(values, expected);
    }
    {
        auto ranged = db.CreateRowQuery("SELECT * FROM odd_rows", "odd_rows", {}, "", flags);
        ranged->Open();
        const std::vector<std::string> values = ShownOnAnotherThread(*ranged, CaptureEveryRow(*ranged), shown);
        EXPECT_EQ(values, expected);
    }
}

// A SQLite table of fewer row ids than a range is read in ranges for its bytes, summed as SQLite's
// own length() gives them (reals as SQLite writes them, texts in characters, BLOBs twice), only
// where they reach the least bytes ranges are for: at that sum exactly in ranges, one byte below
// it in one piece and counted by its look; the rows those of the one-piece read either way.
TEST_P(OdbcStream, SqliteSmallTableIsReadInRangesWhereSqlitesLengthsOfItsValuesReachTheBytesOfRanges)
{
    if (Kind() != "sqlite")
        GTEST_SKIP() << "SQLite's look at a table of few row ids";
    TDropAtEnd drop{db, {"TABLE few_reals"}};
    db.OpenQuery("CREATE TABLE few_reals (id INTEGER PRIMARY KEY, r REAL, s DOUBLE, t TEXT, b BLOB)", qfExecute);
    db.OpenQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100) "
                 "INSERT INTO few_reals SELECT x, x / 7.0, CASE WHEN x % 3 = 0 THEN NULL ELSE -x * 1e-300 END, "
                 "printf('%.*c', x % 9, 'é'), CASE WHEN x % 4 = 0 THEN x'00ff' END FROM c",
                 qfExecute);
    std::int64_t lengths = 0;
    {
        odbc::Statement st(db.Connection());
        st.ExecDirect("SELECT sum(length(id) + ifnull(length(r), 0) + ifnull(length(s), 0) + ifnull(length(t), 0) + "
                      "2 * ifnull(length(b), 0)) FROM few_reals");
        ASSERT_TRUE(st.Fetch() && st.GetInt64(1, lengths) && lengths > 0);
    }
    const int flags = qfForwardOnly | qfStreamRows;
    UseSmallRanges(db, 0);
    auto plain = db.CreateRowQuery("SELECT * FROM few_reals", "few_reals", {}, "", flags);
    plain->Open();
    ASSERT_EQ(plain->ReadingThreads(), 1);
    const TRows expected = ReadWhole(*plain);
    plain->Close();
    ASSERT_EQ(expected.size(), 100u);
    struct TCase {
        std::int64_t minBytes;
        int threads;
    };
    for (const TCase& c : {TCase{lengths, 3}, TCase{lengths + 1, 1}, TCase{2 * lengths, 1}}) {
        SCOPED_TRACE(std::to_string(c.minBytes) + " of " + std::to_string(lengths));
        UseSmallRanges(db, 3);
        db.RangeMinBytes = c.minBytes;
        auto query = db.CreateRowQuery("SELECT * FROM few_reals", "few_reals", {}, "", flags);
        query->Open();
        EXPECT_EQ(query->ReadingThreads(), c.threads);
        std::int64_t known = -1;
        if (c.threads == 1) {
            EXPECT_TRUE(query->KnownRowCount(known));
            EXPECT_EQ(known, 100);
        }
        const TRows rows = ReadCapturedThenConverted(*query);
        query->Close();
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rows[r], expected[r]) << "row " << r;
    }
}

// SQLite texts past their page (a row's local part is about 1,000 bytes, an overflow page 4,092)
// in a TEXT and a VARCHAR(20) column read in ranges. The clean cases together (letters of two and
// four bytes across the page boundaries, a text starting with each tag's letter, NULL, an empty
// text, short texts among the long ones), then each value out of its column's kind in a table of
// its own (one such value decides how its whole column is read): a NUL at each place around the
// page and the overflow page boundaries, a BLOB. Each value read one step at a time and captured
// then converted on another thread is the stored text as SQLite's hex() gives it through the
// driver (a BLOB refused), in ranges as in one piece.
TEST_P(OdbcStream, SqliteTextsPastTheirPageReadInRangesAreTheStoredTexts)
{
    if (Kind() != "sqlite")
        GTEST_SKIP() << "SQLite's page layout";
    constexpr int kRows = 600;
    const auto nulAt = [](int at, int length) {
        return "substr(replace(hex(zeroblob(" + std::to_string(length) + ")), '00', 'q'), 1, " + std::to_string(at) +
               ") || char(0) || substr(replace(hex(zeroblob(" + std::to_string(length) + ")), '00', 'r'), 1, " +
               std::to_string(length - at - 1) + ")";
    };
    std::vector<std::vector<std::string>> groups(1);
    groups[0] = {"NULL", "''", "'t'", "'x'", "'b5'", "'i7'", "'short text'"};
    for (int lead : {990, 995, 1000, 1003, 5085, 5090})
        for (const char* letter : {"é", "🚀"})
            groups[0].push_back("replace(hex(zeroblob(" + std::to_string(lead) + ")), '00', 'z') || replace(hex(zeroblob(800)), '00', '" +
                                letter + "')");
    for (const char* tag : {"t", "x", "b", "i", "-", "0"})
        groups[0].push_back(std::string("'") + tag + "' || replace(hex(zeroblob(1400)), '00', 'w')");
    for (const std::string& odd : {std::string("x'00ff'"), std::string("char(0)"), std::string("'a' || char(0)"),
                                   nulAt(0, 3000), nulAt(2999, 3000)})
        groups.push_back({odd});
    for (int at : {990, 995, 1000, 1005, 1010, 1020, 1050, 4080, 4090, 4095, 4100, 5080, 5090, 5100, 5999})
        groups.push_back({nulAt(at, 6000)});
    const auto shown = [](const std::function<void(TVariant&)>& read) {
        try {
            TVariant value;
            read(value);
            return IsNull(value) ? std::string("NULL") : "'" + VariantToText(value) + "'";
        } catch (const EFieldValueError&) {
            return std::string("refused");
        }
    };
    const int flags = qfForwardOnly | qfStreamRows;
    for (const std::vector<std::string>& cases : groups) {
        SCOPED_TRACE(cases.front());
        TDropAtEnd drop{db, {"TABLE long_texts"}};
        db.OpenQuery("DROP TABLE IF EXISTS long_texts", qfExecute);
        db.OpenQuery("CREATE TABLE long_texts (id INTEGER PRIMARY KEY, t TEXT, v VARCHAR(20))", qfExecute);
        // Every row long by default (the read's sample finds long values); the cases in rows of their own.
        db.OpenQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(kRows) +
                         ") INSERT INTO long_texts SELECT x, 'Zoë ' || x || replace(hex(zeroblob(400 + x % 900)), '00', 'ab€'), "
                         "substr(replace(hex(zeroblob(1200)), '00', 'é🚀x'), 1 + x % 7, 1100 + x % 300) FROM c",
                     qfExecute);
        ASSERT_LT(2 * cases.size() + 10, static_cast<std::size_t>(kRows));
        for (std::size_t k = 0; k < cases.size(); ++k) {
            // The case in t of one row and in v of another, the other column long and clean.
            db.OpenQuery("UPDATE long_texts SET t = " + cases[k] + " WHERE id = " + std::to_string(10 + 2 * k), qfExecute);
            db.OpenQuery("UPDATE long_texts SET v = " + cases[k] + " WHERE id = " + std::to_string(11 + 2 * k), qfExecute);
        }
        // What SQLite holds, told by its own hex() through the driver: the text's bytes, NULL, or
        // refused (a BLOB); values compared as their texts (the key may come as any integer's width).
        std::vector<std::string> wanted;
        {
            TDataSetPtr stored = db.CreateQuery("SELECT id, typeof(t), hex(t), typeof(v), hex(v) FROM long_texts ORDER BY id",
                                                qfForwardOnly);
            stored->Open();
            for (; !stored->Eof(); stored->Next()) {
                wanted.push_back("'" + VariantToText(stored->GetValue(0)) + "'");
                for (int c = 1; c <= 3; c += 2) {
                    const std::string cls = VariantToText(stored->GetValue(c));
                    const std::string hex = VariantToText(stored->GetValue(c + 1));
                    std::string bytes(hex.size() / 2, '\0');
                    ASSERT_TRUE(DecodeHex(hex, reinterpret_cast<unsigned char*>(bytes.data())));
                    wanted.push_back(cls == "null" ? "NULL" : cls == "text" ? "'" + bytes + "'" : "refused");
                }
            }
        }
        ASSERT_EQ(wanted.size(), 3u * kRows);
        const auto tell = [&](const std::vector<std::string>& values) {
            ASSERT_EQ(values.size(), wanted.size());
            for (std::size_t k = 0; k < values.size(); ++k)
                EXPECT_EQ(values[k], wanted[k]) << "row " << k / 3 + 1 << ", column " << k % 3;
        };
        for (int readers : {0, 3}) {
            UseSmallRanges(db, readers);
            std::vector<std::string> values;
            auto query = db.CreateRowQuery("SELECT * FROM long_texts", "long_texts", {}, "", flags);
            query->Open();
            ASSERT_EQ(query->ReadingThreads(), readers ? readers : 1);
            for (; !query->Eof(); query->Next())
                for (int i = 0; i < query->FieldCount(); ++i)
                    values.push_back(shown([&](TVariant& v) { query->ReadValue(i, v); }));
            tell(values);
        }
        auto ranged = db.CreateRowQuery("SELECT * FROM long_texts", "long_texts", {}, "", flags);
        ranged->Open();
        ASSERT_EQ(ranged->ReadingThreads(), 3);
        const std::vector<std::string> values = ShownOnAnotherThread(*ranged, CaptureEveryRow(*ranged), shown);
        tell(values);
    }
}

// Every storage class a SQLite column can hold, in a column of every field kind, read tagged:
// a stored NULL reads as NULL and nothing else does; a value is read or refused naming what is
// stored, as SQLite's own typeof() and quote() tell it through the driver.
TEST_P(OdbcStream, SqliteValuesOfEveryStorageClassReadInEveryFieldKind)
{
    if (Kind() != "sqlite")
        GTEST_SKIP() << "only SQLite columns mix storage classes";
    TDropAtEnd drop{db, {"TABLE class_rows"}};
    db.OpenQuery("CREATE TABLE class_rows (id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, d TIMESTAMP, b BLOB, "
                 "n DECIMAL(10,2), v)",
                 qfExecute);
    const char* stored[] = {"NULL", "7", "2.5", "'2020-01-02'", "'a' || char(0) || 'b'", "x'0102'", "'x'", "1e300"};
    for (const char* value : stored)
        db.OpenQuery(std::string("INSERT INTO class_rows (i, r, t, d, b, n, v) VALUES (") + value + ", " + value + ", " +
                         value + ", " + value + ", " + value + ", " + value + ", " + value + ")",
                     qfExecute);
    const std::vector<std::string> columns{"i", "r", "t", "d", "b", "n", "v"};
    std::vector<std::string> classes, quoted;
    {
        std::string list;
        for (const std::string& c : columns)
            list += (list.empty() ? "" : ", ") + ("typeof(" + c + "), quote(" + c + ")");
        TDataSetPtr plain = db.CreateQuery("SELECT " + list + " FROM class_rows ORDER BY id", qfForwardOnly);
        plain->Open();
        for (; !plain->Eof(); plain->Next())
            for (std::size_t k = 0; k < columns.size(); ++k) {
                classes.push_back(VariantToText(plain->GetValue(static_cast<int>(2 * k))));
                quoted.push_back(VariantToText(plain->GetValue(static_cast<int>(2 * k + 1))));
            }
    }
    ASSERT_EQ(classes.size(), std::size(stored) * columns.size());
    ASSERT_NE(std::find(classes.begin(), classes.end(), "real"), classes.end());
    auto tagged = db.CreateRowQuery("SELECT * FROM class_rows", "class_rows", columns, "", qfForwardOnly);
    tagged->Open();
    std::size_t at = 0;
    for (; !tagged->Eof(); tagged->Next())
        for (int i = 0; i < tagged->FieldCount(); ++i, ++at) {
            const std::string& cls = classes.at(at);
            const std::string where = "column " + columns[static_cast<std::size_t>(i)] + ", stored " + quoted[at];
            TVariant value;
            try {
                tagged->ReadValue(i, value);
            } catch (const EFieldValueError& error) {
                const std::string message = error.what();
                EXPECT_NE(cls, "null") << where;
                // The refusal names the stored value: a BLOB by its length, a text by its
                // characters, a number by its digits.
                const std::string named = cls == "blob"   ? "a BLOB of 2 bytes"
                                          : cls == "text" ? (quoted[at].find("'a'") != std::string::npos
                                                                 ? std::string("NUL") : quoted[at])
                                          : cls == "real" && quoted[at] == "1.0e+300" ? std::string("1.0e+300")
                                                                                         : quoted[at];
                EXPECT_NE(message.find(named), std::string::npos) << where << ": " << message;
                continue;
            }
            EXPECT_EQ(IsNull(value), cls == "null") << where << ": " << VariantToText(value);
        }
    EXPECT_EQ(at, classes.size());
}

TEST_P(OdbcStream, TablesThatCannotBeReadInRangesAreReadInOnePiece)
{
    TDropAtEnd drop{db, {"VIEW ranged_view", "TABLE ranged_whole", "TABLE hidden_rowid", "TABLE no_rowid", "TABLE ranged_nokey",
                          "TABLE ranged_small", "TABLE ranged_child", "TABLE ranged_parent"}};
    FillRangedTable(db, "ranged_whole");
    struct TCase {
        std::string table, filter;
        std::int64_t minSize; // RangeMinRowids / RangeMinBlocks
        int readers;
    };
    std::vector<TCase> cases{{"ranged_whole", "id > 10", 2, 3}, {"ranged_whole", "", 2, 1}};
    if (Kind() == "sqlite") {
        // Too few row ids to be worth ranges.
        db.OpenQuery("DROP TABLE IF EXISTS ranged_small", qfExecute);
        db.OpenQuery("CREATE TABLE ranged_small (id BIGINT, t VARCHAR(40), f FLOAT, b BLOB)", qfExecute);
        db.OpenQuery("INSERT INTO ranged_small SELECT * FROM ranged_whole WHERE id BETWEEN 0 AND 600", qfExecute);
        cases.push_back({"ranged_small", "", 1000, 3});
        // A row id hidden by a column, and tables without one.
        db.OpenQuery("DROP TABLE IF EXISTS hidden_rowid", qfExecute);
        db.OpenQuery("CREATE TABLE hidden_rowid (rowid TEXT, v INT)", qfExecute);
        db.OpenQuery("DROP TABLE IF EXISTS no_rowid", qfExecute);
        db.OpenQuery("CREATE TABLE no_rowid (k INT PRIMARY KEY, v INT) WITHOUT ROWID", qfExecute);
        for (const char* table : {"hidden_rowid", "no_rowid"})
            db.OpenQuery(std::string("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 500) "
                                     "INSERT INTO ") + table + " SELECT x * 1000, x FROM c",
                         qfExecute);
        cases.push_back({"hidden_rowid", "", 2, 3});
        cases.push_back({"no_rowid", "", 2, 3});
    } else {
        cases.push_back({"ranged_whole", "", 1 << 30, 3});
        db.OpenQuery("CREATE OR REPLACE VIEW ranged_view AS SELECT * FROM ranged_whole", qfExecute);
        cases.push_back({"ranged_view", "", 0, 3});
    }
    if (Kind() == "postgresql") {
        // A select of a table reads its child tables' rows too, which its own blocks do not bound.
        db.OpenQuery("DROP TABLE IF EXISTS ranged_child", qfExecute);
        db.OpenQuery("DROP TABLE IF EXISTS ranged_parent", qfExecute);
        db.OpenQuery("CREATE TABLE ranged_parent AS SELECT * FROM ranged_whole", qfExecute);
        db.OpenQuery("CREATE TABLE ranged_child () INHERITS (ranged_parent)", qfExecute);
        db.OpenQuery("INSERT INTO ranged_child SELECT * FROM ranged_whole", qfExecute);
        cases.push_back({"ranged_parent", "", 2, 3});
    }
    if (Kind() == "mariadb") {
        // No key to range over.
        db.OpenQuery("CREATE OR REPLACE TABLE ranged_nokey (v INT) ENGINE=InnoDB", qfExecute);
        db.OpenQuery("INSERT INTO ranged_nokey SELECT seq FROM seq_1_to_500", qfExecute);
        cases.push_back({"ranged_nokey", "", 2, 3});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.table + " " + c.filter + " " + std::to_string(c.readers));
        UseSmallRanges(db, c.readers);
        db.RangeMinRowids = db.RangeMinBlocks = c.minSize;
        const std::string sql = "SELECT * FROM " + c.table + (c.filter.empty() ? "" : " WHERE " + c.filter);
        auto query = db.CreateRowQuery(sql, c.table, {}, c.filter, qfForwardOnly | qfStreamRows);
        query->Open();
        EXPECT_EQ(query->ReadingThreads(), 1);
        EXPECT_FALSE(ReadWhole(*query).empty());
        query->Close();
    }
}

// SQLite BLOBs come as the driver's hex text and are decoded here: in ranges, where a column of
// BLOBs only is read as it is stored, and in one piece, where every value is tagged by its
// storage class and a BLOB's bytes are read beside the tag. Each value is the bytes the test
// wrote as an X'..' literal: NULL, empty, bytes that look like the text's own quote, zero and
// 0xFF, the sizes around the sixteen-byte steps of the decoder, around a bound buffer of 512 and
// of 64 KiB characters, values over several pieces of 64 KiB, one long enough to be read as
// binary data, and every byte value. Beside BLOBs, texts in the column arrive as their bytes, one
// of them looking like the driver's hex text and a long one starting like it.
TEST_P(OdbcStream, SqliteBlobsReadAsHexTextAreTheStoredBytes)
{
    if (Kind() != "sqlite")
        GTEST_SKIP() << "the hex text is SQLite's driver's";
    TDropAtEnd drop{db, {"TABLE blobs_only", "TABLE blobs_and_texts"}};
    std::vector<std::optional<std::string>> stored{std::nullopt, std::string(), std::string("\x00\x27\xFF\x27", 4),
                                                   std::string(1, '\''), std::string(3, '\0')};
    for (std::size_t size : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 254u, 255u, 256u, 32766u, 32767u, 32768u, 98301u,
                             200003u, 600001u}) {
        std::string bytes(size, '\0');
        for (std::size_t k = 0; k < size; ++k)
            bytes[k] = static_cast<char>((k * 7919 + size) % 251);
        stored.push_back(bytes);
    }
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    stored.push_back(every);
    auto literal = [](const std::optional<std::string>& bytes) {
        if (!bytes)
            return std::string("NULL");
        std::string out = "X'";
        char pair[3];
        for (unsigned char b : *bytes) {
            std::snprintf(pair, sizeof pair, "%02x", b);
            out += pair;
        }
        return out + "'";
    };
    const std::string longText = "X'" + std::string(3000, 'z') + "'";
    for (const char* table : {"blobs_only", "blobs_and_texts"}) {
        db.OpenQuery(std::string("CREATE TABLE ") + table + " (id INTEGER PRIMARY KEY, v BLOB)", qfExecute);
        // Row ids far apart, so that the table is read in several ranges.
        for (std::size_t i = 0; i < stored.size(); ++i)
            db.OpenQuery(std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(i * 100 + 1) + ", " +
                             literal(stored[i]) + ")",
                         qfExecute);
    }
    // Texts in the BLOB column, some spelling the driver's hex text, one holding NUL: each row is
    // named, never read as the bytes the text spells or holds.
    std::vector<std::optional<std::string>> mixed = stored;
    const std::string kNamed = "(named)";
    for (const std::string& text : {"'" + DoubleChar("X'41'", '\'') + "'", "'" + DoubleChar(longText, '\'') + "'",
                                    std::string("'a' || char(0) || 'b'")}) {
        db.OpenQuery("INSERT INTO blobs_and_texts VALUES (" + std::to_string(mixed.size() * 100 + 1) + ", " + text + ")",
                     qfExecute);
        mixed.push_back(kNamed);
    }
    const auto asBytes = [&](const std::optional<std::string>& bytes) -> TVariant {
        if (!bytes)
            return TNull{};
        if (*bytes == kNamed)
            return *bytes;
        return TBytes(bytes->begin(), bytes->end());
    };
    const auto read = [&](const std::function<void(TVariant&)>& get, TVariant& into) {
        try {
            get(into);
        } catch (const EFieldValueError&) {
            into = kNamed;
        }
    };
    for (const auto& [table, expected] : {std::pair{std::string("blobs_only"), stored}, std::pair{std::string("blobs_and_texts"), mixed}}) {
        for (int readers : {3, 0}) {
            SCOPED_TRACE(table + (readers ? " in ranges" : " in one piece"));
            UseSmallRanges(db, readers);
            // Read in one step, then in two (captured here, converted on another thread).
            for (bool twoSteps : {false, true}) {
                auto query = db.CreateRowQuery("", table, {"id", "v"}, "", qfForwardOnly | qfStreamRows);
                query->Open();
                ASSERT_EQ(query->ReadingThreads(), readers ? readers : 1);
                std::vector<TCapturedRow> captured;
                TRows rows;
                for (; !query->Eof(); query->Next()) {
                    if (twoSteps) {
                        captured.emplace_back();
                        query->CaptureRow(captured.back());
                    } else {
                        rows.push_back({query->GetValue(0), TVariant()});
                        read([&](TVariant& v) { v = query->GetValue(1); }, rows.back()[1]);
                    }
                }
                if (twoSteps) {
                    rows.assign(captured.size(), std::vector<TVariant>(2));
                    std::thread convert([&] {
                        for (std::size_t r = 0; r < captured.size(); ++r)
                            for (std::size_t i = 0; i < 2; ++i)
                                read([&](TVariant& v) { query->ConvertCaptured(static_cast<int>(i), captured[r][i], v); },
                                     rows[r][i]);
                    });
                    convert.join();
                }
                query->Close();
                ASSERT_EQ(rows.size(), expected.size()) << (twoSteps ? "two steps" : "one step");
                for (std::size_t r = 0; r < rows.size(); ++r) {
                    EXPECT_EQ(rows[r][0], TVariant(static_cast<std::int64_t>(r * 100 + 1)));
                    EXPECT_TRUE(rows[r][1] == asBytes(expected[r]))
                        << (twoSteps ? "two steps" : "one step") << ", row " << r << " of "
                        << (expected[r] ? std::to_string(expected[r]->size()) + " bytes" : "NULL");
                }
            }
        }
    }
}

TEST_P(OdbcStream, RangedReadSeesTheTableAsItWasWhenOpened)
{
    if (Kind() == "sqlite")
        GTEST_SKIP() << "SQLite keeps writers out while the ranges are read";
    TDropAtEnd drop{db, {"TABLE ranged_snapshot"}};
    FillRangedTable(db, "ranged_snapshot");
    const std::string sql = "SELECT id, t FROM ranged_snapshot";
    UseSmallRanges(db, 0);
    auto plain = db.CreateRowQuery(sql, "ranged_snapshot", {"id", "t"}, "", qfForwardOnly | qfStreamRows);
    plain->Open();
    const TRows before = ReadWhole(*plain);
    plain->Close();

    UseSmallRanges(db, 3);
    auto ranged = db.CreateRowQuery(sql, "ranged_snapshot", {"id", "t"}, "", qfForwardOnly | qfStreamRows);
    ranged->Open();
    ASSERT_EQ(ranged->ReadingThreads(), 3);
    TRows rows;
    auto readRow = [&] { rows.push_back({ranged->GetValue(0), ranged->GetValue(1)}); };
    for (int i = 0; i < 10 && !ranged->Eof(); ++i, ranged->Next())
        readRow();
    // Committed while the rest is still to be read.
    db.OpenQuery("DELETE FROM ranged_snapshot WHERE id > 1000", qfExecute);
    db.OpenQuery("UPDATE ranged_snapshot SET t = 'changed' WHERE id % 2 = 0", qfExecute);
    db.OpenQuery(Kind() == "postgresql" ? "INSERT INTO ranged_snapshot (id, t) SELECT x, 'late' FROM generate_series(50001, 51000) AS x"
                                        : "INSERT INTO ranged_snapshot (id, t) SELECT seq, 'late' FROM seq_50001_to_51000",
                 qfExecute);
    for (; !ranged->Eof(); ranged->Next())
        readRow();
    ranged->Close();
    ASSERT_EQ(rows.size(), before.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        ASSERT_EQ(rows[r], before[r]) << "row " << r;
}

TEST_P(OdbcStream, RangedReadThatLosesItsReadersFailsInsteadOfEndingEarly)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "a reader's connection is ended from the server";
    constexpr int kRows = 20000; // more than the first ranges hold
    TDropAtEnd drop{db, {"TABLE ranged_lost"}};
    FillRangedTable(db, "ranged_lost", kRows);
    UseSmallRanges(db, 2);
    auto ranged = db.CreateRowQuery("SELECT id FROM ranged_lost", "ranged_lost", {"id"}, "", qfForwardOnly | qfStreamRows);
    ranged->Open();
    ASSERT_EQ(ranged->ReadingThreads(), 2);
    int rows = 0;
    for (; rows < 5; ++rows, ranged->Next())
        ASSERT_FALSE(ranged->Eof());
    // The readers are the connections holding a lock on this test's table (the one holding the
    // snapshot described it; a reader that has read a range) and those still between taking that
    // snapshot and their first range: their last statement set the snapshot, whose name begins
    // with the exporting transaction's virtual id. Their last statement alone would not do: a
    // reader may not have started yet, or be at a statement that does not name the table. One still
    // connecting shows in neither (a loaded machine), so readers are ended as they appear.
    const std::string endReaders =
        "WITH holders AS (SELECT DISTINCT pid, virtualtransaction FROM pg_locks WHERE locktype = 'relation' "
        "AND relation = 'ranged_lost'::regclass AND pid <> pg_backend_pid()), "
        "snapshots AS (SELECT 'SET TRANSACTION SNAPSHOT ''' || "
        "upper(lpad(to_hex(split_part(virtualtransaction, '/', 1)::bigint), 8, '0') || '-' || "
        "lpad(to_hex(split_part(virtualtransaction, '/', 2)::bigint), 8, '0')) || '-%' AS text FROM holders), "
        "readers AS (SELECT pid FROM holders UNION SELECT a.pid FROM pg_stat_activity a JOIN snapshots s "
        "ON a.query LIKE s.text WHERE a.pid <> pg_backend_pid()) "
        "SELECT count(pg_terminate_backend(pid)) FROM readers";
    std::int64_t endedReaders = 0;
    for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         endedReaders < 2 && std::chrono::steady_clock::now() < giveUp; std::this_thread::yield())
        endedReaders += std::get<std::int64_t>(db.OpenQuery(endReaders, qfForwardOnly).GetValue(0));
    EXPECT_GE(endedReaders, 2);
    EXPECT_ANY_THROW({
        for (; !ranged->Eof(); ranged->Next())
            ++rows;
    });
    EXPECT_LT(rows, kRows - kRows / 7);
    ranged->Close();
}

// A PostgreSQL table read in ranges counts its rows on a reader's connection, between its ranges,
// in the read's snapshot: the count is the rows the read hands out, also after rows were deleted
// and added by others once it opened, whether asked before the first row, halfway or at the end
// (then the readers may all be gone: no count, and the caller counts on its own), on two or three
// readers. It is asked once; a read closed with its count asked and not opened neither hangs nor
// gives a wrong count.
TEST_P(OdbcStream, PostgreSqlRangedReadCountsTheRowsItReadsOnItsOwnConnections)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's range readers";
    TDropAtEnd drop{db, {"TABLE ranged_count"}};
    struct TCase {
        const char* Name;
        int Readers;
        int AskedAfter; // rows taken before the count is asked (-1: every row)
        bool ChangedMeanwhile;
        bool ClosedUnopened; // the read closed before the count is opened
    };
    const TCase cases[] = {
        {"asked before the first row", 3, 0, false, false},
        {"asked halfway, table changed meanwhile", 3, 7000, true, false},
        {"asked before the first row on two readers, table changed", 2, 0, true, false},
        {"asked after the last row", 3, -1, false, false},
        {"read closed with the count unopened", 3, 10, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FillRangedTable(db, "ranged_count", 20000);
        const std::int64_t held = std::get<std::int64_t>(db.OpenQuery("SELECT count(*) FROM ranged_count", qfForwardOnly).GetValue(0));
        UseSmallRanges(db, c.Readers);
        auto ranged = db.CreateRowQuery("SELECT id FROM ranged_count", "ranged_count", {"id"}, "", qfForwardOnly | qfStreamRows);
        ranged->Open();
        ASSERT_EQ(ranged->ReadingThreads(), c.Readers);
        std::int64_t read = 0;
        for (; !ranged->Eof() && (c.AskedAfter < 0 || read < c.AskedAfter); ranged->Next())
            ++read;
        if (c.ChangedMeanwhile) {
            db.OpenQuery("DELETE FROM ranged_count WHERE id > 15000", qfExecute);
            db.OpenQuery("INSERT INTO ranged_count (id) SELECT x FROM generate_series(30001, 31000) AS x", qfExecute);
        }
        TDataSetPtr count = ranged->RowCountQuery();
        EXPECT_EQ(ranged->RowCountQuery(), nullptr); // asked once
        if (c.ClosedUnopened) {
            ranged->Close();
            ASSERT_NE(count, nullptr);
            try {
                count->Open();
                EXPECT_EQ(std::get<std::int64_t>(count->GetValue(0)), held);
            } catch (const EOdbcQueryError& error) {
                EXPECT_NE(std::string(error.what()).find("counted"), std::string::npos) << error.what();
            }
            continue;
        }
        if (c.AskedAfter >= 0) {
            ASSERT_NE(count, nullptr);
        }
        for (; !ranged->Eof(); ranged->Next())
            ++read;
        ranged->Close();
        EXPECT_EQ(read, held);
        if (!count)
            continue; // every reader had ended: the caller counts
        count->Open();
        ASSERT_FALSE(count->Eof());
        EXPECT_EQ(std::get<std::int64_t>(count->GetValue(0)), held);
        count->Next();
        EXPECT_TRUE(count->Eof());
        count->Close();
    }
}

// A PostgreSQL table read in ranges takes a third reader, a third log-in, only from
// RangeThirdReaderMinBlocks storage blocks. On two readers or three, with the table changed by
// another connection as soon as the read is made, the rows are the one-piece read's of the table
// as it was, in order.
TEST_P(OdbcStream, PostgreSqlRangedReadTakesAThirdReaderOnlyForATableOfManyBlocks)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's range readers";
    const std::string table = "ranged_readers";
    TDropAtEnd drop{db, {"TABLE " + table}};
    struct TCase {
        const char* Name;
        int Readers;             // RangeReaders
        std::int64_t ThirdFrom;  // RangeThirdReaderMinBlocks, as the table's blocks plus this (kNever: -1)
        int Reading;             // the readers it reads with
        bool ChangedMeanwhile;
    };
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
    const TCase cases[] = {
        {"three asked, the table at the third's blocks", 3, 0, 3, false},
        {"three asked, the table at the third's blocks, changed", 3, 0, 3, true},
        {"three asked, the table a block short of the third's", 3, 1, 2, true},
        {"three asked, a third never", 3, kNever, 2, false},
        {"two asked, a third from any size", 2, -1000, 2, true},
    };
    const int flags = qfForwardOnly | qfStreamRows;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FillRangedTable(db, table, 20000);
        const TRows before = ReadConvertedInOnePiece(db, table, flags);
        const std::int64_t blocks = std::get<std::int64_t>(
            db.OpenQuery("SELECT (pg_relation_size('" + table + "') / current_setting('block_size')::int)::int8", qfForwardOnly)
                .GetValue(0));
        UseSmallRanges(db, c.Readers);
        db.RangeThirdReaderMinBlocks = c.ThirdFrom == kNever ? -1 : blocks + c.ThirdFrom;
        auto query = db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags);
        if (c.ChangedMeanwhile) {
            db.OpenQuery("DELETE FROM " + table + " WHERE id > 15000", qfExecute);
            db.OpenQuery("UPDATE " + table + " SET t = 'changed' WHERE id % 2 = 0", qfExecute);
            db.OpenQuery("INSERT INTO " + table + " (id, t) SELECT x, 'late' FROM generate_series(30001, 31000) AS x", qfExecute);
        }
        query->Open();
        ASSERT_NE(dynamic_cast<TOdbcRangedQuery*>(query.get()), nullptr);
        EXPECT_EQ(query->ReadingThreads(), c.Reading);
        const TRows rows = CaptureThenConvertOrRefuse(*query);
        EXPECT_GE(dynamic_cast<TOdbcRangedQuery&>(*query).RangesRead(), 2);
        query->Close();
        ASSERT_EQ(rows.size(), before.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rows[r], before[r]) << "row " << r;
    }
}

// A PostgreSQL table read in ranges after another of the same source reads on the connections the
// first one's readers kept (no log-in), each in a snapshot of its own: the rows are the one-piece
// read's of the table as committed since the first read. Kept connections the server has ended
// meanwhile are replaced by log-ins, with the same rows.
TEST_P(OdbcStream, PostgreSqlRangedReadReadsOnTheConnectionsOfTheRangedReadBefore)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's range readers";
    const std::string table = "ranged_kept";
    TDropAtEnd drop{db, {"TABLE " + table}};
    // The read's connections: those holding a lock on the table (each has read from it in its
    // transaction), and how many of them logged in after mark.
    const auto readersSince = [&](const std::string& mark) {
        TDataSet& q = db.OpenQuery("SELECT string_agg(a.pid::text, ',' ORDER BY a.pid), count(*), "
                                   "count(*) FILTER (WHERE a.backend_start > '" + mark + "'::timestamptz) "
                                   "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'relation' "
                                   "AND l.relation = '" + table + "'::regclass AND l.pid <> pg_backend_pid()",
                                   qfForwardOnly);
        return std::tuple{std::get<std::string>(q.GetValue(0)), std::get<std::int64_t>(q.GetValue(1)),
                          std::get<std::int64_t>(q.GetValue(2))};
    };
    const auto now = [&] { return std::get<std::string>(db.OpenQuery("SELECT clock_timestamp()::text", qfForwardOnly).GetValue(0)); };
    struct TCase {
        const char* Name;
        bool EndedMeanwhile; // the kept connections ended by the server between the reads
        int Readers;
    };
    // More readers than the source's pool is made for (the machine's own count and two) must
    // keep every one of them too.
    const int many = std::max(OdbcRangeReaders(), 1) + 3;
    const TCase cases[] = {{"kept connections read again", false, 3},
                           {"kept connections ended meanwhile", true, 3},
                           {"more readers than the pool is made for", false, many}};
    const int flags = qfForwardOnly | qfStreamRows;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FillRangedTable(db, table, 20000);
        UseSmallRanges(db, c.Readers);
        std::string firstReaders;
        {
            const std::string mark = now();
            auto first = db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags);
            first->Open();
            ASSERT_EQ(first->ReadingThreads(), c.Readers);
            CaptureThenConvertOrRefuse(*first);
            std::int64_t count = 0, fresh = 0; // the first case's log in, the second's are the first's kept
            std::tie(firstReaders, count, fresh) = readersSince(mark);
            EXPECT_GE(count, 2); // a reader starved of ranges holds no lock
            first->Close();
        }
        // Committed between the reads: the second read must not see the first one's snapshot.
        db.OpenQuery("DELETE FROM " + table + " WHERE id > 15000", qfExecute);
        db.OpenQuery("UPDATE " + table + " SET t = 'changed' WHERE id % 2 = 0", qfExecute);
        db.OpenQuery("INSERT INTO " + table + " (id, t) SELECT x, 'late' FROM generate_series(30001, 31000) AS x", qfExecute);
        if (c.EndedMeanwhile) {
            db.OpenQuery("SELECT pg_terminate_backend(pid) FROM unnest('{" + firstReaders + "}'::int[]) AS pid", qfForwardOnly);
            for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 std::get<std::int64_t>(db.OpenQuery("SELECT count(*) FROM pg_stat_activity WHERE pid = ANY('{" + firstReaders +
                                                         "}'::int[])",
                                                     qfForwardOnly)
                                            .GetValue(0)) > 0 &&
                 std::chrono::steady_clock::now() < giveUp;
                 std::this_thread::yield()) {
            }
        }
        const TRows expected = ReadConvertedInOnePiece(db, table, flags);
        UseSmallRanges(db, c.Readers);
        const std::string mark = now();
        auto second = db.CreateRowQuery("SELECT * FROM " + table, table, {}, "", flags);
        second->Open();
        ASSERT_EQ(second->ReadingThreads(), c.Readers);
        const TRows rows = CaptureThenConvertOrRefuse(*second);
        const auto [secondReaders, count, fresh] = readersSince(mark);
        EXPECT_GE(count, 2);
        EXPECT_EQ(fresh, c.EndedMeanwhile ? count : 0) << firstReaders << " then " << secondReaders;
        second->Close();
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rows[r], expected[r]) << "row " << r;
    }
}

// A PostgreSQL table of fewer blocks than ranges are taken from whose long values come to
// RangeMinBytes (kept compressed in its blocks, or out of line) is read in ranges on two
// connections, with the one-piece read's rows in its order; a table of as few blocks whose long
// values come to less, or with no long values, is read in one piece. Each value's length is the
// server's own as well.
TEST_P(OdbcStream, PostgreSqlTableOfFewBlocksAndLargeValuesIsReadInRanges)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's storage of long values";
    TDropAtEnd drop{db, {"TABLE large_values_1", "TABLE large_values_2", "TABLE large_values_3", "TABLE large_values_4"}};
    struct TCase {
        const char* Name;
        const char* Table; // a name of its own: the catalog keeps what it learnt of a name
        int Rows;
        const char* Storage; // of both long columns
        std::string Bytes, Text; // each row's (x its number)
        bool Ranged;
    };
    const std::string md5s = "(SELECT string_agg(md5(x || ':' || g), '') FROM generate_series(1, ";
    const TCase cases[] = {
        {"20 MB compressed in 30 blocks", "large_values_1", 600, "MAIN", "decode(repeat('00ff', 4000), 'hex') || x::text::bytea",
         "repeat('Grüße \"''\\ ', 1500) || x", true},
        {"8 MB out of line", "large_values_2", 800, "EXTERNAL", "decode(" + md5s + "160) g), 'hex')", md5s + "160) g)", true},
        {"1.8 MB out of line, under the bytes", "large_values_3", 600, "EXTERNAL", "decode(" + md5s + "32) g), 'hex')",
         md5s + "64) g)", false},
        {"no long values", "large_values_4", 3000, "MAIN", "x::text::bytea", "'Zoë ' || x", false},
    };
    // The runner's own settings (the one-piece read below sets small ranges).
    const std::int64_t minBlocks = db.RangeMinBlocks, minBytes = db.RangeMinBytes;
    const std::size_t aheadBytes = db.RangeAheadBytes;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string table = c.Table;
        db.OpenQuery("DROP TABLE IF EXISTS " + table, qfExecute);
        db.OpenQuery("CREATE TABLE " + table + " (id int, b bytea, t text)", qfExecute);
        db.OpenQuery("ALTER TABLE " + table + " ALTER COLUMN b SET STORAGE " + c.Storage, qfExecute);
        db.OpenQuery("ALTER TABLE " + table + " ALTER COLUMN t SET STORAGE " + c.Storage, qfExecute);
        db.OpenQuery("INSERT INTO " + table + " SELECT x, CASE WHEN x % 9 = 0 THEN NULL ELSE " + c.Bytes + " END, CASE WHEN x % 7 = 0 "
                     "THEN NULL ELSE " + c.Text + " END FROM generate_series(1, " + std::to_string(c.Rows) + ") x",
                     qfExecute);
        db.OpenQuery("VACUUM ANALYZE " + table, qfExecute);
        const int flags = qfForwardOnly | qfStreamRows;
        db.RangeReaders = 0;
        const TRows expected = ReadConvertedInOnePiece(db, table, flags);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.Rows));
        db.RangeReaders = 3;
        db.RangeMinBlocks = minBlocks;
        db.RangeMinBytes = minBytes;
        db.RangeAheadBytes = aheadBytes;
        db.RangeBytes = 64 << 10;
        auto query = db.CreateRowQuery("SELECT id, b, t FROM " + table, table, {}, "", flags);
        query->Open();
        auto* ranged = dynamic_cast<TOdbcRangedQuery*>(query.get());
        EXPECT_EQ(ranged != nullptr, c.Ranged);
        const TRows rows = CaptureThenConvertOrRefuse(*query);
        query->Close();
        if (ranged) {
            EXPECT_GE(ranged->RangesRead(), 2);
            EXPECT_EQ(ranged->ReadingThreads(), 2); // the overlap of two connections, not three log-ins
        }
        ASSERT_EQ(rows.size(), expected.size());
        TDataSet& server = db.OpenQuery("SELECT coalesce(octet_length(b), -1)::int8, coalesce(octet_length(t), -1)::int8 FROM " + table,
                                   qfForwardOnly);
        for (std::size_t r = 0; r < rows.size(); ++r, server.Next()) {
            ASSERT_FALSE(server.Eof());
            ASSERT_EQ(rows[r].size(), 3u);
            for (std::size_t v = 0; v < 3; ++v)
                ASSERT_TRUE(SameValue(rows[r][v], expected[r][v])) << "row " << r << " column " << v;
            const auto* bytes = std::get_if<TBytes>(&rows[r][1]);
            const auto* text = std::get_if<std::string>(&rows[r][2]);
            EXPECT_EQ(bytes ? static_cast<std::int64_t>(bytes->size()) : -1, std::get<std::int64_t>(server.GetValue(0))) << "row " << r;
            EXPECT_EQ(text ? static_cast<std::int64_t>(text->size()) : -1, std::get<std::int64_t>(server.GetValue(1))) << "row " << r;
        }
    }
}

// A captured text is handed out in place (for its literal) exactly where converting it gives that
// text: for every character type of the server, NULL, empty, quotes, non-ASCII and four-byte
// letters, padded values trimmed or not, long values read in pieces, read in one piece and in
// ranges or pages; never where a decoder stands between the bytes and the text.
TEST_P(OdbcStream, CapturedTextsHandedOutInPlaceAreTheirConvertedValues)
{
    TDropAtEnd drop{db, {"TABLE captured_texts"}};
    const bool pg = Kind() == "postgresql", my = Kind() == "mariadb";
    const std::vector<std::pair<std::string, bool>> columns = // type, long values
        pg   ? std::vector<std::pair<std::string, bool>>{{"CHAR(12)", false}, {"VARCHAR(12)", false}, {"TEXT", true},
                                                         {"VARCHAR", true}}
        : my ? std::vector<std::pair<std::string, bool>>{{"CHAR(12)", false}, {"VARCHAR(12)", false}, {"TINYTEXT", false},
                                                         {"TEXT", true}, {"MEDIUMTEXT", true}, {"LONGTEXT", true},
                                                         {"ENUM('ab  ','Zo\xC3\xAB \xC3\x85')", false}}
             : std::vector<std::pair<std::string, bool>>{{"CHAR(12)", false}, {"VARCHAR(12)", false}, {"TEXT", true},
                                                         {"CLOB", false}};
    const std::string x = my ? "seq" : "x";
    auto cat = [&](const std::string& a, const std::string& b) { return my ? "CONCAT(" + a + ", " + b + ")" : a + " || " + b; };
    std::string create = "CREATE TABLE captured_texts (id INT PRIMARY KEY", select = x;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        create += ", c" + std::to_string(c) + " " + columns[c].first;
        const bool isEnum = columns[c].first.rfind("ENUM", 0) == 0;
        const std::string longValue = columns[c].second ? (pg ? "repeat('\xC3\xA4\xE2\x82\xACx', 1000)"
                                                          : my ? "REPEAT('\xC3\xA4\xE2\x82\xACx', 1000)"
                                                               : "replace(hex(zeroblob(1000)), '00', '\xC3\xA4\xE2\x82\xACx')")
                                                        : my || pg || columns[c].first != "CLOB" ? "'\xC3\x85ngstr\xC3\xB6m'"
                                                                                                 : "CAST(x'41C328' AS TEXT)"; // not UTF-8
        select += isEnum ? ", CASE " + x + " % 3 WHEN 0 THEN NULL WHEN 1 THEN 'ab  ' ELSE 'Zo\xC3\xAB \xC3\x85' END"
                         : ", CASE " + x + " % 8 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'O''Brien' WHEN 3 THEN "
                           "'Zo\xC3\xAB \xC3\x85' WHEN 4 THEN 'ab  ' WHEN 5 THEN '\xF0\x9F\x98\x80x' WHEN 6 THEN " +
                               cat("'item '", x) + " ELSE " + longValue + " END";
    }
    db.OpenQuery("DROP TABLE IF EXISTS captured_texts", qfExecute);
    db.OpenQuery(create + ")", qfExecute);
    const std::string n = "400";
    db.OpenQuery(pg   ? "INSERT INTO captured_texts SELECT " + select + " FROM generate_series(1, " + n + ") AS x"
                 : my ? "INSERT INTO captured_texts SELECT " + select + " FROM seq_1_to_" + n
                      : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n +
                            ") INSERT INTO captured_texts SELECT " + select + " FROM c",
                 qfExecute);
    UseSmallRanges(db, 2);
    db.KeyFirstPageRows = 7;
    db.KeyPageBytes = 2000;
    const int flags = qfForwardOnly | qfStreamRows;
    for (const bool rowQuery : {false, true}) {
        for (const bool trim : {false, true}) {
            for (const bool ascii : {false, true}) {
                SCOPED_TRACE(std::string(rowQuery ? "row query" : "plain query") + (trim ? ", trimmed" : "") + (ascii ? ", ASCII" : ""));
                auto query = rowQuery ? db.CreateRowQuery("SELECT * FROM captured_texts", "captured_texts", {}, "",
                                                          flags | (trim ? qfTrimTrailingSpaces : 0))
                                      : db.CreateQuery("SELECT * FROM captured_texts ORDER BY id", flags | (trim ? qfTrimTrailingSpaces : 0));
                if (ascii)
                    query->SetTextDecoder(std::make_shared<TTextDecoder>("ASCII", "ASCII", true));
                query->Open();
                ASSERT_TRUE(query->CanCapture());
                // SQLite's row query reads these columns in ranges as stored (no value out of its
                // column's kind), so it hands their texts out as the driver's query would.
                const bool inPlace = !ascii && (rowQuery || dynamic_cast<TOdbcQuickQuery*>(query.get()) ||
                                                dynamic_cast<TOdbcRangedQuery*>(query.get()) ||
                                                dynamic_cast<TOdbcKeyPagedQuery*>(query.get()));
                const std::vector<TCapturedRow> captured = CaptureEveryRow(*query);
                ASSERT_EQ(captured.size(), 400u);
                int texts = 0, handed = 0, longOnes = 0, mended = 0;
                std::set<std::string> seen;
                for (const TCapturedRow& row : captured) {
                    for (int i = 1; i < query->FieldCount(); ++i) {
                        const TCapturedValue& value = row[static_cast<std::size_t>(i)];
                        TVariant converted;
                        try {
                            query->ConvertCaptured(i, value, converted);
                        } catch (const EFieldValueError&) {
                            converted = TNull{}; // not ASCII: the row would fail
                            ASSERT_TRUE(ascii);
                        }
                        std::string_view text;
                        const bool answered = query->CapturedText(i, value, text);
                        const auto* expected = std::get_if<std::string>(&converted);
                        if (expected) {
                            ++texts;
                            longOnes += expected->size() > 1000;
                            seen.insert(*expected);
                        }
                        if (answered) {
                            ++handed;
                            ASSERT_NE(expected, nullptr) << "column " << i;
                            ASSERT_EQ(text, *expected) << "column " << i;
                        } else if (inPlace && expected) {
                            // Only a text mended on its way (ill-formed UTF-8 into U+FFFD) is not.
                            ASSERT_NE(expected->find("\xEF\xBF\xBD"), std::string::npos)
                                << "column " << i << ": '" << *expected << "' not handed out";
                            ++mended;
                        }
                    }
                }
                EXPECT_GT(texts, 600);
                EXPECT_EQ(handed, inPlace ? texts - mended : 0);
                if (inPlace && !pg && !my) {
                    EXPECT_EQ(mended, 50); // the ill-formed texts of SQLite's table
                }
                if (!ascii) {
                    EXPECT_GE(longOnes, 50);
                    for (const char* text : {"", "O'Brien", "Zo\xC3\xAB \xC3\x85", "\xF0\x9F\x98\x80x", "item 398"})
                        EXPECT_EQ(seen.count(text), 1u) << text;
                }
                query->Close();
            }
        }
    }
}

// A captured date and time is handed out as its text (for its literal) only where converting it
// gives exactly that moment, whole seconds: for every date and time type of the server, NULL,
// midnight, fractions, leap days, the limits of each type, zero dates and offsets, read in one
// piece and in ranges or pages. The moment is checked against the converted value field by field.
TEST_P(OdbcStream, CapturedDateTimesHandedOutAsTextAreTheirConvertedMoments)
{
    TDropAtEnd drop{db, {"TABLE captured_dates"}};
    const bool pg = Kind() == "postgresql", my = Kind() == "mariadb";
    const std::vector<std::string> types = pg   ? std::vector<std::string>{"DATE", "TIME", "TIMESTAMP", "TIMESTAMP(0)",
                                                                           "TIMESTAMP(3)", "TIMESTAMPTZ"}
                                           : my ? std::vector<std::string>{"DATE", "TIME", "DATETIME", "DATETIME(6)",
                                                                           "TIMESTAMP NULL", "TIMESTAMP(3) NULL"}
                                                : std::vector<std::string>{"DATE", "DATETIME", "TIMESTAMP", "TEXT"};
    // Texts each type reads (a type refuses some: the server then stores NULL or its nearest).
    const std::vector<std::string> values = {"2023-11-14 22:13:21", "2000-02-29 00:00:00", "2024-02-29 12:34:56.5",
                                             "1999-12-31 23:59:59", "2038-01-19 03:14:07", "1970-01-01 00:00:01",
                                             my ? "1000-01-01 00:00:00" : "0001-01-01 00:00:00", "9999-12-31 23:59:59",
                                             "2020-06-01 08:00:00.123456"};
    std::string create = "CREATE TABLE captured_dates (id INT PRIMARY KEY";
    for (std::size_t c = 0; c < types.size(); ++c)
        create += ", c" + std::to_string(c) + " " + types[c];
    db.OpenQuery("DROP TABLE IF EXISTS captured_dates", qfExecute);
    db.OpenQuery(create + ")", qfExecute);
    const int rows = static_cast<int>(values.size()) + 2;
    for (int id = 1; id <= rows; ++id) {
        std::string insert = "INSERT INTO captured_dates VALUES (" + std::to_string(id);
        const bool null = id == rows;
        const bool zero = id == rows - 1; // MariaDB's zero date, others' offset or odd text
        for (std::size_t c = 0; c < types.size(); ++c) {
            std::string v = null ? "" : zero ? "" : values[static_cast<std::size_t>(id - 1)];
            if (zero)
                v = my ? "0000-00-00 00:00:00" : pg ? (types[c] == "TIMESTAMPTZ" ? "2021-03-04 05:06:07+02" : "2021-03-04 05:06:07")
                                                     : "2021-03-04T05:06:07";
            if (!null && (types[c] == "DATE" || types[c] == "TIME"))
                v = types[c] == "DATE" ? v.substr(0, 10) : v.substr(11);
            insert += null ? ", NULL" : ", '" + v + "'";
        }
        db.OpenQuery(my ? "SET STATEMENT sql_mode = '' FOR " + insert + ")" : insert + ")", qfExecute);
    }
    UseSmallRanges(db, 2);
    db.RangeMinRowids = 4; // SQLite's few rows in ranges too
    db.KeyFirstPageRows = 3;
    db.KeyPageBytes = 200;
    const int flags = qfForwardOnly | qfStreamRows;
    for (const bool rowQuery : {false, true}) {
        SCOPED_TRACE(rowQuery ? "row query" : "plain query");
        auto query = rowQuery ? db.CreateRowQuery("SELECT * FROM captured_dates", "captured_dates", {}, "", flags)
                              : db.CreateQuery("SELECT * FROM captured_dates ORDER BY id", flags);
        query->Open();
        ASSERT_TRUE(query->CanCapture());
        const std::vector<TCapturedRow> captured = CaptureEveryRow(*query);
        ASSERT_EQ(captured.size(), static_cast<std::size_t>(rows));
        int moments = 0, handed = 0;
        std::set<std::string> seen;
        for (const TCapturedRow& row : captured) {
            for (int i = 1; i < query->FieldCount(); ++i) {
                const TCapturedValue& value = row[static_cast<std::size_t>(i)];
                TVariant converted;
                bool refused = false;
                try {
                    query->ConvertCaptured(i, value, converted);
                } catch (const EFieldValueError&) {
                    refused = true;
                }
                const auto* moment = std::get_if<TTimestamp>(&converted);
                moments += moment != nullptr;
                std::string_view text;
                if (!query->CapturedDateTime(i, value, text))
                    continue;
                ++handed;
                const std::string name = "column " + types[static_cast<std::size_t>(i - 1)] + " text '" + std::string(text) + "'";
                ASSERT_FALSE(refused) << name;
                ASSERT_NE(moment, nullptr) << name;
                EXPECT_EQ(query->GetFieldDef(i).DataType, ftDateTime) << name;
                EXPECT_EQ(moment->nanosecond, 0) << name;
                char expected[32];
                std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d", moment->year, moment->month, moment->day,
                              moment->hour, moment->minute, moment->second);
                EXPECT_EQ(text, expected) << name;
                seen.insert(std::string(text));
            }
        }
        EXPECT_GT(moments, 20);
        // Where the dataset holds dates as text (the row queries; SQLite's date columns read as
        // stored), whole seconds are handed out.
        if (rowQuery) {
            EXPECT_GE(handed, 10);
            for (const char* text : {"2023-11-14 22:13:21", "2000-02-29 00:00:00", "9999-12-31 23:59:59"})
                EXPECT_EQ(seen.count(text), 1u) << text;
        }
        query->Close();
    }
}

TEST_P(OdbcStream, CapturedFormsTellTheValuesTheirBytesConvertTo)
{
    TDropAtEnd drop{db, {"TABLE captured_forms"}};
    const bool pg = Kind() == "postgresql", my = Kind() == "mariadb";
    std::string everyByte = "x'"; // every byte value, in runs longer than the hex writer's steps
    for (int b = 0; b < 256; ++b)
        everyByte += fmt::format("{:02x}", (b * 167 + 13) & 0xFF);
    everyByte += "'";
    struct TColumnCase {
        std::string Type;
        std::vector<std::string> Literals; // row r takes the r-th, round; the last row is NULL
    };
    // Every number, truth and date type of the server at its limits, and a text and a binary one.
    const std::vector<TColumnCase> columns =
        pg ? std::vector<TColumnCase>{
                 {"SMALLINT", {"-32768", "32767", "0", "-1"}},
                 {"INTEGER", {"-2147483648", "2147483647", "0", "7"}},
                 {"BIGINT", {"-9223372036854775808", "9223372036854775807", "0", "42"}},
                 {"REAL", {"'3.4028235e38'", "'-1.5'", "'1e-45'", "'NaN'", "'Infinity'", "'-0'"}},
                 {"DOUBLE PRECISION", {"'1.7976931348623157e308'", "'-0'", "'5e-324'", "'2.2250738585072014e-308'", "'NaN'",
                                       "'-Infinity'", "'0.1'", "'1e-300'"}},
                 {"NUMERIC(10,2)", {"12345678.91", "-0.5", "0", "-0.004", "-99999999.99"}},
                 {"NUMERIC", {"'1e-20'", "123456789012345678901234567890.5", "-0.000", "7", "'-1e3'"}},
                 {"BOOLEAN", {"true", "false"}},
                 {"TIMESTAMP", {"'0001-01-01 00:00:00'", "'9999-12-31 23:59:59'", "'2024-02-29 12:00:00'", "'2000-01-01 00:00:00.5'"}},
                 {"TIMESTAMP(0)", {"'1900-02-28 23:59:59'", "'2023-11-14 22:13:21'"}},
                 {"TIMESTAMPTZ", {"'2021-03-04 05:06:07+02'", "'2021-03-04 05:06:07+00'"}},
                 {"DATE", {"'2024-02-29'"}},
                 {"TEXT", {"'x'", "''", "'O''Brien '", "'Zo\xC3\xAB \xE2\x82\xAC'", "E'a\\r\\nGO\\t\\x01'", "'  '"}},
                 {"VARCHAR(12)", {"'item 1'", "'ends  '"}},
                 {"CHAR(5)", {"'ab'", "'abcde'"}},
                 {"BYTEA", {"'\\x00ff'"}}}
        : my ? std::vector<TColumnCase>{
                   {"TINYINT", {"-128", "127", "0"}},
                   {"TINYINT UNSIGNED", {"0", "255"}},
                   {"SMALLINT", {"-32768", "32767"}},
                   {"MEDIUMINT", {"-8388608", "8388607"}},
                   {"INT", {"-2147483648", "2147483647", "0", "-1"}},
                   {"INT UNSIGNED", {"4294967295", "0"}},
                   {"BIGINT", {"-9223372036854775808", "9223372036854775807", "0", "-7", "999999999999999999", "-1000000000000000000"}},
                   {"BIGINT UNSIGNED", {"18446744073709551615", "1", "123456789012345678"}},
                   {"FLOAT", {"3.40282e38", "-1.5", "1.17549e-38", "0"}},
                   {"DOUBLE", {"1.7976931348623157e308", "-0e0", "2.2250738585072014e-308", "1e-300", "0.1", "-2.5e15"}},
                   {"DECIMAL(10,2)", {"12345678.91", "-0.5", "0", "-0.004", "-99999999.99"}},
                   {"DECIMAL(65,30)", {"-12345678901234567890123456789012345.123456789012345678901234567890", "0.000000000000000000000000000001",
                                       "-0", "1"}},
                   {"DECIMAL(5,0) UNSIGNED", {"99999", "0"}},
                   {"BIT(1)", {"b'1'", "b'0'"}},
                   {"DATETIME", {"'1000-01-01 00:00:00'", "'9999-12-31 23:59:59'", "'2024-02-29 12:00:00'", "'0000-00-00 00:00:00'"}},
                   {"DATETIME(6)", {"'2020-01-01 00:00:00.123456'", "'2020-01-01 00:00:00'"}},
                   {"TIMESTAMP NULL", {"'2038-01-19 03:14:07'", "'1970-01-01 00:00:01'"}},
                   {"DATE", {"'2024-02-29'"}},
                   {"TIME", {"'838:59:59'", "'12:00:00'"}},
                   {"YEAR", {"2024"}},
                   {"TEXT", {"'x'", "''", "'O''Brien '", "'Zo\xC3\xAB \xE2\x82\xAC'", "CONCAT('a', CHAR(13), CHAR(10), 'GO', CHAR(0))", "'  '"}},
                   {"VARCHAR(12)", {"'item 1'", "'ends  '"}},
                   {"CHAR(5)", {"'ab'", "'abcde'"}},
                   {"BLOB", {"x'00ff'", "x''", "x'00'", "x'ff'", everyByte, "REPEAT(x'5a', 3000)"}},
                   {"VARBINARY(20)", {"x'0001'", "x''"}},
                   {"BINARY(4)", {"x'01'", "x'01020304'"}}}
             : std::vector<TColumnCase>{
                   {"INTEGER", {"-9223372036854775808", "9223372036854775807", "0", "'12'", "1.5"}},
                   {"SMALLINT", {"-32768", "32767"}},
                   {"REAL", {"1.7976931348623157e308", "-0.0", "4.9406564584124654e-324", "9e999", "-9e999", "0.1"}},
                   {"FLOAT", {"2.5", "1e-300"}},
                   {"DOUBLE", {"-2.5e15", "3"}},
                   {"BOOLEAN", {"1", "0"}},
                   {"NUMERIC", {"12.5", "7"}},
                   {"DATETIME", {"'2024-02-29 12:00:00'", "'0001-01-01 00:00:00'", "'9999-12-31 23:59:59'", "'2000-01-01T00:00:00'"}},
                   {"DATE", {"'2024-02-29'"}},
                   {"TEXT", {"'x'", "''", "'O''Brien '", "'Zo\xC3\xAB \xE2\x82\xAC'", "'a' || char(13, 10) || 'GO'", "CAST(x'41C328' AS TEXT)",
                             "CAST(x'EDA080' AS TEXT)", "'  '"}},
                   {"VARCHAR(12)", {"'item 1'", "'ends  '"}},
                   {"CHAR(5)", {"'ab'", "'abcde'"}},
                   {"BLOB", {"x'00ff'"}}};
    std::string create = "CREATE TABLE captured_forms (id INT PRIMARY KEY";
    std::size_t longest = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        create += ", c" + std::to_string(c) + " " + columns[c].Type;
        longest = std::max(longest, columns[c].Literals.size());
    }
    db.OpenQuery("DROP TABLE IF EXISTS captured_forms", qfExecute);
    db.OpenQuery(create + ")", qfExecute);
    const int rows = static_cast<int>(longest) + 1;
    for (int id = 1; id <= rows; ++id) {
        std::string insert = "INSERT INTO captured_forms VALUES (" + std::to_string(id);
        for (const TColumnCase& column : columns)
            insert += id == rows ? ", NULL" : ", " + column.Literals[static_cast<std::size_t>(id - 1) % column.Literals.size()];
        db.OpenQuery(my ? "SET STATEMENT sql_mode = '' FOR " + insert + ")" : insert + ")", qfExecute);
    }
    UseSmallRanges(db, 2);
    db.KeyFirstPageRows = 3;
    db.KeyPageBytes = 200;
    const int flags = qfForwardOnly | qfStreamRows;
    for (const bool rowQuery : {false, true}) {
        SCOPED_TRACE(rowQuery ? "row query" : "plain query");
        auto query = rowQuery ? db.CreateRowQuery("SELECT * FROM captured_forms", "captured_forms", {}, "", flags)
                              : db.CreateQuery("SELECT * FROM captured_forms ORDER BY id", flags);
        query->Open();
        ASSERT_TRUE(query->CanCapture());
        const std::vector<TCapturedRow> captured = CaptureEveryRow(*query);
        ASSERT_EQ(captured.size(), static_cast<std::size_t>(rows));
        std::map<TCapturedShape, int> told;
        int nulls = 0;
        for (int i = 0; i < query->FieldCount(); ++i) {
            const TCapturedForm form = query->CapturedForm(i);
            const std::string type = i == 0 ? "id" : columns[static_cast<std::size_t>(i - 1)].Type;
            for (const TCapturedRow& row : captured) {
                const TCapturedValue& value = row[static_cast<std::size_t>(i)];
                if (form.Shape == csUnknown || value.Kind != form.DataKind)
                    continue;
                TVariant converted;
                std::string refused;
                try {
                    query->ConvertCaptured(i, value, converted);
                } catch (const EFieldValueError& error) {
                    refused = error.what();
                }
                const std::string name = "column " + type + " length " + std::to_string(value.Length);
                if (value.Length == form.NullLength) {
                    ++nulls;
                    EXPECT_EQ(refused, "") << name;
                    EXPECT_TRUE(IsNull(converted)) << name;
                    continue;
                }
                if (value.Length < 0 || form.Shape == csOther)
                    continue;
                const std::string& bytes = value.Bytes;
                if (form.Shape == csInteger64 || form.Shape == csInteger32) {
                    std::int64_t expected = 0;
                    if (form.Shape == csInteger64) {
                        ASSERT_GE(bytes.size(), 8u) << name;
                        std::memcpy(&expected, bytes.data(), 8);
                    } else {
                        std::int32_t narrow = 0;
                        ASSERT_GE(bytes.size(), 4u) << name;
                        std::memcpy(&narrow, bytes.data(), 4);
                        expected = narrow;
                    }
                    ++told[form.Shape];
                    EXPECT_EQ(refused, "") << name;
                    const auto* held = std::get_if<std::int64_t>(&converted);
                    ASSERT_NE(held, nullptr) << name;
                    EXPECT_EQ(*held, expected) << name;
                } else if (form.Shape == csReal) {
                    ASSERT_GE(bytes.size(), 8u) << name;
                    double expected = 0;
                    std::memcpy(&expected, bytes.data(), 8);
                    ++told[form.Shape];
                    EXPECT_EQ(refused, "") << name;
                    const auto* held = std::get_if<double>(&converted);
                    ASSERT_NE(held, nullptr) << name;
                    EXPECT_EQ(std::memcmp(held, &expected, 8), 0) << name << " " << *held << " " << expected;
                } else if (form.Shape == csDateTimeText) {
                    const std::string_view text(bytes.data(), std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(value.Length)));
                    std::string_view handed;
                    const bool plain = value.Length == 19 && IsPlainDateTimeText(text);
                    // Told where and as CapturedDateTime hands the text out.
                    EXPECT_EQ(plain, query->CapturedDateTime(i, value, handed)) << name << " '" << text << "'";
                    if (!plain)
                        continue;
                    ++told[form.Shape];
                    EXPECT_EQ(handed, text) << name;
                    EXPECT_EQ(refused, "") << name;
                    TTimestamp moment{};
                    ASSERT_TRUE(ReadPlainDateTime(text, moment));
                    const auto* held = std::get_if<TTimestamp>(&converted);
                    ASSERT_NE(held, nullptr) << name << " '" << text << "'";
                    EXPECT_EQ(*held, moment) << name << " '" << text << "'";
                } else if (form.Shape == csDateText) {
                    if (static_cast<std::uint64_t>(value.Length) > bytes.size())
                        continue;
                    const std::string text = bytes.substr(0, static_cast<std::size_t>(value.Length));
                    // Told for exactly yyyy-mm-dd of a calendar day: that day, no time.
                    int year = 0, month = 0, day = 0, used = 0;
                    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 ||
                        used != 10 || year < 1 || !IsCalendarDay(year, month, day))
                        continue;
                    ++told[form.Shape];
                    EXPECT_EQ(refused, "") << name;
                    const auto* held = std::get_if<TTimestamp>(&converted);
                    ASSERT_NE(held, nullptr) << name << " '" << text << "'";
                    EXPECT_EQ(*held, (TTimestamp{year, month, day, 0, 0, 0, 0})) << name << " '" << text << "'";
                } else if (form.Shape == csText) {
                    const bool whole = static_cast<std::uint64_t>(value.Length) <= bytes.size();
                    const std::string_view text(bytes.data(), whole ? static_cast<std::size_t>(value.Length) : 0);
                    const bool wellFormed = whole && FindInvalidUtf8(text) == std::string_view::npos;
                    // Told where and as CapturedText hands the text out; ill-formed bytes are not.
                    std::string_view handed;
                    EXPECT_EQ(wellFormed, query->CapturedText(i, value, handed)) << name << " '" << text << "'";
                    if (!wellFormed)
                        continue;
                    ++told[form.Shape];
                    EXPECT_EQ(handed, text) << name;
                    EXPECT_EQ(refused, "") << name;
                    const auto* held = std::get_if<std::string>(&converted);
                    ASSERT_NE(held, nullptr) << name << " '" << text << "'";
                    EXPECT_EQ(*held, text) << name;
                } else if (form.Shape == csBytes) {
                    if (static_cast<std::uint64_t>(value.Length) > bytes.size())
                        continue;
                    ++told[form.Shape];
                    EXPECT_EQ(refused, "") << name;
                    const auto* held = std::get_if<TBytes>(&converted);
                    ASSERT_NE(held, nullptr) << name;
                    EXPECT_EQ(std::string(held->begin(), held->end()), bytes.substr(0, static_cast<std::size_t>(value.Length))) << name;
                } else if (form.Shape == csIntegerText) {
                    if (static_cast<std::uint64_t>(value.Length) > bytes.size())
                        continue;
                    const std::string text = bytes.substr(0, static_cast<std::size_t>(value.Length));
                    std::int64_t expected = 0;
                    if (!ReadPlainIntegerText(text, expected))
                        continue; // the general reading's (beyond 18 digits)
                    // Told as the whole number its digits read as, read apart from the rule.
                    std::int64_t digits = 0;
                    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), digits);
                    ASSERT_TRUE(error == std::errc() && end == text.data() + text.size()) << name << " '" << text << "'";
                    EXPECT_EQ(expected, digits) << name;
                    ++told[form.Shape];
                    EXPECT_EQ(refused, "") << name;
                    const auto* held = std::get_if<std::int64_t>(&converted);
                    ASSERT_NE(held, nullptr) << name << " '" << text << "'";
                    EXPECT_EQ(*held, digits) << name;
                } else if (form.Shape == csDecimalText) {
                    if (static_cast<std::uint64_t>(value.Length) > bytes.size())
                        continue;
                    const std::string text = bytes.substr(0, static_cast<std::size_t>(value.Length));
                    // Told for a sign (or none) and digits with at most one point: the exact
                    // number of the plain text.
                    const std::size_t sign = text.find_last_of("+-");
                    const bool plain = text.find_first_not_of("+-.0123456789") == std::string::npos &&
                                       text.find_first_of("0123456789") != std::string::npos &&
                                       (sign == std::string::npos || sign == 0) && text.find('.') == text.rfind('.');
                    if (!plain)
                        continue;
                    std::string expected;
                    ASSERT_TRUE(NormalizePlainDecimalText(text, expected)) << name << " '" << text << "'";
                    ++told[form.Shape];
                    EXPECT_EQ(refused, "") << name;
                    const auto* held = std::get_if<TDecimal>(&converted);
                    ASSERT_NE(held, nullptr) << name << " '" << text << "'";
                    EXPECT_EQ(held->text, expected) << name << " '" << text << "'";
                }
            }
        }
        // Every number is told; SQLite's row query tells only the columns it reads as stored, in
        // ranges, and reads a table this small in one piece, every value tagged.
        if (!rowQuery || pg || my) {
            EXPECT_GT(told[csInteger64], 8);
            EXPECT_GT(told[csReal], 8);
            EXPECT_GT(nulls, 8);
            EXPECT_GT(told[csText], 8);
        } else {
            EXPECT_EQ(query->ReadingThreads(), 1);
        }
        if (pg || my) {
            if (rowQuery) { // dates read as the server's text
                EXPECT_GT(told[csDateText], 0);
            }
            EXPECT_GT(told[csDateTimeText], 3);
            EXPECT_GT(told[csDecimalText], 8);
        }
        if (my) { // BIGINT as text
            EXPECT_GT(told[csIntegerText], 5);
        }
        if (my) { // its binary columns' bytes as they are, none, one, every value, short and long
            EXPECT_GT(told[csBytes], 8);
        }
        query->Close();
    }
}

// A query's streaming connection serves the next query made alike once the first is gone (a
// table's read costs no log-in, and no reading of a SQLite schema), and comes back as a new one
// would: no transaction of the driver's or of a statement's survives, no snapshot goes stale.
TEST_P(OdbcStream, StreamingConnectionsServeTheNextQueryAsNewOnes)
{
    const auto session = [&] {
        auto query = db.CreateQuery(Kind() == "postgresql" ? "SELECT pg_backend_pid()"
                                    : Kind() == "mariadb"  ? "SELECT CONNECTION_ID()"
                                                           : "SELECT cache_size FROM pragma_cache_size",
                                    qfForwardOnly | qfStreamRows);
        EXPECT_TRUE(dynamic_cast<TOdbcQuickQuery&>(*query).HasOwnConnection());
        query->Open();
        return VariantToText(query->GetValue(0));
    };
    if (Kind() == "sqlite") {
        // A setting of the connection's own, as long as it lives.
        auto mark = db.CreateQuery("PRAGMA cache_size = -4321", qfForwardOnly | qfStreamRows);
        mark->ExecSQL();
    }
    const std::string first = session();
    EXPECT_EQ(session(), first);
    const std::string table = "pool_rows";
    db.OpenQuery("DROP TABLE IF EXISTS " + table, qfExecute);
    db.OpenQuery("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY)", qfExecute);
    const auto count = [&] {
        auto query = db.CreateQuery("SELECT count(*) FROM " + table, qfForwardOnly | qfStreamRows);
        query->Open();
        return VariantToText(query->GetValue(0));
    };
    if (Kind() == "sqlite") {
        // A transaction a statement began, left open: that connection is not kept.
        auto begun = db.CreateQuery("BEGIN", qfForwardOnly | qfStreamRows);
        begun->ExecSQL();
        begun->SetSql("SELECT count(*) FROM " + table);
        begun->Open();
        EXPECT_EQ(VariantToText(begun->GetValue(0)), "0");
        begun.reset();
        auto again = db.CreateQuery("BEGIN", qfForwardOnly | qfStreamRows);
        EXPECT_NO_THROW(again->ExecSQL());
        again->SetSql("ROLLBACK");
        again->ExecSQL();
    }
    // Reads inside the driver's transaction: each query's ends with it.
    db.UseTransaction = true;
    EXPECT_EQ(count(), "0");
    db.OpenQuery("INSERT INTO " + table + " VALUES (1)", qfExecute);
    EXPECT_EQ(count(), "1");
    db.UseTransaction = false;
    db.OpenQuery("INSERT INTO " + table + " VALUES (2)", qfExecute);
    EXPECT_EQ(count(), "2");
    db.OpenQuery("DROP TABLE " + table, qfExecute);
    // A connection opened again opens a new pool.
    db.Disconnect();
    ASSERT_TRUE(db.Connect());
    EXPECT_NE(session(), first);
}

// A streaming query's connection given back inside a transaction a statement of its began (the
// driver still commits by itself, so it knows of none) is not served to the next query: that
// query would run inside it, read-only, or in PostgreSQL's aborted one not at all. Told by the
// server itself (its read-only setting, its own in-transaction flag).
TEST_P(OdbcStream, ConnectionLeftInsideATransactionItsStatementBeganIsNotServedAgain)
{
    if (Kind() == "sqlite")
        GTEST_SKIP() << "SQLite's case is StreamingConnectionsServeTheNextQueryAsNewOnes";
    struct TCase {
        const char* What;
        std::vector<std::string> Statements; // run on one streaming connection, then given back
    };
    const bool pg = Kind() == "postgresql";
    const std::string begin = pg ? "BEGIN READ ONLY" : "START TRANSACTION READ ONLY";
    const TCase cases[] = {
        {"begun", {begin}},
        {"begun and read", {begin, "SELECT 1"}},
        {"begun and failed", {begin, pg ? "SELECT 1/0" : "SELECT * FROM no_such_table_here"}},
    };
    // Whether the next streaming query runs inside a transaction (read only: the cases' own).
    const auto inside = [&] {
        auto query = db.CreateQuery(pg ? "SELECT current_setting('transaction_read_only')" : "SELECT @@in_transaction",
                                    qfForwardOnly | qfStreamRows);
        query->Open();
        const std::string answer = VariantToText(query->GetValue(0));
        return answer == "on" || answer == "1";
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        {
            auto query = db.CreateQuery(c.Statements.front(), qfForwardOnly | qfStreamRows);
            ASSERT_TRUE(dynamic_cast<TOdbcQuickQuery&>(*query).HasOwnConnection());
            for (const std::string& sql : c.Statements) {
                query->SetSql(sql);
                try {
                    if (sql.rfind("SELECT", 0) == 0)
                        query->Open();
                    else
                        query->ExecSQL();
                } catch (const std::exception&) {
                    // the failed statement of its case
                }
                query->Close();
            }
        }
        EXPECT_NO_THROW(EXPECT_FALSE(inside()));
    }
}

// PostgreSQL's driver keeps every table's description a connection read until it closes: a kept
// connection is closed after a bounded number of queries, and the next query opens another.
// Other drivers' connections are kept for the whole run.
TEST_P(OdbcStream, KeptPostgreSqlConnectionsAreRenewedAfterTheirShareOfQueries)
{
    const std::string sql = Kind() == "postgresql" ? "SELECT pg_backend_pid()"
                            : Kind() == "mariadb"  ? "SELECT CONNECTION_ID()"
                                                   : "SELECT cache_size FROM pragma_cache_size";
    if (Kind() == "sqlite") { // a setting of the connection's own, as long as it lives
        auto mark = db.CreateQuery("PRAGMA cache_size = -4321", qfForwardOnly | qfStreamRows);
        mark->ExecSQL();
    }
    std::vector<std::string> sessions;
    for (std::size_t i = 0; i < TOdbcConnectionPool::kPostgreSqlUses + 2; ++i) {
        auto query = db.CreateQuery(sql, qfForwardOnly | qfStreamRows);
        query->Open();
        sessions.push_back(VariantToText(query->GetValue(0)));
    }
    const std::size_t kept = TOdbcConnectionPool::kPostgreSqlUses;
    for (std::size_t i = 1; i < sessions.size(); ++i) {
        SCOPED_TRACE(i);
        if (Kind() == "postgresql" && i == kept)
            EXPECT_NE(sessions[i], sessions[i - 1]);
        else
            EXPECT_EQ(sessions[i], sessions[i - 1]);
    }
}

// Only the queries that may have made PostgreSQL's driver read a table's catalog rows count
// towards a kept connection's renewal: a row query whose result is described without that read
// (a view's, selected as a table copy selects it) leaves nothing behind, nor does a value the
// select computes (a bytea's hex text), described whole. By the server's own session ids: row
// queries alone keep their connection past the share; alternating with whole descriptions on the
// same kept connection, it lasts their share.
TEST_P(OdbcStream, KeptPostgreSqlConnectionsCountOnlyTheQueriesThatMayReadTheCatalog)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's driver keeps the catalog rows it read";
    TDropAtEnd drop{db, {"VIEW kp_session", "VIEW kp_session_bytes"}};
    db.OpenQuery("CREATE OR REPLACE VIEW kp_session AS SELECT pg_backend_pid() AS pid", qfExecute);
    db.OpenQuery("CREATE OR REPLACE VIEW kp_session_bytes AS SELECT pg_backend_pid() AS pid, '\\x00ff'::bytea AS b", qfExecute);
    const std::size_t share = TOdbcConnectionPool::kPostgreSqlUses;
    auto session = [&](TDataSetPtr query) {
        EXPECT_TRUE(dynamic_cast<TOdbcQuickQuery&>(*query).HasOwnConnection());
        query->Open();
        return VariantToText(query->GetValue(0));
    };
    auto rows = [&](const std::string& view, const std::vector<std::string>& columns) {
        std::string list; // the table copy's select
        for (const std::string& column : columns)
            list += (list.empty() ? "\"" : ", \"") + column + "\"";
        return db.CreateRowQuery("SELECT " + list + " FROM \"" + view + "\"", view, columns, "", qfForwardOnly | qfStreamRows);
    };
    std::vector<std::string> sessions;
    for (std::size_t i = 0; i < share + 2; ++i)
        sessions.push_back(session(rows("kp_session_bytes", {"pid", "b"})));
    EXPECT_EQ(std::count(sessions.begin(), sessions.end(), sessions.front()), static_cast<std::ptrdiff_t>(sessions.size()));

    sessions.clear();
    for (std::size_t i = 0; i < 2 * share + 2; ++i)
        sessions.push_back(session(i % 2 == 0 ? rows("kp_session", {"pid"})
                                              : db.CreateQuery("SELECT pg_backend_pid()", qfForwardOnly | qfStreamRows)));
    for (std::size_t i = 1; i < sessions.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 2 * share) // after the share's last whole description
            EXPECT_NE(sessions[i], sessions[i - 1]);
        else
            EXPECT_EQ(sessions[i], sessions[i - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcStream, ::testing::Values(Kind()), [](const auto& info) {
    return info.param == "postgresql" ? std::string("PostgreSQL") : info.param == "mariadb" ? std::string("MariaDB")
                                                                                          : std::string("SQLite");
});

} // namespace

// A small table read whole (one round trip, counted by its result) reads every row the server
// holds as it opens, and counts what it read: rows added after its size was read (past a block:
// read whole all the same), row-level security hiding rows from the reader, an unlogged table, a
// materialized view, partitions read by themselves, values kept compressed in the block; on
// connections committing by themselves, and on connections kept in transactions of repeatable
// read, where rows added after the last read on the same kept connection must be seen too.
TEST_P(OdbcStream, PostgreSqlSmallTableReadWholeReadsAndCountsTheRowsTheServerHoldsAsItOpens)
{
    if (Kind() != "postgresql")
        GTEST_SKIP() << "PostgreSQL's whole reads";
    TDropAtEnd drop{db, {"TABLE sw_grow", "TABLE sw_rls", "TABLE sw_unlogged", "TABLE sw_parted", "TABLE sw_main"}};
    auto exec = [&](const std::string& sql) { db.OpenQuery(sql, qfExecute); };
    for (const std::string& object : drop.objects)
        exec("DROP " + object.substr(0, object.find(' ')) + " IF EXISTS" + object.substr(object.find(' ')));
    exec("DROP MATERIALIZED VIEW IF EXISTS sw_mat");
    exec("CREATE TABLE sw_grow (id int, t text)");
    exec("INSERT INTO sw_grow VALUES (1, 'a')");
    // The test's login owns the table: forced, the policy holds for it too.
    exec("CREATE TABLE sw_rls (id int, t text)");
    exec("INSERT INTO sw_rls SELECT x, 'r' || x FROM generate_series(1, 20) x");
    exec("ALTER TABLE sw_rls ENABLE ROW LEVEL SECURITY");
    exec("ALTER TABLE sw_rls FORCE ROW LEVEL SECURITY");
    exec("CREATE POLICY sw_even ON sw_rls USING (id % 2 = 0)");
    exec("CREATE UNLOGGED TABLE sw_unlogged (id int, t text)");
    exec("INSERT INTO sw_unlogged SELECT x, 'u' || x FROM generate_series(1, 20) x");
    exec("CREATE MATERIALIZED VIEW sw_mat AS SELECT x AS id, 'm' || x AS t FROM generate_series(1, 20) x");
    exec("CREATE TABLE sw_parted (id int, t text) PARTITION BY RANGE (id)");
    exec("CREATE TABLE sw_parted_a PARTITION OF sw_parted FOR VALUES FROM (0) TO (10)");
    exec("CREATE TABLE sw_parted_b PARTITION OF sw_parted FOR VALUES FROM (10) TO (1000000)");
    exec("INSERT INTO sw_parted SELECT x, 'p' || x FROM generate_series(0, 30) x");
    // Long values of one letter compress into the block they are kept in.
    exec("CREATE TABLE sw_main (id int, t text)");
    exec("ALTER TABLE sw_main ALTER COLUMN t SET STORAGE MAIN");
    exec("INSERT INTO sw_main SELECT x, repeat(chr(65 + x), 100000) FROM generate_series(1, 3) x");
    // The server's count, on the test's connection.
    auto countOf = [&](const std::string& relation) {
        TDataSet& count = db.OpenQuery("SELECT count(*) FROM " + relation, qfForwardOnly);
        const std::int64_t n = std::get<std::int64_t>(count.GetValue(0));
        count.Close();
        return n;
    };
    int next = 100;
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "in transactions of repeatable read" : "committing by itself");
        TODBCDatabase source;
        source.SetName(orvex::testing::kPostgreSqlDsn);
        source.Login = orvex::testing::kTestLogin;
        source.Password = orvex::testing::kTestPassword;
        source.UseTransaction = kept;
        source.IsolationLevel = kept ? tilRepeatableRead : tilDefault;
        ASSERT_TRUE(source.Connect());
        struct TCase {
            std::string relation;
            bool whole; // read whole and counted
        };
        const TCase cases[] = {{"sw_grow", !kept}, {"sw_rls", true},      {"sw_unlogged", true}, {"sw_mat", true},
                               {"sw_parted_a", true}, {"sw_parted_b", true}, {"sw_main", true},  {"sw_unlogged", true}};
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.relation);
            // Added since the last read on the kept connection (an even key, which the policy lets in).
            if (c.relation != "sw_mat")
                exec("INSERT INTO " + c.relation + " VALUES (" + std::to_string(c.relation == "sw_parted_a" ? next % 10 : next) +
                     ", 'added')");
            next += 2;
            auto query = source.CreateRowQuery("SELECT * FROM " + c.relation, c.relation, {}, "", qfForwardOnly | qfStreamRows);
            // Past a block after its size was read.
            if (c.relation == "sw_grow" && !kept)
                exec("INSERT INTO sw_grow SELECT x, repeat('g', 100) || x FROM generate_series(2, 20000) x");
            query->Open();
            std::int64_t known = -1;
            EXPECT_EQ(query->KnownRowCount(known), c.whole);
            std::int64_t rows = 0;
            for (; !query->Eof(); query->Next())
                ++rows;
            query->Close();
            EXPECT_EQ(rows, countOf(c.relation));
            if (c.whole) {
                EXPECT_EQ(known, rows);
            }
        }
    }
    exec("DROP MATERIALIZED VIEW sw_mat");
}
