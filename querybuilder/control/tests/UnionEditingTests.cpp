// The shape of a query edited through the union buttons and brackets.
#include "platform/base/Utf.h"
#include "querybuilder/control/tests/QueryTexts.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

using test::U8;

// Edits the union blocks and bracket groups of a loaded query through the block objects and checks
// the resulting shape, mostly by the regenerated text. The provider answers from two flags on each
// call, so a test can withdraw union or bracket support after a statement is loaded. Blocks
// returns a fresh flat list that also reaches into brackets, so its indexes follow the current
// order and are looked up again after a move.
class UnionsProvider : public TtlSQL92SyntaxProvider {
public:
    bool Unions = true;
    bool Brackets = true;
    bool IsSupportUnions() const override { return Unions; }
    bool IsSupportUnionBrackets() const override { return Brackets; }
};

class UnionEditingTest : public ::testing::Test {
protected:
    UnionEditingTest() { Context.SetSyntaxProvider(&Provider); }
    void Load(const char* sql) { Builder.SetSQL(Utf8ToUtf16(sql)); }
    std::string SQL() { return U8(Builder.GetSQL()); }
    std::vector<TtlUnionSubQuery*> Blocks() { return Builder.Query().UnionSubQueries(); }

    UnionsProvider Provider;
    TtlBaseSQLContext Context;
    TtlQueryBuilder Builder{Context};
};

TEST_F(UnionEditingTest, SetOperatorTextsTakeTheAllFlag)
{
    Load("select a from T union select b from U");
    TtlUnionSubQuery* second = Blocks()[1];
    EXPECT_EQ(U8(second->GetUnionOperatorName()), "Union") << "a loaded operator is spelled as the dialect lists it";
    // The text is split in two: the operator name stays Union and All is kept as a separate flag.
    // Setting a text without all, as with EXCEPT below, clears the flag again.
    second->SetUnionOperatorText(u"union all");
    EXPECT_EQ(U8(second->GetUnionOperatorName()), "Union");
    EXPECT_EQ(U8(second->GetUnionOperatorText()), "Union All");
    EXPECT_TRUE(second->OperatorAll());
    Load("select a from T UNION all select b from U union ALL select c from V");
    EXPECT_EQ(SQL(), "Select a From T Union All Select b From U Union All Select c From V");
    second = Blocks()[1];
    second->SetUnionOperatorText(u"EXCEPT");
    EXPECT_EQ(U8(second->GetUnionOperatorName()), "Except") << "spelled as the dialect lists it";
    EXPECT_FALSE(second->OperatorAll());
    // A block holds the operator written in front of it, so the Union All before the third block
    // is untouched.
    EXPECT_EQ(SQL(), "Select a From T Except Select b From U Union All Select c From V");
    second->SetUnionOperatorText(u"intersect all");
    EXPECT_EQ(SQL(), "Select a From T Intersect All Select b From U Union All Select c From V");
    second->SetUnionOperatorText(u"Minus");
    EXPECT_EQ(U8(second->GetUnionOperatorName()), "MINUS") << "a word the dialect does not list is upper-cased";
}

TEST_F(UnionEditingTest, RemovedActiveBlockHandsOverToItsNeighbour)
{
    Load("select a from T union select b from U union select c from V");
    TtlSubQuery& query = Builder.Query();
    // This list is a copy, so its indexes do not shift when a block is removed; a removed block's
    // entry is not used again.
    std::vector<TtlUnionSubQuery*> blocks = Blocks();
    EXPECT_EQ(query.ActiveUnionSubQuery(), blocks[0]);
    query.SetActiveUnionSubQuery(blocks[1]);
    EXPECT_TRUE(blocks[1]->Remove());
    EXPECT_EQ(query.ActiveUnionSubQuery(), blocks[2]) << "the next one";
    EXPECT_TRUE(blocks[2]->Remove());
    EXPECT_EQ(query.ActiveUnionSubQuery(), blocks[0]) << "the previous one, when the last went";
    // The last remaining block cannot be removed: Remove returns false and the query keeps it.
    EXPECT_FALSE(blocks[0]->CanRemove());
    EXPECT_FALSE(blocks[0]->Remove());
    EXPECT_EQ(SQL(), "Select a From T");
}

TEST_F(UnionEditingTest, BracketsEncloseTakeInAndRelease)
{
    Load("select a from T");
    TtlUnionSubQuery* only = Blocks()[0];
    // The group takes the block's place in the query's item list, and the block becomes its child.
    // Removing the brackets puts the same block object back.
    TtlUnionGroup* brackets = only->EncloseInBrackets();
    ASSERT_NE(brackets, nullptr);
    ASSERT_EQ(Builder.Query().Items().size(), 1u);
    EXPECT_EQ(Builder.Query().Items()[0], brackets);
    EXPECT_EQ(only->ParentGroup(), brackets);
    brackets->RemoveBrackets();
    ASSERT_EQ(Builder.Query().Items().size(), 1u);
    EXPECT_EQ(Builder.Query().Items()[0], only);
    EXPECT_EQ(SQL(), "Select a From T");

    const char* nested = "Select a From T Union (Select b From U Union Select c From V)";
    Load(nested);
    TtlUnionSubQuery* first = Blocks()[0];
    EXPECT_TRUE(first->CanMoveRight());
    // The neighbour on the right is a bracket group, so the block enters it at the front rather
    // than jumping over it. MoveLeft from that first place takes it out again and restores the
    // text.
    first->MoveRight();
    EXPECT_EQ(SQL(), "(Select a From T Union Select b From U Union Select c From V)");
    EXPECT_EQ(Blocks()[0], first);
    first->MoveLeft();
    EXPECT_EQ(SQL(), nested);
    // Index 1 is the b block, already inside the brackets, so it changes places with c. It is then
    // last in the group, at index 2, and the next move takes it out behind the closing bracket.
    Blocks()[1]->MoveRight();
    EXPECT_EQ(SQL(), "Select a From T Union (Select c From V Union Select b From U)");
    Blocks()[2]->MoveRight();
    EXPECT_EQ(SQL(), "Select a From T Union (Select c From V) Union Select b From U");
}

TEST_F(UnionEditingTest, CopiedBlockRepeatsTheSelectAndTheBoxes)
{
    Load("select a from T where a = 1");
    TtlUnionSubQuery* first = Blocks()[0];
    first->Datasources()[0]->Left = 120;
    first->Datasources()[0]->Top = 40;
    TtlUnionSubQuery* copy = first->CopyToNewUnionSubQuery();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Builder.Query().ActiveUnionSubQuery(), copy);
    EXPECT_EQ(SQL(), "Select a From T Where a = 1 Union Select a From T Where a = 1");
    EXPECT_EQ(copy->Datasources()[0]->Left, 120);
    EXPECT_EQ(copy->Datasources()[0]->Top, 40);
    // The bare 2 becomes = 2 in the copy alone; the first block still compares with 1.
    copy->SelectList().Items(0)->SetCriteriaText(0, u"2");
    EXPECT_EQ(SQL(), "Select a From T Where a = 1 Union Select a From T Where a = 2") << "the copy is its own";

    TtlUnionSubQuery* added = copy->NewUnionSubQuery();
    EXPECT_EQ(Builder.Query().ActiveUnionSubQuery(), added);
    // The new block counts here although nothing has been selected in it yet.
    EXPECT_EQ(Blocks().size(), 3u);
}

TEST_F(UnionEditingTest, DialectsWithoutUnionsRefuseMoreBlocks)
{
    Load("select a from T");
    // The flags are switched off only after loading, so the query already has its one block when
    // the refusals are tested.
    Provider.Unions = false;
    Provider.Brackets = false;
    try {
        Builder.Query().AddUnionSubQuery();
        // Reached only if no exception was thrown, in which case it fails the test and leaves it.
        FAIL() << "a second block was added";
    } catch (const EQueryModelError& e) {
        EXPECT_STREQ(e.what(), "The server doesn't support unions.");
    }
    EXPECT_THROW(Blocks()[0]->EncloseInBrackets(), EQueryModelError);
    // Both refusals leave the query as it was loaded.
    EXPECT_EQ(SQL(), "Select a From T");
}

TEST_F(UnionEditingTest, CaptionsOfSubQueries)
{
    Load("select * from T where exists (select * from U where U.id = T.id)");
    EXPECT_EQ(U8(Builder.Query().GetCaption()), "Main");
    std::vector<TtlSubQuery*> inner = Builder.Query().ChildSubQueries();
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0]->ParentSubQuery(), &Builder.Query());
    // Until a caption is set, it is taken from the subquery's own text. Only the first nine
    // characters are compared, which leaves the rest of the caption open.
    EXPECT_EQ(U8(inner[0]->GetCaption()).substr(0, 9), "Select * ");
    inner[0]->SetCaption(u"Check");
    EXPECT_EQ(U8(inner[0]->GetCaption()), "Check");
}

} // namespace
} // namespace orvex
