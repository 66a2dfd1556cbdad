// Datasources and links: loaded from FROM, ON and WHERE, arranged and regenerated.
#include "platform/base/Utf.h"
#include "querybuilder/control/tests/QueryTexts.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace orvex {
namespace {

using test::U8;

// SQL-92 with the join notations other dialects have.
class ShapedProvider : public TtlSQL92SyntaxProvider {
public:
    // Both switches are plain fields that the overrides read on each call, so a test can change
    // the dialect even after the context has the provider. A changed switch does not by itself
    // rewrite a model that is already loaded.
    bool Brackets = false;
    bool JoinSyntax = true;
    bool IsBracketJoinGroups() const override { return Brackets; }
    bool IsSupportJoinSyntax() const override { return JoinSyntax; }
};

// The fixture registers no metadata container, so the tables are unknown objects and their columns
// are tied to sources by prefix alone. An unprefixed column stays as written.
class JoinTest : public ::testing::Test {
protected:
    JoinTest() { Context.SetSyntaxProvider(&Provider); }
    void Load(const char* sql) { Builder.SetSQL(Utf8ToUtf16(sql)); }
    std::string SQL() { return U8(Builder.GetSQL()); }
    TtlUnionSubQuery& First() { return *Builder.Query().GetFirstUnionSubQuery(); }
    // Counts rows that have at least one criteria cell, not the cells themselves. A WHERE term
    // that became a link is not among them, so the number shows which terms stayed conditions.
    int CriteriaRows()
    {
        int n = 0;
        for (int i = 0; i < First().SelectList().Count(); ++i)
            n += First().SelectList().Items(i)->CriteriaCount() > 0 ? 1 : 0;
        return n;
    }

    // The builder takes the context by reference and the context points to the provider, so they
    // are declared in that order and destroyed in the reverse.
    ShapedProvider Provider;
    TtlBaseSQLContext Context;
    TtlQueryBuilder Builder{Context};
};

TEST_F(JoinTest, WhereComparisonOfTwoSourcesBecomesALink)
{
    Load("select * from A, B where A.id = B.aid and A.x = 1");
    ASSERT_EQ(First().Links().size(), 1u);
    TtlLink* link = First().Links()[0];
    EXPECT_TRUE(link->WhereStyle);
    EXPECT_TRUE(link->Simple());
    EXPECT_EQ(link->JoinTarget(), First().Datasources()[1]);
    EXPECT_EQ(CriteriaRows(), 1);
    // Link comparisons are written first and the remaining criteria follow in brackets.
    EXPECT_EQ(SQL(), "Select * From A, B Where A.id = B.aid And (A.x = 1)");

    // Under OR the comparison is only one alternative and need not hold for a result row, so it
    // cannot be taken out as a join. Both terms stay as criteria rows.
    Load("select * from A, B where A.id = B.aid or A.x = 1");
    EXPECT_TRUE(First().Links().empty());
    EXPECT_EQ(CriteriaRows(), 2);

    // With loading of joins turned off even a comparison joined by AND stays a criteria row, so
    // the first statement now gives two rows and no link.
    Builder.LoadJoinsFromWhereClause = false;
    Load("select * from A, B where A.id = B.aid and A.x = 1");
    EXPECT_TRUE(First().Links().empty());
    EXPECT_EQ(CriteriaRows(), 2);
}

TEST_F(JoinTest, OnConditionBecomesLinksTargetingTheJoinedSource)
{
    // The ON condition is split at AND into one link per term. The second term compares a column
    // with a constant, so its link is not simple, yet it still targets B and is written back into
    // the same ON.
    Load("select * from A inner join B on A.id = B.aid and B.x > 5");
    const auto sources = First().Datasources();
    ASSERT_EQ(sources.size(), 2u);
    const auto links = First().Links();
    ASSERT_EQ(links.size(), 2u);
    for (TtlLink* link : links) {
        EXPECT_FALSE(link->WhereStyle);
        EXPECT_EQ(link->JoinTarget(), sources[1]);
    }
    EXPECT_TRUE(links[0]->Simple());
    EXPECT_FALSE(links[1]->Simple());
    EXPECT_TRUE(First().UseJoinSyntax);
    EXPECT_EQ(SQL(), "Select * From A Inner Join B On A.id = B.aid And B.x > 5");

    Load("select * from A left outer join B on A.id = B.aid");
    ASSERT_EQ(First().Links().size(), 1u);
    EXPECT_TRUE(First().Links()[0]->LeftAllRows);
    EXPECT_FALSE(First().Links()[0]->RightAllRows);
}

TEST_F(JoinTest, LinksAreFoundByTheirSourcesAndColumns)
{
    Load("select * from A inner join B on A.id = B.aid inner join C on B.id = C.bid");
    const auto sources = First().Datasources();
    ASSERT_EQ(sources.size(), 3u);
    TtlDatasource *a = sources[0], *b = sources[1], *c = sources[2];
    // Column names are compared without regard to case, so ID finds the id of the condition. The
    // sources and columns must match in their given direction: asking from B to A finds nothing.
    TtlLink* ab = First().FindLink(a, u"ID", u"aid", b);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->LeftSource(), a);
    EXPECT_NE(First().FindLink(b, u"id", u"bid", c), nullptr);
    EXPECT_EQ(First().FindLink(b, u"aid", u"id", a), nullptr) << "the other direction is another question";
    EXPECT_EQ(First().FindLink(a, u"id", u"bid", b), nullptr);
    EXPECT_EQ(First().FindLink(a, u"id", u"aid", c), nullptr);
}

TEST_F(JoinTest, BracketingDialectNestsTheFirstTwoSources)
{
    Provider.Brackets = true;
    Load("select * from A inner join B on A.id = B.aid inner join C on B.id = C.bid");
    // The root holds the nested group of A and B, and then C. Each link belongs to the group that
    // joins its two sides: A to B inside the nested one, B to C in the root.
    const auto& items = First().RootGroup().Items();
    ASSERT_EQ(items.size(), 2u);
    auto* nested = dynamic_cast<TtlDatasourceGroup*>(items[0]);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->Items().size(), 2u);
    EXPECT_EQ(nested->Links().size(), 1u);
    EXPECT_EQ(First().RootGroup().Links().size(), 1u);
    EXPECT_EQ(SQL(), "Select * From (A Inner Join B On A.id = B.aid) Inner Join C On B.id = C.bid");
}

TEST_F(JoinTest, ArrangementPutsLinkedSourcesTogetherInJoinOrder)
{
    // Each case loads a statement, draws one link from the left column to the right one, and gives
    // the statement expected after the sources are rearranged.
    struct Case {
        const char* Loaded;
        const char* Left;
        const char* LeftColumn;
        const char* RightColumn;
        const char* Right;
        const char* Regenerated;
    } const cases[] = {
        // A link to a later source brings it next to the one it joins.
        {"select * from A, B, C", "A", "id", "aid", "C", "Select * From A Inner Join C On A.id = C.aid, B"},
        // Drawn from the later source to the earlier one: the earlier one still starts.
        {"select * from A, B", "B", "x", "y", "A", "Select * From A Inner Join B On B.x = A.y"},
        // A third source joins the set through its own link, after the two.
        {"select * from A inner join B on A.id = B.aid, C", "C", "bid", "id", "B",
         "Select * From A Inner Join B On A.id = B.aid Inner Join C On C.bid = B.id"},
        // Outer joins keep their kinds when another source joins the set.
        {"select * from A left join B on A.id = B.aid, C", "B", "id", "bid", "C",
         "Select * From A Left Join B On A.id = B.aid Inner Join C On B.id = C.bid"},
    };
    for (const Case& c : cases) {
        Load(c.Loaded);
        // Finds a source by its name in the statement just loaded and gives null when there is
        // none. It searches the current block on each call, because every case loads a new one.
        auto byName = [&](const char* name) -> TtlDatasource* {
            for (TtlDatasource* ds : First().Datasources())
                if (U8(ds->NameForAlias()) == name)
                    return ds;
            return nullptr;
        };
        ASSERT_NE(First().CreateLinkBetween(byName(c.Left), Utf8ToUtf16(c.LeftColumn), Utf8ToUtf16(c.RightColumn),
                                            byName(c.Right)),
                  nullptr)
            << c.Loaded;
        EXPECT_EQ(SQL(), c.Regenerated) << c.Loaded;
        for (TtlLink* link : First().Links())
            EXPECT_FALSE(link->NewLink) << "arranged links are no longer new";
        // The generated text is loaded again and must come out unchanged, so the arrangement is
        // already in its final order and does not shift on a second pass.
        Load(c.Regenerated);
        EXPECT_EQ(SQL(), c.Regenerated) << "stable on reload";
    }
}

TEST_F(JoinTest, RemovingTheMiddleSourceSplitsTheJoin)
{
    Load("select * from A inner join B on A.id = B.aid inner join C on B.id = C.bid");
    // B was one end of both links, so both go with it. Nothing ties A to C any more, and they
    // become separate items of the FROM list.
    ASSERT_TRUE(First().DeleteDatasource(First().Datasources()[1]));
    EXPECT_TRUE(First().Links().empty());
    EXPECT_EQ(SQL(), "Select * From A, C");
}

TEST_F(JoinTest, BracketingDialectNestsDrawnJoins)
{
    Provider.Brackets = true;
    Load("select * from A, B, C");
    auto sources = First().Datasources();
    // Here the sources start as a flat list and the links are drawn one by one, yet the result is
    // bracketed just as when the joins are loaded from text.
    First().CreateLinkBetween(sources[0], u"id", u"aid", sources[1]);
    First().CreateLinkBetween(sources[1], u"id", u"bid", sources[2]);
    EXPECT_EQ(SQL(), "Select * From (A Inner Join B On A.id = B.aid) Inner Join C On B.id = C.bid");
    Load(SQL().c_str());
    EXPECT_EQ(SQL(), "Select * From (A Inner Join B On A.id = B.aid) Inner Join C On B.id = C.bid");
}

TEST_F(JoinTest, DialectWithoutJoinSyntaxTurnsLinksIntoWhereLinks)
{
    Load("select * from A inner join B on A.id = B.aid where A.x = 1");
    // The switch is changed after loading, so the model still holds JOIN links, and the next call
    // converts them. The ON comparison moves into WHERE, ahead of the existing criteria.
    Provider.JoinSyntax = false;
    First().RootGroup().SwitchToWhereJoins();
    ASSERT_EQ(First().Links().size(), 1u);
    EXPECT_TRUE(First().Links()[0]->WhereStyle);
    for (TtlDatasource* ds : First().Datasources())
        EXPECT_EQ(ds->JoinKind(), nullptr);
    EXPECT_FALSE(First().UseJoinSyntax);
    EXPECT_EQ(SQL(), "Select * From A, B Where A.id = B.aid And (A.x = 1)");
}

TEST_F(JoinTest, ChangingToADialectWithoutJoinSyntaxRewritesTheJoins)
{
    Load("select * from A left join B on A.id = B.aid where A.x = 1");
    ShapedProvider noJoins;
    noJoins.JoinSyntax = false;
    // Giving the context another provider is what triggers the conversion here; no call on the
    // group is needed. The SQL-92 text has no outer-join mark, so the left join is written as a
    // plain comparison.
    Context.SetSyntaxProvider(&noJoins);
    ASSERT_EQ(First().Links().size(), 1u);
    EXPECT_TRUE(First().Links()[0]->WhereStyle);
    EXPECT_FALSE(First().UseJoinSyntax);
    EXPECT_EQ(SQL(), "Select * From A, B Where A.id = B.aid And (A.x = 1)");
    // Returning to a dialect with JOIN does not turn the WHERE link back; only links drawn later
    // use JOIN. It also replaces the local provider in the context before that provider is
    // destroyed.
    Context.SetSyntaxProvider(&Provider);
    EXPECT_TRUE(First().UseJoinSyntax) << "links drawn from now on are JOIN links again";
    EXPECT_EQ(SQL(), "Select * From A, B Where A.id = B.aid And (A.x = 1)");
}

TEST_F(JoinTest, AddedObjectsGetUniqueAliases)
{
    // An empty FROM list is accepted and the condition is kept, so the four sources below are the
    // first ones in the block.
    Load("select * from where a = 1");
    TtlUnionSubQuery& block = First();
    TtlDatasource* first = block.AddObject(u"Orders");
    TtlDatasource* second = block.AddObject(u"Orders");
    // Sources added from text share the numbering of those added by name: the three Orders get no
    // alias, Orders1 and Orders2.
    TtlDatasource* third = block.AddFromText(u"Orders");
    TtlDatasource* named = block.AddObject(u"Customers", u"Customers");
    EXPECT_EQ(U8(first->GetAlias()), "");
    EXPECT_EQ(U8(second->GetAlias()), "Orders1");
    EXPECT_EQ(U8(third->GetAlias()), "Orders2");
    EXPECT_EQ(U8(named->GetAlias()), ""); // an alias equal to the name is not needed
    EXPECT_EQ(SQL(), "Select * From Orders, Orders Orders1, Orders Orders2, Customers Where a = 1");
}

TEST_F(JoinTest, BadFromTextChangesNothing)
{
    Load("select * from T");
    const std::string before = SQL();
    for (const char16_t* text : {u"select", u"T where", u"1 + 2"}) {
        // The failure line is reached only if no exception came, so the test demands both the
        // throw and this exact message.
        try {
            First().AddFromText(text);
            ADD_FAILURE() << U8(text);
        } catch (const EQueryModelError& e) {
            EXPECT_STREQ(e.what(), "Invalid FROM object expression");
        }
    }
    EXPECT_THROW(First().AddObject(u"a..b"), EQueryModelError);
    EXPECT_EQ(SQL(), before);

    TtlBaseSQLContext bare;
    TtlQueryBuilder noDialect(bare);
    // This builder has loaded no statement, so its query gets a block by hand before one is asked
    // for. The context has no provider, and that is the error expected, even though the argument
    // is null.
    noDialect.Query().AddUnionSubQuery();
    try {
        noDialect.Query().GetFirstUnionSubQuery()->AddDatasource(nullptr);
        ADD_FAILURE();
    } catch (const EQueryModelError& e) {
        EXPECT_STREQ(e.what(), "Syntax provider is not specified");
    }
}

TEST_F(JoinTest, VetoedDeletionLeavesAWholeDatasource)
{
    Load("select A.x from A, B where A.id = B.aid and B.y = 2");
    TtlDatasource* b = First().Datasources()[1];
    bool allow = false;
    // The handler answers through the reference parameter and reads the local by reference, so
    // changing the local later lets the same deletion through.
    Builder.OnBeforeDeleteDatasource = [&](TtlUnionSubQuery&, bool& a, TtlDatasource&) { a = allow; };
    EXPECT_FALSE(First().DeleteDatasource(b));
    EXPECT_EQ(First().Datasources().size(), 2u);
    EXPECT_EQ(U8(b->GetCaption()), "B");
    EXPECT_EQ(SQL(), "Select A.x From A, B Where A.id = B.aid And (B.y = 2)");

    allow = true;
    EXPECT_TRUE(First().DeleteDatasource(b));
    EXPECT_EQ(First().Datasources().size(), 1u);
    EXPECT_TRUE(First().Links().empty());
    // Deleting B also drops its link and the criteria on B.y, so no WHERE clause is left.
    EXPECT_EQ(SQL(), "Select A.x From A");
}

TEST_F(JoinTest, LayoutFindsEachDatasourceByItsText)
{
    Load("select * from A, B x");
    auto sources = First().Datasources();
    sources[0]->Left = 10;
    sources[1]->Top = 70;
    sources[1]->Width = 150;
    pugi::xml_document document;
    First().SaveLayout(document.append_child("Layout"), Context.SQLBuilderPlain());
    // The same two sources come back in another order with a new one beside them, so positions can
    // be restored correctly only by matching each source's text, not its index.
    Load("select * from B x, A, C");
    First().LoadLayout(document.child("Layout").child("UnionSubQuery"), Context.SQLBuilderPlain());
    sources = First().Datasources();
    EXPECT_EQ(sources[0]->Top, 70);
    EXPECT_EQ(sources[0]->Width, 150);
    EXPECT_EQ(sources[1]->Left, 10);
    EXPECT_EQ(sources[2]->Left, 0); // no match: keeps its place
}

TEST_F(JoinTest, SubSelectsBecomeSubQueriesRegeneratedFromTheirModel)
{
    Load("select * from (select a from T) q where exists (select * from U where U.k = q.a)");
    TtlDatasource* derived = First().Datasources()[0];
    ASSERT_EQ(derived->Kind, TtlDatasource::dkDerivedTable);
    // The sub-query is found among the children the derived table owns. The loop keeps the first
    // match and ignores later ones.
    TtlSubQuery* inner = nullptr;
    for (TtlQueryBuilderControlOwner* child : derived->Children())
        inner = inner != nullptr ? inner : dynamic_cast<TtlSubQuery*>(child);
    ASSERT_NE(inner, nullptr);
    TtlSelectList& list = inner->GetFirstUnionSubQuery()->SelectList();
    // The last row is the empty one behind the loaded column a. Typing b into it and turning on
    // its output adds the column at the end of the inner list, and the outer statement is written
    // from that changed model.
    TtlSelectItem* row = list.Items(list.Count() - 1);
    row->SetExpressionText(u"b");
    EXPECT_EQ(U8(row->GetExpressionText()), "b");
    row->SetOutput(true);
    EXPECT_EQ(SQL(), "Select * From (Select a, b From T) q Where Exists(Select * From U Where U.k = q.a)");
}

} // namespace
} // namespace orvex
