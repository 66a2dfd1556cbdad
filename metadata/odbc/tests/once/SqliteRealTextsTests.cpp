// The functions of ours that stand for SQL forms on the exact-number columns (orvex_quote(),
// orvex_held()'s digit measures) and on every tagged column (orvex_tag()) give, through the real
// SQLite ODBC driver, what SQLite's own SQL forms give: quote()'s very texts, the same values read
// from them, the same whole and fraction digits measured, the same tagged texts.
#include "metadata/odbc/OdbcAdmin.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/SqliteHeldValues.h"
#include "metadata/odbc/SqliteRows.h"
#include "metadata/odbc/SqliteTaggedValues.h"
#include "platform/odbc/Odbc.h"
#include "metadata/odbc/tests/once/SqliteOwnFunctionsSource.h"
#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <tuple>

#include <sqlite3.h>
#include <unistd.h>

using namespace orvex;

namespace {

const bool kSqliteRealTextsEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

// SQL giving exactly the (normal) double d: its 53-bit integer significand scaled by powers of
// two, each step exact (a decimal literal would be read by SQLite's own conversion).
std::string ExactRealSql(double d)
{
    int e = 0;
    const double f = std::frexp(d, &e);
    const auto m = static_cast<long long>(std::ldexp(f, 53));
    e -= 53;
    std::string sql = "(CAST(" + std::to_string(m) + " AS REAL)";
    for (; e >= 32; e -= 32)
        sql += "*4294967296.0";
    for (; e <= -32; e += 32)
        sql += "/4294967296.0";
    if (e > 0)
        sql += "*" + std::to_string(1LL << e) + ".0";
    if (e < 0)
        sql += "/" + std::to_string(1LL << -e) + ".0";
    return sql + ")";
}

// Doubles on both sides of midway between two doubles where that midway point lies within a few
// units of a long double's last bit of a short decimal (1 to 15 digits): the texts SQLite may read
// back otherwise than strtod does, where our functions must defer to SQLite.
std::vector<double> NearMidwayDoubles(std::mt19937_64& random, int pairs)
{
    std::vector<double> found;
    while (static_cast<int>(found.size()) < 2 * pairs) {
        const int digits = 1 + static_cast<int>(random() % 15);
        std::uint64_t s = 1;
        for (int i = 0; i < digits; ++i)
            s = s * 10 + random() % 10;
        const int exponent = -17 + static_cast<int>(random() % 23);
        long double q = s;
        for (int i = 0; i < std::abs(exponent); ++i)
            q = exponent < 0 ? q / 10 : q * 10;
        int binary = 0;
        const auto bits = static_cast<std::uint64_t>(std::ldexp(std::frexp(q, &binary), 64));
        if (std::abs(static_cast<int>(bits & 0x7ff) - 0x400) > 8)
            continue;
        const double below = std::ldexp(static_cast<double>(bits >> 11), binary - 53);
        found.push_back(below);
        found.push_back(std::nextafter(below, HUGE_VAL));
    }
    return found;
}

// Kind letter and text of a value read, or the failure's text.
std::string ReadShown(const std::string& tagged, bool isNull, const TFieldDef& field, const std::string& declared,
                      bool judged)
{
    if (isNull)
        return "null";
    try {
        const TVariant v = ReadSqliteExactValue(tagged, field, declared, judged);
        return std::to_string(v.index()) + ":" + VariantToText(v);
    } catch (const EFieldValueError& e) {
        return std::string("!") + e.what();
    }
}

// The value cases of an exact number's column, as SQL: every storage class at its limits and
// edges, reals by bit pattern, money amounts (from firstMoney) and reals beside texts SQLite may
// read back otherwise than strtod does (from firstNear).
std::vector<std::string> ExactNumberValueCases(std::size_t& firstMoney, std::size_t& firstNear)
{
    std::vector<std::string> values = {
        "NULL", "0", "1", "-1", "99999999999", "-99999999999", "2147483648", "9223372036854775807",
        "-9223372036854775808", "0.0", "-0.0", "0.5", "-2.5", "0.1 + 0.2", "1.0 / 3", "-2.0 / 3", "12.34", "-0.01",
        "0.0001", "0.00001", "0.000123456789012345", "1e-5", "1e14", "1e15", "1e16", "999999999999999.0",
        "999999999999999.9", "99999999999999.99", "1e14 + 0.5", "9007199254740993.0", "123456789012345678.0",
        "1e18", "1e19", "-1e19", "1.5e19", "12345678901234567890.0", "1e22", "1e23", "1e100", "1e290", "1e300",
        "-1e300", "1.7976931348623157e308", "-1.7976931348623157e308", "2.2250738585072014e-308", "1e-290",
        "1e-300", "1e-310", "-1e-310", "4.9406564584124654e-324", "9e999", "-9e999", "0.0 / 0", "''", "'12'",
        "'-12.50'", "' 12 '", "'1e500'", "'0x1A'", "'1,5'", "'12abc'", "'abc'", "'Inf'", "'-Inf'", "'NaN'", "'-'",
        "'.'", "'Zoë'", "'1' || char(0) || '2'", "char(0)", "x''", "x'00'", "x'3132'", "zeroblob(3)",
    };
    std::mt19937_64 random(20261217);
    // Reals by bit pattern over the whole range (no NaN, infinities or subnormals: those are above).
    for (int n = 0; values.size() < 400; ++n) {
        const std::uint64_t bits = random();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isnormal(d))
            values.push_back(ExactRealSql(d));
    }
    firstMoney = values.size();
    // Money: hundredths of every size, as a DECIMAL(12,2) column holds them.
    for (int n = 0; n < 300; ++n)
        values.push_back(std::to_string(static_cast<long long>(random() % 100000000000000ULL) *
                                        (n % 2 ? -1 : 1)) + " / 100.0");
    firstNear = values.size();
    for (double d : NearMidwayDoubles(random, 150))
        values.push_back(ExactRealSql(d));
    for (double d : {std::ldexp(1.0, 60), std::ldexp(1.0, 63), std::ldexp(1.0, 64), std::ldexp(-1.0, 70),
                     std::ldexp(1.0, -1022), std::ldexp(1.0, 1023)})
        values.push_back(ExactRealSql(d));
    // Hundredths at the edges of their own reading (the least, trailing zeros, the most below 1e13,
    // 1e13 and past it, past 2^52 hundredths), each with the doubles on both sides of it; amounts
    // of fewer than hundredths and of thousandths.
    for (const long long n : {1LL, 5LL, 10LL, 99LL, 100LL, 101LL, 110LL, 1230LL, 100000LL, 123456789012345LL,
                              999999999999999LL, 1000000000000000LL, 1000000000000001LL, 4503599627370497LL})
        for (const double d : {n / 100.0, -n / 100.0})
            for (const double beside : {d, std::nextafter(d, HUGE_VAL), std::nextafter(d, -HUGE_VAL)})
                values.push_back(ExactRealSql(beside));
    for (const char* amount : {"0.005", "-0.004", "12345 / 1000.0", "0.125", "1e13 - 0.01", "1e13 - 0.005"})
        values.push_back(amount);

    return values;
}

} // namespace

// Every storage class in DECIMAL and NUMERIC columns (and one of no affinity, which keeps whole
// reals and numeric texts as they are given, and one whose declared type gives it text affinity,
// which keeps every number as text): integers at their limits, reals of every magnitude
// and exponent, negative zero, infinities, subnormals, whole reals, texts that look like numbers
// and texts that do not, texts holding NUL, BLOBs, NULL; generated reals by bit pattern, money
// amounts in hundredths, and reals beside texts SQLite may read back otherwise than strtod does.
// For each: orvex_quote() is quote() or NULL (then quote() answers); the exact-number column's
// expression with our function reads the same value (or the same refusal) as with quote(); the
// held digits by orvex_held() equal the SQL probes', each value alone, mixed, whole, and none.
TEST(SqliteRealTexts, ExactNumberTextsAndDigitsByOwnFunctionsEqualTheSqlForms)
{
    ASSERT_TRUE(kSqliteRealTextsEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(orvex::testing::ConnectWithOwnFunctions(db));
    std::size_t firstMoney = 0, firstNear = 0;
    const std::vector<std::string> values = ExactNumberValueCases(firstMoney, firstNear);
    int realsQuoted = 0, realsDeferred = 0, moneyDeferred = 0, nearDeferred = 0;
    for (const char* declared : {"DECIMAL(12,2)", "NUMERIC", "NUMERIC(38,10)", "", "DECIMAL CHAR(12,2)"}) {
        const std::string table = std::string("temp.exact_") + (*declared ? std::string(declared, 3) : "none") +
                                  std::to_string(std::strlen(declared));
        db.OpenQuery("DROP TABLE IF EXISTS " + table, qfExecute);
        db.OpenQuery("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v " + declared + ")", qfExecute);
        for (std::size_t id = 1; id <= values.size(); ++id)
            db.OpenQuery("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", " + values[id - 1] + ")",
                         qfExecute);
        TFieldDef field;
        field.Name = "v";
        field.DataType = ftFMTBcd;
        std::string lower = declared;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        {
            odbc::Statement st(db.Connection());
            st.ExecDirect("SELECT id, typeof(v), quote(v), orvex_quote(v), " +
                          SqliteExactColumnExpression("v", ftFMTBcd, false) + ", " +
                          SqliteExactColumnExpression("v", ftFMTBcd, true) + " FROM " + table);
            int rows = 0;
            while (st.Fetch()) {
                ++rows;
                std::string id, type, quoted, own, sqlForm, ownForm;
                st.GetText(1, id);
                st.GetText(2, type);
                st.GetText(3, quoted);
                const bool ownRead = st.GetText(4, own);
                const bool sqlRead = st.GetText(5, sqlForm);
                const bool ownFormRead = st.GetText(6, ownForm);
                const std::string shown = table + " row " + id + " (" + values[std::stoul(id) - 1] + ") " + type;
                if (type == "integer" || type == "real") {
                    if (ownRead) {
                        EXPECT_EQ(own, quoted) << shown;
                    }
                    const std::size_t at = std::stoul(id) - 1;
                    if (type == "real" && !ownRead) {
                        ++realsDeferred;
                        moneyDeferred += at >= firstMoney && at < firstNear ? 1 : 0;
                        nearDeferred += at >= firstNear ? 1 : 0;
                    }
                    realsQuoted += type == "real" && ownRead ? 1 : 0;
                    if (type == "integer") {
                        EXPECT_TRUE(ownRead) << shown;
                    }
                } else {
                    EXPECT_FALSE(ownRead) << shown << " " << own;
                }
                EXPECT_EQ(ownFormRead, sqlRead) << shown;
                for (bool judged : {false, true})
                    EXPECT_EQ(ReadShown(ownForm, !ownFormRead, field, lower, judged),
                              ReadShown(sqlForm, !sqlRead, field, lower, judged))
                        << shown << " judged " << judged;
            }
            EXPECT_EQ(rows, static_cast<int>(values.size())) << table;
        }
        const std::string items = SqliteHeldDigitsItems("v", false) + ", " + SqliteHeldDigitsItems("v", true);
        const std::string groups[] = {"id", "id % 7", "id / 50", "'all'"};
        int compared = 0;
        for (const std::string& group : groups) {
            for (const char* where : {"", " WHERE 0"}) {
                odbc::Statement st(db.Connection());
                st.ExecDirect("SELECT " + group + ", " + items + " FROM " + table + where +
                              (*where && group == "'all'" ? std::string() : " GROUP BY " + group));
                while (st.Fetch()) {
                    std::string key;
                    st.GetText(1, key);
                    for (int column = 2; column <= 3; ++column) {
                        std::string sql = "null", own = "null";
                        st.GetText(column, sql);
                        st.GetText(column + 2, own);
                        EXPECT_EQ(own, sql) << table << " group " << group << " = " << key << where
                                            << (column == 2 ? " whole" : " fraction");
                    }
                    ++compared;
                }
            }
        }
        EXPECT_GE(compared, static_cast<int>(values.size()) + 7 + 1 + 1) << table;
    }
    // Most reals take our text (money nearly all); those beside SQLite's uncertain readings, and
    // the extremes, are left to quote().
    EXPECT_GT(realsQuoted, 4 * realsDeferred);
    EXPECT_LT(moneyDeferred, 4 * 300 / 50);
    EXPECT_GT(nearDeferred, 150);
}

// The copy's road reads an exact number's reals from their captured texts at once: the values (or
// the refusals) are those of the general reading, for every value case in columns of several
// precisions and scales, with the declared precision judged here and by the destination.
TEST(SqliteRealTexts, CapturedExactNumbersAreTheValuesOfTheGeneralReading)
{
    ASSERT_TRUE(kSqliteRealTextsEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(orvex::testing::ConnectWithOwnFunctions(db));
    std::size_t firstMoney = 0, firstNear = 0;
    const std::vector<std::string> values = ExactNumberValueCases(firstMoney, firstNear);
    int compared = 0, decimals = 0;
    for (const char* declared : {"DECIMAL(12,2)", "NUMERIC(38,10)", "NUMERIC(5,0)", "DECIMAL(20,17)"}) {
        db.OpenQuery("DROP TABLE IF EXISTS temp.captured", qfExecute);
        db.OpenQuery(std::string("CREATE TABLE temp.captured (id INTEGER PRIMARY KEY, v ") + declared + ")", qfExecute);
        for (std::size_t id = 1; id <= values.size(); ++id)
            db.OpenQuery("INSERT INTO temp.captured VALUES (" + std::to_string(id) + ", " + values[id - 1] + ")",
                         qfExecute);
        for (bool judged : {false, true}) {
            TDataSetPtr direct = db.CreateRowQuery("", "captured", {"id", "v"}, "", qfForwardOnly);
            TDataSetPtr captured = db.CreateRowQuery("", "captured", {"id", "v"}, "", qfForwardOnly);
            direct->Open();
            captured->Open();
            direct->SetValuesJudgedByDestination(judged);
            captured->SetValuesJudgedByDestination(judged);
            ASSERT_TRUE(captured->CanCapture());
            ASSERT_EQ(direct->GetFieldDef(1).DataType, ftFMTBcd) << declared;
            TCapturedRow row;
            TVariant value;
            for (std::size_t n = 0; !direct->Eof(); direct->Next(), ++n) {
                ASSERT_FALSE(captured->Eof());
                captured->CaptureRow(row);
                captured->Next();
                std::string expected, got;
                try {
                    const TVariant v = direct->GetValue(1);
                    expected = std::to_string(v.index()) + ":" + VariantToText(v);
                    decimals += std::holds_alternative<TDecimal>(v) ? 1 : 0;
                } catch (const EFieldValueError& e) {
                    expected = std::string("!") + e.what();
                }
                try {
                    captured->ConvertCaptured(1, row[1], value);
                    got = std::to_string(value.index()) + ":" + VariantToText(value);
                } catch (const EFieldValueError& e) {
                    got = std::string("!") + e.what();
                }
                EXPECT_EQ(got, expected) << declared << " judged " << judged << " row " << n + 1 << " ("
                                         << values[n] << ")";
                ++compared;
            }
            EXPECT_TRUE(captured->Eof());
        }
    }
    EXPECT_EQ(compared, 8 * static_cast<int>(values.size()));
    EXPECT_GT(decimals, 4 * static_cast<int>(firstNear - firstMoney)); // the money read as decimals
}

namespace {

// Texts (each as SQL) for the tagged-text comparison: empty, ASCII, letters of two, three and four
// UTF-8 bytes, bytes that are no UTF-8, an apostrophe, a text past its page; each with a NUL put at
// every place in it, two NULs, NULs alone; BLOBs empty, holding 0, and past a page.
std::vector<std::string> TaggedTextValueCases()
{
    std::vector<std::string> values;
    const std::vector<std::string> texts = {"''",           "'a'",   "'Zoë'",         "'日本'",
                                            "'🚀x'",        "'It''s'", "CAST(x'c3' AS TEXT)", "CAST(x'80ff41' AS TEXT)",
                                            "'0x1A'",       "'12'",  "' 1.5 '"};
    for (const std::string& text : texts) {
        values.push_back(text);
        // length() counts characters (a byte that is no UTF-8 as one): a NUL at every place.
        for (int at = 0; at <= 4; ++at)
            values.push_back("substr(" + text + ", 1, " + std::to_string(at) + ") || char(0) || substr(" + text +
                             ", " + std::to_string(at + 1) + ")");
        values.push_back(text + " || char(0) || " + text + " || char(0)");
    }
    for (const char* more : {"char(0)", "char(0) || char(0)", "CAST(x'00c3' AS TEXT)", "CAST(x'c300' AS TEXT)",
                             "replace(hex(zeroblob(3000)), '00', 'é')",
                             "replace(hex(zeroblob(3000)), '00', 'é') || char(0)", "x''", "x'00'", "x'00ff10'",
                             "zeroblob(9000)", "CAST('abc' AS BLOB)"})
        values.push_back(more);
    return values;
}

} // namespace

// orvex_tag() stands for the storage class's CASE of the SQL form: for every value case of the
// exact numbers' table (integers at their limits, reals of every magnitude by bit pattern, money,
// reals beside SQLite's uncertain readings of texts, infinities, texts, BLOBs, NULL) and texts with
// a NUL at every place, texts that are no UTF-8 and long ones, stored in columns of every affinity,
// its text is byte for byte the CASE's (compared by SQLite, and as the driver hands both out), in
// every branch order; so is every field kind's whole column expression with it, and the driver
// describes the two result columns alike.
TEST(SqliteRealTexts, TaggedTextsByOwnFunctionEqualTheStorageClassCase)
{
    ASSERT_TRUE(kSqliteRealTextsEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(orvex::testing::ConnectWithOwnFunctions(db));
    std::size_t firstMoney = 0, firstNear = 0;
    std::vector<std::string> values = ExactNumberValueCases(firstMoney, firstNear);
    for (const std::string& text : TaggedTextValueCases())
        values.push_back(text);
    const TFieldType kinds[] = {ftInteger, ftLargeint, ftSmallint, ftFloat,    ftFMTBcd, ftWideString,
                                ftMemo,    ftDateTime, ftDate,     ftBlob,     ftBoolean};
    int compared = 0, nulTexts = 0, quotedBySqlite = 0;
    for (const char* declared : {"INTEGER", "REAL", "TEXT", "BLOB", "NUMERIC", "DECIMAL(12,2)", ""}) {
        const std::string table = std::string("temp.tagged_") + std::to_string(compared);
        db.OpenQuery("DROP TABLE IF EXISTS " + table, qfExecute);
        db.OpenQuery("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v " + declared + ")", qfExecute);
        for (std::size_t id = 1; id <= values.size(); ++id)
            db.OpenQuery("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", " + values[id - 1] + ")",
                         qfExecute);
        // As SQLite compares them: byte for byte, NULL with NULL.
        std::string differing = "SELECT id FROM " + table + " WHERE orvex_tag(v) IS NOT " + SqliteTaggedCaseSql("v");
        for (int first = 1; first < 4; ++first)
            differing += " OR orvex_tag(v) IS NOT " + SqliteTaggedCaseSql("v", first);
        for (TFieldType kind : kinds)
            differing += " OR (" + SqliteExactColumnExpression("v", kind, true, true) + ") IS NOT (" +
                         SqliteExactColumnExpression("v", kind, true, false) + ")";
        {
            odbc::Statement st(db.Connection());
            st.ExecDirect(differing);
            std::string id;
            while (st.Fetch() && st.GetText(1, id))
                ADD_FAILURE() << declared << " row " << id << " (" << values[std::stoul(id) - 1] << ")";
        }
        // As the driver hands them out.
        odbc::Statement st(db.Connection());
        st.ExecDirect("SELECT id, typeof(v), orvex_tag(v), " + SqliteTaggedCaseSql("v") +
                      ", typeof(v) = 'real' AND orvex_quote(v) IS NULL FROM " + table + " ORDER BY id");
        int rows = 0;
        while (st.Fetch()) {
            ++rows;
            std::string id, type, own, sql;
            std::int64_t deferred = 0;
            st.GetText(1, id);
            st.GetText(2, type);
            const bool ownRead = st.GetText(3, own);
            const bool sqlRead = st.GetText(4, sql);
            const std::string shown = std::string(declared) + " row " + id + " (" + values[std::stoul(id) - 1] + ") " + type;
            EXPECT_EQ(ownRead, sqlRead) << shown;
            EXPECT_EQ(own, sql) << shown;
            EXPECT_EQ(ownRead, type != "null") << shown;
            nulTexts += !own.empty() && own.front() == 'x' ? 1 : 0;
            quotedBySqlite += st.GetInt64(5, deferred) && deferred == 1 ? 1 : 0;
            ++compared;
        }
        EXPECT_EQ(rows, static_cast<int>(values.size())) << declared;
        // The driver describes the two forms' result columns alike.
        for (TFieldType kind : kinds) {
            TDataSetPtr own = db.CreateQuery("SELECT " + SqliteExactColumnExpression("v", kind, true, true) + " FROM " +
                                                 table + " LIMIT 1",
                                             qfForwardOnly);
            TDataSetPtr sql = db.CreateQuery("SELECT " + SqliteExactColumnExpression("v", kind, true, false) + " FROM " +
                                                 table + " LIMIT 1",
                                             qfForwardOnly);
            own->Open();
            sql->Open();
            const auto* ownQuick = dynamic_cast<TOdbcQuickQuery*>(own.get());
            const auto* sqlQuick = dynamic_cast<TOdbcQuickQuery*>(sql.get());
            ASSERT_TRUE(ownQuick && sqlQuick);
            ASSERT_EQ(ownQuick->Columns().size(), 1u);
            ASSERT_EQ(sqlQuick->Columns().size(), 1u);
            const TFieldRec& a = ownQuick->Columns()[0];
            const TFieldRec& b = sqlQuick->Columns()[0];
            EXPECT_EQ(std::tie(a.SqlType, a.ColumnSize, a.DecimalDigits, a.CType, a.FieldType, a.BufferLength, a.IsLong),
                      std::tie(b.SqlType, b.ColumnSize, b.DecimalDigits, b.CType, b.FieldType, b.BufferLength, b.IsLong))
                << declared << " kind " << static_cast<int>(kind);
            own->Close();
            sql->Close();
        }
    }
    EXPECT_EQ(compared, 7 * static_cast<int>(values.size()));
    EXPECT_GT(nulTexts, 7 * 40);     // the texts holding NUL took the hex branch in every column
    EXPECT_GT(quotedBySqlite, 100);  // reals our quote text is not sure of were asked of quote()
}

// A UTF-16 database's tagged columns are read by orvex_tag()'s form for UTF-16 (the CASE's hex()
// would give a text's UTF-16 bytes), and give the same values as the same rows of a UTF-8
// database read by orvex_tag(): texts holding NUL among letters beyond ASCII too.
TEST(SqliteRealTexts, TaggedTextsOfAUtf16DatabaseReadAsThoseOfAUtf8One)
{
    ASSERT_TRUE(kSqliteRealTextsEnvironmentSet);
    SqliteOwnFunctions(); // before the connections open
    std::map<std::string, std::vector<std::string>> read;
    for (const char* encoding : {"UTF-16le", "UTF-8"}) {
        const std::string dsn = std::string("OrvexTagged") + (encoding[4] == '1' ? "Utf16" : "Utf8") + std::to_string(::getpid());
        const std::string path = orvex::testing::OdbcTestDir() + "/sqlite/" + dsn + ".db";
        std::remove(path.c_str());
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &file), SQLITE_OK);
        const std::string setup = std::string("PRAGMA encoding = '") + encoding +
                                  "'; CREATE TABLE t (id INTEGER PRIMARY KEY, v REAL, w INTEGER, s TEXT); "
                                  "INSERT INTO t VALUES (1, 1.5, 7, 'Zoë' || char(0) || 'x'), (2, 'Zoë', 'x', '日本'), "
                                  "(3, x'00ff', 2.5, char(0) || '🚀' || char(0)), (4, NULL, 'a' || char(0), 12), "
                                  "(5, 0.1, -9223372036854775808, '');";
        ASSERT_EQ(sqlite3_exec(file, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(file);
        sqlite3_close(file);
        ASSERT_TRUE(CreateOdbcDataSource(orvex::testing::kSqliteDriver, {{"DSN", dsn}, {"Database", path}}));
        {
            TODBCDatabase db;
            db.SetName(dsn);
            ASSERT_TRUE(db.Connect());
            TDataSetPtr query = db.CreateRowQuery("", "t", {"id", "v", "w", "s"}, "", qfForwardOnly);
            query->Open();
            const bool utf8 = std::string(encoding) == "UTF-8";
            EXPECT_NE(query->GetSql().find("orvex_tag("), std::string::npos) << query->GetSql();
            EXPECT_EQ(query->GetSql().find(",1)") != std::string::npos, !utf8) << query->GetSql();
            EXPECT_EQ(query->GetSql().find("typeof"), std::string::npos) << query->GetSql();
            for (; !query->Eof(); query->Next())
                for (int i = 0; i < query->FieldCount(); ++i) {
                    try {
                        const TVariant v = query->GetValue(i);
                        read[encoding].push_back(std::to_string(v.index()) + ":" + VariantToText(v));
                    } catch (const EFieldValueError& e) {
                        read[encoding].push_back(std::string("!") + e.what());
                    }
                }
        }
        ASSERT_TRUE(RemoveOdbcDataSource(dsn));
        std::remove(path.c_str());
    }
    EXPECT_EQ(read["UTF-16le"].size(), 20u);
    EXPECT_EQ(read["UTF-8"][3], "4:" + std::string("Zo\xC3\xAB\0x", 6));
    EXPECT_EQ(read["UTF-16le"], read["UTF-8"]);
}
