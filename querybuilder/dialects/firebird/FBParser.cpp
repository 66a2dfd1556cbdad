#include "querybuilder/dialects/firebird/FBParser.h"

namespace orvex {

using namespace firebird;

// ---- statements

std::unique_ptr<TastNode> FBParser::B_SelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSelectStatement>();
    if (Option())
        statement->SetWith(WithClause());
    QueryExpressionBody(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    if (Option())
        RequireExtender<TFirebirdSQLSelectStatementExtender>(*statement).SetForUpdate(ForUpdateClause());
    if (Option())
        Tok();
    return statement;
}

std::unique_ptr<TSQLSubSelectStatement> FBParser::SubSelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSubSelectStatement>();
    QueryExpressionBody(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    return statement;
}

std::unique_ptr<TSQLWithClause> FBParser::WithClause()
{
    TtlBuildScope scope(*this);
    Tok();
    auto clause = New<TSQLWithClause>();
    if (Option()) {
        Tok();
        clause->SetRecursiveKeyword(TastToken::CreateWithText<TastTokenKeyword>(Context(), u"Recursive"));
    }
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
        Tok();
        Tok();
        item->SetQuery(SubSelectStatement());
        Tok();
        clause->Add(std::move(item));
    } while (Option() && (Tok(), true));
    return clause;
}

void FBParser::QueryExpressionBody(TSQLSubQueryExpressions& chain)
{
    TtlBuildScope scope(*this);
    chain.Add(QuerySpecification());
    while (Option()) {
        const std::u16string op = Tok().Text;
        bool all = false;
        if (Option()) {
            Tok();
            all = true;
        }
        std::unique_ptr<TSQLSubQuerySelectExpression> block = QuerySpecification();
        block->OperatorText = op;
        block->OperatorAll = all;
        chain.Add(std::move(block));
    }
}

std::unique_ptr<TSQLOrderByClause> FBParser::OrderByClause()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto clause = New<TSQLOrderByClause>();
    do {
        auto item = New<TSQLOrderByItem>();
        item->SetExpression(Value());
        if (Option()) {
            item->Descending = Dec() == D::OrderByItem_Desc;
            Tok();
        }
        if (Option()) {
            Tok();
            item->NullsOrder = Dec() == D::OrderByItem_First ? 1 : 2;
            Tok();
        }
        clause->Add(std::move(item));
    } while (Option() && (Tok(), true));
    return clause;
}

std::unique_ptr<TFirebirdSQLForUpdateClause> FBParser::ForUpdateClause()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto clause = New<TFirebirdSQLForUpdateClause>();
    if (Option()) {
        Tok();
        do
            clause->Add(ObjectColumn());
        while (Option() && (Tok(), true));
    }
    return clause;
}

std::unique_ptr<TSQLSubQuerySelectExpression> FBParser::QuerySpecification()
{
    TtlBuildScope scope(*this);
    auto block = New<TSQLSubQuerySelectExpression>();
    auto& extender = RequireExtender<TFirebirdSQLSubQuerySelectExpressionExtender>(*block);
    Tok();
    if (Option()) {
        Tok();
        extender.SetTransaction(Identifier());
    }
    if (Option()) {
        Tok();
        auto clause = New<TSQLSubQueryFirstSkipClause>();
        clause->SetFirstCount(PrimaryExpression());
        if (Option()) {
            Tok();
            clause->SetSkipCount(PrimaryExpression());
        }
        extender.SetFirstSkip(std::move(clause));
    }
    switch (Dec()) {
    case D::SelectMode_All:
        Tok();
        block->SetSelectMode(New<TSQLSubQuerySelectModeAll>());
        break;
    case D::SelectMode_Distinct:
        Tok();
        block->SetSelectMode(New<TSQLSubQuerySelectModeDistinct>());
        break;
    default:
        break;
    }
    auto list = New<TSQLSelectItems>();
    if (Option()) {
        do
            list->Add(SelectItem());
        while (Option() && (Tok(), true));
    }
    block->SetSelectList(std::move(list));
    if (Option()) {
        Tok();
        auto from = New<TSQLFromClause>();
        if (Option())
            FromList(*from);
        block->SetFrom(std::move(from));
    }
    if (Option()) {
        Tok();
        block->SetWhere(SearchCondition());
    }
    if (Option()) {
        Tok();
        Tok();
        auto groupBy = New<TSQLGroupByList>();
        do
            groupBy->Add(Value());
        while (Option() && (Tok(), true));
        block->SetGroupBy(std::move(groupBy));
    }
    if (Option()) {
        Tok();
        block->SetHaving(SearchCondition());
    }
    if (Option()) {
        Tok();
        auto plan = New<TastNodeWithList>();
        plan->Add(PlanExpression());
        extender.SetPlan(std::move(plan));
    }
    return block;
}

std::unique_ptr<TSQLSelectItem> FBParser::SelectItem()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::SelectItem_AllColumns:
        Tok();
        return New<TSQLSelectItemAllColumns>();
    case D::SelectItem_AllTableColumns: {
        auto item = New<TSQLSelectItemAllTableColumns>();
        item->SetObject(DatabaseObject());
        Tok();
        return item;
    }
    default: {
        auto item = New<TSQLSelectItemExpression>();
        item->SetExpression(Value());
        if (Option()) {
            auto alias = New<TSQLAliasExpressionAlias>();
            if (Option()) {
                Tok();
                alias->AsKeyword = true;
            }
            if (Dec() == D::AliasName_Identifier)
                alias->SetName(Identifier());
            else
                alias->SetName(StringLiteral());
            item->SetAlias(std::move(alias));
        }
        return item;
    }
    }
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
    while (Option()) {
        list->AddSpace(2);
        list->Add(PlanItem());
    }
    return list;
}

std::unique_ptr<TastNodeWithList> FBParser::PlanSort()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    AddKeyword(*list, u"Sort", true);
    list->AddSymbol(u"(");
    list->Add(PlanSortItems());
    Tok();
    list->AddSymbol(u")");
    return list;
}

std::unique_ptr<TastNodeWithList> FBParser::PlanJoin()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    AddKeyword(*list, u"Join", true);
    list->AddSymbol(u"(");
    list->Add(PlanJoinItems());
    Tok();
    list->AddSymbol(u")");
    return list;
}

std::unique_ptr<TastNodeWithList> FBParser::PlanMerge()
{
    TtlBuildScope scope(*this);
    auto list = New<TastNodeWithList>();
    if (Option()) {
        Tok();
        AddKeyword(*list, u"Sort", true);
    }
    Tok();
    Tok();
    AddKeyword(*list, u"Merge", true);
    list->AddSymbol(u"(");
    list->Add(PlanMergeItems());
    Tok();
    list->AddSymbol(u")");
    return list;
}

std::unique_ptr<TastNode> FBParser::PlanSortItems()
{
    TtlBuildScope scope(*this);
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
        list->Add(PlanItemList());
        while (Option()) {
            Tok();
            list->AddSymbol(u",");
            list->AddSpace(2);
            list->Add(PlanItemList());
        }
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
    list->Add(Identifier());
    while (Option()) {
        Tok();
        list->AddSymbol(u",");
        list->AddSpace(2);
        list->Add(Identifier());
    }
    Tok();
    list->AddSymbol(u")");
    return list;
}

// ---- FROM

std::unique_ptr<TSQLDatabaseObject> FBParser::DatabaseObject()
{
    auto name = New<TSQLDatabaseObject>();
    name->InsertPart(Identifier().release());
    return name;
}

std::unique_ptr<TSQLExpressionsList> FBParser::FunctionArguments()
{
    TtlBuildScope scope(*this);
    if (!Option())
        return nullptr;
    auto list = New<TSQLExpressionsList>();
    do
        list->Add(Value());
    while (Option() && (Tok(), true));
    return list;
}

// ---- conditions

FBParser::Item FBParser::SearchCondition()
{
    TtlBuildScope scope(*this);
    Item first = BooleanTerm();
    if (!Option())
        return first;
    auto chain = New<TSQLExpressionOr>();
    chain->Add(std::move(first));
    do {
        Tok();
        chain->Add(BooleanTerm());
    } while (Option());
    return chain;
}

FBParser::Item FBParser::BooleanTerm()
{
    TtlBuildScope scope(*this);
    Item first = BooleanFactor();
    if (!Option())
        return first;
    auto chain = New<TSQLExpressionAnd>();
    chain->Add(std::move(first));
    do {
        Tok();
        chain->Add(BooleanFactor());
    } while (Option());
    return chain;
}

FBParser::Item FBParser::BooleanFactor()
{
    TtlBuildScope scope(*this);
    if (Dec() == D::BooleanFactor_Not) {
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(Context(), BooleanFactor());
    }
    return Predicate();
}

FBParser::Item FBParser::Predicate()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::Predicate_Operand: {
        Item left = Value();
        if (!Option())
            return left;
        return PredicateForm(std::move(left));
    }
    case D::Predicate_NoLeft:
        return PredicateForm(nullptr);
    case D::Predicate_Exists: {
        Tok();
        Tok();
        auto node = New<TSQLExpressionExists>();
        node->SetSubQuery(SubSelectStatement());
        Tok();
        return node;
    }
    default: {
        Tok();
        Tok();
        auto node = New<TSQLExpressionSingular>();
        node->SetSubQuery(SubSelectStatement());
        Tok();
        return node;
    }
    }
}

FBParser::Item FBParser::PredicateForm(Item left)
{
    TtlBuildScope scope(*this);
    auto negated = [&] {
        if (!Option())
            return false;
        Tok();
        return true;
    };
    const int32_t form = Dec();
    switch (form) {
    case D::PredicateForm_Boolean: {
        auto node = New<TSQLExpressionOperatorBinary>();
        node->SetOperand(std::move(left));
        node->SetOperatorNode(TSQLOperator::CreateWithText(Context(), Tok().Text));
        auto constant = New<TSQLExpressionConstant>();
        constant->AddKeyword(Dec() == D::PredicateForm_True ? u"True" : u"False");
        Tok();
        node->SetRightOperand(std::move(constant));
        return node;
    }
    case D::PredicateForm_Comparison: {
        Dec();
        std::unique_ptr<TSQLOperator> op = TSQLOperator::CreateWithText(Context(), Tok().Text);
        if (Dec() == D::PredicateForm_QuantifiedComparison) {
            auto node = New<TSQLExpressionCompWithSubQuery>();
            node->SetOperand(std::move(left));
            node->SetOperatorNode(std::move(op));
            node->Quantifier = static_cast<std::uint8_t>(Dec()); // ALL, SOME, ANY
            Tok();
            Tok();
            node->SetSubQuery(SubSelectStatement());
            Tok();
            return node;
        }
        auto node = New<TSQLExpressionOperatorBinary>();
        node->SetOperand(std::move(left));
        node->SetOperatorNode(std::move(op));
        node->SetRightOperand(Value());
        return node;
    }
    case D::PredicateForm_IsNull: {
        Tok();
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNull>(Context(), std::move(left));
        node->IsNot = negated();
        Tok();
        return node;
    }
    case D::PredicateForm_IsDistinct: {
        Tok();
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsDistinctFrom>(Context(), std::move(left));
        node->IsNot = negated();
        Tok();
        Tok();
        node->SetRightOperand(Value());
        return node;
    }
    case D::PredicateForm_Like:
    case D::PredicateForm_Similar: {
        const bool similar = form == D::PredicateForm_Similar;
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionLikeTemplate>(Context(), std::move(left));
        node->IsNot = negated();
        node->OperatorWord = similar ? u"Similar To" : u"Like";
        Tok();
        if (similar)
            Tok();
        node->SetPattern(Value());
        if (Option()) {
            Tok();
            node->SetEscapeExpression(Value());
        }
        return node;
    }
    case D::PredicateForm_Between: {
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBetween>(Context(), std::move(left));
        node->IsNot = negated();
        Tok();
        node->SetLowBound(Value());
        Tok();
        node->SetHighBound(Value());
        return node;
    }
    case D::PredicateForm_In: {
        const bool isNot = negated();
        Tok();
        Tok();
        Item result;
        if (Dec() == D::PredicateForm_SubSelectStatement) {
            auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionInSubQuery>(Context(), std::move(left));
            node->IsNot = isNot;
            node->SetSubQuery(SubSelectStatement());
            result = std::move(node);
        } else {
            auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionInSet>(Context(), std::move(left));
            node->IsNot = isNot;
            node->SetValueList(ExpressionList());
            result = std::move(node);
        }
        Tok();
        return result;
    }
    case D::PredicateForm_Containing: {
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionContaining>(Context(), std::move(left));
        node->Negated = negated();
        Tok();
        node->SetSecond(Value());
        return node;
    }
    default: {
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionStarting>(Context(), std::move(left));
        node->Negated = negated();
        Tok();
        if (Option()) {
            Tok();
            node->WithKeyword = true;
        }
        node->SetSecond(Value());
        return node;
    }
    }
}

std::unique_ptr<TSQLExpressionsList> FBParser::ExpressionList()
{
    TtlBuildScope scope(*this);
    auto list = New<TSQLExpressionsList>();
    do
        list->Add(Value());
    while (Option() && (Tok(), true));
    return list;
}

// ---- expressions

FBParser::Item FBParser::Value()
{
    TtlBuildScope scope(*this);
    Item tree = MultiplicativeExpression();
    while (Option()) {
        Dec();
        auto node = New<TSQLExpressionOperatorBinary>();
        node->SetOperand(std::move(tree));
        node->SetOperatorNode(TSQLOperator::CreateWithText(Context(), Tok().Text));
        node->SetRightOperand(MultiplicativeExpression());
        tree = std::move(node);
    }
    return tree;
}

FBParser::Item FBParser::MultiplicativeExpression()
{
    TtlBuildScope scope(*this);
    Item tree = UnaryExpression();
    while (Option()) {
        Dec();
        auto node = New<TSQLExpressionOperatorBinary>();
        node->SetOperand(std::move(tree));
        node->SetOperatorNode(TSQLOperator::CreateWithText(Context(), Tok().Text));
        node->SetRightOperand(UnaryExpression());
        tree = std::move(node);
    }
    return tree;
}

FBParser::Item FBParser::UnaryExpression()
{
    TtlBuildScope scope(*this);
    if (Dec() == D::UnaryExpression_Sign) {
        Dec();
        auto node = TSQLExpressionOperator::CreateWithText<TSQLExpressionOperatorPrefix>(Context(), Tok().Text);
        node->SetOperand(UnaryExpression());
        return node;
    }
    return PrimaryExpression();
}

FBParser::Item FBParser::PrimaryExpression()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::PrimaryExpression_Bracketed: {
        Tok();
        if (Dec() == D::PrimaryExpression_SubQuery) {
            auto node = New<TSQLExpressionSelect>();
            node->SetStatement(SubSelectStatement());
            Tok();
            return node;
        }
        Item inner = SearchCondition();
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner));
    }
    case D::PrimaryExpression_Constant:
        return Constant();
    case D::PrimaryExpression_ObjectColumn: {
        auto node = New<TSQLExpressionColumn>();
        node->SetColumn(ObjectColumn());
        return node;
    }
    case D::PrimaryExpression_FunctionCall:
        return FunctionCall();
    case D::PrimaryExpression_CaseExpression:
        return CaseExpression();
    case D::PrimaryExpression_CastExpression:
        return CastExpression();
    case D::PrimaryExpression_IifExpression:
        return IifExpression();
    case D::PrimaryExpression_ExtractExpression:
        return ExtractExpression();
    case D::PrimaryExpression_SubstringFunction:
        return SubstringFunction();
    case D::PrimaryExpression_Question: {
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), Tok().Text));
        if (Option())
            node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        return node;
    }
    default: { // ":" or "@", then a name or number
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), Tok().Text));
        if (Dec() == D::PrimaryExpression_Identifier)
            node->SetParameterName(Identifier());
        else
            node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        return node;
    }
    }
}

FBParser::Item FBParser::Constant()
{
    auto node = New<TSQLExpressionConstant>();
    switch (Dec()) {
    case D::Constant_Null:
        Tok();
        node->AddKeyword(u"Null");
        break;
    case D::Constant_StringLiteral:
        node->Add(StringLiteral());
        break;
    case D::Constant_DateLiteral:
        Tok();
        node->AddKeyword(u"Date");
        node->AddSpace(2);
        node->Add(StringLiteral());
        break;
    case D::Constant_CurrentDate:
        Tok();
        node->AddBuiltin(u"Current_Date");
        break;
    case D::Constant_CurrentTime:
        Tok();
        node->AddBuiltin(u"Current_Time");
        break;
    case D::Constant_CurrentTimestamp:
        Tok();
        node->AddBuiltin(u"Current_Timestamp");
        break;
    case D::Constant_User:
        Tok();
        node->AddKeyword(u"User");
        break;
    case D::Constant_RdbDbKey:
        Tok();
        node->AddKeyword(u"RDB$DB_Key");
        break;
    default: // integer, float, hex-integer
        node->AddNumber(Tok().Text);
        break;
    }
    return node;
}

std::unique_ptr<TSQLObjectColumn> FBParser::ObjectColumn()
{
    auto column = New<TSQLObjectColumn>();
    if (Option()) {
        column->InsertPart(Identifier().release());
        Tok();
    }
    column->InsertPart(Identifier().release());
    return column;
}

std::unique_ptr<TastTokenIdentifier> FBParser::Identifier()
{
    switch (Dec()) {
    case D::Identifier_Identifier:
        return TastTokenIdentifier::CreateWith(Context(), false, Tok().Text);
    case D::Identifier_QuotedIdentifier:
        return TastTokenIdentifier::CreateWith(Context(), true, UnquoteIdentifierText(Tok().Text, u"\"", u"\""));
    default:
        Dec(); // the keyword that serves as a name
        return TastTokenIdentifier::CreateWith(Context(), false, Tok().Text);
    }
}

std::unique_ptr<TSQLQualifiedName> FBParser::QualifiedName()
{
    auto name = New<TSQLQualifiedName>();
    while (Option()) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

FBParser::Item FBParser::FunctionCall()
{
    TtlBuildScope scope(*this);
    std::unique_ptr<TSQLQualifiedName> name = QualifiedName();
    Tok();
    if (Dec() == D::FunctionCall_Star) {
        Tok();
        Tok();
        auto node = New<TSQLExpressionAggregate>();
        node->SetName(std::move(name));
        return node;
    }
    std::uint8_t mode = 0;
    if (Option()) {
        mode = Dec() == D::FunctionCall_Distinct ? 1 : 0;
        Tok();
    }
    std::unique_ptr<TSQLExpressionsList> arguments = FunctionArguments();
    Tok();
    TtlBaseSQLContext& context = *Context();
    if (context.IsStandardAggregate(*name) || context.IsDialectAggregate(*name) || context.IsCustomAggregate(*name)) {
        auto node = New<TSQLExpressionAggregate>();
        context.NormalizeAggregateName(*name);
        node->SetName(std::move(name));
        node->DistinctKind = mode;
        node->EmptyBrackets = arguments == nullptr;
        if (arguments != nullptr)
            node->SetArguments(std::move(arguments));
        return node;
    }
    auto node = New<TSQLExpressionFunction>();
    node->SetName(std::move(name));
    node->DistinctKind = mode; // kept: dropping it would change what the call means
    node->SetArguments(std::move(arguments));
    return node;
}

FBParser::Item FBParser::CastExpression()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto node = New<TSQLExpressionCast>();
    node->SetOperand(Value());
    Tok();
    node->SetTargetType(DataType());
    Tok();
    return node;
}

FBParser::Item FBParser::CaseExpression()
{
    TtlBuildScope scope(*this);
    Tok();
    auto node = New<TSQLExpressionCaseFunction>();
    const bool simple = Dec() == D::CaseExpression_Simple;
    if (simple)
        node->SetSelector(Value());
    do {
        Tok();
        auto item = New<TSQLCaseFunctionItem>();
        TSQLCaseFunctionItem* raw = item.get();
        node->Add(std::move(item));
        raw->SetWhen(simple ? Value() : SearchCondition());
        Tok();
        raw->SetThen(Value());
    } while (Option());
    if (Option()) {
        Tok();
        node->SetElseResult(Value());
    }
    Tok();
    return node;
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
    Tok();
    Tok();
    auto list = New<TSQLExpressionsList>();
    list->Add(Value());
    Tok();
    list->Add(Value());
    if (Option()) {
        Tok();
        list->Add(Value());
    }
    Tok();
    auto node = New<TSQLExpressionFunctionSubString>();
    node->SetArguments(std::move(list));
    return node;
}

std::unique_ptr<TastTokenString> FBParser::StringLiteral()
{
    Dec(); // a string or a hex string, kept as written
    return TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text);
}

// ---- data types

std::unique_ptr<TastNode> FBParser::DataType()
{
    TtlBuildScope scope(*this);
    const int32_t form = Dec();
    if (form == D::DataType_UserType) {
        auto type = New<TSQLTypeUser>();
        type->SetTypeName(QualifiedName());
        return type;
    }
    auto tokens = New<TastNodeWithList>();
    TastNodeWithList& t = *tokens;
    auto number = [&] { t.AddNumber(Tok().Text); };
    auto varying = [&] {
        if (Option()) {
            Tok();
            t.AddSpace(2);
            t.AddKeyword(u"Varying");
        }
    };
    switch (form) {
    case D::DataType_PlainType: {
        static constexpr std::u16string_view kTexts[] = {u"SmallInt", u"Integer", u"Float", u"Double", u"Date",
                                                         u"Time",     u"TimeStamp", u"BLOb"};
        const int32_t which = Dec();
        Tok();
        t.AddKeyword(kTexts[which]);
        if (which == D::DataType_Double) {
            Tok();
            t.AddSpace(2);
            t.AddKeyword(u"Precision");
        }
        break;
    }
    case D::DataType_CharType:
        switch (Dec()) {
        case D::CharacterType_NChar:
            Tok();
            t.AddKeyword(u"NChar");
            varying();
            break;
        case D::CharacterType_Varchar:
            Tok();
            t.AddKeyword(u"VarChar");
            break;
        default:
            if (Option()) {
                Tok();
                t.AddKeyword(u"National");
                t.AddSpace(2);
            }
            t.AddKeyword(Dec() == D::CharacterType_Char ? u"Char" : u"Character");
            Tok();
            varying();
            break;
        }
        if (Option()) {
            Tok();
            t.AddSymbol(u"(");
            number();
            Tok();
            t.AddSymbol(u")");
        }
        break;
    default: // DECIMAL, NUMERIC
        t.AddKeyword(Dec() == D::DataType_Decimal ? u"Decimal" : u"Numeric");
        Tok();
        if (Option()) {
            Tok();
            t.AddSymbol(u"(");
            number();
            if (Option()) {
                Tok();
                t.AddSymbol(u",");
                number();
            }
            Tok();
            t.AddSymbol(u")");
        }
        break;
    }
    auto type = New<TSQLTypeStandard>();
    type->SetTypeTokens(std::move(tokens));
    return type;
}

} // namespace orvex
