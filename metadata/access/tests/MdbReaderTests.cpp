/*
 * Reads sample Access files through the low-level reader and compares definitions, indexes,
 * relationships and row values with contents known in advance. A test opens a file, then asks it
 * for a table's definition or for a row cursor, which has to be moved with Next() before a value
 * is taken. Tests that need a faulty file load a sample's bytes, change them in memory and write
 * the result to the build folder, so the changes go into copies. The conversion tests at the start
 * need no file at all.
 */
#include "metadata/access/MdbReader.h"

#include "metadata/access/tests/AccessTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <unistd.h>

using namespace orvex;
using namespace orvex::mdb;

namespace {

// Several tests drop this pointer within the same statement and go on reading rows, so a row
// cursor has to keep its file open by itself.
std::shared_ptr<TMdbFile> OpenFixture(const std::string& name) { return TMdbFile::Open(orvex::testing::AccessFixture(name)); }

// Gives the first index of exactly this name, or null. The pointer leads into t.Indexes, so the
// table must outlive it and its index list must not change meanwhile; a temporary table must not
// be passed.
const TMdbIndex* FindIndex(const TMdbTable& t, const std::string& name)
{
    for (const auto& i : t.Indexes)
        if (i.Name == name)
            return &i;
    return nullptr;
}

} // namespace

TEST(MdbValueTest, CurrencyAndGuidText)
{
    // Currency is a 64-bit integer counting ten-thousandths, so 35000 is 3.5000, always with four
    // decimals.
    EXPECT_EQ(CurrencyToDecimalText(35000), "3.5000");
    EXPECT_EQ(CurrencyToDecimalText(0), "0.0000");
    // The whole part of -0.0005 is 0 and carries no sign, so the minus has to be written
    // separately.
    EXPECT_EQ(CurrencyToDecimalText(-5), "-0.0005");
    // The positive counterpart of INT64_MIN does not fit in 64 signed bits, so plain negation
    // would overflow.
    EXPECT_EQ(CurrencyToDecimalText(INT64_MIN), "-922337203685477.5808");
    EXPECT_EQ(CurrencyToDecimalText(INT64_MAX), "922337203685477.5807");
    // The first three groups are stored with the lowest byte first: 33 22 11 00 reads 00112233,
    // then 55 44 gives 4455 and 77 66 gives 6677. The last eight bytes are taken in order.
    const std::uint8_t guid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(GuidBytesToText(guid), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

// The whole part of a stored date counts days from 1899-12-30 and may be negative, while the
// fraction is a time of day that runs forward either way. The value is therefore not a plain
// distance from the epoch: -0.5 and 0.5 mean the same noon.
TEST(MdbValueTest, DatesKeepTheirTimeOfDayOnBothSidesOfTheEpoch)
{
    // -1.25 is day -1, 1899-12-29, plus a quarter of a day: 06:00. -1.9999999999 is the same day
    // with a time that rounds to 24:00, which has to carry into 1899-12-30. Adding 1/86400 to a
    // day gives one second past midnight.
    struct Case {
        double stored;
        TTimestamp expected;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 0}},
        {1.75, {1899, 12, 31, 18, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},         // negative day, positive time of day
        {-0.5, {1899, 12, 30, 12, 0, 0, 0}},
        {27293.5, {1974, 9, 21, 12, 0, 0, 0}},
        {-1.9999999999, {1899, 12, 30, 0, 0, 0, 0}}, // rounds up into the next day
        {36526.0 + 1.0 / 86400.0, {2000, 1, 1, 0, 0, 1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessDateToTimestamp(c.stored), c.expected) << c.stored;
}

// A stored date-time outside Access's years 100 to 9999 (NaN, an infinity, damage) is an error
// of its value, never an overflow.
TEST(MdbValueTest, DatesOutsideTheAccessRangeAreRefused)
{
    // Day 2958465 is 9999-12-31, so 2958465.999 is still inside and 2958466 is not. Day -657434 is
    // the first of January of year 100, and -657434.5 is noon of that same day: valid, though
    // numerically below the limit. 9.3e18 exceeds a 64-bit integer, so the range must be checked
    // before any conversion to one.
    struct TCase {
        double Value;
        bool Valid;
    } cases[] = {
        {std::nan(""), false}, {INFINITY, false}, {-INFINITY, false}, {1e300, false}, {-1e300, false},
        {9.3e18, false},       {2958466.0, false}, {-657435.0, false}, {2958465.999, true}, {-657434.5, true}, {-657434.0, true},
        {0.0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        if (c.Valid)
            EXPECT_NO_THROW(AccessDateToTimestamp(c.Value));
        else
            EXPECT_THROW(AccessDateToTimestamp(c.Value), EMdbError);
    }
}

// The first half needs no sample and therefore runs before the check that may skip the rest.
TEST(MdbFileTest, MissingOrForeignFileRaisesNamingIt)
{
    try {
        TMdbFile::Open("/nonexistent/folder/none.mdb");
        // Reached only if Open does not throw; FAIL records the failure and leaves the test.
        FAIL() << "no error";
    } catch (const EMdbError& e) {
        EXPECT_STREQ(e.what(), "The Access database file '/nonexistent/folder/none.mdb' does not exist");
    }
    // A file that is not an Access database (the license text of the samples).
    ORVEX_REQUIRE_ACCESS_FIXTURE("LICENSE.txt");
    // This file exists, so the error must come from its content and differ from the one above.
    try {
        OpenFixture("LICENSE.txt");
        FAIL() << "no error";
    } catch (const EMdbError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be opened as an Access database"), std::string::npos) << e.what();
    }
}

TEST(MdbFileTest, CatalogListsTablesAndMarksSystemObjects)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("indexTestV2007.accdb");
    auto file = OpenFixture("indexTestV2007.accdb");
    EXPECT_EQ(file->FormatName(), "ACE 12");
    std::vector<std::string> user;
    for (const auto& o : file->Objects())
        if (o.Kind == mokTable && !o.System)
            user.push_back(o.Name);
    EXPECT_EQ(user, (std::vector<std::string>{"Table1", "Table2", "Table3"}));
    // Lookup by name ignores case.
    ASSERT_NE(file->FindTable("msysobjects"), nullptr);
    EXPECT_TRUE(file->FindTable("MSysObjects")->System);
    EXPECT_TRUE(file->FindTable("MSysCompactError")->System); // named like a system table
    // A missing table is a null for FindTable but an error for ReadTable, so callers who only want
    // to know whether it exists use the former.
    EXPECT_EQ(file->FindTable("NoSuchTable"), nullptr);
    EXPECT_THROW(file->ReadTable("NoSuchTable"), EMdbError);
}

TEST(MdbFileTest, ColumnsWithTypesSizesAndProperties)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    auto file = OpenFixture("testV2003.mdb");
    TMdbTable t = file->ReadTable("Table1");
    ASSERT_EQ(t.Columns.size(), 9u);
    // The declared kinds of columns A to I, which decide the type each value is read as.
    const int types[] = {mctText, mctText, mctByte, mctInteger, mctLong, mctDouble, mctDateTime, mctCurrency, mctBoolean};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.Columns[static_cast<std::size_t>(i)].Type, types[i]) << i;
    EXPECT_EQ(t.Columns[0].Name, "A");
    EXPECT_EQ(t.Columns[0].Length, 50);
    EXPECT_EQ(t.Columns[1].Length, 100);
    // The default is kept as text, even for a number. HasDefault tells whether there is one at
    // all.
    EXPECT_TRUE(t.Columns[2].HasDefault);
    EXPECT_EQ(t.Columns[2].DefaultValue, "0");
    EXPECT_FALSE(t.Columns[0].HasDefault);
    EXPECT_FALSE(t.Columns[0].Required);
    EXPECT_EQ(t.RowCount, 2);

    TMdbTable t4 = file->ReadTable("Table4");
    ASSERT_EQ(t4.Columns.size(), 2u);
    EXPECT_EQ(t4.Columns[1].Type, mctGuid);
    // A GUID column filled by the engine is marked by AutoGuid and also shows the generating call
    // as its default text.
    EXPECT_TRUE(t4.Columns[1].AutoGuid);
    EXPECT_EQ(t4.Columns[1].DefaultValue, "GenGUID()");
}

TEST(MdbFileTest, AutoNumberAndItsNextValue)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testUnicodeCompV2003.mdb");
    auto file = OpenFixture("testUnicodeCompV2003.mdb");
    TMdbTable t = file->ReadTable("Table");
    ASSERT_EQ(t.Columns.size(), 2u);
    // The flag belongs to the column, while the next number is kept with the table.
    EXPECT_TRUE(t.Columns[0].AutoNumber);
    EXPECT_FALSE(t.Columns[1].AutoNumber);
    EXPECT_EQ(t.NextAutoNumber, 9); // eight rows numbered 1..8
}

// Some Jet 3 writers leave the engine-filled flags (GUID: 0x40, AutoNumber: 0x04) on columns of
// other types. Only a Replication ID or Long Integer column is filled by the engine; a Text, Date
// or Currency column carrying the flag still holds nulls.
TEST(MdbFileTest, Jet3EngineFilledFlagsCountOnlyForTheirOwnTypes)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV1997.mdb");
    std::string bytes;
    {
        std::ifstream in(orvex::testing::AccessFixture("testV1997.mdb"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Table1's definition page: 18-byte column entries (flags at 13) after the header and its
    // 8-byte index entries, then the names, each after its length byte.
    const std::size_t page = 2048;
    // Zero means not found. It cannot be a real position, because the search starts at page 1.
    std::size_t entries = 0;
    for (std::size_t p = 1; p < bytes.size() / page && !entries; ++p) {
        const auto* pg = reinterpret_cast<const unsigned char*>(bytes.data() + p * page);
        // Passes over pages that lack the marks of a table definition or whose column count,
        // stored low byte first, is not nine.
        if (pg[0] != 2 || pg[2] != 'V' || pg[3] != 'C' || (pg[0x19] | pg[0x1a] << 8) != 9)
            continue;
        // The byte at 0x1f gives the number of 8-byte index entries after the 43-byte header. Nine
        // column entries of 18 bytes follow, 162 bytes in all, and then the names.
        const std::size_t first = 43 + 8 * static_cast<std::size_t>(pg[0x1f]);
        const std::size_t names = first + 9 * 18;
        // Another table could have nine columns too, so the first two names have to be A and B.
        if (pg[names] == 1 && pg[names + 1] == 'A' && pg[names + 2] == 1 && pg[names + 3] == 'B')
            entries = p * page + first;
    }
    ASSERT_NE(entries, 0u) << "Table1's definition was not found";
    // None of these is a Replication ID or Long Integer column: A is Text, D Integer, G Date and H
    // Currency.
    const std::pair<int, unsigned char> flagged[] = {{0, 0x40}, {3, 0x04}, {6, 0x40}, {7, 0x40}}; // A, D, G, H
    // The flag is added to those already set. For column 3 the byte lies 18 * 3 + 13 = 67 bytes
    // after the start of the entries.
    for (const auto& [column, flag] : flagged)
        bytes[entries + 18 * static_cast<std::size_t>(column) + 13] |= static_cast<char>(flag);
    const std::string path = std::string(ORVEX_BINARY_DIR) + "/metadata/jet3-flags.mdb";
    // The stream is a temporary, so the data is flushed and the file closed by the end of this
    // statement, before it is opened below.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    auto file = TMdbFile::Open(path);
    const TMdbTable t = file->ReadTable("Table1");
    ASSERT_EQ(t.Columns.size(), 9u);
    for (const auto& [column, flag] : flagged) {
        const TMdbColumn& c = t.Columns[static_cast<std::size_t>(column)];
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(c.AutoGuid);
        EXPECT_FALSE(c.AutoNumber);
        EXPECT_FALSE(c.NeverNull());
    }
    // The rows read as before.
    auto rows = file->OpenRows("Table1");
    int count = 0;
    while (rows->Next())
        ++count;
    EXPECT_EQ(count, 2);
}

// libmdb complains on standard error each time it meets damage, without bound. Its lines are
// cut after twenty per open file, with one line naming the file; another open file has its own.
TEST(MdbFileTest, LibraryMessagesAreCutPerOpenFile)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("indexTestV2003.mdb");
    // Table1's primary key names a column that does not exist: libmdb says so at every read.
    std::string bytes;
    {
        std::ifstream in(orvex::testing::AccessFixture("indexTestV2003.mdb"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Byte 362 of page 24, counted from zero with 4096-byte pages: offset 98666.
    const std::size_t at = 24 * 4096 + 362;
    ASSERT_GT(bytes.size(), at + 3);
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end.
    ASSERT_EQ(bytes.substr(at, 3), std::string("\x01\x00\x01", 3)) << "the sample file changed";
    // 0x30 is 48, a column number that Table1 does not have.
    bytes[at] = 0x30;
    const std::string folder = std::string(ORVEX_BINARY_DIR) + "/metadata/libmdb-output";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/bad-index.mdb", output = folder + "/stderr.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    // Text still buffered from before must go to the real standard error and not into the captured
    // file.
    std::fflush(stderr);
    // The redirection works on the descriptor, because libmdb is a C library and swapping a C++
    // stream buffer would not catch its output. The copy kept here is what standard error is
    // restored from.
    const int saved = ::dup(STDERR_FILENO);
    const int captured = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Checked before anything is redirected, so a failure here leaves standard error as it was.
    ASSERT_GE(captured, 0);
    ::dup2(captured, STDERR_FILENO);
    ::close(captured);
    {
        // Forty reads with at least one complaint each go well past the limit of twenty.
        auto file = TMdbFile::Open(path);
        for (int i = 0; i < 40; ++i)
            file->ReadTable("Table1");
        // The first file is still open and has used up its limit. The same path opened again must
        // start counting anew, so the limit cannot be kept by file name.
        auto other = TMdbFile::Open(path);
        other->ReadTable("Table1");
    }
    // Flushed while the redirection is still in place, so that the last lines reach the captured
    // file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    std::ifstream in(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Twenty lines and the note make 21, so more than that means the second file was heard too.
    ASSERT_GT(lines.size(), 21u);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_NE(lines[i].find("can't find column"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[20], "(further messages of the Access reader on '" + path + "' are left out)");
    // The second file's own lines follow; no more notes.
    for (std::size_t i = 21; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("can't find column"), std::string::npos) << lines[i];
    // Twenty lines and one note from the first file and at most twenty from the second make 41.
    EXPECT_LT(lines.size(), 42u);
}

TEST(MdbFileTest, IndexesWithKindsColumnsAndDirections)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("indexTestV2003.mdb");
    auto file = OpenFixture("indexTestV2003.mdb");
    TMdbTable t = file->ReadTable("Table1");
    // Trouble with indexes is reported in text fields, one for the table and one per index, and
    // not by an exception; empty means none.
    EXPECT_TRUE(t.IndexProblem.empty());
    const TMdbIndex* pk = FindIndex(t, "PrimaryKey");
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk->Kind, TMdbIndexKind::Primary);
    EXPECT_TRUE(pk->Unique);
    ASSERT_EQ(pk->Columns.size(), 1u);
    EXPECT_EQ(pk->Columns[0].Name, "id");
    // This index carries the name of the relationship it serves, the one that ReadRelationships
    // lists first for the same file.
    const TMdbIndex* fk = FindIndex(t, "Table2Table1");
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->Kind, TMdbIndexKind::ForeignKey);
    EXPECT_TRUE(fk->Problem.empty());

    ORVEX_REQUIRE_ACCESS_FIXTURE("compIndexTestV2003.mdb");
    // The table is held by value and stays usable after the file pointer is dropped at the end of
    // this statement.
    TMdbTable c = OpenFixture("compIndexTestV2003.mdb")->ReadTable("Table1");
    ASSERT_EQ(c.Indexes.size(), 1u);
    ASSERT_EQ(c.Indexes[0].Columns.size(), 1u);
    EXPECT_EQ(c.Indexes[0].Columns[0].Name, "CD_AGENTE");
    EXPECT_TRUE(c.Indexes[0].Columns[0].Descending);
}

// Table is the side that holds the foreign key and ReferencedTable the side it points to:
// Table1.otherfk1 refers to Table2.id. One relationship cascades only deletes and the other only
// updates, so mixing up the two flags would fail here.
TEST(MdbFileTest, RelationshipsWithTheirRules)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("indexTestV2003.mdb");
    auto rel = OpenFixture("indexTestV2003.mdb")->ReadRelationships();
    ASSERT_EQ(rel.size(), 2u);
    EXPECT_EQ(rel[0].Name, "Table2Table1");
    EXPECT_EQ(rel[0].Table, "Table1");
    EXPECT_EQ(rel[0].ReferencedTable, "Table2");
    EXPECT_EQ(rel[0].Columns, std::vector<std::string>{"otherfk1"});
    EXPECT_EQ(rel[0].ReferencedColumns, std::vector<std::string>{"id"});
    EXPECT_TRUE(rel[0].Enforced());
    EXPECT_TRUE(rel[0].CascadeDeletes());
    EXPECT_FALSE(rel[0].CascadeUpdates());
    EXPECT_TRUE(rel[1].CascadeUpdates());
    EXPECT_FALSE(rel[1].CascadeDeletes());

    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    // A file without relationships gives an empty list, not an error.
    EXPECT_TRUE(OpenFixture("testV2003.mdb")->ReadRelationships().empty());
}

TEST(MdbRowsTest, ValuesOfEveryCommonTypeExactly)
{
    for (const char* name : {"testV1997.mdb", "testV2003.mdb", "testV2010.accdb"}) {
        SCOPED_TRACE(name);
        ORVEX_REQUIRE_ACCESS_FIXTURE(name);
        auto rows = OpenFixture(name)->OpenRows("Table1");
        // Storage order differs between the formats: key the rows by their first column.
        std::map<std::string, std::vector<TVariant>> byA;
        while (rows->Next()) {
            std::vector<TVariant> values;
            for (int i = 0; i < 9; ++i)
                values.push_back(rows->Value(i));
            // Rows with the same first value would overwrite each other, which the size check
            // after the loop would reveal.
            byA[std::get<std::string>(values[0])] = values;
        }
        ASSERT_EQ(byA.size(), 2u);
        // Variants are equal only when they hold the same alternative, so the types are tested
        // along with the values. Byte, Integer and Long Integer all arrive as 64-bit integers, and
        // Currency as decimal text with four places, not as a double that could round.
        const std::vector<TVariant> full{std::string("abcdefg"), std::string("hijklmnop"), std::int64_t{2}, std::int64_t{222},
                                         std::int64_t{333333333}, 444.555, TTimestamp{1974, 9, 21, 0, 0, 0, 0},
                                         TDecimal{"3.5000"}, true};
        const std::vector<TVariant> small{std::string("a"), std::string("b"), std::int64_t{0}, std::int64_t{0}, std::int64_t{0},
                                          0.0, TTimestamp{1981, 12, 12, 0, 0, 0, 0}, TDecimal{"0.0000"}, false};
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(byA["abcdefg"][static_cast<std::size_t>(i)], full[static_cast<std::size_t>(i)]) << "column " << i;
            EXPECT_EQ(byA["a"][static_cast<std::size_t>(i)], small[static_cast<std::size_t>(i)]) << "column " << i;
        }
    }
}

TEST(MdbRowsTest, UnicodeTextIncludingCompressedForms)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testUnicodeCompV2003.mdb");
    auto rows = OpenFixture("testUnicodeCompV2003.mdb")->OpenRows("Table");
    std::vector<std::string> texts;
    while (rows->Next())
        texts.push_back(std::get<std::string>(rows->Value(1)));
    // Has to be fatal, because the checks below index up to the eighth text.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "only ascii chars");
    EXPECT_EQ(texts[1], "ääkkösiä");
    EXPECT_EQ(texts[2], "Мир");
    // Greek with the oxia accents as stored (U+1F79, U+1F7B), not their NFC forms.
    EXPECT_EQ(texts[3], "\u03F0\u03B1\u1F76 \u03C4\u1F79\u03C4' \u1F10\u03B3\u1F7C \u039A\u1F7B\u03F0\u03BB\u03C9\u03C0\u03B1");
    EXPECT_EQ(texts[4], "漢字仮名交じり文");
    EXPECT_EQ(texts[6], "ümlaut");
    // Control characters survive: the text begins with U+0001 U+0002 U+0003.
    EXPECT_EQ(texts[7].substr(0, 3), "\x01\x02\x03");
    EXPECT_NE(texts[7].find("¡¢£¤¥"), std::string::npos);
    // The text is UTF-8, in which þ and ÿ take two bytes each, hence four bytes for two
    // characters.
    EXPECT_EQ(texts[7].substr(texts[7].size() - 4), "þÿ");
}

// MSysObjects is used because one table offers dates with a time, a memo column without values and
// long binary values.
TEST(MdbRowsTest, MemoOleDatesWithTimeAndNulls)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    auto file = OpenFixture("testV2003.mdb");
    auto rows = file->OpenRows("MSysObjects");
    const TMdbTable& t = rows->Table();
    const int name = t.ColumnIndex("Name"), created = t.ColumnIndex("DateCreate"), lvProp = t.ColumnIndex("LvProp"),
              connect = t.ColumnIndex("Connect");
    ASSERT_GE(name, 0);
    bool sawTable1 = false, sawTime = false;
    while (rows->Next()) {
        TVariant created_v = rows->Value(created);
        // The variant is kept in a local because get_if returns a pointer into it. The cell could
        // also be null, in which case ts is null and the row is passed over.
        if (auto* ts = std::get_if<TTimestamp>(&created_v); ts && ts->HasTime())
            sawTime = true;
        EXPECT_TRUE(IsNull(rows->Value(connect))); // a memo column that is NULL throughout
        if (std::get<std::string>(rows->Value(name)) == "Table1") {
            sawTable1 = true;
            TVariant props = rows->Value(lvProp);
            ASSERT_TRUE(std::holds_alternative<TBytes>(props));
            const TBytes& b = std::get<TBytes>(props);
            // Property blocks begin with "MR2" and hold the column names as UTF-16.
            ASSERT_GT(b.size(), 100u);
            EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "MR2");
        }
    }
    // The checks inside the loop depend on conditions, so these flags prove that both were met at
    // least once.
    EXPECT_TRUE(sawTable1);
    EXPECT_TRUE(sawTime);

    ORVEX_REQUIRE_ACCESS_FIXTURE("indexTestV2007.accdb");
    // The second sample supplies what the first lacks: a memo with text, next to a negative number
    // and a null in the same row.
    auto errors = OpenFixture("indexTestV2007.accdb")->OpenRows("MSysCompactError");
    ASSERT_TRUE(errors->Next());
    EXPECT_EQ(errors->Value(0), TVariant(std::int64_t{-3831}));
    EXPECT_EQ(errors->Value(1), TVariant(std::string("The current file format no longer supports user-level security. "
                                                     "The conversion or compaction process has removed any user-level "
                                                     "permissions.")));
    EXPECT_EQ(errors->Value(2), TVariant(std::string("MSysACEs")));
    EXPECT_TRUE(IsNull(errors->Value(3)));
}

TEST(MdbRowsTest, DatesBefore1900)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("oldDatesV2007.accdb");
    auto rows = OpenFixture("oldDatesV2007.accdb")->OpenRows("Table1");
    std::vector<TTimestamp> dates;
    while (rows->Next())
        dates.push_back(std::get<TTimestamp>(rows->Value(1)));
    // The Gregorian calendar began on 1582-10-15, and the day before it was called October 4 at
    // the time. Here the stored day before reads October 14, so the modern calendar is simply
    // continued backwards, without a gap.
    const std::vector<TTimestamp> expected{{1582, 10, 15, 0, 0, 0, 0}, {1582, 10, 14, 0, 0, 0, 0}, {1492, 1, 10, 0, 0, 0, 0},
                                           {1392, 1, 10, 0, 0, 0, 0}};
    EXPECT_EQ(dates, expected);
}

TEST(MdbRowsTest, EveryTableOfEverySampleReadsToTheEnd)
{
    // System tables included: their rows carry flags in their offsets and long values that span
    // several pages.
    for (const char* name : {"testV1997.mdb", "testV2003.mdb", "testV2010.accdb", "indexTestV2003.mdb", "indexTestV2007.accdb",
                             "compIndexTestV2003.mdb", "testUnicodeCompV2003.mdb", "oldDatesV2007.accdb"}) {
        SCOPED_TRACE(name);
        ORVEX_REQUIRE_ACCESS_FIXTURE(name);
        auto file = OpenFixture(name);
        for (const auto& o : file->Objects()) {
            // Other objects in the catalog, such as queries, have no rows of their own to read.
            if (o.Kind != mokTable)
                continue;
            SCOPED_TRACE(o.Name);
            auto rows = file->OpenRows(o.Name);
            std::int64_t count = 0;
            while (rows->Next()) {
                ++count;
                // Next() alone is not enough: a value is fetched when asked for, and damage or an
                // unsupported form can show up then.
                for (int i = 0; i < static_cast<int>(rows->Columns().size()); ++i)
                    EXPECT_NO_THROW(rows->Value(i));
            }
            if (!o.System) { // the counts of system tables are not kept up to date
                // The definition's own count is independent of the reading, so a row that is lost
                // or read twice shows up as a difference.
                EXPECT_EQ(count, rows->Table().RowCount);
            }
        }
    }
}

TEST(MdbRowsTest, LongValuesOverSeveralPages)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    auto rows = OpenFixture("testV2003.mdb")->OpenRows("MSysObjects");
    const int lvProp = rows->Table().ColumnIndex("LvProp");
    // Stays 0 when no binary value is found, which then fails the check. The expected 16175 bytes
    // exceed three whole 4096-byte pages (12288), so the reader has to follow a value from page to
    // page.
    std::size_t largest = 0;
    while (rows->Next())
        if (auto v = rows->Value(lvProp); std::holds_alternative<TBytes>(v))
            largest = std::max(largest, std::get<TBytes>(v).size());
    EXPECT_EQ(largest, 16175u); // the database's own properties: four pages' worth
}

namespace {

// Every user table's row count, read to the end; an error's message instead of the counts.
struct TReadResult {
    // A table is entered only after its last row, so following an error the map holds just the
    // tables finished before it.
    std::map<std::string, std::int64_t> Rows;
    // Empty means that everything was read, which is how the callers tell success from failure.
    std::string Error;
};

// Catches only the reader's own error type. Another exception caused by a damaged file escapes and
// fails the test, so damage has to be reported as EMdbError.
TReadResult ReadEverything(const std::string& path)
{
    TReadResult result;
    try {
        auto file = TMdbFile::Open(path);
        for (const TMdbObject& object : file->Objects()) {
            if (!object.UserTable())
                continue;
            auto rows = file->OpenRows(object.Name);
            std::int64_t n = 0;
            while (rows->Next()) {
                // Every value is fetched and thrown away, since damage in a long value stored
                // elsewhere would not show from the row alone.
                for (int c = 0; c < static_cast<int>(rows->Table().Columns.size()); ++c)
                    (void)rows->Value(c);
                ++n;
            }
            result.Rows[object.Name] = n;
        }
    } catch (const EMdbError& error) {
        result.Error = error.what();
    }
    return result;
}

} // namespace

// A damaged copy of a sample file (cut short, cut at a page boundary, pages zeroed) ends in a
// clear error or in exactly the rows of the intact file, never in a quiet short read.
TEST(MdbRowsTest, DamagedFilesFailClearlyOrReadWhole)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    const std::string source = orvex::testing::AccessFixture("testV2003.mdb");
    const TReadResult intact = ReadEverything(source);
    // The intact counts are the yardstick for the cases below, so the test stops if they could not
    // be obtained.
    ASSERT_EQ(intact.Error, "");
    std::string bytes;
    {
        std::ifstream in(source, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t page = 4096; // Jet 4
    const std::size_t pages = bytes.size() / page;
    // In the cuts at half and three quarters the division comes before the multiplication by the
    // page size, so the cut falls on a page boundary: with 101 pages, half is 50 pages. Only the
    // last case expects success, as the user tables can be read in full without the final page.
    struct TCase {
        std::string Name;
        std::size_t CutTo;                // 0: keep the length
        std::vector<std::size_t> Zeroed;  // pages filled with zeros
        std::string Error;                // part of the expected message; empty: the intact rows
    } cases[] = {
        {"cut inside a page", bytes.size() - 100, {}, "is not a whole number of its 4096-byte pages"},
        {"cut to two pages", 2 * page, {}, "is not a whole number"},
        {"cut at half", pages / 2 * page, {}, "damaged"},
        {"cut at three quarters", pages * 3 / 4 * page, {}, "damaged"},
        {"last page cut off", (pages - 1) * page, {}, ""},
    };
    const std::string folder = std::string(ORVEX_BINARY_DIR) + "/metadata/damaged-access";
    std::filesystem::create_directories(folder);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string damaged = bytes.substr(0, c.CutTo ? c.CutTo : bytes.size());
        for (std::size_t p : c.Zeroed)
            std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(p * page),
                      damaged.begin() + static_cast<std::ptrdiff_t>((p + 1) * page), '\0');
        // The same path serves all cases. The previous copy is closed by then, because
        // ReadEverything releases its file before it returns.
        const std::string path = folder + "/damaged.mdb";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        const TReadResult read = ReadEverything(path);
        if (read.Error.empty()) {
            EXPECT_EQ(read.Rows, intact.Rows) << "rows were lost without an error";
            // Reading without an error is right only for a case that expects none.
            EXPECT_EQ(c.Error, "") << "no error";
        } else {
            // Needed beside the search below, because an empty text is found in any message and
            // would let an unexpected error pass.
            EXPECT_NE(c.Error, "") << read.Error;
            EXPECT_NE(read.Error.find(c.Error), std::string::npos) << read.Error;
        }
    }
}

// Every data page of a table zeroed in turn: each damage is reported, none loses rows quietly.
TEST(MdbRowsTest, ZeroedPagesNeverLoseRowsQuietly)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV1997.mdb");
    const std::string source = orvex::testing::AccessFixture("testV1997.mdb");
    const TReadResult intact = ReadEverything(source);
    ASSERT_EQ(intact.Error, "");
    std::string bytes;
    {
        std::ifstream in(source, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t page = 2048; // Jet 3
    const std::string path = std::string(ORVEX_BINARY_DIR) + "/metadata/damaged-access/zeroed.mdb";
    // A test may run alone, so the folder cannot be assumed to exist from the test above.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int reported = 0;
    // Pages 0 to 2 are left as they are; from page 3 on each whole page gets its turn.
    for (std::size_t p = 3; p < bytes.size() / page; ++p) {
        SCOPED_TRACE(p);
        // Starts from the intact bytes each time, so exactly one page is damaged per turn.
        std::string damaged = bytes;
        std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(p * page),
                  damaged.begin() + static_cast<std::ptrdiff_t>((p + 1) * page), '\0');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        const TReadResult read = ReadEverything(path);
        // Two outcomes are accepted: the intact rows, when the page does not matter to a user
        // table, or some error, whose wording is not checked here. Fewer rows without an error are
        // the failure this test looks for.
        if (read.Error.empty())
            EXPECT_EQ(read.Rows, intact.Rows) << "rows were lost without an error";
        else
            ++reported;
    }
    // If no page were reported, the damage would have missed all the data and the loop above would
    // have shown nothing.
    EXPECT_GT(reported, 0);
}
