/*
 * Builds the syntax tree of a SQL Server SELECT by replaying a parse already made: Tok hands over
 * the next token, Dec the next branch choice and Option the answer for an optional part. Nothing
 * here looks ahead or tests the text, so the calls must come in exactly the order in which the
 * choices and tokens were recorded; one read too many or too few shifts all that follows.
 * B_SelectStatement is the outer entry, and the methods below it descend through query blocks,
 * conditions, expressions and FROM sources, each returning an owned node. Shapes shared with other
 * dialects go through the Build and Clauses helpers, which get the grammar of this dialect as
 * callbacks. Parts the generic nodes have no field for, such as TOP, INTO, hints and COLLATE, are
 * hung on them with RequireExtender.
 */
#include "querybuilder/dialects/mssql/MSSQLParser.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/common/ClauseBuilders.h"
#include "querybuilder/dialects/common/ExpressionBuilders.h"
#include "querybuilder/dialects/mssql/MSSQLNodes.h"

namespace orvex {

using namespace mssql;
using Build = TqbExpressionBuilders;
using Clauses = TqbClauseBuilders;

namespace {

// The fixed texts of the keywords the FOR and OPTION clauses keep.
std::u16string_view ClauseWord(int32_t kind)
{
    // A new FOR or OPTION keyword needs its own case here, because a kind that is not listed falls
    // to the default and is written as Views.
    switch (kind) {
    case kwFOR: return u"For";
    case kwBROWSE: return u"Browse";
    case kwXML: return u"Xml";
    case kwRAW: return u"Raw";
    case kwAUTO: return u"Auto";
    case kwEXPLICIT: return u"Explicit";
    case kwXMLDATA: return u"XmlData";
    case kwELEMENTS: return u"Elements";
    case kwBINARY: return u"Binary";
    case kwBASE64: return u"Base64";
    case kwOPTION: return u"Option";
    case kwHASH: return u"Hash";
    case kwGROUP: return u"Group";
    case kwUNION: return u"Union";
    case kwJOIN: return u"Join";
    case kwORDER: return u"Order";
    case kwCONCAT: return u"Concat";
    case kwMERGE: return u"Merge";
    case kwLOOP: return u"Loop";
    case kwFAST: return u"Fast";
    case kwFORCE: return u"Force";
    case kwMAXDOP: return u"MaxDop";
    case kwROBUST: return u"Robust";
    case kwPLAN: return u"Plan";
    case kwKEEP: return u"Keep";
    case kwKEEPFIXED: return u"KeepFixed";
    case kwEXPAND: return u"Expand";
    default: return u"Views";
    }
}

// A word of a FOR or OPTION clause; a space of the kind first unless the list is empty.
void AddClauseWord(TastNodeWithList& list, const TtlToken& token, int space)
{
    // An empty list means this is the first word of the clause, which gets no space of its own.
    // For Browse thus becomes "For" without a space and "Browse" with one.
    const bool withSpace = list.Count() > 0 && space > 0;
    if (token.Kind == tkInteger)
        list.AddNumber(token.Text, withSpace, space);
    else
        list.AddKeyword(ClauseWord(token.Kind), withSpace, space);
}

} // namespace

// ---- statements

std::unique_ptr<TastNode> MSSQLParser::B_SelectStatement()
{
    // The optional clauses are asked for in the order SQL Server writes them: WITH, the query,
    // ORDER BY, COMPUTE, FOR, OPTION. An absent clause still costs one Option read, so none of
    // these tests can be dropped or moved.
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSelectStatement>();
    if (Option())
        statement->SetWith(WithClause());
    QueryExpression(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    // COMPUTE, FOR and OPTION have no place in the generic statement, so they are kept on this
    // extender. It is requested before the three tests, whether or not one of the clauses follows.
    auto& extender = RequireExtender<TMSSQLSelectStatementExtender>(*statement);
    if (Option())
        extender.SetComputeClause(ComputeClause());
    if (Option())
        extender.SetForClause(ForClause());
    if (Option())
        extender.SetOptionClause(OptionClause());
    // Tokens after the last clause are read and dropped, so they leave no node in the tree. They
    // still have to be consumed to bring the replay to its end.
    if (Option())
        Tok();
    while (Option())
        Tok();
    return statement;
}

// Reads WITH and then one item per named query: the name, an optional bracketed column list, AS
// and the bracketed subselect. The tokens in between are taken and discarded, since the item node
// itself stands for them.
std::unique_ptr<TastNode> MSSQLParser::WithClause()
{
    Tok();
    auto clause = New<TSQLWithClause>();
    // The loop condition used here and in the other lists asks whether another item follows and,
    // if so, takes the comma; the comma operator makes the result true whatever Tok returned. The
    // body therefore runs at least once and starts right behind the comma.
    do {
        auto item = New<TSQLWithClauseItem>();
        item->SetQueryName(Identifier());
        if (Option()) {
            Tok();
            item->SetColumnList(ColumnAliasList());
            Tok();
        }
        Tok();
        Tok();
        item->SetQuery(SubSelectStatement());
        Tok();
        clause->Add(std::move(item));
    } while (Option() && (Tok(), true));
    return clause;
}

// Adds the query blocks of a set operation to the chain in written order. The caller owns the
// chain, which lets a statement, a subselect and a bracketed query share this method.
void MSSQLParser::QueryExpression(TSQLSubQueryExpressions& chain)
{
    TtlBuildScope scope(*this);
    chain.Add(QueryTerm());
    while (Option()) {
        // The choice has to be kept, as it is used twice: to know whether the ALL question was
        // recorded at all, and to pick the operator text after the operand is built.
        const int32_t op = Dec();
        Tok();
        bool all = false;
        // The short circuit matters: Option is read for UNION and for no other operator. Reading
        // it after EXCEPT or INTERSECT would swallow an answer that belongs to the next part.
        if (op == D::QueryExpression_Union && Option()) {
            Tok();
            all = true;
        }
        std::unique_ptr<TSQLSubQueryExpression> operand = QueryTerm();
        // The operator is stored on its right operand, so the first block of the chain gets none
        // here. For "a UNION ALL b EXCEPT c", b carries Union with OperatorAll true and c carries
        // Except with OperatorAll false.
        operand->OperatorText = op == D::QueryExpression_Union    ? u"Union"
                                : op == D::QueryExpression_Except ? u"Except"
                                                                  : u"Intersect";
        operand->OperatorAll = all;
        chain.Add(std::move(operand));
    }
}

std::unique_ptr<TSQLOrderByClause> MSSQLParser::OrderByClause()
{
    return Clauses::OrderBy(*this, [this] { return OrderByItem(); });
}

std::unique_ptr<TSQLOrderByItem> MSSQLParser::OrderByItem()
{
    return Clauses::SortKey(*this, D::OrderByItem_Desc, [this] { return Expression(); });
}

// Reads COMPUTE, its aggregates and an optional BY list. Each aggregate is a name, an opening
// bracket, one expression and a closing bracket.
std::unique_ptr<TSQLComputeClause> MSSQLParser::ComputeClause()
{
    Tok();
    auto clause = New<TSQLComputeClause>();
    do {
        auto item = New<TSQLComputeItem>();
        // The clause takes ownership of the item before its fields are filled, so the raw pointer
        // is taken first. It stays valid because the clause keeps the item alive.
        TSQLComputeItem* raw = item.get();
        clause->Add(std::move(item));
        raw->SetAggregateName(AggregateName());
        Tok();
        raw->SetExpression(Expression());
        Tok();
    } while (Option() && (Tok(), true));
    if (Option()) {
        Tok();
        auto by = New<TSQLExpressionsList>();
        Build::CommaSeparated(*this, *by, [this] { return Expression(); });
        clause->SetByList(std::move(by));
    }
    return clause;
}

// Keeps the clause as a flat list of words and symbols instead of typed nodes, ready to be written
// back. BROWSE ends it at once; the XML form goes on with a mode and up to three parts after
// commas.
std::unique_ptr<TastNodeWithList> MSSQLParser::ForClause()
{
    auto list = New<TastNodeWithList>();
    AddClauseWord(*list, Tok(), 3);
    if (Dec() == D::ForClause_Browse) {
        AddClauseWord(*list, Tok(), 3);
        return list;
    }
    AddClauseWord(*list, Tok(), 3);
    // The mode was recorded as a choice too, but the token that follows already tells which word
    // to write. The choice is read merely to keep the replay in step.
    Dec();
    AddClauseWord(*list, Tok(), 3);
    // The three optional parts have a fixed order and one Option each, so a skipped part still
    // uses up its answer. The last one consists of two words, as in "Binary Base64", hence the
    // extra word when part is 2.
    for (int part = 0; part < 3; ++part) {
        if (!Option())
            continue;
        Tok();
        list->AddSymbol(u",");
        AddClauseWord(*list, Tok(), 2);
        if (part == 2)
            AddClauseWord(*list, Tok(), 3);
    }
    return list;
}

// Writes the word Option, an opening bracket, the hints parted by commas and the closing bracket
// into one flat list. At least one hint is expected, as the first is read without asking.
std::unique_ptr<TastNodeWithList> MSSQLParser::OptionClause()
{
    auto list = New<TastNodeWithList>();
    AddClauseWord(*list, Tok(), 3);
    Tok();
    list->AddSymbol(u"(", true, 3);
    QueryHint(*list);
    while (Option()) {
        Tok();
        list->AddSymbol(u",");
        list->AddSpace(2);
        QueryHint(*list);
    }
    Tok();
    list->AddSymbol(u")");
    return list;
}

// Adds one hint of two words to the list, for example "Merge Join", "Force Order" or "MaxDop 4".
// The number in the last case works because AddClauseWord tells integers from keywords.
void MSSQLParser::QueryHint(TastNodeWithList& list)
{
    const int32_t d = Dec();
    const TtlToken& first = Tok();
    // The first word follows "(" or the space after ",".
    if (first.Kind == tkInteger)
        list.AddNumber(first.Text);
    else
        list.AddKeyword(ClauseWord(first.Kind));
    // HASH and MERGE can be followed by different words, so a second choice was recorded for them.
    // It is dropped because the next token names the word, but leaving it unread would upset the
    // reads that follow.
    if (d == D::QueryHint_Hash || d == D::QueryHint_Merge)
        Dec();
    AddClauseWord(list, Tok(), 3);
}

// The form of SELECT used inside other constructs: a query expression with an optional ORDER BY.
// It reads no WITH, COMPUTE, FOR or OPTION, which belong to B_SelectStatement.
std::unique_ptr<TSQLSubSelectStatement> MSSQLParser::SubSelectStatement()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSubSelectStatement>();
    QueryExpression(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    return statement;
}

// Reads the names between the brackets of a column list; the caller takes the brackets. Both the
// WITH items and the aliased subqueries of FROM use it, and each entry gets a name but no
// expression.
std::unique_ptr<TastAliasExpressionsList> MSSQLParser::ColumnAliasList()
{
    auto list = New<TastAliasExpressionsList>();
    do {
        auto alias = New<TSQLAliasExpression>();
        alias->SetName(ExpressionAlias());
        list->Add(std::move(alias));
    } while (Option() && (Tok(), true));
    return list;
}

std::unique_ptr<TastToken> MSSQLParser::ExpressionAlias()
{
    if (Dec() == D::ExpressionAlias_Identifier)
        return Identifier();
    return StringLiteral();
}

// The plain form comes first, then the delimited forms with their opening and closing marks:
// [name] and "name".
std::unique_ptr<TastTokenIdentifier> MSSQLParser::Identifier()
{
    return Build::Identifier(*this, D::Identifier_Identifier,
                             {{D::Identifier_BracketedIdentifier, u"[", u"]"},
                              {D::Identifier_QuotedIdentifier, u"\"", u"\""}});
}

MSSQLParser::Item MSSQLParser::Expression()
{
    return BitwiseExpression();
}

// A query term is either a plain SELECT block or a bracketed query expression. The second callback
// leads back to QueryExpression, which is how set operations nest inside brackets.
std::unique_ptr<TSQLSubQueryExpression> MSSQLParser::QueryTerm()
{
    return Clauses::QueryPrimary(
        *this, D::QueryTerm_QuerySpecification, [this] { return QuerySpecification(); },
        [this](TSQLSubQueryExpressions& chain) { QueryExpression(chain); });
}

std::unique_ptr<TSQLSubQuerySelectExpression> MSSQLParser::QuerySpecification()
{
    auto block = New<TSQLSubQuerySelectExpression>();
    SelectClause(*block);
    // INTO stands between the select list and FROM, so it must be read here although it ends up on
    // the extender next to TOP.
    if (Dec() == D::QuerySpecification_IntoClause) {
        Tok();
        RequireExtender<TMSSQLSubQuerySelectExpressionExtender>(*block).SetInto(QualifiedName());
    }
    if (Option())
        block->SetFrom(Clauses::From(*this, [this](TSQLFromGroup& from) { TableReference(from); }));
    // SearchCondition is handed over once, as the callback for conditions, and GroupByClause as
    // the one for the grouping list.
    Clauses::WhereGroupByHaving(*this, *block, [this] { return SearchCondition(); },
                                [this] { return GroupByClause(); });
    return block;
}

void MSSQLParser::SelectClause(TSQLSubQuerySelectExpression& block)
{
    Tok();
    Clauses::SelectMode(*this, block, D::SelectClause_All, D::SelectClause_Distinct);
    if (Option()) {
        Tok();
        // The count is read before it is known whether PERCENT follows, and that decides the class
        // of the node. It is therefore held in a local until the node exists.
        Item count = TopCountAsWritten(Context(), Expression());
        std::unique_ptr<TSQLSubQueryTopRows> top;
        // PERCENT is expressed by the class of the node, not by a flag. "TOP 10 PERCENT WITH TIES"
        // gives a TSQLSubQueryTopPercent with row count 10 and a ties node; "TOP 10" gives a plain
        // TSQLSubQueryTopRows.
        if (Dec() == D::SelectClause_Percent) {
            Tok();
            top = New<TSQLSubQueryTopPercent>();
        } else {
            top = New<TSQLSubQueryTopRows>();
        }
        top->SetRowCount(std::move(count));
        if (Option()) {
            Tok();
            Tok();
            top->SetWithTies(New<TSQLSubQueryTopWithTies>());
        }
        RequireExtender<TMSSQLSubQuerySelectExpressionExtender>(block).SetTop(std::move(top));
    }
    block.SetSelectList(SelectList());
}

// A condition descends from OR through AND and NOT to a single predicate, so the inner levels bind
// tighter. In "a OR b AND c" the AND chain of b and c becomes one operand of the OR.
MSSQLParser::Item MSSQLParser::SearchCondition()
{
    return Build::Chain<TSQLExpressionOr>(*this, [this] { return BooleanTerm(); });
}

std::unique_ptr<TSQLGroupByList> MSSQLParser::GroupByClause()
{
    // The words GROUP and BY are two tokens and are both dropped.
    Tok();
    Tok();
    auto list = New<TSQLGroupByList>();
    auto& extender = RequireExtender<TMSSQLGroupByListExtender>(*list);
    if (Option()) {
        Tok();
        extender.All = true;
    }
    Build::CommaSeparated(*this, *list, [this] { return Expression(); });
    if (Option()) {
        Tok();
        // The choice between CUBE and ROLLUP is read after the WITH token and before the word
        // itself. The mode becomes 1 for CUBE and 2 for ROLLUP; without this part it stays 0.
        extender.WithMode = Dec() == D::GroupByClause_Cube ? 1 : 2;
        Tok();
    }
    return list;
}

std::unique_ptr<TSQLSelectItems> MSSQLParser::SelectList()
{
    return Clauses::SelectList(*this, [this] { return SelectItem(); });
}

// Here the question whether a qualifier follows is asked before each part, in turn with the
// identifiers and dots. ColumnReference and DatabaseObjectName ask it for all levels up front, so
// the loops can't be swapped.
std::unique_ptr<TSQLQualifiedName> MSSQLParser::QualifiedName()
{
    auto name = New<TSQLQualifiedName>();
    while (Option()) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

// The choice of aggregate is read and ignored, since the token text supplies the name as it was
// written.
std::unique_ptr<TSQLQualifiedName> MSSQLParser::AggregateName()
{
    Dec();
    auto name = New<TSQLQualifiedName>();
    name->AddIdentifier(Tok().Text);
    return name;
}

// ---- conditions

MSSQLParser::Item MSSQLParser::BooleanTerm()
{
    return Build::Chain<TSQLExpressionAnd>(*this, [this] { return BooleanFactor(); });
}

// NOT leads back to this method, so repeated NOTs nest; anything else goes on to Predicate.
MSSQLParser::Item MSSQLParser::BooleanFactor()
{
    return Build::NotOr(
        *this, D::BooleanFactor_Not, [this] { return BooleanFactor(); }, [this] { return Predicate(); });
}

MSSQLParser::Item MSSQLParser::Predicate()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    // These brackets enclose a condition, so the content goes through SearchCondition. Brackets
    // around a value are handled in Primary and read an Expression; both build the same node
    // class.
    case D::Predicate_Brackets: {
        Tok();
        Item inner = SearchCondition();
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner));
    }
    case D::Predicate_Operand: {
        Item left;
        if (Dec() == D::Predicate_Left)
            left = Expression();
        return PredicateOperand(std::move(left));
    }
    case D::Predicate_Exists:
        return Build::Exists(*this, [this] { return SubSelectStatement(); });
    // CONTAINS or FREETEXT: the keyword, an opening bracket, a column or "*", a comma, the search
    // text and a closing bracket. For "*" the token is taken and no column is set.
    default: {
        const bool contains = Dec() == D::Predicate_Contains;
        Tok();
        auto node = New<TSQLExpressionFulltextSearchItem>();
        node->SetPredicateKeyword(
            TastToken::CreateWithText<TastTokenKeyword>(Context(), contains ? u"Contains" : u"FreeText"));
        Tok();
        if (Dec() == D::Predicate_ColumnReference)
            node->SetColumn(ColumnReference());
        else
            Tok();
        Tok();
        node->SetSearchText(StringLiteral());
        Tok();
        return node;
    }
    }
}

// Builds the predicate that follows an operand already read and takes over its ownership. Each
// case moves left into the new node or hands it to the helper that does.
MSSQLParser::Item MSSQLParser::PredicateOperand(Item left)
{
    auto operand = [this] { return Expression(); };
    switch (Dec()) {
    // A comparison with a truth value has no node of its own. It is built as a binary "=" whose
    // right side is a constant holding the keyword True or False.
    case D::Predicate_BooleanEquals: {
        Tok();
        const bool isTrue = Dec() == D::Predicate_EqualsTrue;
        Tok();
        auto constant = New<TSQLExpressionConstant>();
        constant->AddKeyword(isTrue ? u"True" : u"False");
        auto node = New<TSQLExpressionOperatorBinary>();
        node->SetOperand(std::move(left));
        node->SetOperatorNode(TSQLOperator::CreateWithText(Context(), u"="));
        node->SetRightOperand(std::move(constant));
        return node;
    }
    // The operator comes before the choice between a plain and a quantified comparison, so it is
    // read first and passed to whichever branch applies.
    case D::Predicate_Comparison: {
        std::unique_ptr<TSQLOperator> op = ComparisonOperator();
        if (Dec() == D::Predicate_QuantifiedComparison)
            return QuantifiedComparison(std::move(left), std::move(op));
        return Build::Compared(*this, std::move(left), std::move(op), operand);
    }
    case D::Predicate_Is: {
        Tok();
        const bool negated = Build::Negated(*this);
        std::unique_ptr<TSQLExpressionIs> node;
        // The choice is read ahead of its keyword token and picks the node class; the Tok after
        // the switch then takes the NULL, FALSE, TRUE or UNKNOWN word for all four cases.
        switch (Dec()) {
        case D::Predicate_Null: node = New<TSQLExpressionIsNull>(); break;
        case D::Predicate_False: node = New<TSQLExpressionIsFalse>(); break;
        case D::Predicate_True: node = New<TSQLExpressionIsTrue>(); break;
        default: node = New<TSQLExpressionIsUnknown>(); break;
        }
        Tok();
        node->SetOperand(std::move(left));
        node->IsNot = negated;
        return node;
    }
    case D::Predicate_Like:
        return Build::Like(*this, std::move(left), operand);
    case D::Predicate_Between:
        return Build::Between(*this, std::move(left), operand);
    default: // IN
        return Build::In(
            *this, std::move(left), D::Predicate_SubSelectStatement, [this] { return SubSelectStatement(); },
            [this] { return Build::List(*this, [this] { return Expression(); }); });
    }
}

// ---- expressions

std::unique_ptr<TSQLOperator> MSSQLParser::ComparisonOperator()
{
    // A one-token operator keeps its own text, with its recorded choice dropped. The outer join
    // forms were read as two tokens and are joined into a single "*=" or "=*".
    switch (Dec()) {
    case D::ComparisonOperator_Single:
        Dec();
        return TSQLOperator::CreateWithText(Context(), Tok().Text);
    case D::ComparisonOperator_StarEqual:
        Tok();
        Tok();
        return TSQLOperator::CreateWithText(Context(), u"*=");
    default:
        Tok();
        Tok();
        return TSQLOperator::CreateWithText(Context(), u"=*");
    }
}

MSSQLParser::Item MSSQLParser::QuantifiedComparison(Item left, std::unique_ptr<TSQLOperator> op)
{
    return Build::Quantified(*this, std::move(left), std::move(op), [this] { return SubSelectStatement(); });
}

std::unique_ptr<TSQLObjectColumn> MSSQLParser::ColumnReference()
{
    // The nested qualifier levels record their decisions first, outermost first.
    auto column = New<TSQLObjectColumn>();
    // Up to four qualifiers can precede the column. The count stops at the first no, and after the
    // fourth yes no further answer is read. "db..t.c" answers yes, yes, yes, no and gives 3
    // levels.
    int levels = 0;
    while (levels < 4 && Option())
        ++levels;
    // Covers the qualifiers except the last, which is why it starts at 1. Each of them may be left
    // out between two dots, and an empty identifier then keeps its position. For "db..t.c" it adds
    // "db" and then the empty part.
    for (int i = 1; i < levels; ++i) {
        if (Dec() == D::ColumnReference_Identifier)
            column->InsertPart(Identifier().release());
        else
            column->InsertIdentifier(0, u"", 2, false);
        Tok();
    }
    // The qualifier next to the column can't be left out, so no choice was recorded for it and the
    // identifier is read directly. In "db..t.c" this is "t".
    if (levels > 0) {
        column->InsertPart(Identifier().release());
        Tok();
    }
    switch (Dec()) {
    case D::ColumnReference_Identifier:
        column->InsertPart(Identifier().release());
        break;
    case D::ColumnReference_Identitycol:
        Tok();
        column->InsertKeyword(0, u"IdentityCol", 2, false);
        break;
    default:
        Tok();
        column->InsertKeyword(0, u"RowGUIDCol", 2, false);
        break;
    }
    return column;
}

std::unique_ptr<TastTokenString> MSSQLParser::StringLiteral()
{
    Dec();
    return TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text);
}

// Expressions descend from here through ValueExpression, Term and Factor to Primary. Each level
// uses the next as its operand, so operators taken further down bind tighter, and LeftDeep groups
// those of one level from the left.
MSSQLParser::Item MSSQLParser::BitwiseExpression()
{
    return Build::LeftDeep(*this, [this] { return ValueExpression(); });
}

MSSQLParser::Item MSSQLParser::ValueExpression()
{
    return Build::LeftDeep(*this, [this] { return Term(); });
}

MSSQLParser::Item MSSQLParser::Term()
{
    return Build::LeftDeep(*this, [this] { return Factor(); });
}

// A sign leads back to this method, so signs can be stacked in front of a Primary.
MSSQLParser::Item MSSQLParser::Factor()
{
    return Build::Signed(*this, D::Factor_Sign, [this] { return Factor(); }, [this] { return Primary(); });
}

MSSQLParser::Item MSSQLParser::Primary()
{
    // Whatever branch is taken, the node is left in the local and not returned at once, because a
    // COLLATE may follow any of them.
    TtlBuildScope scope(*this);
    Item node;
    switch (const int32_t d = Dec()) {
    case D::Primary_Brackets: {
        Tok();
        Item inner = Expression();
        Tok();
        node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner));
        break;
    }
    case D::Primary_Constant:
        node = Constant();
        break;
    case D::Primary_ColumnReference: {
        auto column = New<TSQLExpressionColumn>();
        column->SetColumn(ColumnReference());
        node = std::move(column);
        break;
    }
    case D::Primary_FunctionCall:
        node = FunctionCall();
        // The OVER question is recorded for function calls and nothing else, so it is asked inside
        // this case and before the COLLATE question. WindowFunction then wraps the finished call.
        if (Option())
            node = WindowFunction(std::move(node));
        break;
    case D::Primary_SubQuery: {
        Tok();
        auto select = New<TSQLExpressionSelect>();
        select->SetStatement(SubSelectStatement());
        Tok();
        node = std::move(select);
        break;
    }
    case D::Primary_CaseExpression: node = CaseExpression(); break;
    case D::Primary_CastExpression: node = CastExpression(); break;
    case D::Primary_ConvertExpression: node = ConvertExpression(); break;
    case D::Primary_DateFunctionCall: node = DateFunctionCall(); break;
    default: {
        // Prefix and name arrive as one token and are split here. "@id" gives the prefix "@" and
        // the name "id"; a lone "?" has length 1 and gets no name.
        const std::u16string text = Tok().Text;
        auto parameter = New<TSQLExpressionParameter>();
        const char16_t* prefix = d == D::Primary_QuestionParameter ? u"?"
                                 : d == D::Primary_ColonParameter  ? u":"
                                                                   : u"@";
        parameter->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), prefix));
        if (text.size() > 1)
            parameter->SetParameterName(TastToken::CreateWithText<TastToken>(Context(), text.substr(1)));
        node = std::move(parameter);
        break;
    }
    }
    if (Option()) {
        Tok();
        auto collate = New<TMSSQLCollate>();
        collate->SetCollationName(Identifier());
        RequireExtender<TMSSQLExpressionItemExtender>(*node).SetCollate(std::move(collate));
    }
    return node;
}

MSSQLParser::Item MSSQLParser::Constant()
{
    // Indexed by the distance of the choice from Constant_CurrentTimestamp, so the order must
    // match that of the choices. Inserting a choice in between without a text here would shift the
    // later names.
    static constexpr std::u16string_view niladic[] = {u"Current_TimeStamp", u"Current_User", u"Session_User",
                                                      u"System_User", u"IdentityCol", u"User"};
    auto node = New<TSQLExpressionConstant>();
    switch (const int32_t d = Dec()) {
    case D::Constant_Integer:
    case D::Constant_Real:
    case D::Constant_HexNumber:
        node->AddNumber(Tok().Text);
        break;
    case D::Constant_Null:
        Tok();
        node->AddKeyword(u"Null");
        break;
    case D::Constant_StringLiteral:
        node->Add(StringLiteral());
        break;
    case D::Constant_OdbcDatetime:
        node->AddString(Tok().Text);
        break;
    case D::Constant_SystemFunctionKeyword:
        Dec();
        node->AddKeyword(Tok().Text);
        break;
    default:
        Tok();
        node->AddKeyword(niladic[d - D::Constant_CurrentTimestamp]);
        break;
    }
    return node;
}

// The name is finished before Call reads on, since its tokens come first. Keywords that also serve
// as function names, such as LEFT, need their own branch because QualifiedName reads identifiers.
MSSQLParser::Item MSSQLParser::FunctionCall()
{
    TtlBuildScope scope(*this);
    std::unique_ptr<TSQLQualifiedName> name =
        Dec() == D::FunctionCall_KeywordFunctionName ? KeywordFunctionName() : QualifiedName();
    return Build::Call(
        *this, std::move(name), D::FunctionCall_Star, D::FunctionCall_Distinct, [this] { return ExpressionList(); });
}

MSSQLParser::Item MSSQLParser::WindowFunction(Item call)
{
    return Build::Over(*this, std::move(call), [this] { return Expression(); }, [this] { return OrderByClause(); });
}

MSSQLParser::Item MSSQLParser::CaseExpression()
{
    return Build::Case(
        *this, D::CaseExpression_Simple, [this] { return Expression(); }, [this] { return SearchCondition(); });
}

MSSQLParser::Item MSSQLParser::CastExpression()
{
    return Build::Cast(*this, [this] { return Expression(); }, [this] { return DataType(); });
}

// The target type comes first and the operand second, the other way round from CAST. An optional
// third argument is the style, which is taken as a number token and not as an expression.
MSSQLParser::Item MSSQLParser::ConvertExpression()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto node = New<TSQLExpressionConvert>();
    node->SetTargetType(DataType());
    Tok();
    node->SetOperand(Expression());
    if (Option()) {
        Tok();
        node->SetStyle(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
    }
    Tok();
    return node;
}

MSSQLParser::Item MSSQLParser::DateFunctionCall()
{
    TtlBuildScope scope(*this);
    // The recorded choice is used directly as the index, so the order of the names has to follow
    // the choices from 0 on; choice 2 gives DateDiff.
    static constexpr std::u16string_view names[] = {u"DateName", u"DatePart", u"DateDiff", u"DateAdd"};
    const int32_t d = Dec();
    Tok();
    auto name = New<TSQLQualifiedName>();
    name->AddPart(names[d], false);
    Tok();
    auto arguments = New<TSQLExpressionsList>();
    // The first argument is a date part, not a column, so it is kept as a builtin token. For
    // "DateDiff(day, a, b)" the list holds the token day and then the expressions a and b.
    arguments->Add(TastToken::CreateWithText<TastTokenBuiltin>(Context(), Tok().Text));
    while (Option()) {
        Tok();
        arguments->Add(Expression());
    }
    Tok();
    auto node = New<TSQLExpressionFunction>();
    node->SetName(std::move(name));
    node->SetArguments(std::move(arguments));
    return node;
}

// Collects the words of the type in a flat list. Types of several words get fixed spellings and
// spaces; the rest, such as varchar, arrive as a qualified name. A precision in brackets may
// follow any of them.
std::unique_ptr<TSQLTypeStandard> MSSQLParser::DataType()
{
    auto type = New<TSQLTypeStandard>();
    auto list = New<TastNodeWithList>();
    switch (Dec()) {
    case D::DataType_QualifiedName:
        list->Add(QualifiedName());
        break;
    case D::DataType_National:
        Tok();
        Tok();
        list->AddKeyword(u"National");
        list->AddKeyword(u"Text", true, 2);
        break;
    case D::DataType_Double:
        Tok();
        Tok();
        list->AddKeyword(u"Double");
        list->AddKeyword(u"Precision", true, 2);
        break;
    case D::DataType_CharType:
        // Each part has its own answer, so the words are put together step by step. "NATIONAL CHAR
        // VARYING(10)" adds National, Char and Varying with spaces between, and the precision is
        // added after the switch.
        if (Option()) {
            Tok();
            list->AddKeyword(u"National");
            list->AddSpace(2);
        }
        list->AddKeyword(Dec() == D::DataType_Char ? u"Char" : u"Character");
        Tok();
        if (Option()) {
            Tok();
            list->AddSpace(2);
            list->AddKeyword(u"Varying");
        }
        break;
    default:
        Tok();
        Tok();
        list->AddKeyword(u"Binary");
        list->AddKeyword(u"Varying", true, 2);
        break;
    }
    if (Option())
        Build::Precision(*this, *list, true);
    type->SetTypeTokens(std::move(list));
    return type;
}

// ---- select items, FROM sources and names

std::unique_ptr<TSQLSelectItem> MSSQLParser::SelectItem()
{
    return Clauses::SelectItem(
        *this, {D::SelectItem_AllColumns, D::SelectItem_AllTableColumns, D::SelectItem_AliasEquals},
        [this] { return DatabaseObjectName(); }, [this] { return Expression(); },
        [this](TSQLAliasExpression& alias) { alias.SetName(ExpressionAlias()); });
}

std::unique_ptr<TSQLDatabaseObject> MSSQLParser::DatabaseObjectName()
{
    auto name = New<TSQLDatabaseObject>();
    int levels = 0;
    // Same scheme as in ColumnReference but with up to three qualifiers, each of which may be
    // empty. "db..t" answers yes, yes, no; the loop adds "db" and an empty part, and "t" is read
    // after it.
    while (levels < 3 && Option())
        ++levels;
    for (int i = 0; i < levels; ++i) {
        if (Dec() == D::DatabaseObjectName_Identifier)
            name->InsertPart(Identifier().release());
        else
            name->InsertIdentifier(0, u"", 2, false);
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

// Reads one source and the joins that follow it into the given group. The FROM clause and a
// bracketed join group both use it.
void MSSQLParser::TableReference(TSQLFromGroup& group)
{
    TtlBuildScope scope(*this);
    group.Add(FromObject());
    while (Option())
        group.Add(JoinItem());
}

std::unique_ptr<TSQLFromSource> MSSQLParser::FromObject()
{
    TtlBuildScope scope(*this);
    // Reads an optional alias. It is called at the point where the alias stands in the text, which
    // for functions is after the closing bracket and for tables before the hints.
    auto aliased = [this](TSQLFromSource& source) {
        if (Option())
            source.SetAlias(ObjectAlias());
    };
    switch (Dec()) {
    case D::FromObject_Brackets: {
        Tok();
        // A bracket opens either a group of joined tables or a subquery. The group returns without
        // an alias; the subquery takes one without asking, as it is required there, and may add
        // column names.
        if (Dec() == D::FromObject_Group) {
            auto group = New<TSQLFromGroup>();
            TableReference(*group);
            Tok();
            return group;
        }
        auto query = New<TSQLFromQuery>();
        query->SetStatement(SubSelectStatement());
        Tok();
        query->SetAlias(ObjectAlias());
        if (Option()) {
            Tok();
            query->SetColumnAliases(ColumnAliasList());
            Tok();
        }
        return query;
    }
    case D::FromObject_Function: {
        auto function = New<TSQLFromFunction>();
        function->SetName(DatabaseObjectName());
        Tok();
        function->SetArguments(ExpressionList());
        Tok();
        aliased(*function);
        return function;
    }
    case D::FromObject_Object: {
        auto object = New<TSQLFromObject>();
        object->SetName(DatabaseObjectName());
        aliased(*object);
        if (Option())
            RequireExtender<TMSSQLFromSourceExtender>(*object).SetHints(TableHintsClause());
        return object;
    }
    case D::FromObject_FullText: {
        const bool contains = Dec() == D::FromObject_Containstable;
        Tok();
        auto query = New<TSQLFromFullTextQuery>();
        query->SetFunctionKeyword(
            TastToken::CreateWithText<TastTokenKeyword>(Context(), contains ? u"ContainsTable" : u"FreeTextTable"));
        Tok();
        // The searched table goes into the name inherited from TSQLFromObject; the other arguments
        // have fields of their own.
        query->SetName(DatabaseObjectName());
        Tok();
        // A column is set when one was named. For "*" the token is dropped and the field stays
        // null, which stands for all columns.
        if (Dec() == D::FromObject_ColumnReference)
            query->SetColumn(ColumnReference());
        else
            Tok();
        Tok();
        query->SetSearchText(StringLiteral());
        if (Option()) {
            Tok();
            query->SetTopN(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        }
        Tok();
        aliased(*query);
        return query;
    }
    case D::FromObject_BuiltIn: {
        Tok();
        auto function = New<TSQLFromBuiltInFunction>();
        function->SetName(DatabaseObjectName());
        Tok();
        function->SetArguments(ExpressionList());
        Tok();
        aliased(*function);
        return function;
    }
    // OPENQUERY is a keyword and no identifier, so its name node is made from fixed text. The
    // arguments are read like those of any other function source.
    default: {
        Tok();
        auto function = New<TSQLFromBuiltInFunction>();
        auto name = New<TSQLDatabaseObject>();
        name->AddKeyword(u"OpenQuery");
        function->SetName(std::move(name));
        Tok();
        function->SetArguments(ExpressionList());
        Tok();
        aliased(*function);
        return function;
    }
    }
}

std::unique_ptr<TSQLFromSource> MSSQLParser::JoinItem()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    // A comma adds the next source to the group as it is, without a join node or condition.
    case D::JoinItem_Comma:
        Tok();
        return FromObject();
    case D::JoinItem_Cross:
        return Clauses::CrossJoin(*this, [this] { return FromObject(); });
    default:
        break;
    }
    std::unique_ptr<TastNode> kind;
    if (Dec() == D::JoinItem_Kind) {
        if (Dec() == D::JoinItem_Inner) {
            Tok();
            kind = New<TSQLJoinKindInner>();
        } else {
            kind = Clauses::OuterJoinKind(*this, D::JoinItem_Left, D::JoinItem_Right);
        }
        if (Option()) { // a join hint leaves no trace
            // The choice and the token of the hint must be consumed all the same, or JoinTail
            // would start at the wrong place.
            Dec();
            Tok();
        }
    } else {
        // A bare JOIN is an inner join. KeywordWritten set to false records that the word INNER
        // was not in the text.
        auto inner = New<TSQLJoinKindInner>();
        inner->KeywordWritten = false;
        kind = std::move(inner);
    }
    return Clauses::JoinTail(
        *this, std::move(kind), [this] { return FromObject(); }, [this] { return JoinItem(); },
        [this] { return SearchCondition(); });
}

std::unique_ptr<TSQLAliasObjectAlias> MSSQLParser::ObjectAlias()
{
    auto alias = New<TSQLAliasObjectAlias>();
    if (Option()) {
        Tok();
        alias->AsKeyword = true;
    }
    alias->SetAlias(Identifier());
    return alias;
}

std::unique_ptr<TSQLExpressionsList> MSSQLParser::ExpressionList()
{
    TtlBuildScope scope(*this);
    // An empty argument list is reported as null and not as an empty list. Callers pass the result
    // straight on to SetArguments, so code that reads arguments has to allow for null.
    if (!Option())
        return nullptr;
    return Build::List(*this, [this] { return Expression(); });
}

// The words and symbols go into one flat list in the order in which they are to be written, with
// the hints between the brackets.
std::unique_ptr<TastNodeWithList> MSSQLParser::TableHintsClause()
{
    auto list = New<TastNodeWithList>();
    Tok();
    list->AddKeyword(u"With");
    Tok();
    list->AddSymbol(u"(");
    Build::WrittenCommaList(*this, *list, [this] { return TableHint(); });
    Tok();
    list->AddSymbol(u")");
    return list;
}

std::unique_ptr<TastNode> MSSQLParser::TableHint()
{
    static constexpr std::u16string_view hints[] = {
        u"FastFirstRow", u"HoldLock",       u"NoLock",  u"PagLock",      u"ReadCommitted", u"ReadPast", u"ReadUncommitted",
        u"RepeatableRead", u"RowLock", u"Serializable", u"TabLock", u"TabLockX", u"UpdLock",       u"XLock"};
    const int32_t d = Dec();
    Tok();
    // The other hints are single keywords with choices that start at 1, hence the index d - 1;
    // choice 3 gives NoLock. The order of the table has to follow the choices.
    if (d != D::TableHint_Index)
        return TastToken::CreateWithText<TastTokenKeyword>(Context(), hints[d - 1]);
    auto list = New<TastNodeWithList>();
    list->AddKeyword(u"Index");
    auto value = [this, &list] {
        if (Dec() == D::TableHint_Identifier)
            list->Add(Identifier());
        else
            list->AddNumber(Tok().Text);
    };
    if (Dec() == D::TableHint_IndexList) {
        Tok();
        list->AddSymbol(u"(");
        value();
        if (Option()) {
            Tok();
            list->AddSymbol(u",");
            list->AddSpace(2);
            value();
        }
        Tok();
        list->AddSymbol(u")");
    } else {
        Tok();
        list->AddSymbol(u"=");
        list->Add(Identifier());
    }
    return list;
}

std::unique_ptr<TSQLQualifiedName> MSSQLParser::KeywordFunctionName()
{
    // The recorded choice is the index from 0 on, so choice 2 gives Left. The order here must stay
    // the same as that of the choices.
    static constexpr std::u16string_view texts[] = {u"All", u"Distinct", u"Left", u"Right", u"Char", u"NChar",
                                                    u"Coalesce", u"NullIf"};
    const int32_t d = Dec();
    Tok();
    auto name = New<TSQLQualifiedName>();
    name->AddBuiltin(texts[d]);
    return name;
}

} // namespace orvex
