// SQLite values read for a copy through the real SQLite ODBC driver: every storage class in every
// declared type arrives as it is stored, or its row fails with the value named; nothing is
// rounded, cut or turned into NULL on the way.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvex;

namespace {

const bool kEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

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

TEST(SqliteValues, EachStorageClassInEachDeclaredType)
{
    ASSERT_TRUE(kEnvironmentSet);
    const TValueCase cases[] = {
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
        {"BLOB", "'ab'", "bytes:2"},
    };
    TODBCDatabase db;
    db.SetName(orvex::testing::kSqliteDsn);
    ASSERT_TRUE(db.Connect());
    int n = 0;
    for (const TValueCase& c : cases) {
        const std::string table = "temp.v" + std::to_string(n++);
        db.OpenQuery("CREATE TABLE " + table + " (v " + c.Declared + ")", qfExecute);
        db.OpenQuery("INSERT INTO " + table + " VALUES (" + c.Stored + ")", qfExecute);
        const std::string name = table.substr(5);
        TDataSetPtr rows = db.CreateRowQuery("SELECT v FROM " + name, name, {"v"}, "", qfForwardOnly);
        rows->Open();
        ASSERT_FALSE(rows->Eof()) << c.Declared << " " << c.Stored;
        std::string got;
        try {
            TVariant v = rows->GetValue(0);
            got = Shown(v);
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

// BLOBs are captured as the driver's hex text beside their tags and turned into values on the
// copy's converting thread: every length, NULL, empty, every byte value and a BLOB stored as text
// arrive as stored, the same as when read in one step.
TEST(SqliteValues, BlobsReadInTwoStepsAreTheStoredBytes)
{
    ASSERT_TRUE(kEnvironmentSet);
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
        } else if (i == 1) {
            stored.emplace_back(TBytes(std::string_view("ab").begin(), std::string_view("ab").end()));
            value = "'ab'"; // a text in a BLOB column: its bytes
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
    TVariant value;
    std::size_t n = 0;
    for (; !direct->Eof(); direct->Next(), ++n) {
        ASSERT_LT(n, stored.size());
        ASSERT_FALSE(captured->Eof());
        captured->CaptureRow(row);
        captured->Next();
        captured->ConvertCaptured(1, row[1], value);
        EXPECT_EQ(value, stored[n]) << "row " << n;
        EXPECT_EQ(direct->GetValue(1), stored[n]) << "row " << n;
    }
    EXPECT_EQ(n, stored.size());
    EXPECT_TRUE(captured->Eof());
}

} // namespace
