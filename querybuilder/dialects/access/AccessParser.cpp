/*
 * Builds syntax-tree nodes for Access SQL by replaying what the recognisers recorded. Dec and
 * Option take the next recorded decision and Tok takes the next token, so each method must make
 * these calls in the order of its grammar rule, even when it has no use for the result. One call
 * too many or too few shifts everything read after it. Statements lead to query blocks, blocks to
 * clauses, and clauses to the expression ladder that runs from Expression down to
 * PrimaryExpression. Shapes shared between dialects come from the Build and Clauses helpers, which
 * call back into this class through lambdas.
 */
#include "querybuilder/dialects/access/AccessParser.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/access/AccessSyntaxProvider.h"
#include "querybuilder/dialects/common/ClauseBuilders.h"
#include "querybuilder/dialects/common/ExpressionBuilders.h"

namespace orvex {

using namespace access;
using Build = TqbExpressionBuilders;
using Clauses = TqbClauseBuilders;

// ---- statement and query blocks

std::unique_ptr<TastNode> AccessParser::B_SelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSelectStatement>();
    SubQueryExpressions(*statement);
    // The sort order belongs to the statement, after the whole chain of set operations, and not to
    // the last SELECT block.
    if (Option())
        statement->SetOrderBy(OrderByClause());
    // An optional closing token is consumed here and leaves nothing in the tree.
    if (Option())
        Tok();
    return statement;
}

void AccessParser::SubQueryExpressions(TSQLSubQueryExpressions& chain)
{
    Clauses::SetOperations(*this, chain, false, [this] { return UnionOperand(); });
}

std::unique_ptr<TSQLSubQueryExpression> AccessParser::UnionOperand()
{
    // One decision picks between a plain SELECT block and a nested chain. The second callback
    // leads back to SubQueryExpressions, which is how set operations nest to any depth.
    return Clauses::QueryPrimary(
        *this, D::UnionOperand_SubQuerySelectExpression, [this] { return SubQuerySelectExpression(); },
        [this](TSQLSubQueryExpressions& chain) { SubQueryExpressions(chain); });
}

std::unique_ptr<TSQLSubSelectStatement> AccessParser::SubSelectStatement()
{
    // Follows the same steps as the top-level statement but takes no closing token; what comes
    // after a subquery is left to the caller.
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSubSelectStatement>();
    SubQueryExpressions(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    return statement;
}

std::unique_ptr<TSQLSubQuerySelectExpression> AccessParser::SubQuerySelectExpression()
{
    auto block = New<TSQLSubQuerySelectExpression>();
    // The clauses are read in the order they are written: select list, INTO, FROM, then the WHERE,
    // GROUP BY and HAVING group.
    SelectClause(*block);
    if (Option()) {
        Tok();
        RequireExtender<TAccessSubQuerySelectExpressionExtender>(*block).SetIntoTarget(QualifiedName());
    }
    if (Option())
        block->SetFrom(Clauses::From(*this, [this](TSQLFromGroup& from) { FromList(from); }));
    Clauses::WhereGroupByHaving(*this, *block, [this] { return Expression(); }, [this] { return GroupByList(); });
    return block;
}

void AccessParser::SelectClause(TSQLSubQuerySelectExpression& block)
{
    Tok();
    // SelectMode takes the decision and returns it, so Dec must not be called again here.
    // DISTINCTROW is the one mode this switch has to build itself.
    switch (Clauses::SelectMode(*this, block, D::SelectClause_All, D::SelectClause_Distinct)) {
    case D::SelectClause_Distinctrow:
        Tok();
        block.SetSelectMode(New<TSQLSubQuerySelectModeDistinctRow>());
        break;
    default:
        break;
    }
    if (Option()) {
        Tok();
        // The count is held in a local because the node's class is not known yet: whether PERCENT
        // follows is decided after the count expression. TOP 10 gives a TSQLSubQueryTopRows, TOP
        // 10 PERCENT a TSQLSubQueryTopPercent.
        Item count = TopCountAsWritten(Context(), Expression());
        std::unique_ptr<TSQLSubQueryTopRows> top;
        if (Dec() == D::SelectClause_Percent) {
            Tok();
            top = New<TSQLSubQueryTopPercent>();
        } else {
            top = New<TSQLSubQueryTopRows>();
        }
        top->SetRowCount(std::move(count));
        RequireExtender<TAccessSubQuerySelectExpressionExtender>(block).SetTopPart(std::move(top));
    }
    block.SetSelectList(SelectItems());
}

std::unique_ptr<TSQLOrderByClause> AccessParser::OrderByClause()
{
    return Clauses::OrderBy(*this, [this] { return OrderByItem(); });
}

std::unique_ptr<TSQLOrderByItem> AccessParser::OrderByItem()
{
    return Clauses::SortKey(*this, D::OrderByItem_Desc, [this] { return Expression(); });
}

std::unique_ptr<TSQLGroupByList> AccessParser::GroupByList()
{
    return Clauses::GroupBy(*this, [this] { return Expression(); });
}

// ---- select list and names

std::unique_ptr<TSQLSelectItems> AccessParser::SelectItems()
{
    return Clauses::SelectList(*this, [this] { return SelectItem(); });
}

std::unique_ptr<TSQLSelectItem> AccessParser::SelectItem()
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
        item->SetExpression(Expression());
        if (Option()) {
            Tok();
            auto alias = New<TSQLAliasExpressionAlias>();
            // This branch is entered by consuming the keyword, so the alias is marked as written
            // with it. The name that follows may be an identifier or a string token.
            alias->AsKeyword = true;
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

std::unique_ptr<TSQLDatabaseObject> AccessParser::DatabaseObject()
{
    auto name = New<TSQLDatabaseObject>();
    int prefixes = 0;
    // The prefix decisions all come before the first token, so they are counted first and the
    // parts read afterwards. For a.b.c Option answers yes, yes, no, which gives two prefixes and
    // then the last part. After three prefixes the loop stops without asking again, since no
    // further decision is expected.
    while (prefixes < 3 && Option())
        ++prefixes;
    for (int i = 0; i < prefixes; ++i) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

std::unique_ptr<TSQLQualifiedName> AccessParser::QualifiedName()
{
    auto name = New<TSQLQualifiedName>();
    // Here the decision on a further part comes just before that part, unlike in DatabaseObject,
    // so reading and deciding alternate. For a!b the calls are Option, identifier, Dec, Tok,
    // Option, identifier.
    while (Option()) {
        name->InsertPart(Identifier().release());
        Dec(); // "." or "!": both name the next part
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

std::unique_ptr<TastTokenIdentifier> AccessParser::Identifier()
{
    return Build::Identifier(*this, D::Identifier_Identifier, {{D::Identifier_QuotedIdentifier, u"[", u"]"}});
}

std::unique_ptr<TSQLQualifiedName> AccessParser::BuiltinFunctionName()
{
    // Indexed by the decision number, so the order must match the generated grammar: decision 3
    // yields Date. The name takes the spelling of this table and not that of the token.
    static constexpr std::u16string_view texts[] = {
        u"All", u"Asc", u"BNot", u"Date", u"Day", u"Distinct", u"First", u"Hour", u"Int", u"Last", u"Left",
        u"Minute", u"Month", u"Not", u"Right", u"Second", u"Space", u"String", u"Time", u"Trim", u"Year"};
    const int32_t d = Dec();
    Tok();
    auto name = New<TSQLQualifiedName>();
    name->AddBuiltin(texts[d]);
    return name;
}

// ---- FROM clause

std::unique_ptr<TSQLExpressionsList> AccessParser::ExpressionsList()
{
    TtlBuildScope scope(*this);
    auto list = New<TSQLExpressionsList>();
    // Empty brackets give an empty list, never null; FunctionCall counts the arguments without a
    // null check.
    if (!Option())
        return list;
    Build::CommaSeparated(*this, *list, [this] { return Expression(); });
    return list;
}

// ---- expressions

AccessParser::Item AccessParser::Expression()
{
    // The nesting of these methods sets the precedence: OR binds loosest, then AND, NOT, the
    // predicates, the additive and multiplicative operators, and the signs.
    return Build::Chain<TSQLExpressionOr>(*this, [this] { return ExpressionAnd(); });
}

AccessParser::Item AccessParser::ExpressionAnd()
{
    return Build::Chain<TSQLExpressionAnd>(*this, [this] { return ExpressionNot(); });
}

AccessParser::Item AccessParser::ExpressionNot()
{
    return Build::NotOr(
        *this, D::ExpressionNot_Not, [this] { return ExpressionNot(); }, [this] { return Predicate(); });
}

AccessParser::Item AccessParser::Predicate()
{
    TtlBuildScope scope(*this);
    // A criterion such as > 5 has no left operand. The tail is then built with a null left side,
    // which the helpers it calls are given as it is.
    if (Dec() == D::Predicate_NoLeft)
        return PredicateTail(nullptr);
    Item left = AdditiveExpression();
    // With no predicate after it, the operand itself is the result and no node is wrapped round
    // it.
    if (!Option())
        return left;
    return PredicateTail(std::move(left));
}

AccessParser::Item AccessParser::PredicateTail(Item left)
{
    TtlBuildScope scope(*this);
    // The operands of LIKE and BETWEEN stop at the additive level. In x BETWEEN 1 AND 2 the AND is
    // therefore left to the BETWEEN helper; reading the bounds with Expression would take it as a
    // logical AND.
    auto operand = [this] { return AdditiveExpression(); };
    switch (Dec()) {
    case D::PredicateTail_Comparison: {
        std::unique_ptr<TSQLOperator> op = Build::ComparisonOperator(*this);
        // The right side is read as a whole predicate, so in a = b = c the nested call reads b =
        // c.
        return Build::Compared(*this, std::move(left), std::move(op), [this] { return Predicate(); });
    }
    case D::PredicateTail_IsNull:
        return Build::IsNull(*this, std::move(left));
    case D::PredicateTail_Like:
        return Build::Like(*this, std::move(left), operand);
    case D::PredicateTail_Between:
        return Build::Between(*this, std::move(left), operand);
    default: // IN
        return Build::In(
            *this, std::move(left), D::PredicateTail_SubSelectStatement, [this] { return SubSelectStatement(); },
            [this] { return Build::List(*this, [this] { return Expression(); }); });
    }
}

AccessParser::Item AccessParser::AdditiveExpression()
{
    return Build::LeftDeep(*this, [this] { return MultiplicativeExpression(); });
}

AccessParser::Item AccessParser::MultiplicativeExpression()
{
    return Build::LeftDeep(*this, [this] { return UnaryExpression(); });
}

AccessParser::Item AccessParser::UnaryExpression()
{
    return Build::Signed(
        *this, D::UnaryExpression_Prefix, [this] { return UnaryExpression(); }, [this] { return PrimaryExpression(); });
}

AccessParser::Item AccessParser::PrimaryExpression()
{
    TtlBuildScope scope(*this);
    switch (const int32_t d = Dec()) {
    case D::PrimaryExpression_Brackets: {
        Tok();
        Item inner = Expression();
        Tok();
        // The brackets stay in the tree as a node of their own, so the written grouping can be
        // told from the same expression without them.
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner));
    }
    case D::PrimaryExpression_ExpressionConstant:
        return ExpressionConstant();
    case D::PrimaryExpression_ObjectColumn: {
        auto node = New<TSQLExpressionColumn>();
        node->SetColumn(ObjectColumn());
        return node;
    }
    case D::PrimaryExpression_FunctionCall:
        return FunctionCall();
    case D::PrimaryExpression_SubQuery: {
        Tok();
        auto node = New<TSQLExpressionSelect>();
        node->SetStatement(SubSelectStatement());
        Tok();
        return node;
    }
    case D::PrimaryExpression_Exists:
        return Build::Exists(*this, [this] { return SubSelectStatement(); });
    default: {
        // What is left is a parameter, whose token holds the prefix and the name together. The
        // token :id splits into the prefix ":" and the name "id"; a lone "?" gets a prefix and no
        // name.
        const std::u16string text = Tok().Text;
        auto node = New<TSQLExpressionParameter>();
        const char16_t* prefix = d == D::PrimaryExpression_QuestionParameter ? u"?"
                                 : d == D::PrimaryExpression_ColonParameter ? u":"
                                                                            : u"@";
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), prefix));
        if (text.size() > 1)
            node->SetParameterName(TastToken::CreateWithText<TastTokenSymbol>(Context(), text.substr(1)));
        return node;
    }
    }
}

AccessParser::Item AccessParser::ExpressionConstant()
{
    // Indexed by the decision number in the default branch, where 2 gives Null and 5 gives Yes.
    // The blank entries keep the later words at their numbers and must belong to decisions that
    // have a case of their own.
    static constexpr std::u16string_view words[] = {u"", u"", u"Null", u"", u"", u"Yes", u"No", u"True", u"False"};
    auto node = New<TSQLExpressionConstant>();
    switch (const int32_t d = Dec()) {
    case D::ExpressionConstant_Integer:
    case D::ExpressionConstant_Float:
    case D::ExpressionConstant_HexInteger:
        node->AddNumber(Tok().Text);
        break;
    case D::ExpressionConstant_TokenString:
        node->Add(TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text));
        break;
    case D::ExpressionConstant_Date:
        node->AddString(Tok().Text);
        break;
    default:
        Tok();
        node->AddKeyword(words[d]);
        break;
    }
    return node;
}

std::unique_ptr<TSQLObjectColumn> AccessParser::ObjectColumn()
{
    // The nested prefixes record their decisions first, outermost first.
    auto column = New<TSQLObjectColumn>();
    int prefixes = 0;
    // At most four prefixes are counted before any part is read. The separators record a decision
    // each, taken in the loop below together with their tokens.
    while (prefixes < 4 && Option())
        ++prefixes;
    for (int i = 0; i < prefixes; ++i) {
        column->InsertPart(Identifier().release());
        Dec(); // "." or "!"
        Tok();
    }
    if (Dec() == D::ColumnName_Identifier) {
        column->InsertPart(Identifier().release());
    } else {
        // The last part may also be a word the grammar lists separately. Which word it is does not
        // matter, but its decision must still be taken before the token, whose text becomes the
        // name.
        Dec();
        column->InsertPart(TastTokenIdentifier::CreateWith(Context(), false, Tok().Text).release());
    }
    return column;
}

AccessParser::Item AccessParser::FunctionCall()
{
    TtlBuildScope scope(*this);
    std::unique_ptr<TSQLQualifiedName> name = Dec() == D::FunctionCall_QualifiedName ? QualifiedName() : BuiltinFunctionName();
    Tok();
    // A star call becomes an aggregate whatever its name is. It carries no arguments and leaves
    // EmptyBrackets unset, which sets it apart from a call with empty brackets.
    if (Dec() == D::FunctionCall_Star) {
        Tok();
        Tok();
        auto node = New<TSQLExpressionAggregate>();
        node->SetName(std::move(name));
        return node;
    }
    std::uint8_t mode = 0;
    if (Option()) {
        // ALL and no keyword both give 0, so the tree does not tell them apart; DISTINCT gives 1.
        mode = Dec() == D::FunctionCall_Distinct ? 1 : 0;
        Tok();
    }
    std::unique_ptr<TSQLExpressionsList> arguments = ExpressionsList();
    Tok();
    TtlBaseSQLContext& context = *Context();
    // The context decides by name whether this is an aggregate, so the parser needs a context
    // here. Count(DISTINCT x) ends as an aggregate with DistinctKind 1 when the name is known, and
    // as a plain function with the same kind when it is not.
    if (context.IsStandardAggregate(*name) || context.IsDialectAggregate(*name) || context.IsCustomAggregate(*name)) {
        auto node = New<TSQLExpressionAggregate>();
        context.NormalizeAggregateName(*name);
        node->SetName(std::move(name));
        node->DistinctKind = mode;
        // Taken before the list is moved away. An aggregate without arguments records this flag
        // and gets no list, while a plain function keeps its empty list.
        node->EmptyBrackets = arguments->Count() == 0;
        if (arguments->Count() > 0)
            node->SetArguments(std::move(arguments));
        return node;
    }
    auto node = New<TSQLExpressionFunction>();
    node->SetName(std::move(name));
    node->DistinctKind = mode; // kept: dropping it would change what the call means
    node->SetArguments(std::move(arguments));
    return node;
}

} // namespace orvex
