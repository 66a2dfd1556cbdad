// A small SQLite table read in one piece under its check receives its rows as one value of our
// aggregate; every value it gives, read or captured and converted, is the one the read row by row
// through the real driver gives, refusal for refusal, on a database file kept as UTF-8 and as
// UTF-16: each storage class in every declared type, at the first, a middle and the last row.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/SqliteRows.h"
#include "metadata/odbc/tests/once/SqliteDeclaredTypes.h"
#include "metadata/odbc/tests/once/SqliteStatementWatch.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Hex.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orvex;

namespace sqlite_whole_table_tests {

const bool kSqliteWholeTableEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

constexpr int kRows = 30; // a small table: looked at, counted, read in one piece
const std::vector<int> kCaseRows{1, 15, kRows};

// A user data source on a file of its own, new, its texts kept as encoding.
void ConnectToFile(TODBCDatabase& db, const std::string& encoding)
{
    SqliteOwnFunctions();
    const std::string folder = std::filesystem::path(orvex::testing::UserOdbcIni()).parent_path().string();
    std::filesystem::remove(folder + "/whole_table.db");
    std::ofstream(orvex::testing::UserOdbcIni())
        << "[OrvexWholeTableSQLite]\nDriver=" << orvex::testing::kSqliteDriver << "\nDatabase=" << folder
        << "/whole_table.db\n";
    db.SetName("OrvexWholeTableSQLite");
    ASSERT_TRUE(db.Connect());
    db.OpenQuery("PRAGMA encoding = '" + encoding + "'", qfExecute);
    db.OpenQuery("PRAGMA synchronous = OFF", qfExecute); // the cases make many tables
    db.RangeReaders = 3;
    db.RangeMinRowids = 100;
}

using TDeclared = orvex::testing::TSqliteDeclared;
// Every affinity SQLite gives by the declared type, the driver's types of each kind the check
// knows (and two more), and a column without a type (which the driver describes by its first
// row's value).
const std::vector<TDeclared> kDeclared = [] {
    std::vector<TDeclared> declared = orvex::testing::kSqliteDeclared;
    declared.push_back({"MONEY", "x"});
    declared.push_back({"GUID", "'v' || x"});
    return declared;
}();

// Each storage class at the limits each kind checks: NULL, integers at every width's ends, reals
// whole and not (negative zero, huge, tiny), texts empty, with quotes, letters beyond ASCII and NUL
// at the start, in the middle and at the end, numeric and date texts, BLOBs empty and not, and
// values past the driver's first buffer.
const std::vector<const char*> kValues{
    "NULL", "0", "-1", "127", "128", "255", "256", "-129", "32767", "32768", "-32768", "-32769", "2147483647",
    "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296", "9223372036854775807",
    "-9223372036854775808", "0.5", "2.0", "-2.5", "-0.0", "1e308", "-1e308", "5e-324", "1e-300", "0.1", "1e20",
    "-9223372036854775808.0", "''", "'a'", "'''a'", "'a''b'", "'b'''", "'éab'", "'aéb'", "'abé'", "'Zoë 🚀'",
    "'🚀'", "'12'", "'-7'", "'2.5'", "'2020-02-29'", "'2020-02-29 10:11:12'", "char(0)", "char(0) || 'a'",
    "'a' || char(0) || 'b'", "'a' || char(0)", "x''", "x'00'", "x'41'", "x'00ff27'", "zeroblob(3)",
    "printf('%.600c', 'é')", "zeroblob(300)",
};

std::string ColumnName(std::size_t i) { return "c" + std::to_string(i); }

// A table of the declared types, its rows of ordinary values, value in every column of the case
// rows.
void MakeTable(TODBCDatabase& db, const std::string& table, const std::vector<TDeclared>& declared,
               const std::string& value)
{
    db.OpenQuery("DROP TABLE IF EXISTS " + table, qfExecute);
    std::string create = "CREATE TABLE " + table + " (k INTEGER PRIMARY KEY", fillers, set;
    for (std::size_t i = 0; i < declared.size(); ++i) {
        create += ", " + ColumnName(i) + " " + declared[i].Type;
        fillers += std::string(", ") + declared[i].Filler;
        set += (set.empty() ? "" : ", ") + ColumnName(i) + " = " + value;
    }
    db.OpenQuery(create + ")", qfExecute);
    db.OpenQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(kRows) +
                     ") INSERT INTO " + table + " SELECT x" + fillers + " FROM n",
                 qfExecute);
    for (int row : kCaseRows)
        db.OpenQuery("UPDATE " + table + " SET " + set + " WHERE k = " + std::to_string(row), qfExecute);
}

std::string Shown(const TVariant& value) { return std::to_string(value.index()) + ":" + VariantToText(value); }

// Every value of the table, read by ReadValue, and captured and converted (with what the capture
// tells of it: its text in place, hex digits, date text, and the value its form gives), whole
// read on or off. afterOpen runs between the open and the first look at the rows.
std::vector<std::string> Values(TODBCDatabase& db, const std::string& table, bool whole, bool captured,
                                const std::function<void()>& afterOpen = {})
{
    db.SqliteSmallTablesWhole = whole;
    TDataSetPtr rows = db.CreateRowQuery("", table, {}, "", qfForwardOnly | qfStreamRows);
    rows->Open();
    db.SqliteSmallTablesWhole = true;
    if (afterOpen)
        afterOpen();
    std::vector<std::string> values;
    TCapturedRow row;
    for (; !rows->Eof(); rows->Next()) {
        if (captured)
            rows->CaptureRow(row);
        for (int i = 0; i < rows->FieldCount(); ++i) {
            TVariant value;
            try {
                if (!captured) {
                    rows->ReadValue(i, value);
                    values.push_back(Shown(value));
                    continue;
                }
                const TCapturedValue& v = row.at(static_cast<std::size_t>(i));
                rows->ConvertCaptured(i, v, value);
                // What the capture hands out besides is the converted value's, where it answers.
                const std::string* text = std::get_if<std::string>(&value);
                const TBytes* bytes = std::get_if<TBytes>(&value);
                std::string_view chars;
                if (rows->CapturedText(i, v, chars)) {
                    EXPECT_TRUE(text && *text == chars) << table << " field " << i;
                }
                if (rows->CapturedHexDigits(i, v, chars)) {
                    TBytes decoded(chars.size() / 2);
                    EXPECT_TRUE(DecodeHex(chars, decoded.data()) && bytes && *bytes == decoded) << table << " field " << i;
                }
                if (rows->CapturedDateTime(i, v, chars)) {
                    EXPECT_TRUE(std::holds_alternative<TTimestamp>(value) && chars.size() == 19) << table << " field " << i;
                }
                const TCapturedForm form = rows->CapturedForm(i);
                if (v.Kind == form.DataKind && v.Length != form.NullLength && v.Length >= 0) {
                    const std::string_view held(v.Bytes.data(), std::min<std::size_t>(v.Bytes.size(), v.Length));
                    if (form.Shape == csText) {
                        EXPECT_TRUE(text && *text == held) << table << " field " << i;
                    }
                    if (form.Shape == csInteger64) {
                        std::int64_t n = 0;
                        std::memcpy(&n, v.Bytes.data(), sizeof n);
                        EXPECT_EQ(Shown(value), Shown(TVariant(n))) << table << " field " << i;
                    }
                }
                const std::string shown = Shown(value) + " form " + std::to_string(form.Shape);
                values.push_back(shown);
            } catch (const EFieldValueError& error) {
                values.push_back(std::string("refused: ") + error.what());
            }
        }
    }
    rows->Close();
    return values;
}

// The first value where the reads differ (shown short), or nothing.
std::string FirstDifference(const std::vector<std::string>& whole, const std::vector<std::string>& byRow)
{
    const auto shown = [](const std::string& s) { return s.size() > 120 ? s.substr(0, 60) + "..." + s.substr(s.size() - 60) : s; };
    for (std::size_t i = 0; i < std::max(whole.size(), byRow.size()); ++i) {
        const std::string a = i < whole.size() ? whole[i] : "(none)", b = i < byRow.size() ? byRow[i] : "(none)";
        if (a != b)
            return "value " + std::to_string(i) + ": whole " + shown(a) + " / by row " + shown(b);
    }
    return {};
}

int WholeReads() { return orvex::testing::SqliteStatementWatch().StartsOf("orvex_whole(").first; }

TEST(SqliteWholeTable, EveryValueCaseReadsAsTheRowByRowRead)
{
    ASSERT_TRUE(kSqliteWholeTableEnvironmentSet);
    orvex::testing::WatchSqliteStatements();
    for (const char* encoding : {"UTF-8", "UTF-16le"}) {
        SCOPED_TRACE(encoding);
        TODBCDatabase db;
        ASSERT_NO_FATAL_FAILURE(ConnectToFile(db, encoding));
        int compared = 0, refused = 0;
        orvex::testing::SqliteStatementWatch().Clear();
        // Each value in every column of one table (a value out of some column's kind has the
        // table read tagged), and in each declared type's column alone, beside an ordinary
        // integer and text (read as one value where the value is of the column's kind).
        std::vector<std::vector<TDeclared>> tables{kDeclared};
        for (const TDeclared& declared : kDeclared)
            tables.push_back({{"INTEGER", "x"}, declared, {"TEXT", "'w' || x"}});
        for (std::size_t v = 0; v < kValues.size(); ++v) {
            SCOPED_TRACE(kValues[v]);
            for (std::size_t t = 0; t < tables.size(); ++t) {
                SCOPED_TRACE(t == 0 ? std::string("every type") : tables[t][1].Type);
                ASSERT_NO_FATAL_FAILURE(MakeTable(db, "whole", tables[t], kValues[v]));
                for (const bool captured : {false, true}) {
                    const std::vector<std::string> byRow = Values(db, "whole", false, captured);
                    const std::vector<std::string> whole = Values(db, "whole", true, captured);
                    ASSERT_EQ(byRow.size(), kRows * (tables[t].size() + 1));
                    EXPECT_EQ(FirstDifference(whole, byRow), "") << (captured ? "captured" : "read");
                    refused += static_cast<int>(std::count_if(byRow.begin(), byRow.end(), [](const std::string& s) {
                        return s.rfind("refused", 0) == 0;
                    }));
                    ++compared;
                }
            }
        }
        EXPECT_EQ(compared, static_cast<int>(2 * kValues.size() * tables.size()));
        EXPECT_GT(refused, 0); // some cases do refuse values
        // The whole read was taken: every table was tried (a value out of a column's kind gives
        // the aggregate's NULL), none refused (no checked read row by row followed it: those
        // counted are the reference's).
        const int reads = WholeReads();
        EXPECT_EQ(reads, compared);
        EXPECT_EQ(orvex::testing::SqliteStatementWatch().StartsOf(" WHERE NOT EXISTS").first - reads, compared);
    }
}
// Tables whose one value the read takes or refuses by its size and shape: the rows are the row
// by row read's either way, in its order.
TEST(SqliteWholeTable, TablesOfEveryShapeReadAsTheRowByRowRead)
{
    ASSERT_TRUE(kSqliteWholeTableEnvironmentSet);
    orvex::testing::WatchSqliteStatements();
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(ConnectToFile(db, "UTF-8"));
    struct TCase {
        const char* Name;
        std::vector<const char*> Sql;
        const char* Read; // how the whole read went: taken, refused (read row by row), no row (read
                          // tagged), not tried (the look found no row)
    };
    const std::vector<TCase> cases{
        {"one row of one column", {"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (7)"}, "taken"},
        {"empty", {"CREATE TABLE t (a INTEGER, b TEXT)"}, "not tried"},
        {"values past the first buffer",
         {"CREATE TABLE t (a TEXT, b BLOB, c DATETIME)",
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20) "
          "INSERT INTO t SELECT printf('%.2000c', 'é') || x, zeroblob(700 + x), '2020-01-01 10:00:0' || (x % 10) FROM n"},
         "taken"},
        {"past the one value's bound",
         {"CREATE TABLE t (a INTEGER, b BLOB)", "INSERT INTO t VALUES (1, zeroblob(3000000)), (2, zeroblob(3000000))"},
         "refused"},
        {"an untyped column whose first value is an integer",
         {"CREATE TABLE t (a, b TEXT)", "INSERT INTO t VALUES (1, 'x'), ('y', 'z')"}, "no row"},
        {"an untyped column whose first value is NULL",
         {"CREATE TABLE t (a, b TEXT)", "INSERT INTO t VALUES (NULL, 'x'), ('y', 'z')"}, "taken"},
        {"rows in a covering index's order",
         {"CREATE TABLE t (k INTEGER PRIMARY KEY, a TEXT, b INTEGER)", "CREATE INDEX t_ba ON t (b, a)",
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 50) "
          "INSERT INTO t SELECT x, 'v' || x, 50 - x FROM n"},
         "taken"},
        {"a value out of its kind",
         {"CREATE TABLE t (a INTEGER, b TEXT)", "INSERT INTO t VALUES (1, 'x'), ('y', x'00')"}, "no row"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        db.OpenQuery("DROP TABLE IF EXISTS t", qfExecute);
        for (const char* sql : c.Sql)
            db.OpenQuery(sql, qfExecute);
        for (const bool captured : {false, true}) {
            orvex::testing::SqliteStatementWatch().Clear();
            const std::vector<std::string> whole = Values(db, "t", true, captured);
            const int reads = WholeReads();
            const int checkedByRow = orvex::testing::SqliteStatementWatch().StartsOf(" WHERE NOT EXISTS").first - reads;
            const std::string read = reads == 0 ? "not tried" : checkedByRow > 0 ? "refused" : whole.empty() ? "?" : "";
            const std::vector<std::string> byRow = Values(db, "t", false, captured);
            EXPECT_EQ(FirstDifference(whole, byRow), "") << (captured ? "captured" : "read");
            EXPECT_EQ(WholeReads(), reads); // the reference read takes no whole read
            const std::string expected = c.Read;
            if (expected == "taken" || expected == "no row")
                EXPECT_EQ(read, "") << reads << " " << checkedByRow;
            else
                EXPECT_EQ(read, expected) << reads << " " << checkedByRow;
        }
    }
}

// The whole value is read where the rows are first looked at, not as the query opens (the table
// is opened ahead of its turn): a table changed by another connection in between reads as the
// row by row read of the table as changed, opened after the change; a table dropped in between
// fails its read, at its first look and at every look after it (never an empty table).
TEST(SqliteWholeTable, TableChangedBetweenItsOpenAndItsFirstRowReadsAsItIsThen)
{
    ASSERT_TRUE(kSqliteWholeTableEnvironmentSet);
    orvex::testing::WatchSqliteStatements();
    for (const char* encoding : {"UTF-8", "UTF-16le"}) {
        SCOPED_TRACE(encoding);
        TODBCDatabase db;
        ASSERT_NO_FATAL_FAILURE(ConnectToFile(db, encoding));
        const std::string path =
            (std::filesystem::path(orvex::testing::UserOdbcIni()).parent_path() / "whole_table.db").string();
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const std::string fill = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 30) "
                                 "INSERT INTO t (k, a, b, c, d, e) SELECT x, x * 7, 'v' || x || 'é', x + 0.5, "
                                 "zeroblob(x % 4), '2020-01-0' || (1 + x % 9) FROM n";
        struct TChange {
            const char* Name;
            const char* Sql;  // run by the other connection after the open
            const char* Read; // how the whole read went: taken, refused (read row by row), no row
        };
        const std::vector<TChange> changes{
            {"nothing", "", "taken"},
            {"a value changed in kind", "UPDATE t SET b = 'x' || b WHERE k = 5", "taken"},
            {"an integer column given a text", "UPDATE t SET a = 'seven' WHERE k = 30", "no row"},
            {"a text given a NUL", "UPDATE t SET b = 'a' || char(0) || 'b' WHERE k = 1", "no row"},
            {"a real column given a BLOB", "UPDATE t SET c = x'00ff' WHERE k = 15", "no row"},
            {"NULLs put in", "UPDATE t SET a = NULL, b = NULL, c = NULL, d = NULL, e = NULL WHERE k IN (1, 15, 30)",
             "taken"},
            {"rows taken out", "DELETE FROM t WHERE k % 3 = 0", "taken"},
            {"emptied", "DELETE FROM t", "no row"},
            {"grown far past the look's rows",
             "WITH RECURSIVE n(x) AS (SELECT 31 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
             "INSERT INTO t (k, a, b, c, d, e) SELECT x, -x, printf('%.40c', 'z'), x * 0.25, x'41', NULL FROM n",
             "taken"},
            {"grown past the one value's bound",
             "INSERT INTO t (k, d) VALUES (100, zeroblob(3000000)), (101, zeroblob(3000000))", "refused"},
        };
        for (const TChange& change : changes) {
            SCOPED_TRACE(change.Name);
            for (const bool captured : {false, true}) {
                db.OpenQuery("DROP TABLE IF EXISTS t", qfExecute);
                db.OpenQuery("CREATE TABLE t (k INTEGER PRIMARY KEY, a INTEGER, b TEXT, c REAL, d BLOB, e DATE)",
                             qfExecute);
                db.OpenQuery(fill, qfExecute);
                orvex::testing::SqliteStatementWatch().Clear();
                bool changed = false;
                const std::vector<std::string> whole = Values(db, "t", true, captured, [&] {
                    changed = sqlite3_exec(writer, change.Sql, nullptr, nullptr, nullptr) == SQLITE_OK;
                    EXPECT_EQ(WholeReads(), 0) << "read before its first row was asked for";
                });
                ASSERT_TRUE(changed) << sqlite3_errmsg(writer);
                const int reads = WholeReads();
                const int byRow = orvex::testing::SqliteStatementWatch().StartsOf(" WHERE NOT EXISTS").first - reads;
                const std::vector<std::string> reference = Values(db, "t", false, captured);
                EXPECT_EQ(FirstDifference(whole, reference), "") << (captured ? "captured" : "read");
                const std::string read = reads != 1 ? "whole reads " + std::to_string(reads)
                                         : byRow > 0 ? "refused"
                                                     : "taken";
                const std::string expected = change.Read;
                EXPECT_EQ(read, expected == "no row" ? "taken" : expected);
            }
        }
        // Dropped between the open and the first look: the read fails, and stays failed.
        db.OpenQuery("DROP TABLE IF EXISTS t", qfExecute);
        db.OpenQuery("CREATE TABLE t (k INTEGER PRIMARY KEY, a INTEGER, b TEXT, c REAL, d BLOB, e DATE)", qfExecute);
        db.OpenQuery(fill, qfExecute);
        TDataSetPtr rows = db.CreateRowQuery("", "t", {}, "", qfForwardOnly | qfStreamRows);
        rows->Open();
        ASSERT_EQ(sqlite3_exec(writer, "DROP TABLE t", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
        EXPECT_THROW((void)rows->Eof(), std::exception);
        EXPECT_THROW((void)rows->Eof(), std::exception);
        TCapturedRow row;
        EXPECT_THROW(rows->CaptureRow(row), std::exception);
        rows->Close();
        sqlite3_close(writer);
    }
}


// Generated tables: columns of random declared types (every affinity word SQLite knows, the
// driver's type names and odd declarations), rows of random values of every storage class at
// and near their limits, NULLs, texts with a NUL, quotes, backslashes and letters beyond ASCII at
// their start, middle and end, empty texts and BLOBs; some tables hold only values of their
// columns' kinds (read as one value), others a few out of kind (read tagged). Each reads as the
// row by row read does, value for value and refusal for refusal, read and captured.
namespace {

const std::vector<const char*> kGeneratedTypes{
    "INTEGER", "INT", "TINYINT", "SMALLINT", "MEDIUMINT", "BIGINT", "UNSIGNED BIG INT", "INT2", "INT8",
    "INT UNSIGNED", "integer collate binary default 0", "CHARACTER(20)", "VARCHAR(255)", "VARYING CHARACTER(255)",
    "NCHAR(55)", "NATIVE CHARACTER(70)", "NVARCHAR(100)", "TEXT", "CLOB", "text collate nocase", "VARCHAR(-1)",
    "CHAR", "LONGVARCHAR", "WCHAR(4)", "WVARCHAR", "BLOB", "", "VARBINARY(8)", "LONGVARBINARY", "BINARY(2)",
    "REAL", "DOUBLE", "DOUBLE PRECISION", "FLOAT", "NUMERIC", "DECIMAL(10,5)", "DECIMAL(40,30)", "numeric(5)",
    "BOOLEAN", "BIT", "DATE", "DATETIME", "TIMESTAMP", "TIME", "SMALLDATETIME", "STRING", "FLOATING POINT",
    "POINT", "CHARINT", "BLOBBY", "MONEY", "GUID", "UUID", "XML", "BIGINT UNSIGNED", "  Int  ", "\"quoted\"",
};

// A random text's SQL: pieces of letters, quotes, backslashes, letters beyond ASCII and NUL.
std::string GeneratedText(std::mt19937& random)
{
    static const std::vector<std::string> pieces{"a", "Z", "'", "\\", "é", "🚀", "Ω", " ", ",", ":", "0", "-", "\x01"};
    const int length = std::uniform_int_distribution<int>(0, 6)(random);
    std::string sql = "''";
    std::string run;
    for (int i = 0; i < length; ++i) {
        if (random() % 7 == 0) {
            sql += " || '" + run + "' || char(0)";
            run.clear();
            continue;
        }
        const std::string& piece = pieces[random() % pieces.size()];
        run += piece == "'" ? "''" : piece;
    }
    return sql + " || '" + run + "'";
}

std::string GeneratedInteger(std::mt19937_64& wide, std::mt19937& random)
{
    static const std::vector<const char*> limits{
        "0", "1", "-1", "127", "-128", "255", "256", "32767", "-32768", "65535", "2147483647", "-2147483648",
        "2147483648", "4294967295", "4294967296", "9223372036854775807", "-9223372036854775808",
        "9223372036854775806", "-9223372036854775807"};
    if (random() % 2)
        return limits[random() % limits.size()];
    return std::to_string(static_cast<std::int64_t>(wide()) >> (random() % 64));
}

std::string GeneratedReal(std::mt19937_64& wide, std::mt19937& random)
{
    static const std::vector<const char*> limits{"0.0", "-0.0", "1e308", "-1e308", "5e-324", "2.2250738585072014e-308",
                                                 "1e999", "-1e999", "0.5", "2.0", "-2.5", "0.1", "1e15", "1e16",
                                                 "9.223372036854775807e18", "-9.223372036854775808e18", "123456789.125"};
    if (random() % 2)
        return limits[random() % limits.size()];
    double d = 0;
    do {
        const std::uint64_t bits = wide();
        std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d));
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", d);
    std::string s = text;
    return s.find_first_of(".e") == std::string::npos ? s + ".0" : s;
}

std::string GeneratedBlob(std::mt19937& random)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const int length = random() % 4 == 0 ? 0 : std::uniform_int_distribution<int>(1, 12)(random);
    std::string sql = "x'";
    for (int i = 0; i < length; ++i) {
        const unsigned byte = random() % 3 == 0 ? (random() % 2 ? 0 : 0x27) : random() % 256;
        sql += kDigits[byte >> 4];
        sql += kDigits[byte & 15];
    }
    return sql + "'";
}

std::string GeneratedDate(std::mt19937& random)
{
    static const std::vector<const char*> dates{"'2020-02-29'", "'2020-02-29 10:11:12'", "'1899-12-30 00:00:00'",
                                                "'9999-12-31 23:59:59'", "'10:11:12'", "'2020-02-29T10:11:12'",
                                                "'2020-02-29 10:11:12.5'", "'2020-13-01'", "'0001-01-01'"};
    return dates[random() % dates.size()];
}

// A value of the storage class a column of the declared type most often holds.
std::string KindValue(const std::string& type, std::mt19937_64& wide, std::mt19937& random)
{
    std::string upper;
    for (char c : type)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto has = [&](const char* word) { return upper.find(word) != std::string::npos; };
    if (has("DATE") || has("TIME"))
        return GeneratedDate(random);
    if (has("INT") || has("BOOL") || has("BIT"))
        return GeneratedInteger(wide, random);
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("GUID") || has("UUID") || has("XML") || has("STRING"))
        return GeneratedText(random);
    if (has("BLOB") || has("BINARY"))
        return GeneratedBlob(random);
    if (has("REAL") || has("FLOA") || has("DOUB"))
        return GeneratedReal(wide, random);
    if (has("NUMERIC") || has("DECIMAL") || has("MONEY"))
        return random() % 2 ? GeneratedInteger(wide, random) : GeneratedReal(wide, random);
    return GeneratedText(random);
}

std::string AnyValue(std::mt19937_64& wide, std::mt19937& random)
{
    switch (random() % 5) {
    case 0: return GeneratedInteger(wide, random);
    case 1: return GeneratedReal(wide, random);
    case 2: return GeneratedText(random);
    case 3: return GeneratedBlob(random);
    default: return GeneratedDate(random);
    }
}

} // namespace

TEST(SqliteWholeTable, GeneratedTablesOfRandomTypesAndValuesReadAsTheRowByRowRead)
{
    ASSERT_TRUE(kSqliteWholeTableEnvironmentSet);
    orvex::testing::WatchSqliteStatements();
    for (const char* encoding : {"UTF-8", "UTF-16le"}) {
        SCOPED_TRACE(encoding);
        TODBCDatabase db;
        ASSERT_NO_FATAL_FAILURE(ConnectToFile(db, encoding));
        orvex::testing::SqliteStatementWatch().Clear();
        int tables = 0;
        for (const unsigned seed : {11u, 23u, 37u, 41u}) {
            std::mt19937 random(seed);
            std::mt19937_64 wide(seed);
            for (int t = 0; t < 20; ++t, ++tables) {
                const int columns = std::uniform_int_distribution<int>(1, 7)(random);
                const int rows = std::uniform_int_distribution<int>(1, 40)(random);
                // 0: values of the columns' kinds and NULLs; 1: a few out of kind; 2: any value.
                const int mode = static_cast<int>(random() % 4 == 0 ? 2 : random() % 3 == 0 ? 1 : 0);
                const bool key = random() % 3 == 0;
                std::vector<std::string> types;
                std::string create = "CREATE TABLE g (";
                if (key)
                    create += "k INTEGER PRIMARY KEY, ";
                for (int c = 0; c < columns; ++c) {
                    types.push_back(kGeneratedTypes[random() % kGeneratedTypes.size()]);
                    create += (c ? ", c" : "c") + std::to_string(c) + " " + types.back();
                }
                std::string inserts;
                for (int r = 0; r < rows; ++r) {
                    std::string row = key ? std::to_string(r * 3 + 1) : "";
                    for (int c = 0; c < columns; ++c) {
                        const unsigned roll = random() % 100;
                        const std::string value = roll < 12                         ? "NULL"
                                                  : mode == 2 || (mode == 1 && roll < 20) ? AnyValue(wide, random)
                                                                                          : KindValue(types[c], wide, random);
                        row += (row.empty() ? "" : ", ") + value;
                    }
                    inserts += (inserts.empty() ? "" : ", ") + ("(" + row + ")");
                }
                const std::string trace = "seed " + std::to_string(seed) + " table " + std::to_string(t) + ": " +
                                          create + ") VALUES " + inserts;
                SCOPED_TRACE(trace.size() > 3000 ? trace.substr(0, 3000) : trace);
                db.OpenQuery("DROP TABLE IF EXISTS g", qfExecute);
                db.OpenQuery(create + ")", qfExecute);
                db.OpenQuery("INSERT INTO g VALUES " + inserts, qfExecute);
                for (const bool captured : {false, true}) {
                    const std::vector<std::string> byRow = Values(db, "g", false, captured);
                    const std::vector<std::string> whole = Values(db, "g", true, captured);
                    ASSERT_EQ(byRow.size(), static_cast<std::size_t>(rows * (columns + key)));
                    EXPECT_EQ(FirstDifference(whole, byRow), "") << (captured ? "captured" : "read");
                }
            }
        }
        // The whole read was tried on most tables (it is tried where the check is; read and
        // captured, twice a table).
        EXPECT_GE(WholeReads(), tables) << "of " << 2 * tables;
    }
}

} // namespace sqlite_whole_table_tests
