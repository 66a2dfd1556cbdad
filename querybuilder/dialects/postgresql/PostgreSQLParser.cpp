/*
 * Rebuilds the syntax tree of a PostgreSQL SELECT from a recorded parse: Tok() hands out the next
 * token, Dec() the next grammar decision and Option() whether an optional or repeated part is
 * present. These calls must follow the recorded order; one skipped, added or swapped shifts what
 * later calls read, even where its value is dropped. B_SelectStatement leads through Statement and
 * QuerySpecification to the clauses. Conditions descend from Expression through one method per
 * precedence level to PrimaryExpression, which can start again at Expression. Finished nodes pass
 * upward as unique_ptr.
 */
#include "querybuilder/dialects/postgresql/PostgreSQLParser.h"

#include "querybuilder/dialects/common/ClauseBuilders.h"
#include "querybuilder/dialects/common/ExpressionBuilders.h"

#include <climits>

namespace orvex {

using namespace postgresql;
using Build = TqbExpressionBuilders;
using Clauses = TqbClauseBuilders;

namespace {

std::unique_ptr<TastTokenKeyword> Keyword(TtlBaseSQLContext* context, std::u16string_view text)
{
    return TastToken::CreateWithText<TastTokenKeyword>(context, text);
}

std::int32_t Int32Of(const TtlToken& token, long long (*convert)(const TtlToken&, long long))
{
    // convert receives INT32_MAX as its second argument, the largest value that the cast to 32
    // bits can hold.
    return static_cast<std::int32_t>(convert(token, INT32_MAX));
}

} // namespace

// ---- statements

std::unique_ptr<TastNode> PostgreSQLParser::B_SelectStatement()
{
    TtlBuildScope scope(*this);
    std::unique_ptr<TSQLSelectStatement> statement = Statement<TSQLSelectStatement>();
    // One optional token may end the statement. It leaves no trace in the tree but still has to be
    // consumed.
    if (Option())
        Tok();
    return statement;
}

// Reads the query body, then ORDER BY, LIMIT and OFFSET in that order. S is the statement class to
// create, so different kinds of statement share this reading.
template <class S>
std::unique_ptr<S> PostgreSQLParser::Statement()
{
    TtlBuildScope scope(*this);
    auto statement = New<S>();
    QueryExpressionBody(*statement);
    if (Option())
        statement->SetOrderBy(Clauses::OrderBy(*this, [this] { return OrderByItem(); }));
    // LIMIT and OFFSET live in the dialect's extender of the statement.
    std::unique_ptr<TSQLLimit> limitNode;
    // The count follows its keyword, so LIMIT 10 takes two tokens and stores LimitCount 10. The
    // node waits in a local until it is known whether an extender is needed at all.
    if (Option()) {
        Tok();
        limitNode = New<TSQLLimit>();
        limitNode->LimitCount = Int32Of(Tok(), &TokenNumber);
    }
    std::unique_ptr<TSQLOffset> offsetNode;
    if (Option()) {
        Tok();
        offsetNode = New<TSQLOffset>();
        offsetNode->OffsetCount = Int32Of(Tok(), &TokenNumber);
    }
    // The extender is requested only if one of the two clauses was written, so a plain statement
    // gets none from here. Each setter runs only for a clause that is present.
    if (limitNode != nullptr || offsetNode != nullptr) {
        auto& extender = RequireExtender<TPgSQLSubSelectStatementExtender>(*statement);
        if (limitNode != nullptr)
            extender.SetLimit(std::move(limitNode));
        if (offsetNode != nullptr)
            extender.SetOffset(std::move(offsetNode));
    }
    return statement;
}

void PostgreSQLParser::QueryExpressionBody(TSQLSubQueryExpressions& chain)
{
    // Works in mutual recursion with QueryPrimary: the operands of the set operations come from
    // there, and a nested query expression there comes back here with its own chain.
    Clauses::SetOperations(*this, chain, true, [this] { return QueryPrimary(); });
}

std::unique_ptr<TSQLSubQueryExpression> PostgreSQLParser::QueryPrimary()
{
    return Clauses::QueryPrimary(
        *this, D::QueryPrimary_QuerySpecification, [this] { return QuerySpecification(); },
        [this](TSQLSubQueryExpressions& chain) { QueryExpressionBody(chain); });
}

std::unique_ptr<TSQLSubQuerySelectExpression> PostgreSQLParser::QuerySpecification()
{
    auto block = New<TSQLSubQuerySelectExpression>();
    Tok();
    // The ALL or DISTINCT choice stands between SELECT and the select list, so it must be read
    // before SelectList() runs.
    Clauses::SelectMode(*this, *block, D::SelectClause_All, D::SelectClause_Distinct);
    block->SetSelectList(SelectList());
    // The decision is consumed whether or not it selects INTO. INTO goes into the block's
    // extender, which prints it between the select list and FROM.
    if (Dec() == D::QuerySpecification_Into)
        RequireExtender<TPgSQLSubQuerySelectExpressionExtender>(*block).SetInto(SelectIntoClause());
    if (Option())
        block->SetFrom(Clauses::From(*this, [this](TSQLFromGroup& from) { FromList(from); }));
    Clauses::WhereGroupByHaving(*this, *block, [this] { return Expression(); },
                                [this] { return Clauses::GroupBy(*this, [this] { return Expression(); }); });
    return block;
}

std::unique_ptr<TSQLSelectItems> PostgreSQLParser::SelectList()
{
    return Clauses::SelectList(*this, [this] { return SelectItem(); });
}

std::unique_ptr<TSQLSelectItem> PostgreSQLParser::SelectItem()
{
    TtlBuildScope scope(*this);
    // The decision names the form of the item before any of its tokens are read: a star alone, a
    // star behind a table name, or an expression with an optional alias.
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
        // The alias branch consumes a keyword token before the name, which is why AsKeyword is set
        // without a further test.
        if (Option()) {
            Tok();
            auto alias = New<TSQLAliasExpressionAlias>();
            alias->AsKeyword = true;
            alias->SetName(Identifier());
            item->SetAlias(std::move(alias));
        }
        return item;
    }
    }
}

std::unique_ptr<TPgSQLSelectIntoClause> PostgreSQLParser::SelectIntoClause()
{
    Tok();
    auto into = New<TPgSQLSelectIntoClause>();
    if (Option()) {
        // The chosen spelling is dropped, but the call is needed to step over its decision.
        // Whatever was written, the clause prints Temporary.
        Dec();
        Tok();
        into->Temporary = true;
    }
    // The optional TABLE token is consumed and not stored. The node prints Table in either case,
    // so INTO t comes out as Into Table t.
    if (Option())
        Tok();
    into->SetTableName(QualifiedName());
    return into;
}

std::unique_ptr<TSQLQualifiedName> PostgreSQLParser::QualifiedName()
{
    auto name = New<TSQLQualifiedName>();
    // Here each decision comes just before its part. For a.b.c the loop takes a and its dot, then
    // b and its dot; the third Option() is false, and c is read below as the last part.
    while (Option()) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

std::unique_ptr<TSQLOrderByItem> PostgreSQLParser::OrderByItem()
{
    return Clauses::SortKey(*this, D::OrderByItem_Desc, [this] { return Expression(); }, D::OrderByItem_First);
}

PostgreSQLParser::Item PostgreSQLParser::Expression()
{
    return Build::Chain<TSQLExpressionOr>(*this, [this] { return BooleanTerm(); });
}

// ---- FROM

std::unique_ptr<TSQLDatabaseObject> PostgreSQLParser::DatabaseObject()
{
    // The nested qualifier options record their decisions first, outermost first.
    auto name = New<TSQLDatabaseObject>();
    int prefixes = 0;
    // All decisions are counted before any name is read. For s.t they are yes and no, so prefixes
    // is 1 and the loop below reads s and the dot. After three yes answers the count test stops
    // the loop without asking Option() a fourth time, since the grammar nests no deeper.
    while (prefixes < 3 && Option())
        ++prefixes;
    for (int i = 0; i < prefixes; ++i) {
        name->InsertPart(NamePart().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

std::unique_ptr<TastTokenIdentifier> PostgreSQLParser::NamePart()
{
    if (Dec() == D::NamePart_Identifier)
        return Identifier();
    // An omitted part consumes no token but still yields an identifier. In a..b the middle
    // position is therefore kept, and a does not move into the place next to b.
    return TastTokenIdentifier::CreateWith(Context(), false, u"");
}

std::unique_ptr<TSQLExpressionsList> PostgreSQLParser::ExpressionList()
{
    TtlBuildScope scope(*this);
    // Null stands for an absent list, as in f(), and FunctionCall hands that result on to
    // Build::Call.
    if (!Option())
        return nullptr;
    return Build::List(*this, [this] { return Expression(); });
}

// ---- data types

std::unique_ptr<TastNode> PostgreSQLParser::DataType()
{
    TtlBuildScope scope(*this);
    const int32_t form = Dec();
    // A user-defined type is just a qualified name. The other forms are collected as a flat list
    // of words and wrapped in TSQLTypeStandard at the end.
    if (form == D::DataType_UserType) {
        auto type = New<TSQLTypeUser>();
        type->SetTypeName(QualifiedName());
        return type;
    }
    auto tokens = New<TastNodeWithList>();
    TastNodeWithList& t = *tokens;
    // Puts a space before each word except the first, so callers can add words without knowing
    // their position in the list.
    auto word = [&](std::u16string_view text) {
        if (t.Count() > 0)
            t.AddSpace(2);
        t.AddKeyword(text);
    };
    switch (form) {
    case D::DataType_SimpleType: {
        // The decision is the index, so the order must match the alternatives of the grammar: 0
        // gives BigInt, 14 gives Double and 34, the last, TimeStampTZ. The word comes from here
        // and not from the token, which makes the letter case uniform.
        static constexpr std::u16string_view texts[] = {
            u"BigInt", u"Int8", u"BigSerial", u"Serial8", u"Int", u"Int4", u"Integer", u"Bool", u"Boolean",
            u"Box", u"ByteA", u"cidr", u"Circle", u"Date", u"Double", u"Float8", u"INet", u"Line", u"LSeg",
            u"MACAddr", u"Money", u"Path", u"Point", u"Polygon", u"Real", u"Float4", u"SmallInt", u"Int2",
            u"Serial", u"Serial4", u"Text", u"Time", u"TimeTZ", u"TimeStamp", u"TimeStampTZ"};
        const int32_t d = Dec();
        Tok();
        word(texts[d]);
        // DOUBLE PRECISION is two tokens under one decision, so the second is consumed here.
        if (d == D::DataType_Double) {
            Tok();
            word(u"Precision");
        }
        break;
    }
    case D::DataType_SizedType: {
        // Indexed by decision like the table above. The character types do not read their entry:
        // they take a second decision between Char and Character instead.
        static constexpr std::u16string_view texts[] = {u"Bit",   u"VarBit",   u"",       u"Interval",
                                                        u"Float", u"NChar",    u"NVarChar", u"VarChar",
                                                        u"Binary", u"VarBinary", u"Binary"};
        const int32_t d = Dec();
        bool varying = false;
        if (d == D::DataType_CharType) {
            word(Dec() == D::DataType_Char ? u"Char" : u"Character");
            Tok();
            varying = true;
        } else {
            Tok();
            word(texts[d]);
            varying = d == D::DataType_BitType;
            // In this alternative VARYING is a fixed part of the type, so its token is taken
            // without asking Option(). For the bit and character types it is optional and handled
            // below.
            if (d == D::DataType_BinaryVarying) {
                Tok();
                word(u"Varying");
            }
        }
        // The order of the test matters: Option() may be called only for types whose grammar has
        // an optional VARYING. For FLOAT it would use up the answer meant for the precision.
        if (varying && Option()) {
            Tok();
            word(u"Varying");
        }
        if (Option())
            Build::Precision(*this, t, false);
        break;
    }
    case D::DataType_DecimalType: {
        word(Dec() == D::DataType_Decimal ? u"Decimal" : u"Numeric");
        Tok();
        if (Option())
            Build::Precision(*this, t, true);
        break;
    }
    default: { // TIME or TIMESTAMP with precision or zone
        word(Dec() == D::DataType_ZonedTime ? u"Time" : u"TimeStamp");
        Tok();
        if (Option())
            Build::Precision(*this, t, false);
        // The zone phrase is three tokens, WITH or WITHOUT, then TIME and ZONE. TIMESTAMP(3) WITH
        // TIME ZONE thus becomes TimeStamp, the precision, With, Time and Zone. The precision has
        // to be read first because it is written before the zone.
        if (Option()) {
            word(Dec() == D::DataType_Without ? u"Without" : u"With");
            Tok();
            Tok();
            Tok();
            word(u"Time");
            word(u"Zone");
        }
        break;
    }
    }
    auto type = New<TSQLTypeStandard>();
    type->SetTypeTokens(std::move(tokens));
    return type;
}

// ---- conditions

PostgreSQLParser::Item PostgreSQLParser::BooleanTerm()
{
    return Build::Chain<TSQLExpressionAnd>(*this, [this] { return BooleanFactor(); });
}

PostgreSQLParser::Item PostgreSQLParser::BooleanFactor()
{
    // NOT takes another BooleanFactor as its operand, so NOT NOT a nests. Without NOT the
    // comparison level is used directly.
    return Build::NotOr(
        *this, D::BooleanFactor_Not, [this] { return BooleanFactor(); }, [this] { return EqualityComparison(); });
}

PostgreSQLParser::Item PostgreSQLParser::EqualityComparison()
{
    TtlBuildScope scope(*this);
    Item left;
    // The left operand is itself a choice of the grammar. If the other alternative was taken, left
    // stays null and is passed on like that.
    if (Dec() == D::EqualityComparison_Left)
        left = RelationalComparison();
    if (!Option())
        return left;
    Op op = TSQLOperator::CreateWithText(Context(), Tok().Text);
    if (Dec() == D::EqualityComparison_QuantifiedComparison)
        return QuantifiedComparison(std::move(left), std::move(op));
    // The right operand is read by this same method, so equality groups to the right: a = b = c
    // becomes a = (b = c).
    return Build::Compared(*this, std::move(left), std::move(op), [this] { return EqualityComparison(); });
}

PostgreSQLParser::Item PostgreSQLParser::RelationalComparison()
{
    TtlBuildScope scope(*this);
    Item left;
    if (Dec() == D::RelationalComparison_Left)
        left = Predicate();
    if (!Option())
        return left;
    // Says which relational operator was matched. The value is not needed because the operator
    // keeps the token's text, but the decision must be consumed before the token.
    Dec();
    Op op = TSQLOperator::CreateWithText(Context(), Tok().Text);
    if (Dec() == D::RelationalComparison_QuantifiedComparison)
        return QuantifiedComparison(std::move(left), std::move(op));
    // The right operand is a Predicate and there is no loop, so one call takes at most one
    // relational operator, unlike equality above.
    return Build::Compared(*this, std::move(left), std::move(op), [this] { return Predicate(); });
}

// Called once the left operand and the operator have been read, and takes ownership of both. It
// consumes the quantifier, the opening bracket, the content and the closing bracket; the two node
// classes differ only in whether the content is an expression or a subquery.
PostgreSQLParser::Item PostgreSQLParser::QuantifiedComparison(Item left, Op op)
{
    TtlBuildScope scope(*this);
    const auto quantifier = static_cast<std::uint8_t>(Dec()); // ALL, SOME, ANY in that order
    Tok();
    Tok();
    Item result;
    if (Dec() == D::QuantifiedComparison_Expression) {
        auto node = New<TSQLExpressionCompWithSetExpression>();
        node->SetOperand(std::move(left));
        node->SetOperatorNode(std::move(op));
        node->Quantifier = quantifier;
        node->SetSetExpression(Expression());
        result = std::move(node);
    } else {
        auto node = New<TSQLExpressionCompWithSubQuery>();
        node->SetOperand(std::move(left));
        node->SetOperatorNode(std::move(op));
        node->Quantifier = quantifier;
        node->SetSubQuery(SubSelectStatement());
        result = std::move(node);
    }
    Tok();
    return result;
}

PostgreSQLParser::Item PostgreSQLParser::Predicate()
{
    TtlBuildScope scope(*this);
    Item tree;
    if (Dec() == D::Predicate_Left)
        tree = UserOperatorExpression();
    // The pattern tests return at once, so no IN or BETWEEN is read after them at this level. The
    // other alternative continues with the two loops below, where each round wraps the tree built
    // so far.
    if (Dec() == D::Predicate_Like) {
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionLikeTemplate>(Context(), std::move(tree));
        if (Option()) {
            Tok();
            node->IsNot = true;
        }
        switch (Dec()) {
        case D::Predicate_Like: node->OperatorWord = u"Like"; break;
        case D::Predicate_Ilike: node->OperatorWord = u"ILike"; break;
        default:
            // SIMILAR TO is two tokens: the first is taken here, the second by the call after the
            // switch that also takes LIKE or ILIKE.
            Tok();
            node->OperatorWord = u"Similar To";
            break;
        }
        Tok();
        node->SetPattern(UserOperatorExpression());
        if (Option()) {
            Tok();
            node->SetEscapeExpression(UserOperatorExpression());
        }
        return node;
    }
    while (Option()) // [ NOT ] IN
        tree = Build::In(
            *this, std::move(tree), D::Predicate_SubSelectStatement, [this] { return SubSelectStatement(); },
            [this] { return Build::List(*this, [this] { return Expression(); }); });
    while (Option()) // [ NOT ] BETWEEN
        tree = Build::Between(*this, std::move(tree), [this] { return UserOperatorExpression(); });
    return tree;
}

PostgreSQLParser::Op PostgreSQLParser::UserOperator()
{
    if (Dec() == D::UserOperator_Operator)
        return TSQLOperator::CreateWithText(Context(), Tok().Text);
    // The long form OPERATOR(s.+) starts with two fixed tokens, the keyword and the bracket. An
    // optional schema with its dot follows, then the operator and the closing bracket.
    Tok();
    Tok();
    auto op = New<TPGSQLOperator>();
    if (Option()) {
        op->SetSchema(Identifier());
        Tok();
    }
    Dec(); // which operator token: its text is kept
    op->SetText(Tok().Text);
    Tok();
    return op;
}

PostgreSQLParser::Item PostgreSQLParser::UserOperatorExpression()
{
    TtlBuildScope scope(*this);
    TtlChainScope chain(*this);
    Item tree;
    if (Dec() == D::UserOperatorExpression_Left)
        tree = NotNullPostfix();
    // Each round makes the tree the left operand of the next operator, so a # b # c becomes (a #
    // b) # c.
    while (Option()) {
        // Binary operators fold into a chain that is no nesting (see LeftDeep).
        Op op = UserOperator();
        if (Dec() == D::UserOperatorExpression_QuantifiedComparison) {
            chain.Fold();
            tree = QuantifiedComparison(std::move(tree), std::move(op));
            // QuantifiedComparison has already consumed the right side, so the ordinary right
            // operand must not be read as well.
            continue;
        }
        tree = Build::Compared(*this, std::move(tree), std::move(op), [this] { return NotNullPostfix(); });
    }
    // Postfix operators come after all the binary ones and wrap the whole chain: a # b ! becomes
    // (a # b) !.
    while (Option()) {
        chain.Fold();
        auto node = New<TSQLExpressionOperatorPostfix>();
        node->SetOperatorNode(UserOperator());
        node->SetOperand(std::move(tree));
        tree = std::move(node);
    }
    return tree;
}

// NOTNULL binds looser than ISNULL, whose method supplies the operand here. Repeated postfixes
// nest outward, and chain.Fold() is called for each of them before the tree is wrapped.
PostgreSQLParser::Item PostgreSQLParser::NotNullPostfix()
{
    TtlBuildScope scope(*this);
    TtlChainScope chain(*this);
    Item tree;
    if (Dec() == D::NotNullPostfix_Left)
        tree = IsNullPostfix();
    while (Option()) {
        chain.Fold();
        Tok();
        tree = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNotNull>(Context(), std::move(tree));
    }
    return tree;
}

PostgreSQLParser::Item PostgreSQLParser::IsNullPostfix()
{
    TtlBuildScope scope(*this);
    // Same pattern as NotNullPostfix, with IS predicates as the tighter level below.
    TtlChainScope chain(*this);
    Item tree;
    if (Dec() == D::IsNullPostfix_Left)
        tree = IsPredicate();
    while (Option()) {
        chain.Fold();
        Tok();
        tree = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNullOp>(Context(), std::move(tree));
    }
    return tree;
}

PostgreSQLParser::Item PostgreSQLParser::IsPredicate()
{
    TtlBuildScope scope(*this);
    TtlChainScope chain(*this);
    Item tree;
    if (Dec() == D::IsPredicate_Left)
        tree = AdditiveExpression();
    while (Option()) {
        chain.Fold();
        Tok();
        bool negated = false;
        // NOT is written before the word that decides the node class, so it is remembered until
        // the node exists.
        if (Option()) {
            Tok();
            negated = true;
        }
        std::unique_ptr<TSQLExpressionIs> node;
        switch (Dec()) {
        case D::IsPredicate_True: node = New<TSQLExpressionIsTrue>(); break;
        case D::IsPredicate_False: node = New<TSQLExpressionIsFalse>(); break;
        case D::IsPredicate_Null: node = New<TSQLExpressionIsNull>(); break;
        default: node = New<TSQLExpressionIsUnknown>(); break;
        }
        Tok();
        node->IsNot = negated;
        node->SetOperand(std::move(tree));
        tree = std::move(node);
    }
    return tree;
}

// ---- expressions

PostgreSQLParser::Item PostgreSQLParser::AdditiveExpression()
{
    TtlBuildScope scope(*this);
    TtlChainScope chain(*this);
    // Unlike the levels above, the left operand is not optional from here down to the casts, so it
    // is read without a decision.
    Item tree = MultiplicativeExpression();
    while (Option()) {
        // Steps over the choice between the operators of this level; the text comes from the
        // token. Grouping is to the left, so a - b + c is (a - b) + c.
        Dec();
        Op op = TSQLOperator::CreateWithText(Context(), Tok().Text);
        if (Dec() == D::AdditiveExpression_QuantifiedComparison) {
            chain.Fold();
            tree = QuantifiedComparison(std::move(tree), std::move(op));
            continue;
        }
        tree = Build::Compared(*this, std::move(tree), std::move(op), [this] { return MultiplicativeExpression(); });
    }
    return tree;
}

PostgreSQLParser::Item PostgreSQLParser::MultiplicativeExpression()
{
    TtlBuildScope scope(*this);
    TtlChainScope chain(*this);
    Item tree = ExponentExpression();
    while (Option()) {
        Dec();
        Op op = TSQLOperator::CreateWithText(Context(), Tok().Text);
        // As at the additive level, a quantifier replaces the right operand, while an ordinary one
        // comes from the next tighter level. That makes a * b ^ c read as a * (b ^ c).
        if (Dec() == D::MultiplicativeExpression_QuantifiedComparison) {
            chain.Fold();
            tree = QuantifiedComparison(std::move(tree), std::move(op));
            continue;
        }
        tree = Build::Compared(*this, std::move(tree), std::move(op), [this] { return ExponentExpression(); });
    }
    return tree;
}

PostgreSQLParser::Item PostgreSQLParser::ExponentExpression()
{
    TtlBuildScope scope(*this);
    TtlChainScope chain(*this);
    Item tree = UnaryExpression();
    // There is no extra Dec() before the operator here, in contrast to the two levels above.
    // Powers group to the left: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2, which is 64 and not 512.
    while (Option()) {
        Op op = TSQLOperator::CreateWithText(Context(), Tok().Text);
        if (Dec() == D::ExponentExpression_QuantifiedComparison) {
            chain.Fold();
            tree = QuantifiedComparison(std::move(tree), std::move(op));
            continue;
        }
        tree = Build::Compared(*this, std::move(tree), std::move(op), [this] { return UnaryExpression(); });
    }
    return tree;
}

PostgreSQLParser::Item PostgreSQLParser::UnaryExpression()
{
    // The sign recurses into this method, so - - a nests. It binds tighter than ^ but looser than
    // a subscript: -2 ^ 2 is (-2) ^ 2, while -a[1] negates the element.
    return Build::Signed(
        *this, D::UnaryExpression_Sign, [this] { return UnaryExpression(); }, [this] { return ArraySubscript(); });
}

PostgreSQLParser::Item PostgreSQLParser::ArraySubscript()
{
    TtlBuildScope scope(*this);
    TtlChainScope chain(*this);
    Item tree = CastOperatorExpression();
    // Each pair of square brackets wraps the tree, so a[1][2] selects 2 from the result of a[1].
    // Casts lie one level below, so a subscript written after a cast applies to the cast value.
    while (Option()) {
        chain.Fold();
        Tok();
        auto node = TSQLExpressionExpressionItem::CreateWith<TPGSQLExpressionArraySelection>(Context(), std::move(tree));
        node->SetSubscript(Expression());
        // In a[1:3] the 1 is already stored as the subscript, and the colon turns the node into a
        // slice with upper bound 3. The closing bracket is consumed below in both cases.
        if (Option()) {
            Tok();
            node->IsSlice = true;
            node->SetUpperBound(Expression());
        }
        Tok();
        tree = std::move(node);
    }
    return tree;
}

PostgreSQLParser::Item PostgreSQLParser::CastOperatorExpression()
{
    TtlBuildScope scope(*this);
    TtlChainScope chain(*this);
    Item tree = PrimaryExpression();
    // Casts chain from left to right: x::int::text casts x to int first and that result to text.
    while (Option()) {
        chain.Fold();
        Tok();
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionCastOperator>(Context(), std::move(tree));
        node->SetTargetType(DataType());
        tree = std::move(node);
    }
    return tree;
}

// Wraps tree once per field, so (r).a.b selects b from the result of (r).a. It is used after
// brackets and positional parameters; without a selection the tree comes back unchanged.
PostgreSQLParser::Item PostgreSQLParser::FieldSelections(Item tree)
{
    TtlChainScope chain(*this);
    while (Option()) {
        chain.Fold();
        Tok();
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionFieldSelection>(Context(), std::move(tree));
        node->SetSelectedField(Identifier());
        tree = std::move(node);
    }
    return tree;
}

PostgreSQLParser::Item PostgreSQLParser::PrimaryExpression()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::PrimaryExpression_Prefix: {
        Op op = Dec() == D::PrimaryExpression_UserOperator ? UserOperator()
                                                           : TSQLOperator::CreateWithText(Context(), Tok().Text);
        auto node = New<TSQLExpressionOperatorPrefix>();
        node->SetOperatorNode(std::move(op));
        // The operand is a full Expression and not a tighter level, so a prefix operator here
        // takes in what follows: in @ a + b its operand is a + b.
        node->SetOperand(Expression());
        return node;
    }
    case D::PrimaryExpression_Brackets: {
        Tok();
        Item inner = Expression();
        // Plain brackets and OVERLAPS start alike, so the form is decided only after the first
        // expression. That is why bound 0 comes from Expression() while the other three use
        // UserOperatorExpression().
        if (Dec() == D::PrimaryExpression_Closed) {
            Tok();
            return FieldSelections(
                TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner)));
        }
        auto node = New<TSQLExpressionOverlaps>(); // (a, b) OVERLAPS (c, d)
        node->SetBound(0, std::move(inner));
        Tok();
        node->SetBound(1, UserOperatorExpression());
        // Three fixed tokens lie between the pairs: the closing bracket, OVERLAPS and the next
        // opening bracket.
        Tok();
        Tok();
        Tok();
        node->SetBound(2, UserOperatorExpression());
        Tok();
        node->SetBound(3, UserOperatorExpression());
        Tok();
        return node;
    }
    case D::PrimaryExpression_Constant:
        return Constant();
    case D::PrimaryExpression_Positional: {
        // The $ and the number are separate tokens: $2 stores Number 2, and field selections may
        // follow.
        Tok();
        auto node = New<TPGSQLPositionalParam>();
        node->Number = Int32Of(Tok(), &TokenNumber);
        return FieldSelections(std::move(node));
    }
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
    case D::PrimaryExpression_CaseExpression:
        return CaseExpression();
    case D::PrimaryExpression_CastExpression:
        return CastExpression();
    case D::PrimaryExpression_SpecialFunction:
        return SpecialFunction();
    case D::PrimaryExpression_Exists:
        return Build::Exists(*this, [this] { return SubSelectStatement(); });
    case D::PrimaryExpression_Question: {
        Tok();
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), u"?"));
        // The number after ? is optional, so the parameter may stay without a name. After a colon,
        // below, a name or a number is required.
        if (Option())
            node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        return node;
    }
    default: { // ":"
        Tok();
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), u":"));
        if (Dec() == D::PrimaryExpression_Identifier)
            node->SetParameterName(Identifier());
        else
            node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        return node;
    }
    }
}

std::unique_ptr<TastTokenIdentifier> PostgreSQLParser::Identifier()
{
    return Build::Identifier(*this, D::Identifier_Identifier, {{D::Identifier_QuotedIdentifier, u"\"", u"\""}});
}

PostgreSQLParser::Item PostgreSQLParser::Constant()
{
    auto node = New<TSQLExpressionConstant>();
    // Keywords are written in a fixed spelling, while numbers and strings keep the text of their
    // token. The default case is the interval literal, which adds several parts to the same node.
    switch (Dec()) {
    case D::Constant_Integer:
    case D::Constant_Real:
        node->AddNumber(Tok().Text);
        break;
    case D::Constant_Null:
        Tok();
        node->AddKeyword(u"Null");
        break;
    case D::Constant_True:
        Tok();
        node->AddKeyword(u"True");
        break;
    case D::Constant_False:
        Tok();
        node->AddKeyword(u"False");
        break;
    case D::Constant_BitString:
    case D::Constant_HexString:
        node->AddString(Tok().Text);
        break;
    case D::Constant_StringLiteral:
        node->Add(StringLiteral());
        break;
    default:
        IntervalLiteral(*node);
        break;
    }
    return node;
}

std::unique_ptr<TSQLObjectColumn> PostgreSQLParser::ObjectColumn()
{
    // The nested prefixes record their decisions first, outermost first; the innermost
    // (written first) may be empty, the table part may not.
    auto column = New<TSQLObjectColumn>();
    int prefixes = 0;
    while (prefixes < 4 && Option())
        ++prefixes;
    // level counts down to 1, the table, which is read by Identifier() because it cannot be empty;
    // only the higher levels go through NamePart() and its extra decision. For s.t.c prefixes is
    // 2, so s is read at level 2, t at level 1 and c after the loop.
    for (int level = prefixes; level >= 1; --level) {
        column->InsertPart(level >= 2 ? NamePart().release() : Identifier().release());
        Tok();
    }
    column->InsertPart(Identifier().release());
    return column;
}

PostgreSQLParser::Item PostgreSQLParser::FunctionCall()
{
    TtlBuildScope scope(*this);
    // The name is read ahead of the call to Build::Call, since its decisions and tokens come
    // before those of the arguments.
    std::unique_ptr<TSQLQualifiedName> name = QualifiedName();
    return Build::Call(
        *this, std::move(name), D::FunctionCall_Star, D::FunctionCall_Distinct, [this] { return ExpressionList(); },
        true);
}

PostgreSQLParser::Item PostgreSQLParser::CaseExpression()
{
    // The selector is an option and every WHEN an expression, which holds conditions too.
    auto operand = [this] { return Expression(); };
    return Build::Case(*this, -1, operand, operand);
}

PostgreSQLParser::Item PostgreSQLParser::CastExpression()
{
    return Build::Cast(*this, [this] { return Expression(); }, [this] { return DataType(); });
}

PostgreSQLParser::Item PostgreSQLParser::SpecialFunction()
{
    TtlBuildScope scope(*this);
    // These calls have their own syntax, so they are kept as a flat list of printable parts.
    // EXTRACT(YEAR FROM d) becomes Extract, the bracket, Year, From, the expression and the
    // closing bracket.
    auto list = New<TastNodeWithList>();
    if (Dec() == D::SpecialFunction_Extract) {
        Tok();
        Tok();
        list->AddBuiltin(u"Extract");
        list->AddSymbol(u"(");
        list->Add(ExtractField());
        list->AddSpace(2);
        Tok();
        list->AddKeyword(u"From");
        list->AddSpace(2);
    } else {
        static constexpr std::u16string_view texts[] = {u"Char_Length", u"Character_Length", u"Octet_Length",
                                                        u"Bit_Length"};
        // A second decision picks the name, so the table must keep the grammar's order: 2 gives
        // Octet_Length.
        list->AddBuiltin(texts[Dec()]);
        Tok();
        Tok();
        list->AddSymbol(u"(");
    }
    // Both forms end alike, with one expression and the closing bracket, so they share these
    // steps.
    list->Add(Expression());
    Tok();
    list->AddSymbol(u")");
    auto node = New<TSQLExpressionNodesList>();
    node->SetNodeList(std::move(list));
    return node;
}

std::unique_ptr<TastTokenKeyword> PostgreSQLParser::ExtractField()
{
    switch (Dec()) {
    // This case consumes no token itself because NonSecondDateTimeField() takes its own; the
    // others consume theirs before they make the keyword.
    case D::ExtractField_NonSecondDateTimeField: return NonSecondDateTimeField();
    case D::ExtractField_Second: Tok(); return Keyword(Context(), u"Second");
    case D::ExtractField_TimezoneHour: Tok(); return Keyword(Context(), u"TimeZone_Hour");
    default: Tok(); return Keyword(Context(), u"TimeZone_Minute");
    }
}

std::unique_ptr<TastTokenKeyword> PostgreSQLParser::NonSecondDateTimeField()
{
    static constexpr std::u16string_view texts[] = {u"Year", u"Month", u"Day", u"Hour", u"Minute"};
    // The decision comes before the token and is the index of the field, so 3 gives Hour.
    const int32_t d = Dec();
    Tok();
    return Keyword(Context(), texts[d]);
}

std::unique_ptr<TastTokenString> PostgreSQLParser::StringLiteral()
{
    // The kind of literal is not kept, but its decision has to be passed over before the token is
    // taken.
    Dec();
    return TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text);
}

void PostgreSQLParser::IntervalLiteral(TSQLExpressionConstant& constant)
{
    Tok();
    constant.AddKeyword(u"Interval");
    constant.AddSpace(2);
    // An optional sign stands between INTERVAL and the string. Its decision is dropped and the
    // token's text is kept as the symbol.
    if (Option()) {
        Dec();
        constant.AddSymbol(Tok().Text);
    }
    constant.Add(StringLiteral());
    constant.AddSpace(2);
    auto qualifier = New<TastNodeWithList>();
    if (Option())
        IntervalQualifier(*qualifier);
    // The qualifier list is added even when nothing was written after the string, so the constant
    // has the same last part in both cases.
    constant.Add(std::move(qualifier));
}

void PostgreSQLParser::IntervalQualifier(TastNodeWithList& tokens)
{
    switch (Dec()) {
    // A range such as DAY(2) TO SECOND(3) reads the start field with its optional precision, then
    // TO, then the end field. Only an end field of SECOND can carry a precision; another end field
    // is a plain word.
    case D::IntervalQualifier_Range:
        tokens.Add(NonSecondDateTimeField());
        if (Option())
            Build::Precision(*this, tokens, false);
        Tok();
        tokens.AddSpace(2);
        tokens.AddKeyword(u"To");
        tokens.AddSpace(2);
        if (Dec() == D::IntervalEndField_Second) {
            Tok();
            tokens.AddKeyword(u"Second");
            if (Option())
                Build::Precision(*this, tokens, false);
        } else {
            tokens.Add(NonSecondDateTimeField());
        }
        break;
    case D::IntervalQualifier_Single:
        tokens.Add(NonSecondDateTimeField());
        if (Option())
            Build::Precision(*this, tokens, false);
        break;
    default:
        Tok();
        tokens.AddKeyword(u"Second");
        // SECOND on its own passes true to Build::Precision, unlike SECOND as the end of a range,
        // so the two calls are not interchangeable.
        if (Option())
            Build::Precision(*this, tokens, true);
        break;
    }
}

} // namespace orvex
