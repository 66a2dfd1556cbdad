// Type mapping, server kinds and connection settings of the ODBC source (no driver needed).
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcPlainDecimal.h"
#include "metadata/odbc/OdbcQuery.h"
#include "platform/base/tests/PlacedCharacters.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <set>
#include <string>
#include <vector>

using namespace orvex;

namespace {

// Checks the conversions between what an ODBC driver reports and what the model stores, without
// opening a connection. Tables of cases cover SQL type codes, the needs derived from a driver's
// names, and result columns. The number tests then hold two quick text readers against the slower
// general readings: a quick reader may decline a text, but whatever it accepts must come out the
// same. Both draw on GeneratedDecimalTexts, so a change to its texts moves the counts that each
// test demands at its end. The last test covers connection strings and copied settings.
TEST(OdbcMapping, SqlTypesToModelTypes)
{
    struct Case {
        int type, verbose, sub;
        TServerKind kind;
        TSQLFieldType expected;
    };
    // Driver-specific codes depend on the server kind: 802 is XML on Oracle and unknown on an
    // unknown server. The verbose type and subcode can still settle a code that means nothing by
    // itself: 802 with SQL_DATETIME and 3 is a timestamp, and -999 with SQL_INTERVAL and 10 is a
    // day-to-second interval.
    const Case cases[] = {
        {SQL_DECIMAL, 0, 0, skUnknown, sqlftDecimal},
        {SQL_WLONGVARCHAR, 0, 0, skUnknown, sqlftWLongvarchar},
        {SQL_TYPE_TIMESTAMP, 0, 0, skUnknown, sqlftTimestamp},
        {-152, 0, 0, skUnknown, sqlftXml},
        {-152, 0, 0, skPostgreSql, sqlftXml},
        {802, 0, 0, skOracle, sqlftXml},
        {802, 0, 0, skUnknown, sqlftUnknown},
        {802, SQL_DATETIME, 3, skUnknown, sqlftTimestamp},
        {-99, 0, 0, skDb2, sqlftClob},
        {-114, 0, 0, skInformix, sqlftBigint},
        {-999, SQL_INTERVAL, 10, skUnknown, sqlftIntervalDayToSecond},
        {SQL_INTERVAL_MINUTE_TO_SECOND, 0, 0, skUnknown, sqlftIntervalMinuteToSecond},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapOdbcSqlType(c.type, c.verbose, c.sub, c.kind), c.expected) << c.type << " on " << int(c.kind);
}

TEST(OdbcMapping, SourceNeedsFromTheDriversNames)
{
    using F = TOdbcDriverFamily;
    using R = TOdbcRowReader;
    struct Case {
        const char* dbms;
        const char* driver;
        const char* codeset;
        TServerKind kind;
        F family;
        R reader;
        const char* streaming;
        bool utf8, streamedUtf8, affinities;
        const char* systemPrefix;
        std::size_t pins;
    };
    // Kind and family are separate answers: the DBMS name "SQL Server" leaves the kind unknown yet
    // gives the SqlServer family. Order matters where a name matches twice, as "ORACLE MYSQL" must
    // come out as Oracle. TextUtf8 and StreamedTextUtf8 also differ: the MySQL rows promise UTF-8
    // only for streamed reads, whose attributes set the character set. "SQLite3 fork" gets the
    // SQLite reader but no system table prefix.
    const Case cases[] = {
        {"Microsoft SQL Server", "libmsodbcsql.so", "UTF-8", skMsSql, F::SqlServer, R::Plain, "", false, false, false, "", 0},
        {"SQL Server", "libtdsodbc.so", "UTF-8", skUnknown, F::SqlServer, R::Plain, "", false, false, false, "", 0},
        {"InterBase", "x.so", "UTF-8", skInterBase, F::None, R::Plain, "", false, false, false, "", 0},
        {"ORACLE MYSQL", "x.so", "UTF-8", skOracle, F::Oracle, R::Plain, "", false, false, false, "", 0},
        {"DB2/LINUXX8664", "x.so", "UTF-8", skDb2, F::Db2, R::Plain, "", false, false, false, "", 0},
        {"Informix", "x.so", "UTF-8", skInformix, F::Informix, R::Plain, "", false, false, false, "", 0},
        {"PostgreSQL", "psqlodbcw.so", "UTF-8", skPostgreSql, F::PostgreSql, R::PostgreSqlRanges,
         "UseDeclareFetch=1;Fetch=256;", true, true, false, "", 3},
        {"PostgreSQL", "psqlodbcw.so", "ANSI_X3.4-1968", skPostgreSql, F::PostgreSql, R::PostgreSqlRanges,
         "UseDeclareFetch=1;Fetch=256;", true, true, false, "", 3},
        // The ANSI driver, or a locale of another code set, converts the text.
        {"PostgreSQL", "psqlodbca.so", "UTF-8", skPostgreSql, F::PostgreSql, R::PostgreSqlRanges,
         "UseDeclareFetch=1;Fetch=256;", false, false, false, "", 3},
        {"PostgreSQL", "psqlodbcw.so", "ISO-8859-1", skPostgreSql, F::PostgreSql, R::PostgreSqlRanges,
         "UseDeclareFetch=1;Fetch=256;", false, false, false, "", 3},
        {"MariaDB", "libmaodbc.so", "UTF-8", skMySql, F::MySql, R::MariaDbKeyPages, "CHARSET=utf8mb4;", false, true, false, "", 0},
        {"MySQL", "libmyodbc8w.so", "UTF-8", skMySql, F::MySql, R::MariaDbKeyPages, "CHARSET=utf8mb4;", false, true, false, "", 0},
        {"SQLite", "libsqlite3odbc.so", "UTF-8", skUnknown, F::Sqlite, R::SqliteStored, "StepAPI=1;", true, true, true, "sqlite_", 0},
        {"SQLite3 fork", "x.so", "UTF-8", skUnknown, F::Sqlite, R::SqliteStored, "StepAPI=1;", true, true, true, "", 0},
        {"", "", "UTF-8", skUnknown, F::None, R::Plain, "", false, false, false, "", 0},
    };
    for (const Case& c : cases) {
        const TOdbcSourceNeeds needs = OdbcSourceNeedsFor(c.dbms, c.driver, c.codeset);
        SCOPED_TRACE(std::string(c.dbms) + " / " + c.driver + " / " + c.codeset);
        EXPECT_EQ(needs.ServerKind, c.kind);
        EXPECT_EQ(needs.Family, c.family);
        EXPECT_EQ(needs.Reader, c.reader);
        EXPECT_EQ(needs.StreamingAttributes, c.streaming);
        EXPECT_EQ(needs.TextUtf8, c.utf8);
        EXPECT_EQ(needs.StreamedTextUtf8, c.streamedUtf8);
        EXPECT_EQ(needs.DeclaredTypesAreAffinities, c.affinities);
        EXPECT_EQ(needs.SystemTablePrefix, c.systemPrefix);
        EXPECT_EQ(needs.SessionPins.size(), c.pins);
    }
    // The DBMS name alone is enough here, as the driver name is empty. The prefix is compared
    // without regard to case and includes the underscore, so "sqlite" is an ordinary table name. A
    // source without a prefix must treat no table as a system table, rather than match every name
    // against the empty text.
    const TOdbcSourceNeeds sqlite = OdbcSourceNeedsFor("SQLite", "", "UTF-8");
    EXPECT_TRUE(sqlite.IsSystemTable("sqlite_sequence"));
    EXPECT_TRUE(sqlite.IsSystemTable("SQLITE_stat1"));
    EXPECT_FALSE(sqlite.IsSystemTable("sqlite"));
    EXPECT_FALSE(sqlite.IsSystemTable("orders"));
    EXPECT_FALSE(OdbcSourceNeedsFor("PostgreSQL", "", "UTF-8").IsSystemTable("sqlite_sequence"));
}

TEST(OdbcMapping, ResultColumnsKeepNumbersExact)
{
    auto map = [](short type, std::uint64_t size, short digits, TOdbcDriverFamily family = TOdbcDriverFamily::None) {
        return MapOdbcColumn(odbc::ColumnInfo{"c", type, size, digits, 1}, family);
    };
    // Nine digits reach 999,999,999 and fit a 32-bit integer, whose maximum is 2,147,483,647. Ten
    // digits can reach 9,999,999,999 and do not, so that column becomes a BCD field.
    EXPECT_EQ(map(SQL_DECIMAL, 9, 0).FieldType, ftInteger);
    EXPECT_EQ(map(SQL_DECIMAL, 10, 0).FieldType, ftFMTBcd);
    EXPECT_EQ(map(SQL_NUMERIC, 9, 2).FieldType, ftFMTBcd);
    // Fetched as text, 38 digits survive, where a double would keep only about 15 to 17 of them.
    EXPECT_EQ(map(SQL_NUMERIC, 38, 10).CType, SQL_C_CHAR);
    EXPECT_EQ(map(SQL_TYPE_TIMESTAMP, 23, 3).CType, SQL_C_TYPE_TIMESTAMP);
    EXPECT_EQ(map(SQL_VARCHAR, 40, 0).CType, SQL_C_WCHAR);
    // For 40 characters this is 80 UTF-16 units and a terminator, 81 units of two bytes, so at
    // least 162 bytes.
    EXPECT_GE(map(SQL_VARCHAR, 40, 0).BufferLength, (2 * 40 + 1) * 2); // surrogate pairs fit
    // A size of 0 gives no bound to allocate for, and 70000 is too large for a bound buffer, so
    // both are read as long values.
    EXPECT_TRUE(map(SQL_VARCHAR, 0, 0).IsLong);
    EXPECT_TRUE(map(SQL_VARCHAR, 70000, 0).IsLong);
    EXPECT_EQ(map(SQL_CHAR, 10, 0).FieldType, ftFixedChar);
    EXPECT_EQ(map(SQL_VARBINARY, 100, 0).FieldType, ftVarBytes);
    EXPECT_EQ(map(SQL_LONGVARBINARY, 0, 0).FieldType, ftBlob);
    // bytea as (var)binary keeps its bytes.
    auto bytea = map(SQL_VARBINARY, 255, 0, TOdbcDriverFamily::PostgreSql);
    // The reported 255 must not be taken as a limit for this family: the column is long although
    // an ordinary VARBINARY(100) above is a bound field.
    EXPECT_TRUE(bytea.IsLong);
    EXPECT_EQ(bytea.CType, SQL_C_BINARY);
    // SQLite does not enforce declared lengths, so a VARCHAR(40) can hold longer text and must not
    // get a buffer of 40 characters.
    EXPECT_TRUE(map(SQL_VARCHAR, 40, 0, TOdbcDriverFamily::Sqlite).IsLong);
}

TEST(OdbcMapping, DecimalTextIsNormalised)
{
    // Plain fractions keep their trailing zeros, as "12.30" shows, while an exponent shifts the
    // point and drops them: "1.23E3" moves three places to "1230", and "1.0e-10" ends in a single
    // 1. Zero loses its sign but keeps its scale, so "-0.000" gives "0.000".
    const std::pair<const char*, const char*> cases[] = {
        {"12.30", "12.30"},     {"-.5", "-0.5"},     {" 007 ", "7"},           {"1.0e-10", "0.0000000001"},
        {"-1.0e-10", "-0.0000000001"}, {"1.23E3", "1230"}, {"-0.000", "0.000"}, {"+5", "5"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormalizeDecimalText(in), out) << in;
    EXPECT_THROW(NormalizeDecimalText("abc"), EOdbcQueryError);
    EXPECT_THROW(NormalizeDecimalText("1.2.3"), EOdbcQueryError);
}

// Texts of every class a driver could hand out: each special character inserted at and put in
// place of each position of typical texts, every short text of signs, points and digits, and
// the longest digit runs.
std::vector<std::string> GeneratedDecimalTexts()
{
    // The NUL character is built with a count because the literal "\0" would convert to an empty
    // string.
    const std::vector<std::string> specials{"0", "1", "9", "-", "+", ".", ",", " ", "\t", std::string(1, '\0'), "e", "E", "x", "5"};
    const std::vector<std::string> bases{"", "0", "7", "-5", "+5", "12.30", "-0.000", "007", "0.5", ".5", "-.5", "5.", "1,25",
                                 "123456789012.34", "1.0e-10", "1.23E3", "  42  ", std::string(38, '9'),
                                 std::string(40, '0') + ".1" + std::string(20, '0'), "-" + std::string(19, '9') + "." + std::string(19, '1')};
    // A set, since different insertions often give the same text, and the short texts below
    // overlap with them again.
    std::set<std::string> texts = orvex::testing::PlacedCharacterTexts(bases, specials);
    const char alphabet[] = {'0', '1', '-', '+', '.', ','};
    std::vector<std::string> shorts{""};
    // Each round appends every character of the alphabet to every text of the round before: 6, 36,
    // 216 and 1296 texts, 1554 in all. Raising the limit multiplies the work by six a step.
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& s : shorts)
            for (char c : alphabet)
                longer.push_back(s + c);
        texts.insert(longer.begin(), longer.end());
        shorts = longer;
    }
    return {texts.begin(), texts.end()};
}

TEST(OdbcMapping, PlainDecimalTextsAreNormalisedAsEveryDecimalText)
{
    // Counts the accepted texts, since a quick path that declined everything would pass each
    // comparison below.
    int quick = 0;
    for (const std::string& text : GeneratedDecimalTexts()) {
        std::string reference;
        bool refused = false;
        try {
            reference = NormalizeDecimalText(text);
        } catch (const EOdbcQueryError&) {
            refused = true;
        }
        // Starts with foreign content, so a quick path that appends to its output or leaves it
        // untouched on success is caught.
        std::string plain = "left over";
        // The check runs one way only. Declining is allowed for valid and invalid texts alike,
        // because the caller can still use the general reading, but accepting a text that
        // NormalizeDecimalText refuses is an error.
        if (NormalizePlainDecimalText(text, plain)) {
            ++quick;
            EXPECT_FALSE(refused) << text;
            EXPECT_EQ(plain, reference) << text;
        }
    }
    // The quick path takes the common texts, not only a few.
    EXPECT_GT(quick, 500);
    std::string plain;
    // These forms must stay on the quick path, including a comma as the decimal point and a
    // missing digit on either side of the point.
    for (const char* taken : {"12.30", "-0.000", "007", "-.5", "1,25", "+5", "5."}) {
        EXPECT_TRUE(NormalizePlainDecimalText(taken, plain)) << taken;
        EXPECT_EQ(plain, NormalizeDecimalText(taken)) << taken;
    }
    // Declined does not mean invalid: " 7" and "1e3" are good decimals for the general reading,
    // whereas "1.2.3" is refused there too.
    for (const char* left : {" 7", "7 ", "1e3", "", ".", "-", "1.2.3", "1,2.3"})
        EXPECT_FALSE(NormalizePlainDecimalText(left, plain)) << left;
}

// A whole number's plain text, as a captured value of a BIGINT column a driver hands out as text,
// is the whole number the column's reading makes of it; every other text is left to that reading.
TEST(OdbcMapping, PlainIntegerTextsAreTheWholeNumbersTheirColumnReadsAs)
{
    std::vector<std::string> texts = GeneratedDecimalTexts();
    // The bases sit at the edges: both ends of the 64-bit range, the step from 18 to 19 digits,
    // and zeros with signs or leading zeros. A digit placed into the first two can push them out
    // of range, which must not come back as a wrapped number.
    const std::vector<std::string> bases{"-9223372036854775808", "9223372036854775807", "999999999999999999", "-999999999999999999",
                                         "1000000000000000000", "-0", "00", "0", "-1"};
    const std::set<std::string> placed = orvex::testing::PlacedCharacterTexts(bases, {"0", "9", "-", "+", "."});
    texts.insert(texts.end(), placed.begin(), placed.end());
    TFieldRec rec;
    // Describes a BIGINT column delivered as characters, the case in which the general conversion
    // has to parse text into an integer.
    rec.Name = "c";
    rec.SqlType = SQL_BIGINT;
    rec.CType = SQL_C_CHAR;
    rec.FieldType = ftLargeint;
    rec.BufferLength = 64;
    TOdbcQuickQuery query;
    int read = 0;
    for (const std::string& text : texts) {
        std::int64_t plain = 0;
        // Declined texts are skipped unconverted, as many of them are no numbers at all.
        if (!ReadPlainIntegerText(text, plain))
            continue;
        ++read;
        TCapturedValue captured;
        captured.Length = static_cast<std::int64_t>(text.size());
        captured.Bytes = text;
        TVariant value;
        query.ConvertCapturedAs(rec, captured, value);
        // The variant must hold a 64-bit integer itself; an equal number held as another type
        // would fail here.
        const auto* held = std::get_if<std::int64_t>(&value);
        ASSERT_NE(held, nullptr) << text;
        EXPECT_EQ(*held, plain) << text;
    }
    EXPECT_GT(read, 100);
    // Besides non-numbers, this holds whole numbers in an unusual spelling, such as "-0", "007"
    // and "+5", and the 19-digit 1000000000000000000, which fits 64 bits but is still left to the
    // general reading.
    for (const char* left : {"", "-", "-0", "007", "+5", "5.", "1,0", " 7", "7 ", "1e3", "1000000000000000000"}) {
        std::int64_t plain = 0;
        EXPECT_FALSE(ReadPlainIntegerText(left, plain)) << left;
    }
}

TEST(OdbcDatabaseSettings, ConnectionStringQuotesEveryValue)
{
    // Never connected: the string is built from the settings alone. A plain value such as "Shop"
    // or "sa" stays bare, and an empty login or password adds no entry.
    TODBCDatabase db;
    db.SetName("Shop");
    EXPECT_EQ(db.BuildConnectionString(), "DSN=Shop;");
    db.Login = "sa";
    // The semicolon would end the value and start a second DSN entry, so the expected string keeps
    // the whole password within braces.
    db.Password = "x;DSN=Other";
    EXPECT_EQ(db.BuildConnectionString(), "DSN=Shop;UID=sa;PWD={x;DSN=Other};");
    db.UseFileDSN = true;
    db.SetName("/data/my;shop.dsn");
    db.Login.clear();
    db.Password.clear();
    EXPECT_EQ(db.BuildConnectionString(), "FileDSN={/data/my;shop.dsn};");

    // The file flag must travel with the name; without it the copy would take the path for a data
    // source name.
    TODBCDatabase copy;
    db.AssignConnectionTo(&copy);
    EXPECT_TRUE(copy.UseFileDSN);
    EXPECT_EQ(copy.GetName(), "/data/my;shop.dsn");
    EXPECT_TRUE(db.SupportsIsolationLevel(tilDefault));
    EXPECT_FALSE(db.SupportsIsolationLevel(tilSerializable)); // nothing reported before connecting
    EXPECT_FALSE(db.GetConnected());
}

} // namespace
