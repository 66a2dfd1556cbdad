// The InterBase and Firebird providers. No server of either kind runs here: the catalog column
// query and the detection probe go through the recording ODBC driver with hand-made rows.
#include "platform/ado/recorder/Recorder.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"
#include "querybuilder/dialects/tests/DeepTexts.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/dialects/firebird/FBSyntaxProvider.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/interbase/FirstSkipProperties.h"
#include "querybuilder/dialects/interbase/IBNodes.h"
#include "querybuilder/dialects/interbase/IBSyntaxProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex::interbase_firebird_tests {
namespace {

using FV = TtlFirebirdVersion;

std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// Joins the names with commas for one-line comparison. The separator goes in only once the text is
// non-empty, so an empty list gives "" and the list Avg, Count gives "Avg,Count".
std::string Names(const TSQLQualifiedNamesList& list)
{
    std::string text;
    for (int i = 0; i < list.Count(); ++i)
        text += (text.empty() ? "" : ",") + Utf8(list.Items(i)->GetPartsText());
    return text;
}

// Runs both providers through one set of expectations by way of their common base pointer, then
// checks outside the loop where the two differ. A change in behaviour the two share therefore
// shows up twice, each time with the provider's description in the trace.
TEST(InterbaseFirebirdProviders, AnswerTheirFlagsListsAndProbes)
{
    TtlIBSyntaxProvider ib;
    TtlFirebirdSyntaxProvider fb;
    for (TtlBaseSyntaxProvider* p : {static_cast<TtlBaseSyntaxProvider*>(&ib), static_cast<TtlBaseSyntaxProvider*>(&fb)}) {
        SCOPED_TRACE(Utf8(p->GetDescription()));
        EXPECT_FALSE(p->IsSupportCrossJoin());
        EXPECT_FALSE(p->IsSupportUnionBrackets());
        EXPECT_FALSE(p->IsSupportUnionBracketsInSubQueries());
        EXPECT_FALSE(p->IsSupportDatabases());
        EXPECT_FALSE(p->IsSupportSchemas());
        EXPECT_FALSE(p->IsEmptyParenthesesForFunctions());
        EXPECT_FALSE(p->IsInnerKeywordRequired());
        EXPECT_EQ(Utf8(p->GetIdentQuoteBegin()), "\"");
        std::vector<std::u16string> operators;
        p->GetComparisonOperators(operators);
        EXPECT_EQ(operators,
                  (std::vector<std::u16string>{u"=", u"<", u">", u"<=", u">=", u"!<", u"!>", u"<>", u"!="}));
        TtlBaseSQLContext context;
        context.SetSyntaxProvider(p);
        TSQLQualifiedNamesList list(&context, true);
        // A name is planted first so that a call which appends instead of replacing would show
        // "stale" in the result. The same list is then handed to all three aggregate calls, so
        // each must also drop what the previous one left.
        list.AddName(u"stale", false);
        p->GetStandardAggregateNames(list);
        EXPECT_EQ(Names(list), "Avg,Count,Max,Min,Sum");
        p->GetStarAggregateNames(list);
        EXPECT_EQ(Names(list), "Count");
        p->GetDialectAggregateNames(list);
        // The list still holds "Count" from the call before, so a count of 0 proves that the call
        // empties the list even when it has no names of its own to add.
        EXPECT_EQ(list.Count(), 0);
        // The type names count whatever their case; "national character" is one of them.
        for (const char16_t* name : {u"VARCHAR", u"Char Varying", u"national character", u"National Char", u"nchar"})
            EXPECT_FALSE(p->IsNonCharacterType(name)) << Utf8(name);
        // The misspelt "national chararacter" and the longer "varchar2" are near misses: they show
        // that the whole type name is compared, not just its beginning.
        for (const char16_t* name : {u"integer", u"blob", u"national chararacter", u"varchar2"})
            EXPECT_TRUE(p->IsNonCharacterType(name)) << Utf8(name);
    }
    EXPECT_EQ(Utf8(ib.GetDescription()), "Interbase");
    EXPECT_EQ(Utf8(fb.GetDescription()), "Firebird");
    EXPECT_FALSE(ib.IsSupportUnionsInSubQueries());
    EXPECT_TRUE(fb.IsSupportUnionsInSubQueries());
    EXPECT_FALSE(ib.IsSupportDerivedTables());
    EXPECT_FALSE(ib.IsSupportDerivedTablesInSubQueries());
    // An empty field list turns into "*". The condition 0<>0 is false for every row, so the probe
    // yields the columns without data; Firebird also puts "first 1" in front of the fields, which
    // InterBase leaves out.
    EXPECT_EQ(Utf8(ib.GetFieldsProbeSQL(u"", u"EMP")), "select * from EMP a where 0<>0");
    EXPECT_EQ(Utf8(fb.GetFieldsProbeSQL(u"", u"EMP")), "select first 1 * from EMP a where 0<>0");
    EXPECT_EQ(Utf8(fb.GetFieldsProbeSQL(u"a, b", u"EMP")), "select first 1 a, b from EMP a where 0<>0");
}

// Only the dialog of the union sub-query differs between the two dialects. Links and data sources
// share one form name each, and a kind without a dialog answers with an empty string instead of
// throwing.
TEST(InterbaseFirebirdProviders, NameTheirPropertiesDialogs)
{
    TtlIBSyntaxProvider ib;
    TtlFirebirdSyntaxProvider fb;
    EXPECT_EQ(ib.GetPropertiesFormClass(TtlQBObjectKind::UnionSubQuery), "TtlQueryPropsIbForm");
    EXPECT_EQ(fb.GetPropertiesFormClass(TtlQBObjectKind::UnionSubQuery), "TtlQueryPropsFbForm");
    for (TtlBaseSyntaxProvider* p : {static_cast<TtlBaseSyntaxProvider*>(&ib), static_cast<TtlBaseSyntaxProvider*>(&fb)}) {
        EXPECT_EQ(p->GetPropertiesFormClass(TtlQBObjectKind::Link), "TtlLinkPropsForm");
        EXPECT_EQ(p->GetPropertiesFormClass(TtlQBObjectKind::Datasource), "TtlDatasourcePropsForm");
        EXPECT_EQ(p->GetPropertiesFormClass(TtlQBObjectKind::Other), "");
    }
}

TEST(FirebirdProvider, BuiltinFunctionsAreTheSame54NamesOnEveryCall)
{
    TtlFirebirdSyntaxProvider fb;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&fb);
    TSQLQualifiedNamesList list(&context, true);
    fb.GetBuiltinFunctionNames(list);
    // The second call on the same list would bring the count to 108 if the names were appended, so
    // the 54 below also proves that the list is refilled from scratch.
    fb.GetBuiltinFunctionNames(list);
    // This has to be an ASSERT, because the lines below index up to position 53 and must not run
    // on a shorter list.
    ASSERT_EQ(list.Count(), 54);
    EXPECT_EQ(Utf8(list.Items(0)->GetPartsText()), "Abs");
    EXPECT_EQ(Utf8(list.Items(26)->GetPartsText()), "Left");
    EXPECT_EQ(Utf8(list.Items(53)->GetPartsText()), "Trunc");
    // Going down to the oldest version in these tests leaves the count at 54, so the function list
    // does not follow the server version, unlike the flags checked in the next test.
    fb.SetServerVersion(FV::svFirebird1);
    fb.GetBuiltinFunctionNames(list);
    EXPECT_EQ(list.Count(), 54);
}

// Walks the versions in rising order to pin where each feature begins: NULLS ordering at 1.5,
// derived tables at 2. The parser version is the server version times ten, so 1.5 becomes 15 and
// 2.5 becomes 25.
TEST(FirebirdProvider, ServerVersionGatesTheFlagsAndTheParserVersion)
{
    struct Case {
        FV Version;
        int Parser;
        bool DerivedTables, NullsOrdering;
    };
    const Case cases[] = {{FV::svFirebird1, 10, false, false},
                          {FV::svFirebird1_5, 15, false, true},
                          {FV::svFirebird2, 20, true, true},
                          {FV::svFirebird2_5, 25, true, true}};
    // The default matters to callers that never set a version: a new provider counts as Firebird
    // 2, which has both derived tables and NULLS ordering.
    EXPECT_EQ(TtlFirebirdSyntaxProvider().ServerVersion(), FV::svFirebird2);
    for (const Case& c : cases) {
        TtlFirebirdSyntaxProvider fb;
        fb.SetServerVersion(c.Version);
        SCOPED_TRACE(c.Parser);
        EXPECT_EQ(fb.ParserVersion(), c.Parser);
        EXPECT_EQ(fb.IsSupportDerivedTables(), c.DerivedTables);
        EXPECT_EQ(fb.IsSupportDerivedTablesInSubQueries(), c.DerivedTables);
        EXPECT_EQ(fb.IsSupportNullsOrdering(), c.NullsOrdering);
    }
}

TEST(FirebirdProvider, VersionChangesNotifyOnceAndAssignCopiesOnlyFromFirebird)
{
    TtlFirebirdSyntaxProvider fb;
    int changes = 0;
    // The handler is a data pointer paired with a lambda that captures nothing; the event passes
    // the pointer back as the first argument, and that is how the count reaches the local
    // variable.
    const TtlMethod counter{&changes, [](void* counted, void*) { ++*static_cast<int*>(counted); }};
    const int hint = fb.ChangedEvent().Add(counter);
    // The provider starts out at Firebird 2, so this sets the value it already has and must not
    // raise the event. Only the real change to 1.5 below brings the count to 1.
    fb.SetServerVersion(FV::svFirebird2);
    EXPECT_EQ(changes, 0);
    fb.SetServerVersion(FV::svFirebird1_5);
    EXPECT_EQ(changes, 1);
    // Removal needs both the hint that Add returned and the same handler. The handler points at a
    // local variable, so it is taken off the event as soon as the counting is done.
    fb.ChangedEvent().Remove(hint, counter);

    TtlFirebirdSyntaxProvider copy;
    copy.Assign(fb);
    EXPECT_EQ(copy.ServerVersion(), FV::svFirebird1_5);
    TtlIBSyntaxProvider ib;
    // Assigning from a provider of another class is accepted without an exception but has no
    // Firebird version to offer, so the copy keeps 1.5 instead of falling back to the default 2.
    copy.Assign(ib);
    EXPECT_EQ(copy.ServerVersion(), FV::svFirebird1_5);
}

// ---- catalog through the recording driver (hand-made rows)

struct CatalogContext {
    recorder::RecorderSession Recorder;
    TtlBaseSQLContext Context;
    // The container is built with the address of the context, so the context has to be declared
    // above it. Members are destroyed in reverse order, which means that the container goes first.
    TtlMetadataContainer Container{nullptr, &Context};
    std::unique_ptr<test::OdbcMetadataProvider> Metadata;

    // The provider is only pointed at, not owned, so a test must declare it before this object to
    // have it outlive the context.
    explicit CatalogContext(TtlBaseSyntaxProvider& provider)
    {
        Context.SetSyntaxProvider(&provider);
        Context.SetMetadataContainer(&Container);
    }
    // Applies the recorder's script before the connection is opened, so a test adds its rules
    // first and calls this afterwards. The context gets a raw pointer, while ownership of the
    // metadata provider stays with the unique_ptr.
    void Connect()
    {
        Recorder.Apply();
        Metadata = std::make_unique<test::OdbcMetadataProvider>(Recorder.OdbcConnectionString());
        Context.SetMetadataProvider(Metadata.get());
        Metadata->Connect();
    }
    // The body runs before the members are destroyed. The metadata provider and the container go
    // before the context, which would otherwise be left with pointers to both while it is itself
    // being torn down.
    ~CatalogContext()
    {
        Context.SetMetadataContainer(nullptr);
        Context.SetMetadataProvider(nullptr);
    }
};

// Drives the column loader from the scripted rows to the finished fields. The first row has
// blank-padded texts, a not-null flag of 1 and key position 0; the second has NULL for both flag
// and position, which must read as nullable and no key.
TEST(InterbaseFirebirdCatalog, ColumnQueryReadsNullFlagsAndKeyPositions)
{
    TtlIBSyntaxProvider ib;
    TtlFirebirdSyntaxProvider fb;
    for (TtlBaseSyntaxProvider* p : {static_cast<TtlBaseSyntaxProvider*>(&ib), static_cast<TtlBaseSyntaxProvider*>(&fb)}) {
        SCOPED_TRACE(Utf8(p->GetDescription()));
        CatalogContext c(*p);
        // The loader tries the catalog tables with dummy queries before it sends the column query.
        // This prefix answers them all with a column and no rows, which is enough: the statement
        // has to run, not return data.
        c.Recorder.Script().OnPrefix("select 1 as dummy_value from RDB$").Columns({{"dummy_value", "int"}});
        c.Recorder.Script()
            .OnPrefix("Select r.RDB$FIELD_NAME As field_name")
            .Columns({{"field_name", "char(31)"}, {"field_type", "char(31)"}, {"field_length", "int"},
                      {"field_precision", "int"}, {"field_scale", "int"}, {"field_not_null_constraint", "int"},
                      {"field_default_value", "varchar(100)"}, {"field_pk", "int"},
                      {"field_description", "varchar(100)"}})
            .Row({std::string("ID                             "), std::string("LONG   "), int64_t{4}, int64_t{0},
                  int64_t{0}, int64_t{1}, TNull{}, int64_t{0}, TNull{}})
            .Row({std::string("NAME"), std::string("VARYING"), int64_t{40}, TNull{}, TNull{}, TNull{}, TNull{},
                  TNull{}, std::string("the name")});
        // The catch-all comes last because its pattern matches any text; the rules above it must
        // be tried first for their answers to be seen.
        c.Recorder.Script().OnRegex(".").Error("42000", 1, "unknown object");
        c.Connect();
        TtlMetadataTable& object = *c.Container.AddNew<TtlMetadataTable>();
        object.SetNames(u"", u"", u"O'RDERS");
        p->LoadObjectFields(c.Context, object);
        ASSERT_EQ(object.OwnFields().Count(), 2);
        const TtlMetadataField& id = *object.OwnFields().Items(0);
        // The row delivers this name padded with blanks, as a fixed-length char column does, so
        // the loader has to trim it or later comparisons by name would fail.
        EXPECT_EQ(Utf8(id.Name().Part(0)->Text()), "ID");
        // Key positions count from 0, so the first key column carries 0 and a column outside the
        // key carries NULL. Testing the value for non-zero instead of for NULL would lose the
        // first key column.
        EXPECT_TRUE(id.PrimaryKey) << "key position 0";
        EXPECT_FALSE(id.Nullable);
        EXPECT_EQ(Utf8(id.FieldTypeName), "LONG");
        EXPECT_EQ(id.Size, 4);
        const TtlMetadataField& name = *object.OwnFields().Items(1);
        EXPECT_FALSE(name.PrimaryKey);
        EXPECT_TRUE(name.Nullable);
        EXPECT_EQ(name.Size, 40);
        EXPECT_EQ(Utf8(name.LongDescription), "the name");
        // The expected text comes from the InterBase class for both providers, so Firebird must
        // send the identical query. The quote in the name is doubled inside the literal: O'RDERS
        // becomes 'O''RDERS'.
        const std::u16string sent = TtlIBSyntaxProvider::CatalogColumnsQuery(u"O'RDERS");
        EXPECT_TRUE(c.Metadata->Sent(sent)) << Utf8(sent);
        EXPECT_NE(sent.find(u"Where r.RDB$RELATION_NAME = 'O''RDERS' Order By r.RDB$FIELD_POSITION"),
                  std::u16string::npos);
    }
}

// Only one catalog table answers its dummy query; the rest fall through to the error rule. The
// loader must then give up quietly: no exception, no fields, and above all no column query sent.
TEST(InterbaseFirebirdCatalog, NoColumnQueryWhenACatalogTableCannotBeQueried)
{
    TtlIBSyntaxProvider ib;
    CatalogContext c(ib);
    c.Recorder.Script().OnPrefix("select 1 as dummy_value from RDB$RELATION_FIELDS").Columns({{"dummy_value", "int"}});
    c.Recorder.Script().OnRegex(".").Error("42000", 1, "unknown object");
    c.Connect();
    TtlMetadataTable& object = *c.Container.AddNew<TtlMetadataTable>();
    object.SetNames(u"", u"", u"EMP");
    ib.LoadObjectFields(c.Context, object);
    EXPECT_EQ(object.OwnFields().Count(), 0);
    EXPECT_FALSE(c.Metadata->Sent(TtlIBSyntaxProvider::CatalogColumnsQuery(u"EMP")));
}

// The rule returns a column but no row, so it is the successful run of the probe that counts. Both
// providers answer 2 for the same connection, hence this probe alone cannot tell InterBase from
// Firebird.
TEST(InterbaseFirebirdCatalog, BothProvidersClaimAServerWhoseProbeRuns)
{
    TtlIBSyntaxProvider ib;
    TtlFirebirdSyntaxProvider fb;
    CatalogContext c(fb);
    c.Recorder.Script().OnExact("select * from rdb$relations").Columns({{"RDB$RELATION_NAME", "char(31)"}});
    c.Connect();
    EXPECT_EQ(fb.IsSupportConnectedServer(c.Metadata.get()), 2);
    EXPECT_EQ(ib.IsSupportConnectedServer(c.Metadata.get()), 2);
}

// ---- the FIRST/SKIP editor of both dialogs

struct FirstSkipEditing : ::testing::Test {
    TtlIBSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    std::unique_ptr<TSQLSelectStatement> Tree;

    FirstSkipEditing() { Context.SetSyntaxProvider(&Provider); }
    // Parses the text into the fixture's tree and returns a reference into it. The next call
    // replaces that tree, so a block obtained earlier must not be used after it.
    TSQLSubQuerySelectExpression& Block(const char16_t* sql)
    {
        Tree = Context.ParseSelectStatement(sql);
        return *FirstSelectBlock(Tree.get());
    }
    static std::string Text(TastNode& node)
    {
        TSQLBuilderFast builder;
        return Utf8(NodeToSQLText(node, builder));
    }
};

// The FIRST box governs everything: its own text and the SKIP box follow it, and the SKIP text
// needs both. With FIRST clear and SKIP ticked, the second case, the tick is kept in the field but
// all three controls are disabled.
TEST_F(FirstSkipEditing, EnableRulesFollowTheTwoBoxes)
{
    struct Case {
        bool First, Skip, FirstText, SkipBox, SkipText;
    } cases[] = {{false, false, false, false, false},
                 {false, true, false, false, false},
                 {true, false, true, true, false},
                 {true, true, true, true, true}};
    for (const Case& c : cases) {
        TFirstSkipProperties editor;
        editor.First = c.First;
        editor.Skip = c.Skip;
        EXPECT_EQ(editor.FirstTextEnabled(), c.FirstText);
        EXPECT_EQ(editor.SkipEnabled(), c.SkipBox);
        EXPECT_EQ(editor.SkipTextEnabled(), c.SkipText);
    }
}

TEST_F(FirstSkipEditing, LoadsAndSavesTheCountsAndTheSelectMode)
{
    using Mode = TFirstSkipProperties::TSelectMode;
    TSQLSubQuerySelectExpression& block = Block(u"select distinct a from t");
    TFirstSkipProperties editor;
    // A null clause means that the block has no FIRST/SKIP. The editor then opens with both boxes
    // clear and "0" in each text, which the joined "00" below checks in one go.
    editor.Load(block, nullptr);
    EXPECT_EQ(editor.SelectMode, Mode::Distinct);
    EXPECT_FALSE(editor.First);
    EXPECT_FALSE(editor.Skip);
    EXPECT_EQ(Utf8(editor.FirstText + editor.SkipText), "00");

    // An expression count is saved as the expression and written in brackets, so it reads back.
    editor.First = true;
    editor.FirstText = u"x + 1";
    editor.Skip = true;
    editor.SkipText = u" 5 ";
    editor.SelectMode = Mode::All;
    editor.Validate(Context);
    // Save works in two directions: the new clause is returned to the caller, who owns it, while
    // the select mode is written straight into the block. The block's own clause is not touched
    // here; SaveBlock is the call that stores it.
    std::unique_ptr<TSQLSubQueryFirstSkipClause> clause = editor.Save(block);
    ASSERT_NE(clause, nullptr);
    EXPECT_EQ(Text(*clause), "First (x + 1) Skip 5");
    EXPECT_TRUE(block.SelectMode()->InheritsFrom(TSQLSubQuerySelectModeAll::Class));

    TFirstSkipProperties reloaded;
    reloaded.Load(block, clause.get());
    EXPECT_TRUE(reloaded.First);
    EXPECT_TRUE(reloaded.Skip);
    EXPECT_EQ(Utf8(reloaded.FirstText), "x + 1");
    EXPECT_EQ(Utf8(reloaded.SkipText), "5");
    EXPECT_EQ(reloaded.SelectMode, Mode::All);

    // SKIP unticked drops its count; FIRST unticked drops the whole clause.
    reloaded.Skip = false;
    EXPECT_EQ(Text(*reloaded.Save(block)), "First (x + 1)");
    reloaded.First = false;
    reloaded.Skip = true;
    reloaded.SkipText = u"x +"; // not read while FIRST is clear
    reloaded.SelectMode = Mode::None;
    reloaded.Validate(Context);
    // A null result is how Save says that there is no clause to keep. The mode None likewise shows
    // up as a null select mode in the block, not as a node of its own.
    EXPECT_EQ(reloaded.Save(block), nullptr);
    EXPECT_EQ(block.SelectMode(), nullptr);
}

// An empty message accepts any EtlSQLError, since searching for "" always succeeds; those cases
// are plain parse failures whose wording is not pinned. One block serves all the cases, so each
// refusal has to leave it as it was.
TEST_F(FirstSkipEditing, RefusesNegativeNumbersAndTextsThatDoNotParse)
{
    TSQLSubQuerySelectExpression& block = Block(u"select distinct a from t");
    struct Case {
        const char16_t* First;
        const char16_t* Skip;
        const char* Message;
    } cases[] = {{u"-1", u"0", "zero or more"},
                 {u"x +", u"0", ""},
                 {u"10", u"-3", "zero or more"},
                 {u"10", u"", ""}};
    for (const Case& c : cases) {
        TFirstSkipProperties editor;
        editor.First = editor.Skip = true;
        editor.FirstText = c.First;
        editor.SkipText = c.Skip;
        // The mode differs from the block's DISTINCT on purpose. If Save stored the mode before
        // checking the counts, the select mode would be null after the exception, and the check at
        // the end of the loop would catch it.
        editor.SelectMode = TFirstSkipProperties::TSelectMode::None;
        try {
            editor.Validate(Context);
            ADD_FAILURE() << "passed: " << Utf8(c.First) << " / " << Utf8(c.Skip);
        } catch (const EtlSQLError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
        EXPECT_THROW(editor.Save(block), EtlSQLError);
        EXPECT_NE(block.SelectMode(), nullptr) << "nothing saved";
    }
    TFirstSkipProperties zero;
    zero.First = true;
    // Minus zero is still zero, so it must pass: the rule is about the value, not about a leading
    // sign. An exception here would fail the test.
    zero.FirstText = u"-0";
    zero.Validate(Context);
}

TEST_F(FirstSkipEditing, TheEditorWorksOnTheClauseTheBlockExtenderHolds)
{
    TSQLSubQuerySelectExpression& block = Block(u"select transaction tr first 1 distinct a from t plan (t natural)");
    TFirstSkipProperties editor;
    // Unlike Load, which is handed the clause, LoadBlock fetches it from the block's extender, and
    // SaveBlock puts the edited one back there.
    editor.LoadBlock(block);
    EXPECT_TRUE(editor.First);
    EXPECT_EQ(Utf8(editor.FirstText), "1");
    editor.FirstText = u"x + 1";
    editor.SaveBlock(block);
    // The transaction name and the plan stay; the count reads back as the same count.
    const std::string written = Text(*Tree);
    EXPECT_EQ(written, "Select Transaction tr First (x + 1) Distinct a From t Plan (t Natural)");
    // Reparsing replaces the tree, so the reference "block" is dead from here on and the block is
    // looked up again below.
    Block(Utf8ToUtf16(written).c_str());
    EXPECT_EQ(Text(*Tree), written);
    editor.LoadBlock(*FirstSelectBlock(Tree.get()));
    // Before writing, the count was the bare expression x + 1 and the writer supplied the
    // brackets. After reading back, the brackets belong to the parsed expression, so the editor
    // shows them, and the written text stays the same.
    EXPECT_EQ(Utf8(editor.FirstText), "(x + 1)");

    TtlSQL92SyntaxProvider other;
    TtlBaseSQLContext otherContext;
    otherContext.SetSyntaxProvider(&other);
    std::unique_ptr<TastNode> plain = otherContext.ParseSelectStatement(u"SELECT a FROM x");
    // A block parsed under SQL-92 has no extender that could hold FIRST/SKIP, so the editor throws
    // instead of showing an empty clause.
    EXPECT_THROW(editor.LoadBlock(*FirstSelectBlock(plain.get())), Exception);
}

TEST_F(FirstSkipEditing, ClausesSurviveCloningAndGoWithAnotherProvider)
{
    Block(u"select transaction tr first 10 skip 5 distinct a from t where a not starting with 'x' "
          u"plan sort merge (t natural, u index (i1, i2)) order by a for update of a");
    const std::string written = "Select Transaction tr First 10 Skip 5 Distinct a From t Where a Not Starting With 'x' "
                                "Plan Sort Merge (t Natural, u Index (i1, i2)) Order By a FOR UPDATE OF a";
    EXPECT_EQ(Text(*Tree), written);
    std::unique_ptr<TastNode> clone = Tree->Clone(&Context);
    EXPECT_EQ(Text(*clone), written);
    // Equal text alone could hide a node of the wrong class in the clone; comparing the dumps
    // checks the structure as well.
    EXPECT_EQ(DumpTree(clone.get()), DumpTree(Tree.get()));
    // Another dialect has no place for TRANSACTION, FIRST/SKIP, PLAN and FOR UPDATE; the select
    // mode, which the block holds, stays.
    TtlSQL92SyntaxProvider other;
    Context.SetSyntaxProvider(&other);
    EXPECT_EQ(Text(*Tree), "Select Distinct a From t Where a Not Starting With 'x' Order By a");
    // Going back does not restore the clauses: the change of provider dropped them from the tree
    // and did not merely hide them. It also leaves the context on the fixture's provider before
    // the local one goes out of scope.
    Context.SetSyntaxProvider(&Provider);
    EXPECT_EQ(Text(*Tree), "Select Distinct a From t Where a Not Starting With 'x' Order By a");
}

TEST(FirebirdWriting, WithClauseForUpdateAndThePlanListKeepTheirPlaces)
{
    TtlFirebirdSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::unique_ptr<TastNode> tree =
        context.ParseSelectStatement(u"with r as (select a from t) select first 1 a from r group by a "
                                     u"plan sort (r natural) order by a nulls last for update of a, b");
    TSQLBuilderFast fast;
    EXPECT_EQ(Utf8(NodeToSQLText(*tree, fast)), "With r As (Select a From t) Select First 1 a From r Group By a "
                                                 "Plan Sort (r Natural) Order By a Nulls Last For Update Of a, b");
    // The one FIRST/SKIP editor works on the Firebird block too.
    TSQLSubQuerySelectExpression& block = *FirstSelectBlock(tree.get());
    TFirstSkipProperties editor;
    editor.LoadBlock(block);
    EXPECT_EQ(Utf8(editor.FirstText), "1");
    editor.Skip = true;
    // A parameter is accepted as a count just as a number is. FIRST is left as loaded, so saving
    // must add SKIP without disturbing the 1.
    editor.SkipText = u":n";
    editor.SaveBlock(block);
    EXPECT_EQ(Utf8(NodeToSQLText(*tree, fast)), "With r As (Select a From t) Select First 1 Skip :n a From r Group By a "
                                                 "Plan Sort (r Natural) Order By a Nulls Last For Update Of a, b");
    // A change of server version reaches the next parse: CASE is Firebird 1.5 and later.
    EXPECT_NE(context.ParseExpression(u"case a when 1 then 2 end"), nullptr);
    // The context is the same one that has just parsed the CASE expression, so the refusal shows
    // that the version is taken up anew and not fixed when the provider was attached.
    provider.SetServerVersion(FV::svFirebird1);
    EXPECT_THROW(context.ParseExpression(u"case a when 1 then 2 end"), EtlSQLError);
}

// ---- deep texts

using test::Repeated;

int PeakLivePaths(const TtlSyntaxProviderClass& providerClass, std::u16string_view text)
{
    std::unique_ptr<TtlBaseSyntaxProvider> provider = providerClass.Create();
    return test::PeakLivePaths(*provider, text);
}

// Puts the brackets around the operand only: depth 2 gives "x = ((1))".
std::u16string Brackets(int depth)
{
    return u"x = " + Repeated(u"(", depth) + u"1" + Repeated(u")", depth);
}

// Puts the brackets around the whole condition, so depth 2 gives "((a = 1))".
std::u16string Conditions(int depth)
{
    return Repeated(u"(", depth) + u"a = 1" + Repeated(u")", depth);
}

// Every level adds a whole SELECT: depth 1 gives "x in (select a from t where a in (1))".
std::u16string SubQueries(int depth)
{
    return u"x in " + Repeated(u"(select a from t where a in ", depth) + u"(1)" + Repeated(u")", depth);
}

class DeepTexts : public ::testing::TestWithParam<const char*> {};

TEST_P(DeepTexts, ParseWithoutGrowingLivePathsOrFailWithTheDepthError)
{
    const TqbDialect& dialect = *FindDialect(GetParam());
    // The pool counts are taken before the first parse and compared at the end, so objects that
    // were already live do not disturb the result.
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Dialect = GetParam();
    request.Entry = TtlParseEntry::SearchCondition;
    for (int depth : {10, 1000}) {
        EXPECT_TRUE(ParseText(request, Brackets(depth)).Ok) << depth;
        EXPECT_TRUE(ParseText(request, Conditions(depth)).Ok) << depth;
        EXPECT_TRUE(ParseText(request, SubQueries(depth)).Ok) << depth;
    }
    // Ten thousand levels must end in a reported error, not in an exhausted stack. The early
    // ASSERT keeps the message check from running on a parse that passed.
    for (const std::u16string& deep : {Brackets(10000), SubQueries(10000)}) {
        const TqbParseResult r = ParseText(request, deep);
        ASSERT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find("nested too deeply"), std::string::npos) << r.Error;
    }
    const int peak = PeakLivePaths(*dialect.Class, Brackets(10));
    // Without this check a measurement stuck at 0 would make all the equalities below hold without
    // proving anything.
    EXPECT_GT(peak, 0);
    // An equal peak at 10 and 1000 levels means that the number of parse paths kept alive at once
    // does not depend on depth; if each bracket left one more path open, the peak would rise with
    // it.
    EXPECT_EQ(PeakLivePaths(*dialect.Class, Brackets(1000)), peak);
    EXPECT_EQ(PeakLivePaths(*dialect.Class, Conditions(1000)), PeakLivePaths(*dialect.Class, Conditions(10)));
    EXPECT_EQ(PeakLivePaths(*dialect.Class, SubQueries(100)), PeakLivePaths(*dialect.Class, SubQueries(10)));

    request.Entry = TtlParseEntry::SelectStatement;
    // These texts break off or go wrong at different places: an open bracket, a negative count, an
    // open string, an open comment and an open plan. Each leaves the parser by its error path, so
    // the pool counts below also cover failed parses.
    for (const char16_t* bad : {u"select * from t where a = (1", u"select first -1 a from t", u"select 'abc",
                                u"select a from t /* open", u"select a from t plan (t natural"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

// The parameter goes to FindDialect and the result is dereferenced without a check, so each name
// listed here must be that of a registered dialect.
INSTANTIATE_TEST_SUITE_P(InterbaseFirebird, DeepTexts, ::testing::Values("interbase", "firebird"));

} // namespace
} // namespace orvex::interbase_firebird_tests
