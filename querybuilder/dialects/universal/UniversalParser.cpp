/*
 * Builds the expression nodes of the universal dialect where its grammar departs from SQL-92. The
 * builders follow the recogniser's choices: Dec() tells which alternative was taken, Option()
 * whether an optional or repeated part is present, and Tok() takes the next token. Successive
 * calls answer successive questions, so their order must match the grammar; one call too many or
 * too few shifts every later answer. Conditions pass from Argument through ConditionStart or
 * PredicateTest to ConditionRest, which adds the ANDs and ORs.
 */
#include "querybuilder/dialects/universal/UniversalParser.h"

#include "querybuilder/dialects/sql92/SQL92Builders.inl"

namespace orvex {

// Instantiated here, where the .inl is included, so that code seeing just the header can link to
// the builders.
template class TSQL92Builders<universal::UniversalRecognisers>;

namespace D = universal::D;

UNIVERSALParser::UNIVERSALParser(TtlBaseScanner* scanner, TtlBaseSQLContext* context)
    : TSQL92Builders(scanner, context)
{
    NormalizeAggregateNames = false; // names stay as written
}

// The first item goes through Argument and may be a whole condition, while later items are plain
// expressions: "a = 1 OR b = 2, c" gives an OR node and a column. An absent list gives an empty
// list, not null.
std::unique_ptr<TSQLExpressionsList> UNIVERSALParser::ExpressionList()
{
    TtlBuildScope scope(*this);
    auto list = New<TSQLExpressionsList>();
    if (!Option())
        return list;
    list->Add(Argument());
    while (Option()) {
        Tok();
        list->Add(Expression());
    }
    return list;
}

// A leading expression may turn out to be a plain value or the left side of a predicate, which is
// known after it has been read. "a" is returned as it is; "a > 1 AND b = 2" hands "a" to
// PredicateTest and the result to ConditionRest.
UNIVERSALParser::Item UNIVERSALParser::Argument()
{
    TtlBuildScope scope(*this);
    if (Dec() == D::Argument_Leading) {
        Item first = Expression();
        if (!Option())
            return first;
        return ConditionRest(PredicateTest(std::move(first)));
    }
    return ConditionRest(ConditionStart());
}

UNIVERSALParser::Item UNIVERSALParser::ConditionStart()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    // NOT takes a single factor, so "NOT a = 1 AND b = 2" negates the first comparison alone;
    // ConditionRest adds the AND outside it.
    case D::ConditionStart_Not:
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(Context(), BooleanFactor());
    // Both bracket tokens are dropped and the wrapping node stands for them, so the grouping
    // survives in the tree.
    case D::ConditionStart_Brackets: {
        Tok();
        Item condition = SearchCondition();
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(condition));
    }
    // A predicate with no left operand, hence the null passed to PredicateTest.
    case D::ConditionStart_NoLeft:
        return PredicateTest(nullptr);
    default:
        return TqbExpressionBuilders::Exists(*this, [this] { return SubSelectStatement(); });
    }
}

// ANDs are gathered before ORs, which gives AND the tighter binding: "a AND b OR c" becomes
// Or(And(a, b), c). A lone factor comes back without a chain around it.
UNIVERSALParser::Item UNIVERSALParser::ConditionRest(Item first)
{
    if (Option()) {
        auto chain = New<TSQLExpressionAnd>();
        chain->Add(std::move(first));
        do {
            Tok();
            chain->Add(BooleanFactor());
        } while (Option());
        first = std::move(chain);
    }
    // A new question, about OR; the Option() calls above asked about AND.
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

// All three quote styles are accepted whatever the server, matching the three quoted kinds the
// scanner produces.
std::unique_ptr<TastTokenIdentifier> UNIVERSALParser::Identifier()
{
    return TqbExpressionBuilders::Identifier(*this, D::Identifier_Identifier,
                                             {{D::Identifier_BracketedIdentifier, u"[", u"]"},
                                              {D::Identifier_QuotedIdentifier, u"\"", u"\""},
                                              {D::Identifier_BackquotedIdentifier, u"`", u"`"}});
}

UNIVERSALParser::Item UNIVERSALParser::Primary()
{
    TtlBuildScope scope(*this);
    const int32_t d = Dec();
    switch (d) {
    case D::Primary_Brackets: {
        Tok();
        Item inner = Expression();
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner));
    }
    case D::Primary_Constant:
        return Constant();
    case D::Primary_ColumnReference: {
        auto node = New<TSQLExpressionColumn>();
        node->SetColumn(ColumnReference());
        return node;
    }
    case D::Primary_FunctionCall:
        return FunctionCall();
    case D::Primary_SubstringFunction:
        return SubstringFunction();
    case D::Primary_SubQuery: {
        Tok();
        auto node = New<TSQLExpressionSelect>();
        node->SetStatement(SubSelectStatement());
        Tok();
        return node;
    }
    case D::Primary_CaseExpression:
        return CaseExpression();
    case D::Primary_CastExpression:
        return CastExpression();
    // "?" alone gives a parameter without a name; "?1" gives the prefix "?" and the number 1 as
    // its name.
    case D::Primary_Question: {
        Tok();
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), u"?"));
        if (Option())
            node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        return node;
    }
    default: { // ":" or "@"
        // Worked out from the saved decision, because the Dec() below answers a different
        // question: whether a name, as in ":id", or a number, as in ":1", follows.
        const bool at = d == D::Primary_At;
        Tok();
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), at ? u"@" : u":"));
        if (Dec() == D::Primary_Identifier)
            node->SetParameterName(Identifier());
        else
            node->SetParameterName(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        return node;
    }
    }
}

std::unique_ptr<TSQLQualifiedName> UNIVERSALParser::KeywordFunctionName()
{
    // Indexed by the decision number, so the order must match the grammar's alternatives: 0 is
    // Position, 12 is Left, 24 is Coalesce. Inserting a name in one place and not the other would
    // misname the functions after it.
    static constexpr std::u16string_view texts[] = {
        u"Position", u"Char_Length", u"Character_Length", u"Octet_Length", u"Bit_Length", u"Extract",
        u"SubString", u"Upper", u"Lower", u"Convert", u"Translate", u"Trim", u"Left", u"Right",
        u"Current_Time", u"Current_Timestamp", u"Day", u"Hour", u"Microsecond", u"Minute", u"Month",
        u"Second", u"Year", u"NullIf", u"Coalesce"};
    const int32_t d = Dec();
    Tok();
    auto name = New<TSQLQualifiedName>();
    // The table's spelling is used and the typed token dropped, so "UPPER" becomes "Upper".
    name->AddBuiltin(texts[d]);
    return name;
}

} // namespace orvex
