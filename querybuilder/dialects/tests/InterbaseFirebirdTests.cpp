// The InterBase and Firebird providers. No server of either kind runs here: the catalog column
// query and the detection probe go through the recording ODBC driver with hand-made rows.
#include "platform/ado/recorder/Recorder.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/dialects/firebird/FBSyntaxProvider.h"
#include "querybuilder/dialects/interbase/FirstSkipProperties.h"
#include "querybuilder/dialects/interbase/IBSyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

using FV = TtlFirebirdVersion;

std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

std::string Names(const TSQLQualifiedNamesList& list)
{
    std::string text;
    for (int i = 0; i < list.Count(); ++i)
        text += (text.empty() ? "" : ",") + Utf8(list.Items(i)->GetPartsText());
    return text;
}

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
        list.AddName(u"stale", false);
        p->GetStandardAggregateNames(list);
        EXPECT_EQ(Names(list), "Avg,Count,Max,Min,Sum");
        p->GetStarAggregateNames(list);
        EXPECT_EQ(Names(list), "Count");
        p->GetDialectAggregateNames(list);
        EXPECT_EQ(list.Count(), 0);
        // The type names count whatever their case; "national character" is one of them.
        for (const char16_t* name : {u"VARCHAR", u"Char Varying", u"national character", u"National Char", u"nchar"})
            EXPECT_FALSE(p->IsNonCharacterType(name)) << Utf8(name);
        for (const char16_t* name : {u"integer", u"blob", u"national chararacter", u"varchar2"})
            EXPECT_TRUE(p->IsNonCharacterType(name)) << Utf8(name);
    }
    EXPECT_EQ(Utf8(ib.GetDescription()), "Interbase");
    EXPECT_EQ(Utf8(fb.GetDescription()), "Firebird");
    EXPECT_FALSE(ib.IsSupportUnionsInSubQueries());
    EXPECT_TRUE(fb.IsSupportUnionsInSubQueries());
    EXPECT_FALSE(ib.IsSupportDerivedTables());
    EXPECT_FALSE(ib.IsSupportDerivedTablesInSubQueries());
    EXPECT_EQ(Utf8(ib.GetFieldsProbeSQL(u"", u"EMP")), "select * from EMP a where 0<>0");
    EXPECT_EQ(Utf8(fb.GetFieldsProbeSQL(u"", u"EMP")), "select first 1 * from EMP a where 0<>0");
    EXPECT_EQ(Utf8(fb.GetFieldsProbeSQL(u"a, b", u"EMP")), "select first 1 a, b from EMP a where 0<>0");
}

TEST(FirebirdProvider, BuiltinFunctionsAreTheSame54NamesOnEveryCall)
{
    TtlFirebirdSyntaxProvider fb;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&fb);
    TSQLQualifiedNamesList list(&context, true);
    fb.GetBuiltinFunctionNames(list);
    fb.GetBuiltinFunctionNames(list);
    ASSERT_EQ(list.Count(), 54);
    EXPECT_EQ(Utf8(list.Items(0)->GetPartsText()), "Abs");
    EXPECT_EQ(Utf8(list.Items(26)->GetPartsText()), "Left");
    EXPECT_EQ(Utf8(list.Items(53)->GetPartsText()), "Trunc");
    fb.SetServerVersion(FV::svFirebird1);
    fb.GetBuiltinFunctionNames(list);
    EXPECT_EQ(list.Count(), 54);
}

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
    const TtlMethod counter{&changes, [](void* counted, void*) { ++*static_cast<int*>(counted); }};
    const int hint = fb.ChangedEvent().Add(counter);
    fb.SetServerVersion(FV::svFirebird2);
    EXPECT_EQ(changes, 0);
    fb.SetServerVersion(FV::svFirebird1_5);
    EXPECT_EQ(changes, 1);
    fb.ChangedEvent().Remove(hint, counter);

    TtlFirebirdSyntaxProvider copy;
    copy.Assign(fb);
    EXPECT_EQ(copy.ServerVersion(), FV::svFirebird1_5);
    TtlIBSyntaxProvider ib;
    copy.Assign(ib);
    EXPECT_EQ(copy.ServerVersion(), FV::svFirebird1_5);
}

// ---- catalog through the recording driver (hand-made rows)

struct CatalogContext {
    recorder::RecorderSession Recorder;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    std::unique_ptr<test::OdbcMetadataProvider> Metadata;

    explicit CatalogContext(TtlBaseSyntaxProvider& provider)
    {
        Context.SetSyntaxProvider(&provider);
        Context.SetMetadataContainer(&Container);
    }
    void Connect()
    {
        Recorder.Apply();
        Metadata = std::make_unique<test::OdbcMetadataProvider>(Recorder.OdbcConnectionString());
        Context.SetMetadataProvider(Metadata.get());
        Metadata->Connect();
    }
    ~CatalogContext()
    {
        Context.SetMetadataContainer(nullptr);
        Context.SetMetadataProvider(nullptr);
    }
};

TEST(InterbaseFirebirdCatalog, ColumnQueryReadsNullFlagsAndKeyPositions)
{
    TtlIBSyntaxProvider ib;
    TtlFirebirdSyntaxProvider fb;
    for (TtlBaseSyntaxProvider* p : {static_cast<TtlBaseSyntaxProvider*>(&ib), static_cast<TtlBaseSyntaxProvider*>(&fb)}) {
        SCOPED_TRACE(Utf8(p->GetDescription()));
        CatalogContext c(*p);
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
        c.Recorder.Script().OnRegex(".").Error("42000", 1, "unknown object");
        c.Connect();
        TtlMetadataTable& object = *c.Container.AddNew<TtlMetadataTable>();
        object.SetNames(u"", u"", u"O'RDERS");
        p->LoadObjectFields(c.Context, object);
        ASSERT_EQ(object.OwnFields().Count(), 2);
        const TtlMetadataField& id = *object.OwnFields().Items(0);
        EXPECT_EQ(Utf8(id.Name().Part(0)->Text()), "ID");
        EXPECT_TRUE(id.PrimaryKey) << "key position 0";
        EXPECT_FALSE(id.Nullable);
        EXPECT_EQ(Utf8(id.FieldTypeName), "LONG");
        EXPECT_EQ(id.Size, 4);
        const TtlMetadataField& name = *object.OwnFields().Items(1);
        EXPECT_FALSE(name.PrimaryKey);
        EXPECT_TRUE(name.Nullable);
        EXPECT_EQ(name.Size, 40);
        EXPECT_EQ(Utf8(name.LongDescription), "the name");
        const std::u16string sent = TtlIBSyntaxProvider::CatalogColumnsQuery(u"O'RDERS");
        EXPECT_TRUE(c.Metadata->Sent(sent)) << Utf8(sent);
        EXPECT_NE(sent.find(u"Where r.RDB$RELATION_NAME = 'O''RDERS' Order By r.RDB$FIELD_POSITION"),
                  std::u16string::npos);
    }
}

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
    EXPECT_EQ(reloaded.Save(block), nullptr);
    EXPECT_EQ(block.SelectMode(), nullptr);
}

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
    zero.FirstText = u"-0";
    zero.Validate(Context);
}

} // namespace
} // namespace orvex
