// The Access provider and its extender, the properties editor without its dialog, and the
// filter-meaning corpus counted on a copy of a real Access file through the project's reader.
#include "metadata/access/AccessMeta.h"
#include "metadata/access/AccessQuery.h"
#include "metadata/access/tests/AccessTestData.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Parser.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/access/AccessMetadataProvider.h"
#include "querybuilder/dialects/access/AccessQueryProperties.h"
#include "querybuilder/dialects/access/AccessSyntaxProvider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace orvex::access_tests {
namespace {

std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// Parses with the Access provider and keeps the last tree, so that a test can edit a block of it
// and then compare the text of the whole statement.
class AccessContext : public ::testing::Test {
protected:
    AccessContext() { FContext.SetSyntaxProvider(&FProvider); }

    // The returned block belongs to FTree. The next call replaces that tree, so a reference kept
    // from an earlier call must not be used after it.
    TSQLSubQuerySelectExpression& Block(const std::string& sql)
    {
        FTree = FContext.ParseSelectStatement(Utf8ToUtf16(sql));
        return *FirstSelectBlock(FTree.get());
    }
    // Writes the whole of FTree and not just one block, so changes made through the reference from
    // Block show up here.
    std::string Written()
    {
        TSQLBuilderFast builder;
        return Utf8(NodeToSQLText(*FTree, builder));
    }

    // Members are destroyed in reverse order: the tree goes first, then the context it was parsed
    // in, and last the provider the context points to. Keep this order when adding members.
    TtlMSAccessSyntaxProvider FProvider;
    TtlBaseSQLContext FContext;
    std::unique_ptr<TastNode> FTree;
};

TEST_F(AccessContext, ProviderAnswersItsDefaultsListsAndVersions)
{
    EXPECT_EQ(FProvider.ServerVersion(), TAccessServerVersion::svMSJET4);
    EXPECT_TRUE(FProvider.IsSupportDerivedTables());
    EXPECT_EQ(Utf8(FProvider.GetDescription()), "MS Access");
    EXPECT_EQ(Utf8(FProvider.GetUpperFunctionName()), "UCase");
    // The condition 0<>0 holds for no row, so the probe yields the columns of the table and no
    // data.
    EXPECT_EQ(Utf8(FProvider.GetFieldsProbeSQL(u"", u"Orders")), "select top 1 * from Orders a where 0<>0");
    EXPECT_FALSE(FProvider.IsSupportDatabases());
    EXPECT_FALSE(FProvider.IsSupportCrossJoin());
    TSQLQualifiedNamesList standard(&FContext, true), dialect(&FContext, true);
    FProvider.GetStandardAggregateNames(standard);
    FProvider.GetDialectAggregateNames(dialect);
    // Access reports its aggregates through the dialect list alone; the standard list stays empty.
    EXPECT_EQ(standard.Count(), 0);
    EXPECT_EQ(dialect.Count(), 5);

    // Names with "_" are written in brackets; the engine's own aggregates stay aggregates.
    Block("select Order_Details, OrderDetails, sum(x), StDev(y) from t where [Order_Details].x > 0");
    EXPECT_EQ(Written(), "Select [Order_Details], OrderDetails, Sum(x), StDev(y) From t Where [Order_Details].x > 0");

    // The first argument of the callback is the pointer stored in the method, here the counter
    // itself.
    int notified = 0;
    const TtlMethod counter{&notified, [](void* counted, void*) { ++*static_cast<int*>(counted); }};
    const int hint = FProvider.ChangedEvent().Add(counter);
    FProvider.SetServerVersion(TAccessServerVersion::svMSJET3);
    // The handler is removed before the settings change again below, so the count covers the
    // version change alone. The provider also outlives this local counter.
    FProvider.ChangedEvent().Remove(hint, counter);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(FProvider.IsSupportDerivedTables());
    // The same provider now refuses a query in FROM, so the version reaches the parser and not
    // only the IsSupport answer.
    EXPECT_THROW(Block("select * from (select * from t) as q"), EtlSQLError);

    TtlMSAccessSyntaxProvider copy;
    FProvider.LoadLinkedTables = false;
    FProvider.SetDenyIntoClause(true);
    // The version was moved off its default svMSJET4 above, so an Assign that copied nothing would
    // fail the next check.
    copy.Assign(FProvider);
    EXPECT_EQ(copy.ServerVersion(), TAccessServerVersion::svMSJET3);
    EXPECT_FALSE(copy.LoadLinkedTables);
    EXPECT_TRUE(copy.DenyIntoClause());
}

TEST_F(AccessContext, TopAndIntoLiveInTheExtenderAndAreWrittenInTheirPlaces)
{
    TSQLSubQuerySelectExpression& block = Block("select distinct top 5 percent a into [New T] from t where a > 1");
    // The cast gives null for a missing extender or one of another dialect, and the ASSERT then
    // stops the test before it is used.
    auto* extender = dynamic_cast<TAccessSubQuerySelectExpressionExtender*>(block.Extender());
    ASSERT_NE(extender, nullptr);
    ASSERT_NE(extender->TopPart(), nullptr);
    // Percent is not a flag but a node class of its own for the top part.
    EXPECT_TRUE(extender->TopPart()->InheritsFrom(TSQLSubQueryTopPercent::Class));
    ASSERT_NE(extender->IntoTarget(), nullptr);
    EXPECT_EQ(Written(), "Select Distinct Top 5 Percent a Into [New T] From t Where a > 1");

    // A copy of the tree keeps them.
    std::unique_ptr<TastNode> clone = FTree->Clone(&FContext);
    // The clone is written directly, because Written would only show the original tree.
    TSQLBuilderFast builder;
    EXPECT_EQ(Utf8(NodeToSQLText(*clone, builder)), "Select Distinct Top 5 Percent a Into [New T] From t Where a > 1");
}

TEST_F(AccessContext, PropertiesEditorLoadsValidatesAndSaves)
{
    using Mode = TAccessQueryProperties::TSelectMode;
    // One text for each select mode, None standing for a query with no such word at all.
    struct Case {
        const char* sql;
        Mode mode;
    } modes[] = {{"select a from t", Mode::None},
                 {"select distinct a from t", Mode::Distinct},
                 {"select distinctrow a from t", Mode::DistinctRow},
                 {"select all a from t", Mode::All}};
    for (const Case& c : modes) {
        TAccessQueryProperties editor;
        editor.Load(Block(c.sql));
        EXPECT_EQ(editor.SelectMode, c.mode) << c.sql;
        const std::string before = Written();
        // Saving an editor that nobody changed must leave the statement as it was, or merely
        // opening the dialog would alter the query.
        editor.Save(*FirstSelectBlock(FTree.get()));
        EXPECT_EQ(Written(), before) << c.sql;
    }

    TAccessQueryProperties editor;
    // From here to the end of the test the same block is edited. Block is not called again, so the
    // reference stays valid, and each Save builds on the one before.
    TSQLSubQuerySelectExpression& block = Block("select top 3 a into x from t");
    editor.Load(block);
    EXPECT_TRUE(editor.Top);
    EXPECT_EQ(Utf8(editor.TopText), "3");
    EXPECT_TRUE(editor.Into);
    EXPECT_EQ(Utf8(editor.IntoText), "x");
    editor.TopText = u"25";
    editor.TopPercent = true;
    editor.SelectMode = Mode::DistinctRow;
    // Validate reads the texts without storing them; the tree changes only in Save.
    editor.Validate(block);
    editor.Save(block);
    EXPECT_EQ(Written(), "Select DistinctRow Top 25 Percent a Into x From t");

    // An expression that breaks off after the plus sign cannot be read, so Validate throws.
    // Nothing is saved here, and the tree still holds 25 percent.
    editor.TopText = u"1 +";
    EXPECT_THROW(editor.Validate(block), EtlSQLError);
    // The top text is made readable again, so that the next error can come only from the empty
    // INTO text.
    editor.TopText = u"2";
    editor.IntoText = u"";
    // A try block is used in place of EXPECT_THROW because the message has to be checked as well
    // as the type.
    try {
        editor.Validate(block);
        ADD_FAILURE() << "an unreadable INTO text passed";
    } catch (const EtlSQLError& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid object name"), std::string::npos) << e.what();
    }
    // Clearing Top removes the whole part on saving, though TopText and TopPercent still hold
    // values. The name with a space is typed without brackets and gets them when written.
    editor.Top = false;
    editor.IntoText = u"New Table";
    editor.Validate(block);
    editor.Save(block);
    EXPECT_EQ(Written(), "Select DistinctRow a Into [New Table] From t");

    // With INTO denied the editor hides it and saving drops the target.
    FProvider.SetDenyIntoClause(true);
    // A fresh editor is loaded while the tree still has its INTO target, so the last check shows
    // that Save removed it and kept DistinctRow.
    TAccessQueryProperties denied;
    denied.Load(block);
    EXPECT_FALSE(denied.IntoShown);
    denied.Save(block);
    EXPECT_EQ(Written(), "Select DistinctRow a From t");
}

std::u16string Repeated(std::u16string_view part, int times)
{
    std::u16string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

TEST(AccessParsing, DeepTextsParseOrFailWithTheDepthErrorAndThePoolsStayWhole)
{
    // The pools are shared beyond this test, so the counts are compared with those at the start
    // and not with zero.
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Dialect = "access";
    request.Entry = TtlParseEntry::SearchCondition;
    // A depth of 2 gives x = ((#1/1/2001#)), which loads the expression rules.
    auto brackets = [](int depth) { return u"x = " + Repeated(u"(", depth) + u"#1/1/2001#" + Repeated(u")", depth); };
    // A depth of 1 gives x in (select top 1 a from t where a in (1)); each further level puts
    // another query inside the innermost one, which loads the statement rules as well.
    auto queries = [](int depth) { return u"x in " + Repeated(u"(select top 1 a from t where a in ", depth) + u"(1)" + Repeated(u")", depth); };
    // Nesting of 1000 levels must still be read, so the depth limit may not be lowered beneath
    // that.
    for (int depth : {10, 1000}) {
        EXPECT_TRUE(ParseText(request, brackets(depth)).Ok) << depth;
        EXPECT_TRUE(ParseText(request, queries(depth)).Ok) << depth;
    }
    // At 10000 levels the parser has to stop with its own error before the call stack runs out,
    // which would end the whole test program.
    for (const std::u16string& deep : {brackets(10000), queries(10000)}) {
        const TqbParseResult r = ParseText(request, deep);
        ASSERT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find("nested too deeply"), std::string::npos) << r.Error;
    }
    request.Entry = TtlParseEntry::SelectStatement;
    // Texts that fail at different places: an unclosed bracket, an alias without As, a date
    // without its closing mark and a block comment. The way points taken up to that place must
    // still be given back.
    for (const char16_t* bad : {u"select * from t where a = (1", u"select a b from t", u"select #2001", u"select a /* b */"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

// The reader's rows for a condition typed and written back by both builders.
TEST_F(AccessContext, WrittenFiltersCountTheRowsTheTypedOnesCountOnARealFile)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    const std::filesystem::path fixture = orvex::testing::AccessFixture("testV2003.mdb");
    // The process number in the folder name keeps test runs going on at the same time apart.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("orvex-access-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "testV2003.mdb";
    // The reader works on a copy, so the fixture stays as it is. Overwriting lets this succeed
    // when an earlier run left a copy in the same folder.
    std::filesystem::copy_file(fixture, copy, std::filesystem::copy_options::overwrite_existing);
    TAccessDatabase db;
    db.SetName(copy.string());
    db.Connect();
    // Runs the condition through the reader's own query engine. The count must arrive as a 64-bit
    // integer, since std::get throws for any other held type.
    auto count = [&db](const std::string& condition) {
        TDataSet& q = db.OpenQuery("select count(*) from Table1 where " + condition, 0);
        return std::get<std::int64_t>(q.GetValue(0));
    };

    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/access/access.filters");
    ASSERT_TRUE(in);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with # carry no filter and are not counted.
        if (line.empty() || line[0] == '#')
            continue;
        ++lines;
        // The FROM list is left empty because only the Where part is taken from this tree; the
        // table is named in the count query.
        TSQLSubQuerySelectExpression& block = Block("select * from where " + line);
        ASSERT_NE(block.Where(), nullptr) << line;
        // The count for the text as typed is the measure; both written forms have to reach the
        // same number.
        const std::int64_t typed = count(line);
        TSQLBuilderFast fast;
        TSQLBuilder builder;
        // The cast gives both list entries one pointer type, without which the type of the braced
        // list could not be deduced.
        for (TSQLBuilder* b : {static_cast<TSQLBuilder*>(&fast), &builder}) {
            const std::string written = Utf8(NodeToSQLText(*block.Where(), *b));
            EXPECT_EQ(count(written), typed) << line << "\n  written as " << written << "\n  " << DumpTree(block.Where());
        }
    }
    // Guards against a corpus that was emptied or cut short, with which the loop would pass
    // without testing much.
    EXPECT_GT(lines, 25);

    // What the provider sends to a source runs on the file: the fields probe gives the columns
    // and no row.
    TDataSet& probe = db.OpenQuery(Utf8(FProvider.GetFieldsProbeSQL(u"", u"Table1")), 0);
    EXPECT_GT(probe.FieldCount(), 5);
    EXPECT_TRUE(probe.Eof());
    // The file is closed before its folder is deleted.
    db.Disconnect();
    std::filesystem::remove_all(folder);
}

// The provider over a metadata provider whose data sets are the reader's, on a copy of a real
// file: the server probe, the file's objects and the fields of a table.
TEST(AccessCatalog, ProbeObjectsAndFieldsComeThroughTheReader)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("testV2003.mdb");
    // The folder name differs from that of the filter test, as both can run in one process and
    // would otherwise share a copy.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvex-access-catalog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "testV2003.mdb";
    std::filesystem::copy_file(orvex::testing::AccessFixture("testV2003.mdb"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    {
        // The inner scope destroys the database and all that uses it before the folder is removed
        // below.
        TAccessDatabase db;
        db.SetName(copy.string());
        TAccessMetadataProvider metadata(db);
        TtlMSAccessSyntaxProvider provider;
        TtlBaseSQLContext context;
        TtlMetadataContainer container(nullptr, &context);
        context.SetSyntaxProvider(&provider);
        context.SetMetadataContainer(&container);
        context.SetMetadataProvider(&metadata);

        EXPECT_EQ(provider.IsSupportConnectedServer(&metadata), 2);
        // This test never calls Connect itself, so the connection must have been opened on the way
        // to the probe's answer.
        EXPECT_TRUE(metadata.GetConnected());

        provider.LoadMetadataObjects(context, container, nullptr, nullptr);
        TtlMetadataObject* table = nullptr;
        int tables = 0;
        for (int i = 0; i < container.Count(); ++i) {
            TtlMetadataObject* o = container.Items(i);
            // The comparison adds one for each table and zero for an object of another kind.
            tables += o->Kind() == TtlMetadataKind::Table;
            if (o->Name().Text() == u"Table1")
                table = o;
        }
        EXPECT_GT(tables, 0);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->Kind(), TtlMetadataKind::Table);
        // The cast is not checked at run time; it rests on the object being of the Table kind, as
        // tested above.
        context.LoadTableFields(static_cast<TtlMetadataTable&>(*table));
        EXPECT_GT(table->GetFields().Count(), 5);
        EXPECT_TRUE(table->GetFields().Loaded);

        // An Access file has no databases.
        std::unique_ptr<TSQLQualifiedName> other = context.ParseQualifiedName(u"elsewhere");
        EXPECT_THROW(provider.LoadMetadataObjects(context, container, nullptr, other.get()), Exception);
        // The container is declared after the context and so destroyed before it. The context
        // drops both pointers first and is not left holding a dead one.
        context.SetMetadataContainer(nullptr);
        context.SetMetadataProvider(nullptr);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace orvex::access_tests
