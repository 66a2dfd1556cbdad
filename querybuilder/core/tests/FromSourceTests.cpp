// FROM sources: column references with links and aliases, join keywords under the builder's
// keyword modes and the FROM clause layout.
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

namespace orvex::test {
namespace {

// InnerRequired is read on each call, so a test can change it after the context already points at
// this provider.
struct OptionalInnerProvider : MiniSyntaxProvider {
    bool InnerRequired = false;
    bool IsInnerKeywordRequired() const override { return InnerRequired; }
};

// Builds nodes against one context. Provider is declared before Context, so it is constructed
// first and destroyed last, and the pointer passed in the constructor stays valid for as long as
// the context lives.
struct FromSourceFixture {
    OptionalInnerProvider Provider;
    TtlBaseSQLContext Context;
    TtlBaseSQLContext* C = &Context;
    FromSourceFixture() { Context.SetSyntaxProvider(&Provider); }

    // Parts run from the outermost qualifier to the object name. An empty alias or link sets
    // nothing on the node, so {db, dbo, t} with alias a and link lnk is written "db.dbo.t@lnk a",
    // and {t} alone is just "t".
    std::unique_ptr<TSQLFromObject> Object(std::initializer_list<std::u16string_view> parts, std::u16string_view alias = {},
                                           std::u16string_view link = {})
    {
        auto name = NewNode<TSQLDatabaseObject>(C);
        for (std::u16string_view part : parts)
            name->AddPart(part, false);
        if (!link.empty())
            name->SetDatabaseLink(TastTokenIdentifier::CreateWith(C, false, link));
        auto object = NewNode<TSQLFromObject>(C);
        object->SetName(std::move(name));
        if (!alias.empty()) {
            auto a = NewNode<TSQLAliasObjectAlias>(C);
            a->SetAlias(TastTokenIdentifier::CreateWith(C, false, alias));
            object->SetAlias(std::move(a));
        }
        return object;
    }
    // The column gets a plain pointer while the caller keeps ownership of the source, so the
    // source must outlive every write of the column unless FixBinding runs first. A null source
    // leaves the column unbound, and it is written as its bare name.
    std::unique_ptr<TSQLObjectColumn> Column(std::u16string_view name, TSQLFromSource* source)
    {
        auto column = NewNode<TSQLObjectColumn>(C);
        column->AddPart(name, false);
        column->SetSource(source);
        return column;
    }
    // Wraps the bound column as an expression item, the form an operand of a join condition needs.
    std::unique_ptr<TSQLExpressionItem> ColumnExpr(std::u16string_view name, TSQLFromSource* source)
    {
        auto e = NewNode<TSQLExpressionColumn>(C);
        e->SetColumn(Column(name, source));
        return e;
    }
};

TEST(FromSourceTest, ColumnsAreWrittenThroughTheirSource)
{
    FromSourceFixture f;
    TSQLBuilderFast builder;
    auto linked = f.Object({u"t"}, {}, u"lnk");
    auto aliased = f.Object({u"db", u"dbo", u"t"}, u"a", u"lnk");
    struct Case {
        const char* Name;
        TSQLFromSource* Source;
        bool OuterMark;
        const char* Expected;
    };
    // Without an alias the prefix is the object name and the link moves behind the column: t@lnk
    // gives t.c@lnk. An alias replaces the whole name, so db, dbo and the link all disappear and
    // a.c remains.
    for (const Case& c : {Case{"unbound", nullptr, false, "c"}, Case{"table with a link", linked.get(), false, "t.c@lnk"},
                          Case{"alias drops the link", aliased.get(), false, "a.c"},
                          Case{"outer-join mark", aliased.get(), true, "a.c(+)"}}) {
        auto column = f.Column(u"c", c.Source);
        column->OuterJoinMark = c.OuterMark;
        EXPECT_EQ(Utf8(NodeToSQLText(*column, builder)), c.Expected) << c.Name;
    }
    // In the FROM item itself the link is kept even when there is an alias, and it stands before
    // the alias.
    EXPECT_EQ(Utf8(NodeToSQLText(*linked, builder)), "t@lnk");
    EXPECT_EQ(Utf8(NodeToSQLText(*aliased, builder)), "db.dbo.t@lnk a");
}

TEST(FromSourceTest, FixBindingTurnsTheSourceIntoAPrefix)
{
    FromSourceFixture f;
    TSQLBuilderFast builder;
    auto linked = f.Object({u"db", u"dbo", u"t"}, {}, u"lnk");
    auto aliased = f.Object({u"t"}, u"a");
    auto c1 = f.Column(u"c", linked.get());
    auto c2 = f.Column(u"c", aliased.get());
    std::vector<TastNodeBase*> refs;
    c1->CollectColumnReferences(refs);
    // The second call must not add the column again, hence one reference after two calls.
    c1->CollectColumnReferences(refs);
    EXPECT_EQ(refs.size(), 1u);
    // FixBinding takes the prefix from the source, so it has to run while the source still exists.
    // Afterwards the column carries the prefix itself and its source is null.
    c1->FixBinding();
    c2->FixBinding();
    EXPECT_EQ(c1->Source(), nullptr);
    // The sources are destroyed before the columns are written, so the text below can only come
    // from what the columns hold.
    linked.reset();
    aliased.reset();
    EXPECT_EQ(Utf8(NodeToSQLText(*c1, builder)), "db.dbo.t.c@lnk");
    EXPECT_EQ(Utf8(NodeToSQLText(*c2, builder)), "a.c");
}

TEST(FromSourceTest, JoinKeywordsFollowTheModes)
{
    using M = TtlSkipKeywordMode;
    struct Case {
        bool Outer; // a LEFT join instead of an inner one
        // Goes into KeywordWritten: whether the optional word, Inner or Outer, counts as present
        // in the source text.
        bool Parsed;
        M Mode;
        // Passed to the provider as InnerRequired; it matters for inner joins only.
        bool Required;
        const char* Expected;
    };
    // skDontCare repeats what KeywordWritten says, skPrintAlways forces the optional word and
    // skSkipIfPossible drops it. A provider that requires Inner outranks the first and the last:
    // not written, skDontCare and required still gives "Inner Join".
    const Case cases[] = {
        {false, false, M::skDontCare, false, "Join"},
        {false, false, M::skPrintAlways, false, "Inner Join"},
        {false, false, M::skDontCare, true, "Inner Join"},
        {false, true, M::skDontCare, false, "Inner Join"},
        {false, true, M::skSkipIfPossible, false, "Join"},
        {false, true, M::skSkipIfPossible, true, "Inner Join"},
        {true, false, M::skDontCare, false, "Left Join"},
        {true, true, M::skDontCare, false, "Left Outer Join"},
        {true, true, M::skSkipIfPossible, false, "Left Join"},
        {true, false, M::skPrintAlways, false, "Left Outer Join"},
    };
    for (const Case& c : cases) {
        FromSourceFixture f;
        f.Provider.InnerRequired = c.Required;
        TSQLBuilderFast builder;
        std::unique_ptr<TSQLJoinKind> kind;
        if (c.Outer) {
            auto left = NewNode<TSQLJoinKindLeft>(f.C);
            left->KeywordWritten = c.Parsed;
            builder.SetOuterKeywordInLinks(c.Mode);
            kind = std::move(left);
        } else {
            auto inner = NewNode<TSQLJoinKindInner>(f.C);
            EXPECT_TRUE(inner->KeywordWritten) << "a new inner join has its keyword";
            inner->KeywordWritten = c.Parsed;
            builder.SetInnerKeywordInLinks(c.Mode);
            kind = std::move(inner);
        }
        // The copy is written, not the original, so Clone must carry KeywordWritten over. A copy
        // that fell back to the initial true would turn the first case into "Inner Join".
        auto copy = kind->Clone(f.C);
        EXPECT_EQ(Utf8(NodeToSQLText(*copy, builder)), c.Expected);
    }
    FromSourceFixture f;
    auto full = NewNode<TSQLJoinKindFull>(f.C);
    EXPECT_TRUE(full->IsLeftOuter() && full->IsRightOuter());
    EXPECT_FALSE(NewNode<TSQLJoinKindCross>(f.C)->IsLeftOuter());
}

TEST(FromSourceTest, FromClauseLayout)
{
    FromSourceFixture f;
    f.Provider.InnerRequired = true;
    auto clause = NewNode<TSQLFromClause>(f.C);
    // The clause takes ownership of the released node; the plain pointer is kept because the join
    // condition below binds a column to it.
    TSQLFromSource* a = f.Object({u"t1"}, u"a").release();
    clause->Add(a);
    auto b = f.Object({u"t2"}, u"b");
    b->SetJoinKind(NewNode<TSQLJoinKindInner>(f.C));
    // The condition belongs to b and also refers to b, so it has to be built before b is released
    // into the clause.
    b->SetJoinCondition(TSQLExpressionOperatorBinary::CreateBinary(f.C, f.ColumnExpr(u"id", a), u"=", f.ColumnExpr(u"id", b.get())));
    clause->Add(b.release());
    // A nested group after a comma.
    auto group = NewNode<TSQLFromGroup>(f.C);
    group->Add(f.Object({u"t3"}));
    auto t4 = f.Object({u"t4"});
    t4->SetJoinKind(NewNode<TSQLJoinKindCross>(f.C));
    group->Add(std::move(t4));
    clause->Add(std::move(group));

    TSQLBuilder builder;
    // Sources without a join kind are separated by a comma. By default a line break follows each
    // join keyword and comma, and the nested group is parenthesized with its continuation line
    // indented by two spaces.
    EXPECT_EQ(Utf8(NodeToSQLText(*clause, builder)), "t1 a Inner Join\r\nt2 b On a.id = b.id,\r\n(t3 Cross Join\r\n  t4)");
    TSQLBuilderSelectFormat format;
    // This one switch also removes the break after the comma and those inside the group.
    format.FromClauseFormat().SetNewLineAfterJoin(false);
    builder.SetMainQueryFormat(format);
    EXPECT_EQ(Utf8(NodeToSQLText(*clause, builder)), "t1 a Inner Join t2 b On a.id = b.id, (t3 Cross Join t4)");

    // A copy owns its own sources.
    auto copy = clause->Clone(f.C);
    // Destroying the original first means the copy cannot lean on its nodes.
    clause.reset();
    auto* copied = static_cast<TSQLFromClause*>(copy.get());
    // The nested group counts as one item, which makes three. ASSERT ends the test here on a
    // mismatch, before Items(2) is used.
    ASSERT_EQ(copied->Count(), 3);
    // Written on its own the group has no parentheses; they appear only when it is nested in a
    // clause.
    EXPECT_EQ(Utf8(NodeToSQLText(*copied->Items(2), builder)), "t3 Cross Join t4");
}

TEST(FromSourceTest, DerivedTablesAndFunctions)
{
    FromSourceFixture f;
    TSQLBuilderFast builder;
    auto query = NewNode<TSQLFromQuery>(f.C);
    // A bare token list is enough as the statement, because the parentheses around it are written
    // by the query source.
    auto statement = NewNode<TastNodeWithList>(f.C);
    statement->AddKeyword(u"select");
    statement->AddSymbol(u"1", true, 3);
    query->SetStatement(std::move(statement));
    auto alias = NewNode<TSQLAliasObjectAlias>(f.C);
    alias->SetAlias(TastTokenIdentifier::CreateWith(f.C, false, u"q"));
    query->SetAlias(std::move(alias));
    auto columns = NewNode<TastNodeWithList>(f.C);
    columns->Add(TastTokenIdentifier::CreateWith(f.C, false, u"x"));
    columns->Add(TastTokenIdentifier::CreateWith(f.C, false, u"y"));
    query->SetColumnAliases(std::move(columns));
    EXPECT_EQ(Utf8(NodeToSQLText(*query, builder)), "(select 1) q(x, y)");
    auto column = f.Column(u"x", query.get());
    EXPECT_EQ(Utf8(NodeToSQLText(*column, builder)), "q.x");
    // The column stays bound to the query; its prefix is worked out at each write, so removing the
    // alias changes its text at once.
    query->SetAlias(nullptr);
    EXPECT_EQ(Utf8(NodeToSQLText(*column, builder)), "x") << "a derived table without alias gives no prefix";

    auto function = NewNode<TSQLFromFunction>(f.C);
    auto name = NewNode<TSQLDatabaseObject>(f.C);
    name->AddPart(u"f", false);
    function->SetName(std::move(name));
    // No arguments were set, yet the empty parentheses are still written.
    EXPECT_EQ(Utf8(NodeToSQLText(*function, builder)), "f()");
}

struct SchemaOnlyProvider : MiniSyntaxProvider {
    bool IsSupportDatabases() const override { return false; }
};

TEST(FromSourceTest, PrefixesAreSkippedAgainstTheDefaults)
{
    using O = TtlObjectPrefixSkipping;
    struct Case {
        std::initializer_list<std::u16string_view> Parts;
        O Mode;
        const char* Expected;
    };
    // Parts are dropped from the left and only while they match the defaults. With opsSkipAll,
    // other.dbo.t keeps dbo because the database before it stays, while db.sales.t loses only db.
    // The two-part dbo.t is left whole under this provider, which supports databases.
    const Case cases[] = {
        {{u"db", u"dbo", u"t"}, O::opsSkipAll, "t"},
        {{u"db", u"dbo", u"t"}, O::opsSkipDatabase, "dbo.t"},
        {{u"db", u"dbo", u"t"}, O::opsSkipNone, "db.dbo.t"},
        {{u"other", u"dbo", u"t"}, O::opsSkipAll, "other.dbo.t"},
        {{u"db", u"sales", u"t"}, O::opsSkipAll, "sales.t"},
        {{u"dbo", u"t"}, O::opsSkipAll, "dbo.t"},
        {{u"t"}, O::opsSkipAll, "t"},
    };
    FromSourceFixture f;
    TtlMetadataContainer container(nullptr, f.C);
    auto database = NewNode<TSQLQualifiedName>(f.C);
    database->AddPart(u"db", false);
    container.SetDefaultDatabase(database.get());
    container.DefaultSchemas().AddIdentifierText(u"dbo");
    for (const Case& c : cases) {
        auto object = f.Object(c.Parts);
        TSQLBuilderFast builder;
        builder.SetObjectPrefixSkipping(c.Mode);
        // Clears the container set by the previous case, so the full name is expected even under
        // opsSkipAll.
        f.Context.SetMetadataContainer(nullptr);
        std::u16string full;
        for (std::u16string_view part : c.Parts)
            full += (full.empty() ? u"" : u".") + std::u16string(part);
        EXPECT_EQ(NodeToSQLText(*object, builder), full) << "without defaults every part is written";
        f.Context.SetMetadataContainer(&container);
        EXPECT_EQ(Utf8(NodeToSQLText(*object, builder)), c.Expected);
        // A column of the unaliased object is prefixed the same way.
        auto column = f.Column(u"c", object.get());
        EXPECT_EQ(Utf8(NodeToSQLText(*column, builder)), std::string(c.Expected) + ".c");
    }

    // Schemas without databases: s.t loses s exactly when s is a default schema.
    SchemaOnlyProvider provider;
    f.Context.SetSyntaxProvider(&provider);
    // No skipping mode is set, so the builder's default is what drops the default schema here.
    TSQLBuilderFast builder;
    EXPECT_EQ(Utf8(NodeToSQLText(*f.Object({u"dbo", u"t"}), builder)), "t");
    EXPECT_EQ(Utf8(NodeToSQLText(*f.Object({u"s", u"t"}), builder)), "s.t");
    // The context outlives both the local provider and the container, since locals are destroyed
    // in reverse order, so it must stop pointing at them before the test ends.
    f.Context.SetSyntaxProvider(&f.Provider);
    f.Context.SetMetadataContainer(nullptr);
}

} // namespace
} // namespace orvex::test
