/*
 * Builds syntax-tree nodes for the Firebird additions by following the path the recognisers have
 * chosen. Dec() and Option() take the next choice and Tok() the next token, so each method has to
 * make these calls in grammar order; one too many or too few shifts whatever is read afterwards.
 * The result of Tok() is dropped except in StringLiteral(), because keywords and symbols are
 * written back in a fixed spelling. Forms that are not handled here go on to TIBBuilders, and PLAN
 * is kept as nested token lists.
 */
#include "querybuilder/dialects/firebird/FBParser.h"

namespace orvex {

// Pairs with the extern template line in the header: the InterBase builders for this dialect are
// instantiated here, and other users of the header link to them.
template class TIBBuilders<TFBDialect>;

using namespace firebird;

// ---- statements

void FBParser::LeadingClauses(TSQLSelectStatement& statement)
{
    if (Option())
        statement.SetWith(WithClause());
}

std::unique_ptr<TSQLWithClause> FBParser::WithClause()
{
    TtlBuildScope scope(*this);
    Tok();
    auto clause = New<TSQLWithClause>();
    if (Option()) {
        Tok();
        // The node gets the keyword in this fixed spelling, whatever letter case the query used.
        clause->SetRecursiveKeyword(TastToken::CreateWithText<TastTokenKeyword>(Context(), u"Recursive"));
    }
    // The comma operator takes the separating comma only after Option() has said that another item
    // follows. With two items Option() answers yes and then no, so one comma is taken and the loop
    // ends without touching the next token. The column loop below works the same way.
    do {
        auto item = New<TSQLWithClauseItem>();
        item->SetQueryName(Identifier());
        if (Option()) {
            Tok();
            auto columns = New<TastAliasExpressionsList>();
            do {
                auto alias = New<TSQLAliasExpression>();
                if (Dec() == D::AliasName_Identifier)
                    alias->SetName(Identifier());
                else
                    alias->SetName(StringLiteral());
                columns->Add(std::move(alias));
            } while (Option() && (Tok(), true));
            Tok();
            item->SetColumnList(std::move(columns));
        }
        // These two tokens are AS and the opening bracket of the query; the one taken after the
        // query is its closing bracket.
        Tok();
        Tok();
        item->SetQuery(SubSelectStatement());
        Tok();
        clause->Add(std::move(item));
    } while (Option() && (Tok(), true));
    return clause;
}

void FBParser::OrderByItemTail(TSQLOrderByItem& item)
{
    if (Option()) {
        Tok();
        // 1 stands for NULLS FIRST and 2 for NULLS LAST. The choice is read between the word NULLS
        // and the word that follows it. An item without this tail keeps the value it came with.
        item.NullsOrder = Dec() == D::OrderByItem_First ? 1 : 2;
        Tok();
    }
}

std::unique_ptr<TastNode> FBParser::PlanClause()
{
    // No token is taken here for the word PLAN itself, so it has to be consumed before this call.
    // BuildPlanSQL() writes it back.
    auto plan = New<TastNodeWithList>();
    plan->Add(PlanExpression());
    return plan;
}

// ---- PLAN: lists of tokens, written as read

namespace {

void AddKeyword(TastNodeWithList& list, std::u16string_view word, bool spaceAfter)
{
    list.AddKeyword(word);
    if (spaceAfter)
        list.AddSpace(2);
}

} // namespace

std::unique_ptr<TastNode> FBParser::PlanExpression()
{
    TtlBuildScope scope(*this);
    // Brackets may hold plain items or another whole plan expression, so the method calls itself
    // and adds one bracketed list for each level of nesting.
    switch (Dec()) {
    case D::PlanExpression_Bracketed: {
        Tok();
        auto list = New<TastNodeWithList>();
        list->AddSymbol(u"(");
        if (Dec() == D::PlanExpression_Items)
            list->Add(PlanItemList());
        else
            list->Add(PlanExpression());
        Tok();
        list->AddSymbol(u")");
        return list;
    }
    case D::PlanExpression_PlanSort: return PlanSort();
    case D::PlanExpression_PlanJoin: return PlanJoin();
    default: return PlanMerge();
    }
}

std::unique_ptr<TastNodeWithList> FBParser::PlanItemList()
{
    auto list = New<TastNodeWithList>();
    list->Add(PlanItem());
    // Items in one list stand side by side without a comma, so Option() alone decides whether
    // another follows and no separator token is taken. Commas between such lists are the business
    // of PlanJoinItems().
    while (Option()) {
        list->AddSpace(2);
        list->Add(PlanItem());
    }
    return list;
}

void FBParser::PlanGroup(TastNodeWithList& list, std::u16string_view word,
                         std::unique_ptr<TastNode> (FBParser::*items)())
{
    // Takes the word and the opening bracket together before writing either. The member pointer
    // then runs on this same parser and must take exactly what stands inside the brackets, since
    // the next token is treated as the closing one.
    Tok();
    Tok();
    AddKeyword(list, word, true);
    list.AddSymbol(u"(");
    list.Add((this->*items)());
    Tok();
    list.AddSymbol(u")");
}

std::unique_ptr<TastNodeWithList> FBParser::PlanSort()
{
    TtlBuildScope scope(*this);
    auto list = New<TastNodeWithList>();
    PlanGroup(*list, u"Sort", &FBParser::PlanSortItems);
    return list;
}

std::unique_ptr<TastNodeWithList> FBParser::PlanJoin()
{
    TtlBuildScope scope(*this);
    auto list = New<TastNodeWithList>();
    PlanGroup(*list, u"Join", &FBParser::PlanJoinItems);
    return list;
}

std::unique_ptr<TastNodeWithList> FBParser::PlanMerge()
{
    TtlBuildScope scope(*this);
    auto list = New<TastNodeWithList>();
    // The optional word in front gives Sort Merge (...) instead of Merge (...); it has no brackets
    // of its own.
    if (Option()) {
        Tok();
        AddKeyword(*list, u"Sort", true);
    }
    PlanGroup(*list, u"Merge", &FBParser::PlanMergeItems);
    return list;
}

std::unique_ptr<TastNode> FBParser::PlanSortItems()
{
    TtlBuildScope scope(*this);
    // For Sort ((T Natural)) PlanGroup() takes the outer brackets, the first call here takes the
    // inner pair, and the nested call reaches the item list and ends the recursion.
    if (Dec() == D::PlanSortItems_PlanItemList)
        return PlanItemList();
    Tok();
    auto list = New<TastNodeWithList>();
    list->AddSymbol(u"(");
    list->Add(PlanSortItems());
    Tok();
    list->AddSymbol(u")");
    return list;
}

std::unique_ptr<TastNode> FBParser::PlanJoinItems()
{
    TtlBuildScope scope(*this);
    auto list = New<TastNodeWithList>();
    if (Dec() == D::PlanJoinItems_Items) {
        // Each element between commas is a whole PlanItemList(), so one element may hold several
        // items.
        Build::WrittenCommaList(*this, *list, [this] { return PlanItemList(); });
        return list;
    }
    Tok();
    list->AddSymbol(u"(");
    list->Add(PlanMergeItems());
    Tok();
    list->AddSymbol(u")");
    return list;
}

std::unique_ptr<TastNode> FBParser::PlanMergeItems()
{
    TtlBuildScope scope(*this);
    auto list = New<TastNodeWithList>();
    // This form is exactly two sorts with one comma between them: Sort (...), Sort (...).
    if (Dec() == D::PlanMergeItems_Sorts) {
        list->Add(PlanSort());
        Tok();
        list->AddSymbol(u",");
        list->AddSpace(2);
        list->Add(PlanSort());
        return list;
    }
    Tok();
    list->AddSymbol(u"(");
    list->Add(PlanMergeItems());
    Tok();
    list->AddSymbol(u")");
    return list;
}

std::unique_ptr<TastNodeWithList> FBParser::PlanItem()
{
    auto list = New<TastNodeWithList>();
    list->Add(DatabaseObject());
    list->AddSpace(2);
    // The object name comes first in all three forms: T Natural, T Index (I1, I2), or T Order I1,
    // which may be followed by Index (I2).
    switch (Dec()) {
    case D::PlanItem_Index:
        list->Add(PlanIndexList());
        break;
    case D::PlanItem_Order:
        Tok();
        AddKeyword(*list, u"Order", true);
        list->Add(Identifier());
        if (Option()) {
            list->AddSpace(2);
            list->Add(PlanIndexList());
        }
        break;
    default:
        Tok();
        list->AddKeyword(u"Natural");
        break;
    }
    return list;
}

std::unique_ptr<TastNodeWithList> FBParser::PlanIndexList()
{
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    AddKeyword(*list, u"Index", true);
    list->AddSymbol(u"(");
    Build::WrittenCommaList(*this, *list, [this] { return Identifier(); });
    Tok();
    list->AddSymbol(u")");
    return list;
}

// ---- conditions

FBParser::Item FBParser::PredicateFormOf(int32_t form, Item left)
{
    switch (form) {
    case D::PredicateForm_IsDistinct: {
        Tok();
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsDistinctFrom>(Context(), std::move(left));
        // NOT stands between IS and DISTINCT, so it is looked for after the first token and before
        // the two that take DISTINCT and FROM.
        node->IsNot = Negated();
        Tok();
        Tok();
        node->SetRightOperand(Value());
        return node;
    }
    case D::PredicateForm_Similar:
        return LikePredicate(std::move(left), true);
    default:
        return TIBBuilders::PredicateFormOf(form, std::move(left));
    }
}

// ---- expressions

FBParser::Item FBParser::PrimaryForm(int32_t form)
{
    switch (form) {
    case D::PrimaryExpression_CaseExpression:
        return CaseExpression();
    case D::PrimaryExpression_IifExpression:
        return IifExpression();
    case D::PrimaryExpression_ExtractExpression:
        return ExtractExpression();
    case D::PrimaryExpression_SubstringFunction:
        return SubstringFunction();
    // Only the forms added for Firebird are listed above; the InterBase builder answers for the
    // rest.
    default:
        return TIBBuilders::PrimaryForm(form);
    }
}

void FBParser::ConstantForm(int32_t form, TSQLExpressionConstant& node)
{
    switch (form) {
    case D::Constant_DateLiteral:
        Tok();
        node.AddKeyword(u"Date");
        node.AddSpace(2);
        node.Add(StringLiteral());
        break;
    case D::Constant_CurrentDate:
        Tok();
        node.AddBuiltin(u"Current_Date");
        break;
    case D::Constant_CurrentTime:
        Tok();
        node.AddBuiltin(u"Current_Time");
        break;
    case D::Constant_CurrentTimestamp:
        Tok();
        node.AddBuiltin(u"Current_Timestamp");
        break;
    default:
        TIBBuilders::ConstantForm(form, node);
        break;
    }
}

FBParser::Item FBParser::CaseExpression()
{
    // The two callbacks are how the shared builder reads this dialect's parts: one for values, the
    // other for the conditions of a CASE without an operand.
    return Build::Case(
        *this, D::CaseExpression_Simple, [this] { return Value(); }, [this] { return SearchCondition(); });
}

FBParser::Item FBParser::IifExpression()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    list->AddBuiltin(u"iif");
    list->AddSymbol(u"(");
    list->Add(SearchCondition());
    // After the condition come exactly two values, each led by a comma. For iif(a > 0, 1, 2) the
    // first pass takes the comma and 1, the second the comma and 2.
    for (int i = 0; i < 2; ++i) {
        Tok();
        list->AddSymbol(u",");
        list->AddSpace(2);
        list->Add(Value());
    }
    Tok();
    list->AddSymbol(u")");
    auto node = New<TSQLExpressionNodesList>();
    node->SetNodeList(std::move(list));
    return node;
}

FBParser::Item FBParser::ExtractExpression()
{
    TtlBuildScope scope(*this);
    // Dec() indexes this table directly, so its order has to match the order of the alternatives
    // in the grammar: choice 0 writes Year and choice 3 writes Hour. A part added to or moved in
    // the grammar needs the same change here.
    static constexpr std::u16string_view kParts[] = {u"Year",   u"Month",         u"Day",           u"Hour",
                                                     u"Minute", u"Second", u"TimeZone_Hour", u"TimeZone_Minute"};
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    list->AddBuiltin(u"Extract");
    list->AddSymbol(u"(");
    list->AddKeyword(kParts[Dec()]);
    Tok();
    list->AddSpace(2);
    Tok();
    list->AddKeyword(u"From");
    list->AddSpace(2);
    list->Add(Value());
    Tok();
    list->AddSymbol(u")");
    auto node = New<TSQLExpressionNodesList>();
    node->SetNodeList(std::move(list));
    return node;
}

FBParser::Item FBParser::SubstringFunction()
{
    TtlBuildScope scope(*this);
    return Build::Substring(*this, [this] { return Value(); });
}

std::unique_ptr<TastTokenString> FBParser::StringLiteral()
{
    // The choice has to be taken even though both forms are built alike; left behind, it would be
    // read as the answer to the next Dec() or Option().
    Dec(); // a string or a hex string, kept as written
    return TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text);
}

} // namespace orvex
