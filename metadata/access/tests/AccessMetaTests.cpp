/*
 * Checks how an Access file's catalog becomes the shared database model, through TAccessDatabase
 * and its more general base TADOXDatabase. The connection string, default schema and type map
 * tests need no file, while the others open sample files. Those mostly follow one path: OpenAccess
 * connects, LoadAll refreshes tables and then their fields, indexes and foreign keys, the
 * assertions read the loaded model, and SourceWarnings confirms that the load reported nothing
 * unexpected. A table's collections hold data once they are refreshed, so the refreshes come
 * before the lookups.
 */
#include "metadata/access/AccessMeta.h"
#include "metadata/tests/ItemNames.h"

#include "metadata/access/tests/AccessTestData.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/ado/AdoErrors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace orvex;
using orvex::testing::AccessFixture;

namespace {

// A failed Connect is recorded but the object is still returned, because gtest's ASSERT macros
// need a function returning void. Callers get a non-null pointer either way.
std::unique_ptr<TAccessDatabase> OpenAccess(const std::string& file)
{
    auto db = std::make_unique<TAccessDatabase>();
    db->SetName(AccessFixture(file));
    EXPECT_TRUE(db->Connect());
    return db;
}

// Tables, then every table's fields, indexes and foreign keys, as the wizard reads them.
void LoadAll(TCoreDatabase& db)
{
    // The table list comes first because the loop walks it and refreshes each table's own
    // collections.
    db.Tables().Refresh();
    for (TCoreTable* t : db.Tables()) {
        t->Fields().Refresh();
        t->Indexes().Refresh();
        t->ForeignKeys().Refresh();
    }
}

using orvex::test::Names;

// Warnings other than the model's own "no columns yet" note after a table list refresh.
int SourceWarnings(const TCoreDatabase& db, int code = -1)
{
    int n = 0;
    for (int i = 0; i < db.WarningCount(); ++i) {
        int c = db.GetWarning(i)->Code;
        // A negative code accepts any warning except cwNoFields; a code of zero or more narrows
        // the count to that one. Asking for cwNoFields itself gives 0.
        if (c != cwNoFields && (code < 0 || c == code))
            ++n;
    }
    return n;
}

// Reads one attribute from the parsed pairs, so a test compares the value as a parser sees it and
// not its quoted spelling.
std::string Value(const TConnectionPairs& pairs, std::string_view name) { return FindConnectionValue(pairs, {name}); }

} // namespace

// The file's extension picks the provider, ignoring case: ".ACCDB" gives ACE, while ".mdb" or no
// extension gives Jet. "/data.accdb/Sales" stays with Jet because the dot belongs to a directory.
// A password without a login becomes the database password; with a login, both go in as user
// credentials.
TEST(AccessConnectionStringTest, ProviderAndCredentialForms)
{
    struct Case {
        std::string path, login, password;
        std::string expected;
    } cases[] = {
        {"/data/Sales.ACCDB", "", "", "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/Sales.ACCDB;Persist Security Info=False"},
        {"/data/Sales.mdb", "", "", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/Sales.mdb;Persist Security Info=False"},
        {"/data/Sales", "", "", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/Sales;Persist Security Info=False"},
        {"/data.accdb/Sales", "", "", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data.accdb/Sales;Persist Security Info=False"},
        {"/d/a.mdb", "", "secret", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb;Jet OLEDB:Database Password=secret"},
        {"/d/a.mdb", "admin", "pw",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb;Persist Security Info=True;User ID=admin;Password=pw;"},
    };
    for (const auto& c : cases) {
        TAccessDatabase db;
        db.SetName(c.path);
        db.Login = c.login;
        db.Password = c.password;
        // The whole text is compared, so attribute order and the trailing semicolon of the login
        // form count too.
        EXPECT_EQ(db.GetConnectionString(), c.expected);
    }
}

// Round trip: the string is built from values holding semicolons and a quote, then parsed again.
// Without quoting, the semicolons would end a value early and start new attributes; each value has
// to come back whole.
TEST(AccessConnectionStringTest, ValuesCannotAddAttributes)
{
    TAccessDatabase db;
    db.SetName("/data/odd;Provider=Evil.1;name.mdb");
    db.Login = "us\"er";
    db.Password = "p;Data Source=/etc/passwd";
    TConnectionPairs pairs = ParseOleDbConnectionString(db.GetConnectionString());
    EXPECT_EQ(Value(pairs, "Provider"), "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(Value(pairs, "Data Source"), "/data/odd;Provider=Evil.1;name.mdb");
    EXPECT_EQ(Value(pairs, "User ID"), "us\"er");
    EXPECT_EQ(Value(pairs, "Password"), "p;Data Source=/etc/passwd");
    // A lookup answers one value and would not reveal a second Provider, so the pairs are counted
    // as well.
    int providers = 0;
    for (const auto& [k, v] : pairs)
        providers += k == "Provider";
    EXPECT_EQ(providers, 1);
}

// Both slash styles separate directories, and the extension is cut from the last path part. In
// "/x.y/Sales" the dot lies in the directory, so nothing is cut from "Sales".
TEST(AccessDatabaseTest, DefaultSchemaIsTheBareFileName)
{
    for (const char* path : {"/data/Sales.mdb", "Sales.accdb", "C:\\Data\\Sales.mdb", "/x.y/Sales"}) {
        TAccessDatabase db;
        db.SetName(path);
        EXPECT_EQ(db.GetDefaultSchema(), "Sales") << path;
    }
    EXPECT_FALSE(TAccessDatabase().SupportsIsolationLevel(tilReadCommitted));
}

TEST(AccessDatabaseTest, TypeMaps)
{
    EXPECT_EQ(MapAdoType(7), sqlftDatetime); // Access Date/Time keeps its time of day
    EXPECT_EQ(MapAdoType(133), sqlftDate);
    EXPECT_EQ(MapAdoType(202), sqlftWVarchar);
    EXPECT_EQ(MapAdoType(203), sqlftWLongvarchar);
    EXPECT_EQ(MapAdoType(205), sqlftLongvarbinary);
    EXPECT_EQ(MapAdoType(17), sqlftTinyint);
    EXPECT_EQ(MapAdoType(6), sqlftCurrency);
    // A type number outside the map answers sqlftUnknown instead of raising.
    EXPECT_EQ(MapAdoType(999), sqlftUnknown);
    EXPECT_EQ(MapAdoRuleToAction(1), fkaCascade);
    EXPECT_EQ(MapAdoRuleToAction(2), fkaSetNull);
    EXPECT_EQ(MapAdoRuleToAction(3), fkaSetDefault);
    EXPECT_EQ(MapAdoRuleToAction(0), fkaNoAction);
}

TEST(AccessDatabaseTest, TablesFieldsTypesSizesDefaultsAndAutoNumbers)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    auto db = OpenAccess("testV2003.mdb");
    EXPECT_EQ(db->ServerKind, skAccess);
    LoadAll(*db);
    EXPECT_EQ(Names(db->Tables()), (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
    EXPECT_EQ(db->Views().Count(), 0);

    TCoreTable* t1 = db->Tables().FindByName("Table1");
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->Fields().GetNamesText(), "A, B, C, D, E, F, G, H, I");
    // Row i describes column i of Table1. Text sizes are characters and whole-number sizes are
    // decimal digits: 3 for Byte (255), 5 for Integer (32767), 10 for Long (2147483647). The last
    // row, Yes/No, is not null without being marked required, because Jet stores no NULL for it.
    struct Expect {
        TSQLFieldType type;
        std::int64_t size;
        bool notNull;
        const char* def;
    } expect[] = {
        {sqlftWVarchar, 50, false, ""}, {sqlftWVarchar, 100, false, ""}, {sqlftTinyint, 3, false, "0"},
        {sqlftSmallint, 5, false, "0"}, {sqlftInteger, 10, false, "0"},  {sqlftDouble, 15, false, "0"},
        {sqlftDatetime, 8, false, ""},  {sqlftCurrency, 19, false, "0"}, {sqlftBoolean, 0, true, ""},
    };
    // The bound 9 has to match both the names checked above and the rows of expect; change them
    // together.
    for (int i = 0; i < 9; ++i) {
        TCoreField* f = t1->Fields().GetItem(i);
        SCOPED_TRACE(f->Name);
        EXPECT_EQ(f->FieldType, expect[i].type);
        EXPECT_EQ(f->Size, expect[i].size);
        EXPECT_EQ(f->NotNull, expect[i].notNull);
        EXPECT_EQ(f->DefaultValue, expect[i].def);
        EXPECT_FALSE(f->AutoIncrement);
    }
    EXPECT_EQ(t1->Fields().GetItem(7)->Precision, 4); // currency scale
    EXPECT_EQ(t1->Fields().FindByName("A")->TypeName, ""); // this source sets no type names

    TCoreField* counter = db->Tables().FindByName("Table3")->Fields().FindByName("a");
    ASSERT_NE(counter, nullptr);
    EXPECT_TRUE(counter->AutoIncrement);
    // The engine fills a counter itself, so it counts as not null, in line with
    // TMdbColumn::NeverNull.
    EXPECT_TRUE(counter->NotNull);
    EXPECT_EQ(counter->Seed, 1);
    EXPECT_EQ(counter->Increment, 1);

    TCoreField* guid = db->Tables().FindByName("Table4")->Fields().FindByName("data");
    EXPECT_EQ(guid->FieldType, sqlftGUID);
    // A Replication ID filled by the engine shows this through its default expression;
    // AutoIncrement stays false, as it is kept for the numeric counter.
    EXPECT_EQ(guid->DefaultValue, "GenGUID()");
    EXPECT_FALSE(guid->AutoIncrement);
    EXPECT_EQ(SourceWarnings(*db), 0);
}

// Seed is the number the next row will take, not the first one ever used: 9 here means that
// numbering resumes at 9.
TEST(AccessDatabaseTest, SeedContinuesAfterTheLastAutoNumber)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testUnicodeCompV2003.mdb");
    auto db = OpenAccess("testUnicodeCompV2003.mdb");
    db->Tables().Refresh();
    TCoreTable* t = db->Tables().FindByName("Table");
    ASSERT_NE(t, nullptr);
    t->Fields().Refresh();
    EXPECT_TRUE(t->Fields().FindByName("ID")->AutoIncrement);
    EXPECT_EQ(t->Fields().FindByName("ID")->Seed, 9);
    EXPECT_EQ(t->Fields().FindByName("Unicode")->Size, 255);
}

// The file holds two indexes over "id" and the model keeps one. Keeping whichever came first would
// leave the plain index and lose the primary key, so the key has to replace it despite coming
// later.
TEST(AccessDatabaseTest, PrimaryKeyWinsOverAnEarlierIndexOnTheSameColumns)
{
    for (const char* file : {"indexTestV2003.mdb", "indexTestV2007.accdb"}) {
        SCOPED_TRACE(file);
        ORVEX_REQUIRE_ACCESS_FIXTURE(file);
        auto db = OpenAccess(file);
        LoadAll(*db);
        EXPECT_EQ(Names(db->Tables()), (std::vector<std::string>{"Table1", "Table2", "Table3"}));
        for (TCoreTable* t : db->Tables()) {
            SCOPED_TRACE(t->Name);
            // Access made a plain index "id" before the primary key over the same column.
            ASSERT_EQ(t->Indexes().Count(), 1);
            TCoreIndex* pk = t->Indexes().GetItem(0);
            EXPECT_EQ(pk->Name, "PrimaryKey");
            EXPECT_TRUE(pk->Primary);
            EXPECT_TRUE(pk->Unique);
            ASSERT_EQ(pk->Parts().Count(), 1);
            EXPECT_EQ(pk->Parts().GetItem(0)->FieldName, "id");
            EXPECT_FALSE(pk->Parts().GetItem(0)->Desc);
        }
        EXPECT_EQ(SourceWarnings(*db), 0);
    }
}

// The keys hang on the referring table: KeyColumns are Table1's own columns and ForeignKeyColumns
// those of the table referred to. Table2 is only a target here, so it has none.
TEST(AccessDatabaseTest, RelationshipsBecomeForeignKeysWithTheirActions)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("indexTestV2003.mdb");
    auto db = OpenAccess("indexTestV2003.mdb");
    LoadAll(*db);
    TCoreTable* t1 = db->Tables().FindByName("Table1");
    ASSERT_EQ(t1->ForeignKeys().Count(), 2);
    TCoreForeignKey* a = t1->ForeignKeys().GetItem(0);
    EXPECT_EQ(a->Name, "Table2Table1");
    EXPECT_EQ(a->ForeignTableName, "Table2");
    EXPECT_EQ(a->KeyColumns.CommaText(), "otherfk1");
    EXPECT_EQ(a->ForeignKeyColumns.CommaText(), "id");
    // The two keys cascade in opposite ways, this one on delete and the next on update, so mixing
    // up the two actions would fail the test.
    EXPECT_EQ(a->DeleteAction, fkaCascade);
    EXPECT_EQ(a->UpdateAction, fkaNoAction);
    TCoreForeignKey* b = t1->ForeignKeys().GetItem(1);
    EXPECT_EQ(b->ForeignTableName, "Table3");
    EXPECT_EQ(b->KeyColumns.CommaText(), "otherfk2");
    EXPECT_EQ(b->DeleteAction, fkaNoAction);
    EXPECT_EQ(b->UpdateAction, fkaCascade);
    EXPECT_EQ(db->Tables().FindByName("Table2")->ForeignKeys().Count(), 0);
    // Names only: the keys without their details.
    t1->ForeignKeys().RefreshNames();
    ASSERT_EQ(t1->ForeignKeys().Count(), 2);
    // This key held "otherfk1" after the full refresh; zero columns now means RefreshNames does
    // not keep details loaded earlier.
    EXPECT_EQ(t1->ForeignKeys().GetItem(0)->KeyColumns.Count(), 0);
}

TEST(AccessDatabaseTest, DescendingIndexColumn)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("compIndexTestV2003.mdb");
    auto db = OpenAccess("compIndexTestV2003.mdb");
    LoadAll(*db);
    TCoreTable* t = db->Tables().FindByName("Table1");
    ASSERT_EQ(t->Indexes().Count(), 1);
    EXPECT_FALSE(t->Indexes().GetItem(0)->Primary);
    // The text puts the name in brackets and adds DESC for a descending column.
    EXPECT_EQ(t->Indexes().GetItem(0)->GetColumnsText(), "[CD_AGENTE] DESC");
}

TEST(AccessDatabaseTest, EverySampleLoadsWithFieldsAndWithoutWarnings)
{
    for (const char* file : {"testV1997.mdb", "testV2003.mdb", "testV2010.accdb", "indexTestV2003.mdb", "indexTestV2007.accdb",
                             "compIndexTestV2003.mdb", "testUnicodeCompV2003.mdb", "oldDatesV2007.accdb"}) {
        SCOPED_TRACE(file);
        ORVEX_REQUIRE_ACCESS_FIXTURE(file);
        auto db = OpenAccess(file);
        LoadAll(*db);
        EXPECT_GT(db->Tables().Count(), 0);
        for (TCoreTable* t : db->Tables())
            EXPECT_GT(t->Fields().Count(), 0) << t->Name;
        EXPECT_EQ(SourceWarnings(*db), 0);
        // Each table reads through the shared query, row by row, to the end.
        for (TCoreTable* t : db->Tables()) {
            // OpenQuery returns a reference to the database's shared query, so one table is read
            // to its end and closed before the next is opened.
            TDataSet& q = db->OpenQuery("select * from " + t->GetQualifiedName(true), qfForwardOnly);
            EXPECT_EQ(q.FieldCount(), t->Fields().Count());
            while (!q.Eof()) {
                // The values are dropped on purpose: fetching each cell forces its decoding, and
                // an exception there fails the test.
                for (int i = 0; i < q.FieldCount(); ++i)
                    q.GetValue(i);
                q.Next();
            }
            q.Close();
        }
        EXPECT_TRUE(db->Disconnect());
        EXPECT_FALSE(db->GetConnected());
    }
}

TEST(AccessDatabaseTest, UnreadableIndexIsReportedNotDropped)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("indexTestV2003.mdb");
    // A copy whose primary key names a column that does not exist (Table1's definition page,
    // the first column slot of the key's index entry).
    std::ifstream in(AccessFixture("indexTestV2003.mdb"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Page 24 of 4096-byte pages, plus 362 bytes into it: offset 98666.
    const std::size_t at = 24 * 4096 + 362;
    ASSERT_GT(bytes.size(), at + 3);
    // The bytes are checked before the change, so a different sample skips the test instead of
    // being damaged at some unrelated place.
    if (bytes[at] != 0x01 || bytes[at + 1] != 0x00 || bytes[at + 2] != 0x01)
        GTEST_SKIP() << "the sample file changed: the key's column slot is not where this test expects it";
    // The low byte of the column number goes from 1 to 0x30, which is 48, while Table1 has five
    // columns.
    bytes[at] = 0x30;
    // The process id keeps test runs at the same time from sharing one copy.
    auto path = std::filesystem::temp_directory_path() / ("orvex-bad-index-" + std::to_string(::getpid()) + ".mdb");
    {
        // The inner scope closes the stream, so the bytes are flushed before Connect opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    TAccessDatabase db;
    db.SetName(path.string());
    ASSERT_TRUE(db.Connect());
    LoadAll(db);
    // Removed before the assertions below, since a failing ASSERT returns at once and would leave
    // the copy behind. They need just the model already loaded.
    std::filesystem::remove(path);
    TCoreTable* t1 = db.Tables().FindByName("Table1");
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->Fields().Count(), 5);
    ASSERT_EQ(SourceWarnings(db), 1);
    // Together with the count above, this proves that the single warning is the index one, and
    // that the search below finds it.
    ASSERT_EQ(SourceWarnings(db, cwIndexNotRead), 1);
    const TCoreWarningMessage* w = nullptr;
    for (int i = 0; i < db.WarningCount(); ++i)
        if (db.GetWarning(i)->Code == cwIndexNotRead)
            w = db.GetWarning(i);
    EXPECT_EQ(w->ObjectName, "Table1");
    // For an index warning, FieldName carries the index's name.
    EXPECT_EQ(w->FieldName, "PrimaryKey");
    // The readable index stays; nothing claims to be the primary key.
    ASSERT_EQ(t1->Indexes().Count(), 1);
    // With a readable primary key this duplicate would give way to it; here it is the only index
    // left on the column.
    EXPECT_EQ(t1->Indexes().GetItem(0)->Name, "id");
    EXPECT_FALSE(t1->Indexes().GetItem(0)->Primary);
}

TEST(AccessDatabaseTest, ConnectErrorsNameTheirCause)
{
    // The base class takes a full connection string as its name, where TAccessDatabase takes a
    // file path.
    TADOXDatabase other;
    other.SetName("Provider=Some.Other.Provider.1;Data Source=/tmp/x.mdb");
    try {
        other.Connect();
        // Reached only when Connect returns normally, which would mean the unsupported provider
        // was accepted.
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Some.Other.Provider.1"), std::string::npos) << e.what();
    }
    TADOXDatabase odbc;
    odbc.SetName("Provider=MSDASQL;DSN=Whatever");
    EXPECT_THROW(odbc.Connect(), EDatabaseError);

    TAccessDatabase missing;
    missing.SetName("/nonexistent/none.mdb");
    // The broad Exception is expected because file errors such as EMdbError derive from it
    // directly.
    EXPECT_THROW(missing.Connect(), Exception);
    EXPECT_FALSE(missing.GetConnected());
    // A query after the failed connect has to raise as well, not answer an empty result.
    EXPECT_THROW(missing.OpenQuery("select * from [T]", 0), Exception);
}

TEST(AccessDatabaseTest, AceStringThroughTheBaseClass)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2010.accdb");
    TADOXDatabase db;
    // The quotes keep the path a single value even if it contains a semicolon.
    db.SetName("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + AccessFixture("testV2010.accdb") + "\"");
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(db.ServerKind, skAccess);
    // The base class does not derive a schema from the file name, unlike TAccessDatabase, which
    // would answer "testV2010".
    EXPECT_EQ(db.GetDefaultSchema(), "");
    db.Tables().Refresh();
    EXPECT_EQ(db.Tables().Count(), 4);
}
