// SQLite values read for a copy through the real SQLite ODBC driver: every storage class in every
// declared type arrives as it is stored, or its row fails with the value named; nothing is
// rounded, cut or turned into NULL on the way.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/SqliteHeldValues.h"
#include "metadata/odbc/SqliteRows.h"
#include "platform/odbc/Odbc.h"
#include "metadata/odbc/tests/once/SqliteOwnFunctionsSource.h"
#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace orvex;

namespace {

const bool kSqliteValuesEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

struct TValueCase {
    const char* Declared; // declared type of the column ("" for none)
    const char* Stored;   // SQL expression stored into it
    const char* Expected; // VariantToText of the value read, or "!" + part of the failure
};

// Kind letter and text of a value, so a double and its digits are told from a text.
std::string Shown(const TVariant& v)
{
    switch (v.index()) {
    case 0: return "null";
    case 1: return std::string("bool:") + (std::get<bool>(v) ? "1" : "0");
    case 2: return "int:" + VariantToText(v);
    case 3: return "real:" + VariantToText(v);
    case 4: return "text:" + VariantToText(v);
    case 5: return "bytes:" + std::to_string(std::get<TBytes>(v).size());
    case 6: return "time:" + VariantToText(v);
    default: return "dec:" + VariantToText(v);
    }
}

// Each case's value stored in a one-column temporary table of its declared type (named prefix
// and its number) and read back by the source's row query: the value shown (a NUL as "?"), or
// "!" and the failure's text, against the expected one.
void CheckValueCases(TODBCDatabase& db, const std::vector<TValueCase>& cases, const std::string& prefix,
                     bool judgedByDestination)
{
    int n = 0;
    for (const TValueCase& c : cases) {
        const std::string name = prefix + std::to_string(n++);
        db.OpenQuery("CREATE TABLE temp." + name + " (v " + c.Declared + ")", qfExecute);
        db.OpenQuery("INSERT INTO temp." + name + " VALUES (" + c.Stored + ")", qfExecute);
        TDataSetPtr rows = db.CreateRowQuery("SELECT v FROM " + name, name, {"v"}, "", qfForwardOnly);
        rows->Open();
        if (judgedByDestination)
            rows->SetValuesJudgedByDestination(true);
        ASSERT_FALSE(rows->Eof()) << c.Declared << " " << c.Stored;
        std::string got;
        try {
            got = Shown(rows->GetValue(0));
            for (char& ch : got)
                if (ch == '\0')
                    ch = '?';
        } catch (const EFieldValueError& e) {
            got = std::string("!") + e.what();
        }
        const std::string expected = c.Expected;
        if (expected[0] == '!')
            EXPECT_NE(got.find(expected.substr(1)), std::string::npos) << c.Declared << " " << c.Stored << ": " << got;
        else
            EXPECT_EQ(got, expected) << c.Declared << " " << c.Stored;
        rows->Next();
        EXPECT_TRUE(rows->Eof());
        rows->Close();
    }
}


TEST(SqliteValues, EachStorageClassInEachDeclaredType)
{
    ASSERT_TRUE(kSqliteValuesEnvironmentSet);
    const std::vector<TValueCase> cases{
        {"INTEGER", "42", "int:42"},
        {"INTEGER", "1e20", "!1.0e+20 cannot be written as an integer"},
        {"INTEGER", "1.5", "!1.5 cannot be written as an integer"},
        {"INTEGER", "2.9", "!2.9 cannot be written as an integer"},
        {"INTEGER", "'lots-of-it'", "!'lots-of-it' cannot be written as an integer"},
        {"INTEGER", "3000000000", "!3000000000 cannot be written as an integer in its range"},
        {"BIGINT", "3000000000", "int:3000000000"},
        {"BIGINT", "'12345678901234567890'", "!cannot be written as an integer"},
        {"SMALLINT", "40000", "!40000 cannot be written as an integer in its range"},
        {"REAL", "0.1 + 0.2", "real:0.30000000000000004"},
        {"REAL", "1.0 / 3", "real:0.3333333333333333"},
        {"REAL", "1.7976931348623157e308", "real:1.7976931348623157e+308"},
        {"REAL", "5", "real:5"},
        {"REAL", "41 * 1e-310", "real:4.099999999999987e-309"}, // below the normal range: quote()'s 15 digits lose it
        {"REAL", "-0.0", "real:0"},
        {"REAL", "'abc'", "!'abc' cannot be written as a floating-point number"},
        {"REAL", "X'0102'", "!a BLOB of 2 bytes cannot be written as a floating-point number"},
        {"NUMERIC(10,2)", "'12345678901234567890.55'", "!cannot be written as decimal(10,2)"},
        {"NUMERIC(10,2)", "12.5", "dec:12.5"},
        {"NUMERIC(10,2)", "12.345", "!12.345 cannot be written as decimal(10,2)"},
        {"DECIMAL(12,4)", "'-0.0625'", "dec:-0.0625"},
        {"DATETIME", "'2020-02-29 13:45:10.250'", "time:2020-02-29 13:45:10.250"},
        {"DATETIME", "'2020-02-30'", "!'2020-02-30' cannot be written as a date and time"},
        {"DATETIME", "'garbage'", "!'garbage' cannot be written as a date and time"},
        {"DATETIME", "12345", "!12345 cannot be written as a date and time"},
        {"DATE", "'1900-01-01'", "time:1900-01-01"},
        {"", "2.5", "text:2.5"},
        {"", "'text'", "text:text"},
        {"", "X'00FF'", "!a BLOB of 2 bytes cannot be written as a text"},
        {"TEXT", "'a' || char(0) || 'b'", "text:a?b"},
        {"TEXT", "'rocket 🚀'", "text:rocket 🚀"},
        {"BLOB", "X'00FF'", "bytes:2"},
        {"BLOB", "'ab'", "!'ab' cannot be written as bytes"},
        {"BLOB", "'a' || char(0) || 'b'", "!a text holding NUL characters cannot be written as bytes"},
        {"BLOB", "7", "!7 cannot be written as bytes"},
    };
    TODBCDatabase db;
    db.SetName(orvex::testing::kSqliteDsn);
    ASSERT_TRUE(db.Connect());
    CheckValueCases(db, cases, "v", false);
}

// Where the copy knows each column's type and judges every value by it, numbers beyond the
// declared range or digits are read as stored, for the type chosen to hold them; values of
// another kind are refused all the same.
TEST(SqliteValues, NumbersBeyondTheirDeclaredTypeAreReadAsStoredWhereTheDestinationJudgesThem)
{
    ASSERT_TRUE(kSqliteValuesEnvironmentSet);
    const std::vector<TValueCase> cases{
        {"INTEGER", "3000000000", "int:3000000000"},
        {"INTEGER", "1.5", "real:1.5"},
        {"INTEGER", "1e20", "real:1e+20"},
        {"SMALLINT", "40000", "int:40000"},
        {"TINYINT", "-1", "int:-1"},
        {"INTEGER", "'lots-of-it'", "!'lots-of-it' cannot be written as an integer"},
        {"INTEGER", "X'01'", "!a BLOB of 1 bytes cannot be written as an integer"},
        {"NUMERIC(10,2)", "12.345", "dec:12.345"},
        {"NUMERIC(10,2)", "123456789.5", "dec:123456789.5"},
        {"NUMERIC(10,2)", "'1e39'", "!cannot be written as an exact number"},
    };
    TODBCDatabase db;
    db.SetName(orvex::testing::kSqliteDsn);
    ASSERT_TRUE(db.Connect());
    CheckValueCases(db, cases, "j", true);
}

// BLOBs are captured as the driver's hex text beside their tags and turned into values on the
// copy's converting thread: every length, NULL, empty and every byte value arrive as stored, and a
// text in the column (with or without NUL) is named, the same as when read in one step.
TEST(SqliteValues, BlobsReadInTwoStepsAreTheStoredBytes)
{
    ASSERT_TRUE(kSqliteValuesEnvironmentSet);
    TODBCDatabase db;
    db.SetName(orvex::testing::kSqliteDsn);
    ASSERT_TRUE(db.Connect());
    db.OpenQuery("CREATE TABLE temp.blobs (id INTEGER PRIMARY KEY, v BLOB)", qfExecute);
    std::vector<TVariant> stored;
    auto hex = [](const TBytes& bytes) {
        static constexpr char kDigits[] = "0123456789abcdef"; // lower case: SQLite answers upper
        std::string out;
        for (std::uint8_t b : bytes) {
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        return out;
    };
    std::uint32_t seed = 7;
    for (int i = 0; i < 80; ++i) {
        std::string value;
        if (i == 0) {
            stored.emplace_back(TNull{});
            value = "NULL";
        } else if (i == 1 || i == 4) {
            stored.emplace_back(std::string("named")); // a text in a BLOB column: no bytes of the source
            value = i == 1 ? "'ab'" : "'a' || char(0) || 'b'";
        } else {
            const std::size_t size = i == 2 ? 0 : i == 3 ? 70000 : static_cast<std::size_t>(i - 4);
            TBytes bytes(size);
            for (std::size_t k = 0; k < size; ++k) {
                seed = seed * 1103515245u + 12345u;
                bytes[k] = static_cast<std::uint8_t>(i == 3 ? k : seed >> 16); // every byte value
            }
            if (i == 5)
                for (std::size_t k = 0; k < size; ++k)
                    bytes[k] = 0xFF;
            stored.emplace_back(bytes);
            value = "X'" + hex(bytes) + "'";
        }
        db.OpenQuery("INSERT INTO temp.blobs VALUES (" + std::to_string(i) + ", " + value + ")", qfExecute);
    }
    TDataSetPtr direct = db.CreateRowQuery("", "blobs", {"id", "v"}, "", qfForwardOnly);
    TDataSetPtr captured = db.CreateRowQuery("", "blobs", {"id", "v"}, "", qfForwardOnly);
    direct->Open();
    captured->Open();
    ASSERT_TRUE(captured->CanCapture());
    TCapturedRow row;
    std::size_t n = 0;
    const auto read = [](const std::function<void(TVariant&)>& get) {
        TVariant v;
        try {
            get(v);
        } catch (const EFieldValueError&) {
            v = std::string("named");
        }
        return v;
    };
    for (; !direct->Eof(); direct->Next(), ++n) {
        ASSERT_LT(n, stored.size());
        ASSERT_FALSE(captured->Eof());
        captured->CaptureRow(row);
        captured->Next();
        EXPECT_EQ(read([&](TVariant& v) { captured->ConvertCaptured(1, row[1], v); }), stored[n]) << "row " << n;
        EXPECT_EQ(read([&](TVariant& v) { v = direct->GetValue(1); }), stored[n]) << "row " << n;
    }
    EXPECT_EQ(n, stored.size());
    EXPECT_TRUE(captured->Eof());
}

// The functions a ranged read asks in place of SQL conditions and quote(), answered for every
// storage class, limits, NULL, empty, NUL and non-ASCII texts and doubles of every magnitude, as
// SQLite's own typeof(), instr() and quote() tell them: orvex_misplaced() flags a value exactly
// when it is not of its kind; orvex_real()'s text reads back as the double quote()'s text does
// (both read by strtod).
TEST(SqliteValues, OwnFunctionsAnswerAsTypeofInstrAndQuoteDo)
{
    ASSERT_TRUE(kSqliteValuesEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(orvex::testing::ConnectWithOwnFunctions(db));
    db.OpenQuery("CREATE TABLE temp.own (id INTEGER PRIMARY KEY, v)", qfExecute);
    const char* values[] = {
        "NULL", "0", "1", "-1", "255", "256", "32767", "32768", "-32768", "-32769", "2147483647", "2147483648",
        "-2147483648", "-2147483649", "9223372036854775807", "-9223372036854775808", "0.0", "-0.0", "0.5", "2.5",
        "0.1 + 0.2", "1.0 / 3", "5.0", "1e19", "-1e19", "1e22", "1e23", "9007199254740993.0", "123456789012345678.0",
        "1.7976931348623157e308", "-1.7976931348623157e308", "2.2250738585072014e-308", "4.9406564584124654e-324",
        "9e999", "-9e999", "1e-7", "0.000001", "0.0625", "-0.9375", "281474976710655.9375",
        "-281474976710655.9375", "281474976710656.0", "281474976710656.5", "''", "'a'", "'Zoë Ångström'", "'rocket 🚀'", "'a' || char(0) || 'b'",
        "char(0)", "'12'", "'2.5'", "'Inf'", "CAST(x'ff41' AS TEXT)", "x''", "x'00'", "x'41ff'", "zeroblob(3)",
        "printf('%.3000c', 'q')", "printf('%.3000c', 'q') || char(0)",
    };
    int id = 0;
    for (const char* value : values)
        db.OpenQuery("INSERT INTO temp.own VALUES (" + std::to_string(++id) + ", " + value + ")", qfExecute);
    // Doubles of every magnitude and digit count, subnormals among them.
    db.OpenQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 400) "
                 "INSERT INTO temp.own SELECT 1000 + x, CASE x % 5 WHEN 0 THEN 1.0 / x WHEN 1 THEN x * 1e-310 "
                 "WHEN 2 THEN -x * 1.7e305 WHEN 3 THEN 0.1 * x + 0.2 ELSE (random() >> 11) / 9007199254740992.0 END FROM c",
                 qfExecute);
    db.OpenQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 400) "
                 "INSERT INTO temp.own SELECT 2000 + x, CASE x % 3 WHEN 0 THEN x * 0.25 - 50 WHEN 1 THEN -x * 0.0625 "
                 "ELSE (random() >> 8) / 16.0 END FROM c",
                 qfExecute);
    const char* kinds[] = {"t", "b", "i-2147483648:2147483647", "i-32768:32767", "i0:255",
                           "i-9223372036854775808:9223372036854775807"};
    std::string sql = "SELECT id, typeof(v), ifnull(instr(v, char(0)) > 0, 0), CASE typeof(v) WHEN 'integer' THEN v END, "
                      "CASE WHEN typeof(v) = 'integer' THEN quote(v) WHEN typeof(v) = 'real' THEN quote(CASE WHEN abs(v) < 1e-290 "
                      "THEN v * 4294967296.0 * 4294967296.0 * 4294967296.0 * 4294967296.0 * 4294967296.0 * 4294967296.0 "
                      "ELSE v END) END, orvex_real(v), "
                      "orvex_misplaced('t i1:100000', v, id)";
    for (const char* kind : kinds)
        sql += std::string(", orvex_misplaced('") + kind + "', v)";
    TDataSet& rows = db.OpenQuery(sql + " FROM temp.own", 0);
    int n = 0;
    for (; !rows.Eof(); rows.Next(), ++n) {
        const std::string row = "row " + VariantToText(rows.GetValue(0));
        const std::string type = VariantToText(rows.GetValue(1));
        const bool nul = VariantToText(rows.GetValue(2)) == "1";
        const TVariant integer = rows.GetValue(3);
        const long long i = IsNull(integer) ? 0 : std::stoll(VariantToText(integer));
        auto expected = [&](const std::string& kind) {
            if (type == "null")
                return false;
            if (kind == "t")
                return type != "text" || nul;
            if (kind == "b")
                return type != "blob";
            const std::size_t colon = kind.find(':');
            const long long low = std::stoll(kind.substr(1, colon - 1)), high = std::stoll(kind.substr(colon + 1));
            return type != "integer" || i < low || i > high;
        };
        for (std::size_t k = 0; k < std::size(kinds); ++k)
            EXPECT_EQ(VariantToText(rows.GetValue(static_cast<int>(7 + k))), expected(kinds[k]) ? "1" : "0")
                << row << " " << type << " as " << kinds[k];
        EXPECT_EQ(VariantToText(rows.GetValue(6)), expected("t") ? "1" : "0") << row << " with a second value";
        const TVariant real = rows.GetValue(5);
        if (type != "integer" && type != "real") {
            EXPECT_TRUE(IsNull(real)) << row;
            continue;
        }
        const std::string text = VariantToText(real), quoted = VariantToText(rows.GetValue(4));
        if (type == "integer") {
            EXPECT_EQ(text, quoted) << row;
            continue;
        }
        // A real's text has a point or an exponent (or is an infinity), so it is never read as an integer.
        EXPECT_TRUE(text.find_first_of(".eI") != std::string::npos) << row << " " << text;
        // quote() is not exact below the normal range (its 15 digits taken for enough there): those
        // are compared scaled by 2^192, which is exact.
        double mine = std::strtod(text.c_str(), nullptr);
        if (std::fabs(mine) < 1e-290)
            mine = std::ldexp(mine, 192);
        const double sqlites = std::strtod(quoted.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&mine, &sqlites, sizeof mine), 0) << row << " " << text << " against " << quoted;
    }
    EXPECT_EQ(n, static_cast<int>(std::size(values)) + 800);
}

// Reals of a floating-point column converted from their captured texts (the copy's road, which
// reads whole sixteenths at once) are the doubles the general reading gives: sixteenths at and
// past the limits of the fast reading, other fractions, huge, tiny and negative values, NULL.
TEST(SqliteValues, CapturedRealsAreTheDoublesOfTheGeneralReading)
{
    ASSERT_TRUE(kSqliteValuesEnvironmentSet);
    TODBCDatabase db;
    db.SetName(orvex::testing::kSqliteDsn);
    ASSERT_TRUE(db.Connect());
    db.OpenQuery("CREATE TABLE temp.reals (id INTEGER PRIMARY KEY, v REAL)", qfExecute);
    db.OpenQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600) "
                 "INSERT INTO temp.reals SELECT x, CASE x % 12 WHEN 0 THEN x * 0.25 WHEN 1 THEN -x / 16.0 WHEN 2 THEN x * 0.1 "
                 "WHEN 3 THEN x * 1e-310 WHEN 4 THEN 999999999999999.0 - x / 16.0 WHEN 5 THEN 1e15 + x / 16.0 "
                 "WHEN 6 THEN 281474976710656.0 - x WHEN 7 THEN x / 32.0 WHEN 8 THEN NULL WHEN 9 THEN x * 1e300 "
                 "WHEN 10 THEN x + 0.0 ELSE -x * 0.0625 - 1e-3 END FROM c",
                 qfExecute);
    db.OpenQuery("INSERT INTO temp.reals VALUES (601, -0.0), (602, 0.0), (603, 0.9375), (604, 123456789012345.9375)", qfExecute);
    TDataSetPtr direct = db.CreateRowQuery("", "reals", {"id", "v"}, "", qfForwardOnly);
    TDataSetPtr captured = db.CreateRowQuery("", "reals", {"id", "v"}, "", qfForwardOnly);
    direct->Open();
    captured->Open();
    ASSERT_TRUE(captured->CanCapture());
    TCapturedRow row;
    TVariant value;
    int n = 0;
    for (; !direct->Eof(); direct->Next(), ++n) {
        ASSERT_FALSE(captured->Eof());
        captured->CaptureRow(row);
        captured->Next();
        captured->ConvertCaptured(1, row[1], value);
        const TVariant expected = direct->GetValue(1);
        ASSERT_EQ(value.index(), expected.index()) << "row " << n + 1;
        if (const auto* d = std::get_if<double>(&value)) {
            const double e = std::get<double>(expected);
            EXPECT_EQ(std::memcmp(d, &e, sizeof e), 0) << "row " << n + 1 << ": " << *d << " against " << e;
        }
    }
    EXPECT_EQ(n, 604);
}

} // namespace

// The measures of what a column holds (an integer column's range and reals, a sized text
// column's UTF-16 units) give the same answer by our aggregate as by the SQL forms, through the
// real driver: each value alone, mixes of values, the whole column, an empty table. Values: every
// storage class at its limits, texts of two-, three- and four-byte characters, texts holding NUL,
// and texts that are no UTF-8 (stray continuation bytes, a lead byte without them).
TEST(SqliteValues, HeldMeasuresByOwnAggregateEqualTheSqlForms)
{
    ASSERT_TRUE(kSqliteValuesEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(orvex::testing::ConnectWithOwnFunctions(db));
    for (const char* declared : {"INTEGER", "TEXT", "BLOB", ""})
        db.OpenQuery(std::string("DROP TABLE IF EXISTS temp.held_") + (*declared ? declared : "none"), qfExecute);
    const char* values[] = {
        "NULL", "0", "1", "-1", "255", "-32768", "2147483647", "2147483648", "-2147483649", "9223372036854775807",
        "-9223372036854775808", "0.0", "-0.0", "0.5", "-2.5", "1e19", "-1e19", "1.7976931348623157e308",
        "4.9406564584124654e-324", "9e999", "-9e999", "''", "'a'", "'Zoë Ångström'", "'日本語'", "'rocket 🚀🚀'",
        "'a' || char(0) || 'b'", "char(0)", "'é' || char(0)", "'12'", "'-7'", "'2.5'", "CAST(x'ff41' AS TEXT)",
        "CAST(x'41808041' AS TEXT)", "CAST(x'c041' AS TEXT)", "CAST(x'c3a98080' AS TEXT)", "CAST(x'f0' AS TEXT)",
        "CAST(x'80' AS TEXT)", "CAST(x'f09f9a80f09f' AS TEXT)", "x''", "x'00'", "x'41ff'", "zeroblob(3)",
        "printf('%.3000c', 'q')", "printf('%.2000c', 'ü')", "printf('%.5000c', 'q') || char(0)",
    };
    // Each declared type gives its own affinity to the values stored.
    for (const char* declared : {"INTEGER", "TEXT", "BLOB", ""}) {
        const std::string table = std::string("temp.held_") + (*declared ? declared : "none");
        db.OpenQuery("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v " + declared + ")", qfExecute);
        int id = 0;
        for (const char* value : values)
            db.OpenQuery("INSERT INTO " + table + " VALUES (" + std::to_string(++id) + ", " + value + ")", qfExecute);
        const std::string items = SqliteHeldIntegersItems("v", false) + ", " + SqliteHeldTextUnitsItems("v", false) +
                                  ", " + SqliteHeldIntegersItems("v", true) + ", " + SqliteHeldTextUnitsItems("v", true);
        // Groups: each row alone, mixes of rows (NULLs with values, texts with numbers), all rows, none.
        const std::string groups[] = {"id", "id % 5", "id % 11", "id / 8", "'all'"};
        int compared = 0;
        for (const std::string& group : groups) {
            for (const char* where : {"", " WHERE 0"}) {
                odbc::Statement st(db.Connection());
                st.ExecDirect("SELECT " + group + ", " + items + " FROM " + table + where +
                              (*where && group == "'all'" ? std::string() : " GROUP BY " + group));
                while (st.Fetch()) {
                    std::string key;
                    st.GetText(1, key);
                    int column = 2;
                    const TSqliteHeldIntegers sqlIntegers = ReadSqliteHeldIntegers(st, column, false);
                    const std::optional<std::int64_t> sqlUnits = ReadSqliteHeldTextUnits(st, column);
                    const TSqliteHeldIntegers ownIntegers = ReadSqliteHeldIntegers(st, column, true);
                    const std::optional<std::int64_t> ownUnits = ReadSqliteHeldTextUnits(st, column);
                    const std::string shown = table + " group " + group + " = " + key + where;
                    EXPECT_EQ(ownIntegers.Low, sqlIntegers.Low) << shown;
                    EXPECT_EQ(ownIntegers.High, sqlIntegers.High) << shown;
                    EXPECT_EQ(ownIntegers.Reals, sqlIntegers.Reals) << shown;
                    EXPECT_EQ(ownUnits, sqlUnits) << shown;
                    ++compared;
                }
            }
        }
        // Every value alone, the mixes, the whole column, and the empty table's one row of aggregates.
        EXPECT_GE(compared, static_cast<int>(std::size(values)) + 5 + 11 + 1 + 1) << table;
    }
}

// A row's bytes as the look at a small table sums them: our aggregate orvex_row_bytes() gives what
// SQLite's own length() does, summed with each value's weight, through the real driver: every
// storage class at its limits, reals of every magnitude (their text is SQLite's), texts of two-,
// three- and four-byte characters, texts holding NUL (counted up to it), texts that are no UTF-8,
// BLOBs; each value alone, mixes, the whole column, two columns of different weights, no rows.
// orvex_row_bytes_most(), which counts a real at the most its text can take, gives the same sum
// where no real is summed and never less where one is: no real's text is longer than 22.
TEST(SqliteValues, RowBytesByOwnAggregateEqualTheSumOfLengths)
{
    ASSERT_TRUE(kSqliteValuesEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(orvex::testing::ConnectWithOwnFunctions(db));
    const char* values[] = {
        "NULL", "0", "1", "-1", "255", "-32768", "2147483647", "-2147483649", "9223372036854775807",
        "-9223372036854775808", "0.0", "-0.0", "0.5", "-2.5", "0.1 + 0.2", "1.0 / 3", "1e15", "1e16", "1e19",
        "-1e19", "123456789012345678.0", "1.7976931348623157e308", "2.2250738585072014e-308",
        "4.9406564584124654e-324", "9e999", "-9e999", "''", "'a'", "'Zoë Ångström'", "'日本語'", "'rocket 🚀🚀'",
        "'a' || char(0) || 'b'", "char(0)", "'é' || char(0) || 'é'", "'12'", "CAST(x'ff41' AS TEXT)",
        "CAST(x'41808041' AS TEXT)", "CAST(x'c041' AS TEXT)", "CAST(x'f0' AS TEXT)", "CAST(x'80' AS TEXT)",
        "CAST(x'f09f9a80f09f' AS TEXT)", "x''", "x'00'", "x'41ff'", "zeroblob(3)", "printf('%.3000c', 'ü')",
    };
    for (const char* declared : {"INTEGER", "TEXT", "BLOB", "REAL", ""}) {
        const std::string table = std::string("temp.bytes_") + (*declared ? declared : "none");
        db.OpenQuery("DROP TABLE IF EXISTS " + table, qfExecute);
        db.OpenQuery("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v " + declared + ", w " + declared + ")",
                     qfExecute);
        for (std::size_t id = 1; id <= std::size(values); ++id)
            db.OpenQuery("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", " + values[id - 1] + ", " +
                             values[(id * 7) % std::size(values)] + ")",
                         qfExecute);
        // Doubles of every magnitude and digit count, subnormals among them.
        db.OpenQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300) "
                     "INSERT INTO " + table + " SELECT 1000 + x, CASE x % 5 WHEN 0 THEN 1.0 / x WHEN 1 THEN x * 1e-310 "
                     "WHEN 2 THEN -x * 1.7e305 WHEN 3 THEN 0.1 * x + 0.2 ELSE (random() >> 11) / 9007199254740992.0 END, "
                     "x * 1e14 + 0.5 FROM c",
                     qfExecute);
        const std::string items =
            "sum(ifnull(length(v),0)), orvex_row_bytes('1', v), sum(ifnull(length(v),0)+2*ifnull(length(w),0)), "
            "orvex_row_bytes('12', v, w), count(*), orvex_row_bytes_most('1', v), orvex_row_bytes_most('12', v, w), "
            "sum(typeof(v)='real'), sum(typeof(v)='real' OR typeof(w)='real'), "
            "ifnull(max(CASE WHEN typeof(v)='real' THEN length(v) END), 0)";
        const std::string groups[] = {"id", "id % 5", "id / 8", "'all'"};
        int compared = 0;
        for (const std::string& group : groups) {
            for (const char* where : {"", " WHERE 0"}) {
                odbc::Statement st(db.Connection());
                st.ExecDirect("SELECT " + group + ", " + items + " FROM " + table + where +
                              (*where && group == "'all'" ? std::string() : " GROUP BY " + group));
                while (st.Fetch()) {
                    std::string key;
                    st.GetText(1, key);
                    std::int64_t sqlOne = 0, ownOne = -1, sqlTwo = 0, ownTwo = -1, rows = 0;
                    st.GetInt64(2, sqlOne); // NULL (no rows) as 0, the aggregate's answer then
                    st.GetInt64(3, ownOne);
                    st.GetInt64(4, sqlTwo);
                    st.GetInt64(5, ownTwo);
                    st.GetInt64(6, rows);
                    std::int64_t mostOne = -1, mostTwo = -1, realsOne = 0, realsTwo = 0, longestReal = 0;
                    st.GetInt64(7, mostOne);
                    st.GetInt64(8, mostTwo);
                    st.GetInt64(9, realsOne);
                    st.GetInt64(10, realsTwo);
                    st.GetInt64(11, longestReal);
                    const std::string shown = table + " group " + group + " = " + key + where;
                    EXPECT_EQ(ownOne, sqlOne) << shown;
                    EXPECT_EQ(ownTwo, sqlTwo) << shown;
                    EXPECT_LE(longestReal, 22) << shown;
                    if (realsOne == 0)
                        EXPECT_EQ(mostOne, sqlOne) << shown;
                    else
                        EXPECT_GE(mostOne, sqlOne) << shown;
                    if (realsTwo == 0)
                        EXPECT_EQ(mostTwo, sqlTwo) << shown;
                    else
                        EXPECT_GE(mostTwo, sqlTwo) << shown;
                    compared += rows > 0 ? 1 : 0;
                }
            }
        }
        EXPECT_GE(compared, static_cast<int>(std::size(values)) + 300 + 5 + 1) << table;
    }
}

// Small tables read one after another, as a run reads them (streamed, on the source's kept
// connections), each created and the one before dropped between reads (the schema changes under
// the kept probe for our functions): every read still takes our functions and tags, its values
// are those SQLite stores, and nothing of a read is left open to stop the drop that follows it.
TEST(SqliteValues, TablesReadInTurnKeepOurFunctionsAndTheirValues)
{
    ASSERT_TRUE(kSqliteValuesEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(orvex::testing::ConnectWithOwnFunctions(db));
    struct TRowCase {
        const char* Stored; // the REAL column's value, then the text's
        const char* Text;
        const char* Real;   // Shown() of each as read
        const char* TextShown;
    };
    const TRowCase rows[] = {
        {"0.1 + 0.2", "'a' || char(0) || 'b'", "real:0.30000000000000004", "text:a?b"},
        {"1.0 / 3", "'rocket 🚀'", "real:0.3333333333333333", "text:rocket 🚀"},
        {"5", "'it''s'", "real:5", "text:it's"},
        {"NULL", "NULL", "null", "null"},
    };
    const std::string prefix = "own_turn_";
    for (int round = 0; round < 8; ++round) {
        const std::string name = prefix + std::to_string(round);
        db.OpenQuery("DROP TABLE IF EXISTS " + name, qfExecute);
        if (round > 0)
            db.OpenQuery("DROP TABLE " + prefix + std::to_string(round - 1), qfExecute);
        db.OpenQuery("CREATE TABLE " + name + " (id INTEGER PRIMARY KEY, r REAL, t TEXT)", qfExecute);
        int id = 0;
        for (const TRowCase& row : rows)
            db.OpenQuery("INSERT INTO " + name + " VALUES (" + std::to_string(++id) + ", " + row.Stored + ", " +
                             row.Text + ")",
                         qfExecute);
        TDataSetPtr read = db.CreateRowQuery("", name, {"r", "t"}, "", qfForwardOnly | qfStreamRows);
        read->Open();
        EXPECT_NE(read->GetSql().find("orvex_real("), std::string::npos) << name << ": " << read->GetSql();
        EXPECT_NE(read->GetSql().find("orvex_tag("), std::string::npos) << name << ": " << read->GetSql();
        std::size_t n = 0;
        for (; !read->Eof(); read->Next(), ++n) {
            ASSERT_LT(n, std::size(rows)) << name;
            std::string text = Shown(read->GetValue(1));
            for (char& ch : text)
                if (ch == '\0')
                    ch = '?';
            EXPECT_EQ(Shown(read->GetValue(0)), rows[n].Real) << name << " row " << n;
            EXPECT_EQ(text, rows[n].TextShown) << name << " row " << n;
        }
        EXPECT_EQ(n, std::size(rows)) << name;
        read->Close();
    }
    db.OpenQuery("DROP TABLE " + prefix + "7", qfExecute);
}
