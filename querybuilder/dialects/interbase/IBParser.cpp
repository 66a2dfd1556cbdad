#include "querybuilder/dialects/interbase/IBParser.h"

namespace orvex {

using namespace interbase;

// ---- statements

std::unique_ptr<TastNode> IBParser::B_SelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSelectStatement>();
    QueryExpressionBody(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    if (Option())
        RequireExtender<TIBSQLSelectStatementExtender>(*statement).SetForUpdate(ForUpdateClause());
    if (Option())
        Tok();
    return statement;
}

std::unique_ptr<TSQLSubSelectStatement> IBParser::SubSelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSubSelectStatement>();
    QueryExpressionBody(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    return statement;
}

void IBParser::QueryExpressionBody(TSQLSubQueryExpressions& chain)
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

std::unique_ptr<TSQLOrderByClause> IBParser::OrderByClause()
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
        clause->Add(std::move(item));
    } while (Option() && (Tok(), true));
    return clause;
}

std::unique_ptr<TIBSQLForUpdateClause> IBParser::ForUpdateClause()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto clause = New<TIBSQLForUpdateClause>();
    if (Option()) {
        Tok();
        do
            clause->Add(ObjectColumn());
        while (Option() && (Tok(), true));
    }
    return clause;
}

std::unique_ptr<TSQLSubQuerySelectExpression> IBParser::QuerySpecification()
{
    TtlBuildScope scope(*this);
    auto block = New<TSQLSubQuerySelectExpression>();
    auto& extender = RequireExtender<TIBSQLSubQuerySelectExpressionExtender>(*block);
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
        extender.SetPlan(PlanExpression());
    }
    return block;
}

std::unique_ptr<TSQLSelectItem> IBParser::SelectItem()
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
                alias->SetName(TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text));
            item->SetAlias(std::move(alias));
        }
        return item;
    }
    }
}

// ---- PLAN

std::unique_ptr<TIBSQLPlanExpression> IBParser::PlanExpression()
{
    TtlBuildScope scope(*this);
    auto plan = New<TIBSQLPlanExpression>();
    switch (Dec()) {
    case D::PlanJoinType_Join:
        Tok();
        plan->JoinMethod = 1;
        break;
    case D::PlanJoinType_Merge:
        Tok();
        plan->JoinMethod = 2;
        break;
    case D::PlanJoinType_Sort:
        Tok();
        plan->JoinMethod = 3;
        if (Option()) {
            Tok();
            plan->JoinMethod = 4;
        }
        break;
    default:
        break;
    }
    Tok();
    do {
        if (Dec() == D::PlanElement_PlanItem)
            plan->Add(PlanItem());
        else
            plan->Add(PlanExpression());
    } while (Option() && (Tok(), true));
    Tok();
    return plan;
}

std::unique_ptr<TIBSQLPlanItem> IBParser::PlanItem()
{
    auto item = New<TIBSQLPlanItem>();
    item->SetPlanObject(DatabaseObject());
    switch (Dec()) {
    case D::PlanItem_Index:
        Tok();
        Tok();
        item->AccessMethod = 1;
        do
            item->Add(Identifier());
        while (Option() && (Tok(), true));
        Tok();
        break;
    case D::PlanItem_Order:
        Tok();
        item->AccessMethod = 2;
        item->Add(Identifier());
        break;
    default:
        Tok();
        break;
    }
    return item;
}

// ---- FROM

std::unique_ptr<TSQLDatabaseObject> IBParser::DatabaseObject()
{
    auto name = New<TSQLDatabaseObject>();
    name->InsertPart(Identifier().release());
    return name;
}

std::unique_ptr<TSQLExpressionsList> IBParser::FunctionArguments()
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

IBParser::Item IBParser::SearchCondition()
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

IBParser::Item IBParser::BooleanTerm()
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

IBParser::Item IBParser::BooleanFactor()
{
    TtlBuildScope scope(*this);
    if (Dec() == D::BooleanFactor_Not) {
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(Context(), BooleanFactor());
    }
    return Predicate();
}

IBParser::Item IBParser::Predicate()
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

IBParser::Item IBParser::PredicateForm(Item left)
{
    TtlBuildScope scope(*this);
    auto negated = [&] {
        if (!Option())
            return false;
        Tok();
        return true;
    };
    switch (Dec()) {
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
    case D::PredicateForm_Like: {
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionLikeTemplate>(Context(), std::move(left));
        node->IsNot = negated();
        node->OperatorWord = u"Like";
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

std::unique_ptr<TSQLExpressionsList> IBParser::ExpressionList()
{
    TtlBuildScope scope(*this);
    auto list = New<TSQLExpressionsList>();
    do
        list->Add(Value());
    while (Option() && (Tok(), true));
    return list;
}

// ---- expressions

IBParser::Item IBParser::Value()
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

IBParser::Item IBParser::MultiplicativeExpression()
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

IBParser::Item IBParser::UnaryExpression()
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

IBParser::Item IBParser::PrimaryExpression()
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
    case D::PrimaryExpression_CastExpression:
        return CastExpression();
    case D::PrimaryExpression_Question: {
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), Tok().Text));
        if (Option())
            node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        return node;
    }
    default: { // ":" name or number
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

IBParser::Item IBParser::Constant()
{
    auto node = New<TSQLExpressionConstant>();
    switch (Dec()) {
    case D::Constant_Null:
        Tok();
        node->AddKeyword(u"Null");
        break;
    case D::Constant_StringLiteral:
        node->Add(TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text));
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

std::unique_ptr<TSQLObjectColumn> IBParser::ObjectColumn()
{
    auto column = New<TSQLObjectColumn>();
    if (Option()) {
        column->InsertPart(Identifier().release());
        Tok();
    }
    column->InsertPart(Identifier().release());
    return column;
}

std::unique_ptr<TastTokenIdentifier> IBParser::Identifier()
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

std::unique_ptr<TSQLQualifiedName> IBParser::QualifiedName()
{
    auto name = New<TSQLQualifiedName>();
    while (Option()) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

IBParser::Item IBParser::FunctionCall()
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

IBParser::Item IBParser::CastExpression()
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

// ---- data types

std::unique_ptr<TastNode> IBParser::DataType()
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
