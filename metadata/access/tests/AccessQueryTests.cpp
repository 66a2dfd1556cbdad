/*
 * Runs SQL text against sample Access databases and checks what comes back: row counts, values,
 * field names and kinds, or the wording of an error. The first group of tests shares a fixture
 * that connects one database per test and sends that test's statements to it. The second group
 * writes a database of saved queries first, then lists them as views and selects from them. Many
 * checks sit in tables that pair a statement with its expected result, so a new case is usually
 * one more row.
 */
#include "metadata/access/AccessMeta.h"
#include "metadata/access/AccessQuery.h"
#include "metadata/access/MdbReader.h"
#include "metadata/oledb/OleDbMeta.h"

#include "metadata/access/tests/AccessTestData.h"
#include "metadata/access/tests/SavedQueriesFile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvex;
using orvex::testing::AccessFixture;

namespace {

// FDb stays empty until Db() has run, so a test calls Db() before Count(), Message() or FDb
// itself. The check for the sample file belongs in the test body: the skip works by returning from
// the function it stands in, and from a helper the test would carry on.
class AccessQueryTest : public ::testing::Test {
protected:
    // A second call destroys the earlier database, and references handed out by it must not be
    // used after that.
    TAccessDatabase& Db(const std::string& file)
    {
        FDb = std::make_unique<TAccessDatabase>();
        FDb->SetName(AccessFixture(file));
        FDb->Connect();
        return *FDb;
    }
    // Takes a statement that gives exactly one row with a 64-bit integer first. A null or another
    // type makes std::get throw, which ends the test as failed.
    std::int64_t Count(const std::string& sql)
    {
        TDataSet& q = FDb->OpenQuery(sql, 0);
        // EXPECT and not ASSERT, since a fatal assertion can only stand in a function returning
        // void.
        EXPECT_FALSE(q.Eof());
        std::int64_t n = std::get<std::int64_t>(q.GetValue(0));
        // Steps past the row to show that no second one follows.
        q.Next();
        EXPECT_TRUE(q.Eof());
        return n;
    }
    // Gives the text of the error raised while opening. A statement that opens yields "(no
    // error)", which contains none of the fragments the callers look for, so wrongly accepting it
    // fails the test. Nothing is read here, so even a division by zero in the filter has to
    // surface from OpenQuery.
    std::string Message(const std::string& sql)
    {
        try {
            FDb->OpenQuery(sql, 0);
        } catch (const Exception& e) {
            return e.what();
        }
        return "(no error)";
    }
    std::unique_ptr<TAccessDatabase> FDb;
};

} // namespace

// The counts rest on the two rows of Table1. One has A 'a', B 'b', zeros in C, D, E, F and H, G
// 1981-12-12 and I False; the other has 'abcdefg', 'hijklmnop', 2, 222, 333333333, 444.555,
// 1974-09-21, 3.5 and True.
TEST_F(AccessQueryTest, RowFiltersOfEveryKind)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    Db("testV2003.mdb");
    struct Case {
        const char* where;
        std::int64_t rows;
    } cases[] = {
        {"", 2},
        {" WHERE [E] > 1000", 1},
        {" WHERE A = 'ABCDEFG'", 1}, // text compares ignoring case
        {" WHERE A <> 'a'", 1},
        {" WHERE A LIKE 'abc*'", 1},
        {" WHERE A LIKE 'a%'", 2},
        {" WHERE A LIKE '?'", 1},
        {" WHERE A NOT LIKE '_'", 1},
        {" WHERE A LIKE '[!b]b*'", 1},
        {" WHERE A LIKE '[a-c]*g'", 1},
        {" WHERE B LIKE '*jk*'", 1},
        {" WHERE B LIKE '*i*j*k*l*m*n*o*p'", 1},
        {" WHERE A LIKE '*a*a*a*a*a*a*a*a*a*a*a*a*z'", 0},
        {" WHERE A LIKE '*'", 2},
        {" WHERE G >= #1980-01-01#", 1},
        {" WHERE G BETWEEN #1/1/1970# AND #12/31/1975 23:59:59#", 1},
        {" WHERE G = #9/21/1974#", 1},
        {" WHERE H = 3.5", 1},
        {" WHERE H > 0 AND H < 4", 1},
        {" WHERE F = 444.555", 1},
        {" WHERE I = True", 1},
        {" WHERE NOT I", 1},
        {" WHERE I = -1", 1}, // True is -1
        {" WHERE E IN (0, 333333333)", 2},
        {" WHERE E NOT IN (0)", 1},
        {" WHERE B IS NULL", 0},
        {" WHERE B IS NOT NULL", 2},
        {" WHERE (C + D) * 2 = 448", 1},
        {" WHERE D \\ 100 = 2 AND D MOD 100 = 22", 1},
        {" WHERE A & B = 'ab'", 1},
        {" WHERE A = 'a' OR E = 333333333", 2},
        {" WHERE -E < -1", 1},
        {" WHERE E = '333333333'", 1}, // text that reads as a number
        {" WHERE 1=2", 0},
        {" WHERE 1=1", 2},
        {";", 2},
    };
    // A wrong count does not stop the loop, but an exception from OpenQuery does, since nothing
    // here catches it.
    for (const auto& c : cases)
        EXPECT_EQ(Count(std::string("SELECT COUNT(*) AS FIELD1 FROM [Table1]") + c.where), c.rows) << c.where;
}

// A comparison with Null is neither true nor false but unknown, and WHERE keeps a row only when
// its condition is true. Connect is Null throughout MSysObjects, which makes each condition below
// come out alike for all rows.
TEST_F(AccessQueryTest, NullsFollowThreeValuedLogic)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    Db("testV2003.mdb");
    const std::int64_t all = Count("select count(*) from MSysObjects");
    // Without rows in the table the expected zeros below would prove nothing.
    ASSERT_GT(all, 10);
    // Pins the premise of the test: Connect is Null in all rows.
    EXPECT_EQ(Count("select count(*) from MSysObjects where Connect is null"), all);
    EXPECT_EQ(Count("select count(*) from MSysObjects where Connect <> 'x'"), 0);
    // NOT of unknown is still unknown. Logic with only true and false would return all rows here.
    EXPECT_EQ(Count("select count(*) from MSysObjects where not (Connect = 'x')"), 0);
    EXPECT_EQ(Count("select count(*) from MSysObjects where Connect = 'x' or 1 = 1"), all);
    // The list acts as a chain of ORs: Null = 'x' or Null = Null, both unknown.
    EXPECT_EQ(Count("select count(*) from MSysObjects where Connect in ('x', Null)"), 0);
    // The & operator takes Null as empty text, so Null & 'x' gives 'x' and the comparison is true.
    EXPECT_EQ(Count("select count(*) from MSysObjects where Connect & 'x' = 'x'"), all);
}

TEST_F(AccessQueryTest, UnicodeComparisonsFoldCase)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testUnicodeCompV2003.mdb");
    Db("testUnicodeCompV2003.mdb");
    // The stored text is "Мир" in the row numbered 3, so folding has to reach beyond ASCII
    // letters.
    TDataSet& q = FDb->OpenQuery("select ID from [Table] where [Unicode] = 'МИР'", 0);
    ASSERT_FALSE(q.Eof());
    // Variants holding different alternatives compare unequal, so the expected number must be a
    // 64-bit integer too.
    EXPECT_EQ(q.GetValue(0), TVariant(std::int64_t{3}));
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(Count("select count(*) from [Table] where Unicode like '*Ö*'"), 2); // "ääkkösiä" and the Latin-1 row
    // A sort order that placed ä beside a would count "ääkkösiä" as well and give 2.
    EXPECT_EQ(Count("select count(*) from [Table] where Unicode >= 'a' and Unicode < 'p'"), 1); // "only ascii chars"
}

TEST_F(AccessQueryTest, SelectListNamesAndFieldKinds)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    Db("testV2003.mdb");
    // Three spellings of a column: bracketed with an alias, qualified by the table's own name
    // although FROM renames it to t, and qualified by that alias.
    TDataSet& q = FDb->OpenQuery("SELECT [B] AS X, Table1.A, t.[E] FROM [Table1] AS t WHERE t.A = 'a'", qfForwardOnly);
    ASSERT_EQ(q.FieldCount(), 3);
    EXPECT_EQ(q.FieldName(0), "X");
    EXPECT_EQ(q.FieldName(1), "A");
    EXPECT_EQ(q.GetFieldDef(0).DataType, ftWideString);
    // X keeps the definition of the column behind it: B is a Text column of length 100.
    EXPECT_EQ(q.GetFieldDef(0).Size, 100);
    EXPECT_EQ(q.GetFieldDef(2).DataType, ftInteger);
    // Lookup by name ignores case, so "x" finds X.
    EXPECT_EQ(q.GetValueByName("x"), TVariant(std::string("b")));
    EXPECT_TRUE(q.IsUniDirectional());

    TDataSet& all = FDb->OpenQuery("select * from [Table1]", 0);
    // In column order A to I. Access's Byte arrives as ftWord, its Integer as ftSmallint, its Long
    // Integer as ftInteger and Currency as ftBCD.
    const TFieldType kinds[] = {ftWideString, ftWideString, ftWord, ftSmallint, ftInteger, ftFloat, ftDateTime, ftBCD, ftBoolean};
    ASSERT_EQ(all.FieldCount(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(all.FieldDataType(i), kinds[i]) << i;
    // A Yes/No column in Access cannot hold Null, so it counts as required without being declared
    // so.
    EXPECT_TRUE(all.GetFieldDef(8).Required);
    EXPECT_FALSE(all.GetFieldDef(0).Required);

    // A result without rows still describes its columns, but asking for a value with no current
    // row is an error and not a null.
    TDataSet& empty = FDb->OpenQuery("select * from [Table1] where 1=2", 0);
    EXPECT_TRUE(empty.Eof());
    EXPECT_EQ(empty.FieldCount(), 9);
    EXPECT_THROW(empty.GetValue(0), EAccessQueryError);
}

TEST_F(AccessQueryTest, StatementsItCannotRunAreNamed)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    Db("testV2003.mdb");
    // The search is case-sensitive. "ORDER" and "DISTINCT" must appear in capitals although the
    // statements write them small, while "max" and "Nz" keep the spelling of the statement.
    // #31/31/2000# fails whichever number is taken as the month, and A > 5 fails because 'a' does
    // not read as a number.
    struct Case {
        const char* sql;
        const char* mentions;
    } cases[] = {
        {"update Table1 set A = 'x'", "Only SELECT"},
        {"select * from Table1 order by A", "ORDER"},
        {"select distinct A from Table1", "DISTINCT"},
        {"select max(E) from Table1", "max"},
        {"select * from Table1 where Nz(A) = ''", "Nz"},
        {"select * from Table1, Table2", "more than one table"},
        {"select * from Table1 inner join Table2 on 1=1", "INNER"},
        {"select * from Table1 where E in (select a from Table3)", "subquery"},
        {"select Missing from Table1", "Missing"},
        {"select * from Table1 where Missing = 1", "Missing"},
        {"select * from NoSuchTable", "NoSuchTable"},
        {"select * from Table1 where A = ", "Syntax error"},
        {"select * from Table1 where A = 'open", "Syntax error"},
        {"select * from Table1 where G = #31/31/2000#", "Syntax error"},
        {"select * from Table1 where A > 5", "mismatch"},
        {"select * from Table1 where E / 0 = 1", "Division by zero"},
    };
    for (const auto& c : cases) {
        std::string m = Message(c.sql);
        EXPECT_NE(m.find(c.mentions), std::string::npos) << c.sql << " -> " << m;
    }
    // The execute flag does not open a way for action statements.
    EXPECT_THROW(FDb->OpenQuery("delete from Table1", qfExecute), EAccessQueryError);
    // This check gets only the text, so it judges the form of the statement and not whether x or y
    // exist.
    EXPECT_NO_THROW(CheckAccessSelect("select * from [x] where [y] like '*'"));
    EXPECT_THROW(CheckAccessSelect("select * from x group by y"), EAccessQueryError);
}

TEST_F(AccessQueryTest, TopLimitsTheRowsAndConstantsGiveOneRow)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    Db("testV2003.mdb");
    // Counts by stepping through the result, because TOP limits the rows handed out and a COUNT(*)
    // would hide that.
    auto rows = [this](const std::string& sql) {
        TDataSet& q = FDb->OpenQuery(sql, qfForwardOnly);
        int n = 0;
        for (; !q.Eof(); q.Next())
            ++n;
        return n;
    };
    // Table1 has two rows: 50 percent is exactly 1, while 51 percent is 1.02 and becomes 2. The
    // percentage applies after the filter, so 100 percent of the one row with E > 1000 is 1. A TOP
    // above the row count gives what there is.
    struct Case {
        const char* sql;
        int rows;
    } cases[] = {
        {"select top 1 * from Table1", 1},
        {"select top 5 A from Table1", 2},
        {"select top 1 * from Table1 a where 0<>0", 0},
        {"select top 50 percent * from Table1", 1},
        {"select top 51 percent * from Table1", 2}, // rounded up
        {"select top 100 percent Table1!A from Table1 where Table1!E > 1000", 1},
        {"select top 1 count(*) from Table1", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(c.sql), c.rows) << c.sql;

    // Without FROM the expressions are computed once and give a single row. The second one has no
    // alias and gets a generated name.
    TDataSet& q = FDb->OpenQuery("select 1 as one, 'x' & 'y', -2.5", qfForwardOnly);
    ASSERT_EQ(q.FieldCount(), 3);
    EXPECT_EQ(q.GetFieldDef(0).Name, "one");
    EXPECT_EQ(q.GetFieldDef(1).Name, "Expr1001");
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.GetValue(0), TVariant(std::int64_t{1}));
    EXPECT_EQ(q.GetValue(1), TVariant(std::string("xy")));
    EXPECT_EQ(q.GetValue(2), TVariant(-2.5));
    q.Next();
    EXPECT_TRUE(q.Eof());

    EXPECT_NE(Message("select top x * from Table1").find("TOP"), std::string::npos);
    // A column inside an expression and a column standing alone are refused with different
    // messages when FROM is missing.
    EXPECT_NE(Message("select 1 + A").find("without FROM"), std::string::npos);
    EXPECT_NE(Message("select A").find("FROM expected"), std::string::npos);
}

// CreateQuery hands the caller a query that is not open yet and that the caller keeps, unlike
// OpenQuery, which opens at once and returns a reference.
TEST_F(AccessQueryTest, CreatedQueriesAreIndependentAndOutliveTheConnection)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("compIndexTestV2003.mdb");
    Db("compIndexTestV2003.mdb");
    TDataSetPtr a = FDb->CreateQuery("select CD_AGENTE from Table1", qfForwardOnly);
    TDataSetPtr b = FDb->CreateQuery("select RS_AGENTE from Table1", qfForwardOnly);
    EXPECT_FALSE(a->Active());
    a->Open();
    b->Open();
    // Interleaved reading: each query keeps its own position in the file.
    int rows = 0;
    while (!a->Eof() && !b->Eof()) {
        TVariant key = a->GetValue(0), text = b->GetValue(0);
        EXPECT_TRUE(std::holds_alternative<std::int64_t>(key) || IsNull(key)); // two keys are NULL
        EXPECT_TRUE(std::holds_alternative<std::string>(text) || IsNull(text));
        a->Next();
        b->Next();
        ++rows;
    }
    EXPECT_EQ(rows, 512);
    // The loop ends with whichever query ends first, so this shows that both have the same number
    // of rows.
    EXPECT_TRUE(a->Eof() && b->Eof());
    // An open query keeps reading after the database disconnects; a new one cannot open.
    a->Open();
    // a has just been reopened and stands on its first row again, with rows left to read when the
    // connection goes away.
    FDb->Disconnect();
    EXPECT_FALSE(a->Eof());
    a->Next();
    EXPECT_THROW(b->Open(), EAccessQueryError);
}

namespace {

using orvex::testing::TSavedQuery;
using Part = mdb::TMdbQueryRow;

// Saved queries over the Jet 3 sample's Table1 (rows: A "a", C 0 and A "abcdefg", C 2).
std::vector<TSavedQuery> SampleQueries()
{
    // Each entry is a name, the object's flags and the stored parts. The SQL expected further down
    // shows how parts are used: 5 names a source, 6 an output column with its alias, 7 a join with
    // its condition, 8 the filter. Wipe and Purge are both action queries, Wipe by its first part
    // and Purge by its flags. OverLetters reads from another saved query. The order here is the
    // order in which the views are expected.
    return {
        {"Letters", 0,
         {Part{0, 1, "", "", ""}, Part{5, 0, "Table1", "", ""}, Part{6, 0, "Letter", "", "Table1.A"},
          Part{6, 0, "", "", "Table1.C"}, Part{8, 0, "", "", "(((Table1.C)>1))"}}},
        {"Everything", 0, {Part{0, 1, "", "", ""}, Part{3, 1, "", "", ""}, Part{5, 0, "Table1", "", ""}}},
        {"Counted", 0, {Part{0, 1, "", "", ""}, Part{5, 0, "Table1", "", ""}, Part{6, 0, "N", "", "Count(*)"}}},
        {"Joined", 0,
         {Part{0, 1, "", "", ""}, Part{5, 0, "Table1", "", ""}, Part{5, 0, "Table2", "", ""},
          Part{6, 0, "", "", "Table1.A"}, Part{6, 0, "", "", "Table2.column1"},
          Part{7, 1, "Table1", "Table2", "Table1.A = Table2.column1"}}},
        {"OverLetters", 0,
         {Part{0, 1, "", "", ""}, Part{5, 0, "Letters", "", ""}, Part{6, 0, "", "", "Letters.Letter"},
          Part{8, 0, "", "", "Letter Like 'abc*'"}}},
        {"~sq_cForm1", 8, {Part{0, 1, "", "", ""}, Part{3, 1, "", "", ""}, Part{5, 0, "Table1", "", ""}}},
        {"Wipe", 0, {Part{0, 5, "", "", ""}, Part{5, 0, "Table1", "", ""}, Part{8, 0, "", "", "Table1.C=0"}}},
        // As Access itself saves them: the kind in the object's flags, the first part's Flag 0
        // or empty (a SELECT's flags say nothing; 0x20 is a delete).
        {"Sorted", 0,
         {Part{0, 0, "", "", ""}, Part{5, 0, "Table1", "", ""}, Part{6, 0, "", "", "Table1.A"},
          Part{8, 0, "", "", "Table1.C>=0"}, Part{11, 0, "D", "", "Table1.A"}}},
        {"Untyped", 0, {Part{3, 1, "", "", ""}, Part{5, 0, "Table1", "", ""}}},
        {"Purge", 0x20, {Part{0, 0, "", "", ""}, Part{5, 0, "Table1", "", ""}, Part{8, 0, "", "", "Table1.C=2"}}},
    };
}

// Works only while a test is running, since the test's name becomes part of the path and
// current_test_info() is null outside a test.
std::string SavedQueriesFile()
{
    // One file per test: the tests run in parallel processes and each writes its file.
    const std::string path = std::string(ORVEX_BINARY_DIR) + "/metadata/saved-queries-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mdb";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The writer reports a failure as text, and an empty text means the file was written.
    const std::string problem = orvex::testing::WriteSavedQueriesFile(path, SampleQueries());
    EXPECT_EQ(problem, "");
    return path;
}

// A kind other than text, integer or null becomes "?", so an unexpected type shows up as a wrong
// row and not as an exception.
std::string Text(const TVariant& v)
{
    if (std::holds_alternative<std::string>(v))
        return std::get<std::string>(v);
    if (std::holds_alternative<std::int64_t>(v))
        return std::to_string(std::get<std::int64_t>(v));
    return IsNull(v) ? "NULL" : "?";
}

} // namespace

// The file's SELECT queries are its views, with the SQL their stored parts spell; hidden and
// action queries are not listed. A view's columns are described as the table columns they show.
TEST(AccessSavedQueries, SelectQueriesAreViewsWithTheirSqlAndColumns)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV1997.mdb");
    TAccessDatabase db;
    db.SetName(SavedQueriesFile());
    ASSERT_TRUE(db.Connect());
    db.Views().Refresh();
    std::vector<std::string> names;
    for (TCoreView* v : db.Views())
        names.push_back(v->Name);
    // Ten queries are written and seven listed: "~sq_cForm1" is hidden, Wipe and Purge are
    // actions.
    EXPECT_EQ(names, (std::vector<std::string>{"Letters", "Everything", "Counted", "Joined", "OverLetters", "Sorted",
                                               "Untyped"}));
    // The stored condition keeps its parentheses, and the clauses are separated by CR LF.
    EXPECT_EQ(db.Views().FindByName("Letters")->GetDDL(),
              "SELECT Table1.A AS Letter, Table1.C\r\nFROM Table1\r\nWHERE (((Table1.C)>1));");
    EXPECT_EQ(db.Views().FindByName("Everything")->GetDDL(), "SELECT *\r\nFROM Table1;");
    EXPECT_EQ(db.Views().FindByName("Joined")->GetDDL(),
              "SELECT Table1.A, Table2.column1\r\nFROM Table1 INNER JOIN Table2 ON Table1.A = Table2.column1;");

    TCoreView* letters = db.Views().FindByName("Letters");
    letters->Fields().Refresh();
    // C has no alias in the query, so it takes the bare column name without "Table1.".
    EXPECT_EQ(letters->Fields().GetNamesText(), "Letter, C");
    EXPECT_EQ(letters->Fields().GetItem(0)->FieldType, sqlftWVarchar);
    EXPECT_EQ(letters->Fields().GetItem(0)->Size, 50);
    EXPECT_EQ(letters->Fields().GetItem(1)->FieldType, sqlftTinyint);
    TCoreView* counted = db.Views().FindByName("Counted");
    counted->Fields().Refresh();
    EXPECT_EQ(counted->Fields().GetNamesText(), "N");
    // COUNT(*) has no table column behind it to take a type from, and is described as an integer.
    EXPECT_EQ(counted->Fields().GetItem(0)->FieldType, sqlftInteger);
    // Its rows cannot be computed here: its columns cannot be listed either, and the error says why.
    auto columnError = [](TCoreView& view) -> std::string {
        try {
            view.Fields().Refresh();
        } catch (const Exception& e) {
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_NE(columnError(*db.Views().FindByName("Joined")).find("The rows of the Access query 'Joined' cannot be read here"),
              std::string::npos);

    // A Jet connection string to the file lists the same views with the same columns.
    TOleDbDatabase jet;
    // The path is quoted so that a space or semicolon in it stays part of the value.
    jet.SetName("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + db.GetName() + "\"");
    ASSERT_TRUE(jet.Connect());
    jet.Views().Refresh();
    std::vector<std::string> jetNames;
    for (TCoreView* v : jet.Views())
        jetNames.push_back(v->Name);
    EXPECT_EQ(jetNames, names);
    // The check on db above already ruled out "(no error)", so equal texts here mean the same real
    // error.
    EXPECT_EQ(columnError(*jet.Views().FindByName("Joined")), columnError(*db.Views().FindByName("Joined")));
    for (const char* name : {"Letters", "Counted"}) {
        SCOPED_TRACE(name);
        TCoreView* native = db.Views().FindByName(name);
        TCoreView* other = jet.Views().FindByName(name);
        // The native view's fields were loaded earlier in the test; only this side still needs it.
        // Equal name lists then make the index loop valid for both.
        other->Fields().Refresh();
        ASSERT_EQ(other->Fields().GetNamesText(), native->Fields().GetNamesText());
        for (int i = 0; i < native->Fields().Count(); ++i) {
            EXPECT_EQ(other->Fields().GetItem(i)->FieldType, native->Fields().GetItem(i)->FieldType);
            EXPECT_EQ(other->Fields().GetItem(i)->NotNull, native->Fields().GetItem(i)->NotNull);
        }
    }
}

// A view's rows are read when its statement is one the reader runs: its columns by their
// output names, its filter and the reader's own. Otherwise the error names the query.
TEST(AccessSavedQueries, RowsOfAViewOrAnErrorNamingIt)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV1997.mdb");
    TAccessDatabase db;
    db.SetName(SavedQueriesFile());
    ASSERT_TRUE(db.Connect());
    // Letters keeps only the row with C > 1, so its result is "abcdefg|2" and a filter of the
    // statement narrows it further. Counted gives the two rows of Table1 as one value, but picking
    // its column N by name is refused.
    struct Case {
        const char* Sql;
        const char* Rows; // values joined by '|', rows by ';'
        const char* Error; // part of the message; empty when rows are expected
    } cases[] = {
        {"select * from Letters", "abcdefg|2", ""},
        {"select Letter from Letters where C < 5", "abcdefg", ""},
        {"select L.Letter as X, C from [Letters] as L where L.Letter like 'abc*'", "abcdefg|2", ""},
        {"select count(*) from Letters", "1", ""},
        {"select A from Everything where C = 0", "a", ""},
        {"select * from Counted", "2", ""},
        {"select * from OverLetters", "abcdefg", ""},
        {"select * from Joined", "", "The rows of the Access query 'Joined' cannot be read here"},
        {"select * from Wipe", "", "The rows of the Access query 'Wipe' cannot be read here: it is not a SELECT query"},
        {"select A from Sorted where A = 'abcdefg'", "abcdefg", ""},
        {"select A from Untyped where C = 0", "a", ""},
        {"select * from Purge", "", "The rows of the Access query 'Purge' cannot be read here: it is not a SELECT query"},
        {"select Nope from Letters", "", "'Nope' does not exist in the table 'Letters'"},
        {"select N from Counted", "", "only all of a COUNT(*) query can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::string rows, error;
        try {
            TDataSet& q = db.OpenQuery(c.Sql, 0);
            for (; !q.Eof(); q.Next()) {
                // Two rows would read "a|0;abcdefg|2".
                rows += rows.empty() ? "" : ";";
                for (int i = 0; i < q.FieldCount(); ++i)
                    rows += (i ? "|" : "") + Text(q.GetValue(i));
            }
        } catch (const Exception& e) {
            // Rows read before the error stay in the text. Cases that expect an error expect no
            // rows, so one that fails halfway is noticed.
            error = e.what();
        }
        EXPECT_EQ(rows, c.Rows);
        if (*c.Error)
            EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
    }
    TDataSet& q = db.OpenQuery("select L.Letter as X from Letters as L", 0);
    EXPECT_EQ(q.FieldName(0), "X");
}
