// The bodies of the shared SQL-92 builders; included once by each parser that instantiates them.
// Decision constants are SQL-92's: rules a dialect leaves unchanged keep their values.
#include "querybuilder/dialects/common/ClauseBuilders.h"
#include "querybuilder/dialects/common/ExpressionBuilders.h"
#include "querybuilder/dialects/sql92/SQL92Builders.h"
#include "querybuilder/dialects/sql92/generated/SQL92Grammar.h"

namespace orvex {

namespace sql92builders {

inline std::unique_ptr<TastTokenKeyword> Keyword(TtlBaseSQLContext* context, std::u16string_view text)
{
    return TastToken::CreateWithText<TastTokenKeyword>(context, text);
}

namespace D = sql92::D;
using Build = TqbExpressionBuilders;
using Clauses = TqbClauseBuilders;

} // namespace sql92builders

// ---- conditions and expressions

template <class R>
std::unique_ptr<TSQLExpressionsList> TSQL92Builders<R>::ExpressionList()
{
    TtlBuildScope scope(*this);
    if (!Option())
        return nullptr;
    auto list = New<TSQLExpressionsList>();
    sql92builders::Build::CommaSeparated(*this, *list, [this] { return Expression(); });
    return list;
}

template <class R>
std::unique_ptr<TastTokenIdentifier> TSQL92Builders<R>::Identifier()
{
    return sql92builders::Build::Identifier(*this, sql92builders::D::Identifier_Identifier,
                                            {{sql92builders::D::Identifier_QuotedIdentifier, u"\"", u"\""}});
}

template <class R>
std::unique_ptr<TastTokenString> TSQL92Builders<R>::StringLiteral()
{
    return TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text);
}

template <class R>
std::unique_ptr<TSQLExpressionsList> TSQL92Builders<R>::InValueList()
{
    auto list = New<TSQLExpressionsList>();
    sql92builders::Build::CommaSeparated(*this, *list, [this] { return Expression(); });
    return list;
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::BooleanTerm()
{
    return sql92builders::Build::Chain<TSQLExpressionAnd>(*this, [this] { return BooleanFactor(); });
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::BooleanFactor()
{
    return sql92builders::Build::NotOr(
        *this, sql92builders::D::BooleanFactor_Not, [this] { return BooleanFactor(); }, [this] { return Predicate(); });
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::Predicate()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case sql92builders::D::Predicate_Brackets: {
        Tok();
        Item condition = SearchCondition();
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(condition));
    }
    case sql92builders::D::Predicate_Exists:
        return sql92builders::Build::Exists(*this, [this] { return SubSelectStatement(); });
    default:
        break;
    }
    Item left;
    if (Dec() == sql92builders::D::Predicate_Left)
        left = Expression();
    return PredicateTest(std::move(left));
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::PredicateTest(Item left)
{
    switch (Dec()) {
    case sql92builders::D::Predicate_Boolean: {
        Tok();
        const bool value = Dec() == sql92builders::D::Predicate_True;
        Tok();
        auto constant = New<TSQLExpressionConstant>();
        constant->AddKeyword(value ? u"True" : u"False");
        return TSQLExpressionOperatorBinary::CreateBinary(Context(), std::move(left), u"=", std::move(constant));
    }
    case sql92builders::D::Predicate_Comparison: {
        std::unique_ptr<TSQLOperator> op = ComparisonOperator();
        if (Dec() == sql92builders::D::Predicate_Quantified)
            return QuantifiedComparison(std::move(left), std::move(op));
        return sql92builders::Build::Compared(*this, std::move(left), std::move(op), [this] { return Expression(); });
    }
    case sql92builders::D::Predicate_IsNull:
        return sql92builders::Build::IsNull(*this, std::move(left));
    case sql92builders::D::Predicate_Like:
        return sql92builders::Build::Like(*this, std::move(left), [this] { return Expression(); });
    case sql92builders::D::Predicate_Between:
        return sql92builders::Build::Between(*this, std::move(left), [this] { return Expression(); });
    default: // IN
        return sql92builders::Build::In(
            *this, std::move(left), sql92builders::D::Predicate_SubSelectStatement,
            [this] { return SubSelectStatement(); }, [this] { return InValueList(); });
    }
}

template <class R>
std::unique_ptr<TSQLOperator> TSQL92Builders<R>::ComparisonOperator()
{
    return sql92builders::Build::ComparisonOperator(*this);
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::QuantifiedComparison(Item left, std::unique_ptr<TSQLOperator> op)
{
    return sql92builders::Build::Quantified(*this, std::move(left), std::move(op),
                                            [this] { return SubSelectStatement(); });
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::ValueExpression()
{
    return sql92builders::Build::LeftDeep(*this, [this] { return Term(); });
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::Term()
{
    return sql92builders::Build::LeftDeep(*this, [this] { return Factor(); });
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::Factor()
{
    return sql92builders::Build::Signed(
        *this, sql92builders::D::Factor_Prefix, [this] { return Factor(); }, [this] { return Primary(); });
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::Primary()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case sql92builders::D::Primary_Brackets: {
        Tok();
        Item inner = Expression();
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner));
    }
    case sql92builders::D::Primary_Constant:
        return Constant();
    case sql92builders::D::Primary_ColumnReference: {
        auto node = New<TSQLExpressionColumn>();
        node->SetColumn(ColumnReference());
        return node;
    }
    case sql92builders::D::Primary_FunctionCall:
        return FunctionCall();
    case sql92builders::D::Primary_SubQuery: {
        Tok();
        auto node = New<TSQLExpressionSelect>();
        node->SetStatement(SubSelectStatement());
        Tok();
        return node;
    }
    case sql92builders::D::Primary_CaseExpression:
        return CaseExpression();
    case sql92builders::D::Primary_CastExpression:
        return CastExpression();
    case sql92builders::D::Primary_NumericValueFunction:
        return ExtractExpression();
    case sql92builders::D::Primary_SubstringFunction:
        return SubstringFunction();
    case sql92builders::D::Primary_Question: {
        Tok();
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), u"?"));
        if (Option())
            node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        return node;
    }
    default: { // ":"
        Tok();
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), u":"));
        if (Dec() == sql92builders::D::Primary_Identifier)
            node->SetParameterName(Identifier());
        else
            node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        return node;
    }
    }
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::Constant()
{
    auto node = New<TSQLExpressionConstant>();
    switch (Dec()) {
    case sql92builders::D::Constant_Integer:
    case sql92builders::D::Constant_Real:
    case sql92builders::D::Constant_HexNumber:
        node->AddNumber(Tok().Text);
        break;
    case sql92builders::D::Constant_StringLiteral:
        node->Add(StringLiteral());
        break;
    case sql92builders::D::Constant_OdbcDatetime:
        node->AddString(Tok().Text);
        break;
    case sql92builders::D::Constant_Null:
        Tok();
        node->AddKeyword(u"Null");
        break;
    case sql92builders::D::Constant_CurrentTimestamp:
        Tok();
        node->AddKeyword(u"Current_TimeStamp");
        break;
    case sql92builders::D::Constant_CurrentUser:
        Tok();
        node->AddKeyword(u"Current_User");
        break;
    case sql92builders::D::Constant_SessionUser:
        Tok();
        node->AddKeyword(u"Session_User");
        break;
    default:
        Tok();
        node->AddKeyword(u"System_User");
        break;
    }
    return node;
}

template <class R>
std::unique_ptr<TSQLObjectColumn> TSQL92Builders<R>::ColumnReference()
{
    // The nested prefixes record their decisions first, outermost first.
    auto column = New<TSQLObjectColumn>();
    int prefixes = 0;
    while (prefixes < 4 && Option())
        ++prefixes;
    for (int i = 0; i < prefixes; ++i) {
        column->InsertPart(Identifier().release());
        Tok();
    }
    column->InsertPart(Identifier().release());
    return column;
}

// ---- functions, data types and names

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::FunctionCall()
{
    TtlBuildScope scope(*this);
    std::unique_ptr<TSQLQualifiedName> name =
        Dec() == sql92builders::D::FunctionCall_QualifiedName ? QualifiedName() : KeywordFunctionName();
    Tok();
    if (Dec() == sql92builders::D::FunctionCall_Star) {
        Tok();
        Tok();
        auto node = New<TSQLExpressionAggregate>();
        node->SetName(std::move(name));
        return node;
    }
    std::uint8_t mode = 0;
    if (Option()) {
        mode = Dec() == sql92builders::D::FunctionCall_Distinct ? 1 : 0;
        Tok();
    }
    std::unique_ptr<TSQLExpressionsList> arguments = ExpressionList();
    Tok();
    TtlBaseSQLContext& context = *Context();
    if (context.IsStandardAggregate(*name) || context.IsDialectAggregate(*name) || context.IsCustomAggregate(*name)) {
        auto node = New<TSQLExpressionAggregate>();
        if (NormalizeAggregateNames)
            context.NormalizeAggregateName(*name);
        if (arguments != nullptr && arguments->Count() == 0)
            arguments.reset(); // empty brackets, told apart from a written "*" below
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

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::CaseExpression()
{
    return sql92builders::Build::Case(*this, sql92builders::D::CaseExpression_Simple, [this] { return Expression(); },
                                      [this] { return SearchCondition(); });
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::CastExpression()
{
    return sql92builders::Build::Cast(*this, [this] { return Expression(); }, [this] { return DataType(); });
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::ExtractExpression()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    list->AddBuiltin(u"Extract");
    list->AddSymbol(u"(");
    list->Add(ExtractField());
    list->AddSpace(2);
    Tok();
    list->AddKeyword(u"From");
    list->AddSpace(2);
    list->Add(Expression());
    Tok();
    list->AddSymbol(u")");
    auto node = New<TSQLExpressionNodesList>();
    node->SetNodeList(std::move(list));
    return node;
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::SubstringFunction()
{
    TtlBuildScope scope(*this);
    return sql92builders::Build::Substring(*this, [this] { return Expression(); });
}

template <class R>
std::unique_ptr<TastTokenKeyword> TSQL92Builders<R>::ExtractField()
{
    if (Dec() == sql92builders::D::ExtractField_DatetimeField)
        return DatetimeField();
    const bool hour = Dec() == sql92builders::D::TimeZoneField_TimezoneHour;
    Tok();
    return sql92builders::Keyword(Context(), hour ? u"TimeZone_Hour" : u"TimeZone_Minute");
}

template <class R>
std::unique_ptr<TastTokenKeyword> TSQL92Builders<R>::DatetimeField()
{
    if (Dec() == sql92builders::D::DatetimeField_Second) {
        Tok();
        return sql92builders::Keyword(Context(), u"Second");
    }
    return NonSecondDatetimeField();
}

template <class R>
std::unique_ptr<TastTokenKeyword> TSQL92Builders<R>::NonSecondDatetimeField()
{
    static constexpr std::u16string_view texts[] = {u"Year", u"Month", u"Day", u"Hour", u"Minute"};
    const int32_t d = Dec();
    Tok();
    return sql92builders::Keyword(Context(), texts[d]);
}

template <class R>
std::unique_ptr<TSQLQualifiedName> TSQL92Builders<R>::QualifiedName()
{
    auto name = New<TSQLQualifiedName>();
    while (Option()) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

template <class R>
void TSQL92Builders<R>::Length(TastNodeWithList& tokens, bool second)
{
    Tok();
    tokens.AddSymbol(u"(");
    tokens.AddNumber(Tok().Text);
    if (second && Option()) {
        Tok();
        tokens.AddSymbol(u",");
        tokens.AddNumber(Tok().Text);
    }
    Tok();
    tokens.AddSymbol(u")");
}

template <class R>
std::unique_ptr<TastNode> TSQL92Builders<R>::DataType()
{
    TtlBuildScope scope(*this);
    if (Dec() == sql92builders::D::DataType_UserType) {
        auto type = New<TSQLTypeUser>();
        type->SetTypeName(QualifiedName());
        return type;
    }
    auto tokens = New<TastNodeWithList>();
    TastNodeWithList& t = *tokens;
    switch (Dec()) {
    case sql92builders::D::DataType_SimpleType: {
        static constexpr std::u16string_view texts[] = {u"Int", u"Integer", u"SmallInt", u"Real", u"Double", u"Date"};
        const int32_t d = Dec();
        Tok();
        t.AddKeyword(texts[d]);
        if (d == sql92builders::D::DataType_Double) {
            Tok();
            t.AddSpace(2);
            t.AddKeyword(u"Precision");
        }
        break;
    }
    case sql92builders::D::DataType_CharacterType: {
        const int32_t d = Dec();
        bool varying = false;
        if (d == sql92builders::D::DataType_CharType) {
            if (Option()) {
                Tok();
                t.AddKeyword(u"National");
                t.AddSpace(2);
            }
            const bool plain = Dec() == sql92builders::D::DataType_Char;
            Tok();
            t.AddKeyword(plain ? u"Char" : u"Character");
            varying = true;
        } else {
            static constexpr std::u16string_view texts[] = {u"", u"VarChar", u"NChar", u"Bit", u"Float"};
            Tok();
            t.AddKeyword(texts[d]);
            varying = d == sql92builders::D::DataType_Nchar || d == sql92builders::D::DataType_Bit;
        }
        if (varying && Option()) {
            Tok();
            t.AddSpace(2);
            t.AddKeyword(u"Varying");
        }
        if (Option())
            Length(t, false);
        break;
    }
    case sql92builders::D::DataType_DecimalType: {
        static constexpr std::u16string_view texts[] = {u"Decimal", u"Dec", u"Numeric"};
        const int32_t d = Dec();
        Tok();
        t.AddKeyword(texts[d]);
        if (Option())
            Length(t, true);
        break;
    }
    case sql92builders::D::DataType_TimeType: {
        const bool time = Dec() == sql92builders::D::DataType_Time;
        Tok();
        t.AddKeyword(time ? u"Time" : u"TimeStamp");
        if (Option())
            Length(t, false);
        if (Option()) {
            Tok();
            Tok();
            Tok();
            t.AddSpace(2);
            t.AddKeyword(u"With");
            t.AddSpace(2);
            t.AddKeyword(u"Time");
            t.AddSpace(2);
            t.AddKeyword(u"Zone");
        }
        break;
    }
    default: // INTERVAL
        Tok();
        t.AddKeyword(u"Interval");
        t.AddSpace(2);
        if (Dec() == sql92builders::D::DataType_StartField) {
            StartField(t);
            Tok();
            t.AddSpace(2);
            t.AddSpace(2);
            t.AddKeyword(u"To");
            t.AddSpace(2);
            EndField(t);
        } else {
            SingleDatetimeField(t);
        }
        break;
    }
    auto type = New<TSQLTypeStandard>();
    type->SetTypeTokens(std::move(tokens));
    return type;
}

template <class R>
void TSQL92Builders<R>::StartField(TastNodeWithList& tokens)
{
    tokens.Add(NonSecondDatetimeField());
    if (Option())
        Length(tokens, false);
}

template <class R>
void TSQL92Builders<R>::EndField(TastNodeWithList& tokens)
{
    if (Dec() == sql92builders::D::EndField_Second) {
        Tok();
        tokens.AddKeyword(u"Second");
        if (Option())
            Length(tokens, false);
        return;
    }
    tokens.Add(NonSecondDatetimeField());
}

template <class R>
void TSQL92Builders<R>::SingleDatetimeField(TastNodeWithList& tokens)
{
    if (Dec() == sql92builders::D::SingleDatetimeField_Second) {
        Tok();
        tokens.AddKeyword(u"Second");
        if (Option())
            Length(tokens, true);
        return;
    }
    tokens.Add(NonSecondDatetimeField());
    if (Option())
        Length(tokens, false);
}

template <class R>
std::unique_ptr<TSQLQualifiedName> TSQL92Builders<R>::KeywordFunctionName()
{
    static constexpr std::u16string_view texts[] = {
        u"Position", u"Char_Length", u"Character_Length", u"Octet_Length", u"Bit_Length", u"Extract",
        u"SubString", u"Upper", u"Lower", u"Convert", u"Translate", u"Trim", u"Current_Time",
        u"Current_Timestamp", u"NullIf", u"Coalesce"};
    const int32_t d = Dec();
    Tok();
    auto name = New<TSQLQualifiedName>();
    name->AddBuiltin(texts[d]);
    return name;
}

// ---- query statements

template <class R>
std::unique_ptr<TastNode> TSQL92Builders<R>::B_SelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSelectStatement>();
    QueryExpression(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    if (Option())
        Tok();
    return statement;
}

template <class R>
void TSQL92Builders<R>::QueryExpression(TSQLSubQueryExpressions& chain)
{
    sql92builders::Clauses::SetOperations(*this, chain, true, [this] { return QueryTerm(); });
}

template <class R>
std::unique_ptr<TSQLOrderByClause> TSQL92Builders<R>::OrderByClause()
{
    return sql92builders::Clauses::OrderBy(*this, [this] { return OrderByItem(); });
}

template <class R>
std::unique_ptr<TSQLSubSelectStatement> TSQL92Builders<R>::SubSelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSubSelectStatement>();
    QueryExpression(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    return statement;
}

template <class R>
std::unique_ptr<TSQLOrderByItem> TSQL92Builders<R>::OrderByItem()
{
    return sql92builders::Clauses::SortKey(*this, sql92builders::D::OrderByItem_Desc, [this] { return Expression(); });
}

template <class R>
std::unique_ptr<TSQLSubQueryExpression> TSQL92Builders<R>::QueryTerm()
{
    return sql92builders::Clauses::QueryPrimary(
        *this, sql92builders::D::QueryTerm_QuerySpecification, [this] { return QuerySpecification(); },
        [this](TSQLSubQueryExpressions& chain) { QueryExpression(chain); });
}

template <class R>
std::unique_ptr<TSQLSubQuerySelectExpression> TSQL92Builders<R>::QuerySpecification()
{
    auto block = New<TSQLSubQuerySelectExpression>();
    SelectClause(*block);
    if (Option())
        block->SetFrom(FromClause());
    sql92builders::Clauses::WhereGroupByHaving(*this, *block, [this] { return SearchCondition(); },
                                               [this] { return GroupByClause(); });
    return block;
}

template <class R>
void TSQL92Builders<R>::SelectClause(TSQLSubQuerySelectExpression& block)
{
    Tok();
    sql92builders::Clauses::SelectMode(*this, block, sql92builders::D::SelectClause_All,
                                       sql92builders::D::SelectClause_Distinct);
    block.SetSelectList(SelectList());
}

template <class R>
std::unique_ptr<TSQLFromClause> TSQL92Builders<R>::FromClause()
{
    return sql92builders::Clauses::From(*this, [this](TSQLFromGroup& from) { TableReference(from); });
}

template <class R>
typename TSQL92Builders<R>::Item TSQL92Builders<R>::SearchCondition()
{
    return sql92builders::Build::Chain<TSQLExpressionOr>(*this, [this] { return BooleanTerm(); });
}

template <class R>
std::unique_ptr<TSQLGroupByList> TSQL92Builders<R>::GroupByClause()
{
    return sql92builders::Clauses::GroupBy(*this, [this] { return Expression(); });
}

template <class R>
std::unique_ptr<TSQLSelectItems> TSQL92Builders<R>::SelectList()
{
    return sql92builders::Clauses::SelectList(*this, [this] { return SelectItem(); });
}

template <class R>
std::unique_ptr<TastNode> TSQL92Builders<R>::B_SelectItem()
{
    return SelectItem();
}

template <class R>
std::unique_ptr<TSQLSelectItem> TSQL92Builders<R>::SelectItem()
{
    return sql92builders::Clauses::SelectItem(
        *this,
        {sql92builders::D::SelectItem_AllColumns, sql92builders::D::SelectItem_AllTableColumns,
         sql92builders::D::SelectItem_AliasEquals},
        [this] { return DatabaseObjectName(); }, [this] { return Expression(); },
        [this](TSQLAliasExpression& alias) { ExpressionAlias(alias); });
}

template <class R>
void TSQL92Builders<R>::ExpressionAlias(TSQLAliasExpression& alias)
{
    if (Dec() == sql92builders::D::ExpressionAlias_Identifier)
        alias.SetName(Identifier());
    else
        alias.SetName(StringLiteral());
}

template <class R>
std::unique_ptr<TSQLQualifiedName> TSQL92Builders<R>::B_DatabaseObjectName()
{
    return DatabaseObjectName();
}

template <class R>
std::unique_ptr<TSQLDatabaseObject> TSQL92Builders<R>::DatabaseObjectName()
{
    auto name = New<TSQLDatabaseObject>();
    int prefixes = 0;
    while (prefixes < 3 && Option())
        ++prefixes;
    for (int i = 0; i < prefixes; ++i) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

template <class R>
void TSQL92Builders<R>::TableReference(TSQLFromGroup& group)
{
    TtlBuildScope scope(*this);
    group.Add(FromObject());
    while (Option())
        group.Add(JoinItem());
}

template <class R>
std::unique_ptr<TSQLFromSource> TSQL92Builders<R>::B_FromObject()
{
    return FromObject();
}

template <class R>
std::unique_ptr<TSQLFromSource> TSQL92Builders<R>::FromObject()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case sql92builders::D::FromObject_Brackets: {
        Tok();
        if (Dec() == sql92builders::D::FromObject_Group) {
            auto group = New<TSQLFromGroup>();
            TableReference(*group);
            Tok();
            return group;
        }
        auto query = New<TSQLFromQuery>();
        query->SetStatement(SubSelectStatement());
        Tok();
        query->SetAlias(ObjectAlias());
        return query;
    }
    case sql92builders::D::FromObject_Function: {
        auto function = New<TSQLFromFunction>();
        function->SetName(DatabaseObjectName());
        Tok();
        function->SetArguments(ExpressionList());
        Tok();
        if (Option())
            function->SetAlias(ObjectAlias());
        return function;
    }
    default: {
        auto object = New<TSQLFromObject>();
        object->SetName(DatabaseObjectName());
        if (Option())
            object->SetAlias(ObjectAlias());
        return object;
    }
    }
}

template <class R>
std::unique_ptr<TSQLFromSource> TSQL92Builders<R>::JoinItem()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case sql92builders::D::JoinItem_Comma:
        Tok();
        return FromObject();
    case sql92builders::D::JoinItem_Cross:
        return sql92builders::Clauses::CrossJoin(*this, [this] { return FromObject(); });
    default:
        break;
    }
    std::unique_ptr<TastNode> kind = sql92builders::Clauses::JoinKind(
        *this, {sql92builders::D::JoinItem_Inner, sql92builders::D::JoinItem_Outer, sql92builders::D::JoinItem_Left,
                sql92builders::D::JoinItem_Right, false});
    return sql92builders::Clauses::JoinTail(
        *this, std::move(kind), [this] { return FromObject(); }, [this] { return JoinItem(); },
        [this] { return SearchCondition(); });
}

template <class R>
std::unique_ptr<TSQLAliasObjectAlias> TSQL92Builders<R>::ObjectAlias()
{
    auto alias = New<TSQLAliasObjectAlias>();
    if (Option()) {
        Tok();
        alias->AsKeyword = true;
    }
    alias->SetAlias(Identifier());
    return alias;
}

} // namespace orvex
