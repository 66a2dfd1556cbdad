/*
 * Builds the syntax tree of a DB2 SELECT statement by walking its grammar rules from the statement
 * down to constants and data types. Each method follows one rule: Option tells whether an optional
 * part is present, Dec gives the number of the chosen alternative and Tok takes the next token.
 * These calls must come in exactly the order of the rule, even where the result is dropped, or all
 * later calls would read the wrong choice or token. Pieces with a common shape go to the shared
 * clause and expression builders, which call back through lambdas. Clauses that the core tree has
 * no field for are stored in extenders.
 */
#include "querybuilder/dialects/db2/DB2Parser.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/common/ClauseBuilders.h"
#include "querybuilder/dialects/common/ExpressionBuilders.h"

namespace orvex {

using namespace db2;
using Build = TqbExpressionBuilders;
using Clauses = TqbClauseBuilders;

namespace {

// Callers pass a fixed spelling rather than the token's text, so keywords come out alike whatever
// the case of the source.
std::unique_ptr<TastTokenKeyword> Keyword(TtlBaseSQLContext* context, std::u16string_view text)
{
    return TastToken::CreateWithText<TastTokenKeyword>(context, text);
}

std::unique_ptr<TastTokenNumber> Number(TtlBaseSQLContext* context, std::u16string_view text)
{
    return TastToken::CreateWithText<TastTokenNumber>(context, text);
}

} // namespace

// ---- statements

std::unique_ptr<TastNode> DB2Parser::B_SelectStatement()
{
    TtlBuildScope scope(*this);
    // The optional parts are tested strictly in source order: WITH, the select chain, ORDER BY,
    // the FOR clause, OPTIMIZE FOR, isolation. Each Option answers for one of them only, so two
    // blocks cannot change places.
    auto statement = New<TSQLSelectStatement>();
    if (Option())
        statement->SetWith(WithClause());
    FullSelect(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    // Attached even when none of the three clauses follows; its writer skips empty slots.
    auto& extender = RequireExtender<TDB2SQLSelectStatementExtender>(*statement);
    if (Option()) {
        if (Dec() == D::SelectStatement_ForUpdateClause)
            extender.SetForClause(ForUpdateClause());
        else
            extender.SetForClause(ReadOnlyClause());
    }
    if (Option())
        extender.SetOptimizeFor(OptimizeForClause());
    if (Option())
        extender.SetIsolation(IsolationClause());
    // An optional closing token is taken but leaves no trace in the tree.
    if (Option())
        Tok();
    return statement;
}

// Builds one item per named query, in the form name [(columns)] AS (query). The keyword and the
// brackets are taken here, since ColumnNameList and SubQuery read only what is inside.
std::unique_ptr<TSQLWithClause> DB2Parser::WithClause()
{
    TtlBuildScope scope(*this);
    Tok();
    auto clause = New<TSQLWithClause>();
    do {
        auto item = New<TSQLWithClauseItem>();
        item->SetQueryName(Identifier());
        if (Option()) {
            Tok();
            item->SetColumnList(ColumnNameList());
            Tok();
        }
        Tok();
        Tok();
        item->SetQuery(SubQuery());
        Tok();
        // The loop condition takes the separating comma only when Option has announced another
        // item; the comma operator then makes the condition true whatever Tok returns.
        clause->Add(std::move(item));
    } while (Option() && (Tok(), true));
    return clause;
}

// Fills a chain that the caller owns instead of creating one, so the top statement, a subquery and
// a bracketed chain inside QueryTerm all share this rule.
void DB2Parser::FullSelect(TSQLSubQueryExpressions& chain)
{
    Clauses::SetOperations(*this, chain, true, [this] { return QueryTerm(); });
}

// The two branch constants let the shared sort key builder recognise the descending and FIRST
// choices of this grammar.
std::unique_ptr<TSQLOrderByClause> DB2Parser::OrderByClause()
{
    TtlBuildScope scope(*this);
    return Clauses::OrderBy(*this, [this] {
        return Clauses::SortKey(*this, D::SortKey_Desc, [this] { return Expression(); }, D::SortKey_First);
    });
}

std::unique_ptr<TDB2SQLForUpdateClause> DB2Parser::ForUpdateClause()
{
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto clause = New<TDB2SQLForUpdateClause>();
    if (Option()) {
        do {
            // This one Tok serves two purposes: in the first pass it takes OF, in later passes the
            // comma between columns.
            Tok();
            clause->Add(QualifiedName());
        } while (Option());
    }
    return clause;
}

std::unique_ptr<TastNode> DB2Parser::ReadOnlyClause()
{
    Tok();
    // The choice comes after FOR and before the word itself, so it is kept in a variable until
    // READ or FETCH and then ONLY have been taken.
    const bool read = Dec() == D::ReadOnlyClause_Read;
    Tok();
    Tok();
    if (read)
        return New<TDB2SQLForReadOnlyClause>();
    return New<TDB2SQLForFetchOnlyClause>();
}

std::unique_ptr<TDB2SQLOptimizeForClause> DB2Parser::OptimizeForClause()
{
    Tok();
    Tok();
    auto clause = New<TDB2SQLOptimizeForClause>();
    clause->SetRowCount(Number(Context(), Tok().Text));
    // The choice between ROW and ROWS is read to keep in step and then dropped; the writer derives
    // the word from the count.
    Dec();
    Tok();
    return clause;
}

std::unique_ptr<TDB2SQLIsolationClause> DB2Parser::IsolationClause()
{
    // Dec is used directly as an index, so both tables must keep the order of the grammar's
    // alternatives. For "WITH RS USE AND KEEP UPDATE LOCKS" level is 1 and mode is 1, which select
    // RS and Update.
    static constexpr std::u16string_view kLevels[] = {u"RR", u"RS", u"CS", u"UR"};
    static constexpr std::u16string_view kModes[] = {u"Share", u"Update", u"Exclusive"};
    Tok();
    auto clause = New<TDB2SQLIsolationClause>();
    const int32_t level = Dec();
    Tok();
    clause->SetLevel(Keyword(Context(), kLevels[level]));
    if (Option()) {
        // These three calls take USE, AND and KEEP; the last Tok of the block takes LOCKS.
        Tok();
        Tok();
        Tok();
        const int32_t mode = Dec();
        Tok();
        clause->SetLockMode(Keyword(Context(), kModes[mode]));
        Tok();
    }
    return clause;
}

// One to five parts: the nested options are read outermost first, each present one adds a part.
std::unique_ptr<TSQLObjectColumn> DB2Parser::QualifiedName()
{
    auto name = New<TSQLObjectColumn>();
    int parts = 0;
    // For "a.b.c" two options are present and the third is absent, so parts is 2: the next loop
    // adds a and b, each with its point, and c is added last. With five parts all four options are
    // present and the limit stops the loop, because a fifth Option would consume an answer that
    // belongs to a later rule.
    for (int i = 0; i < 4 && Option(); ++i)
        ++parts;
    for (int i = 0; i < parts; ++i) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

// Takes a select chain and an optional ORDER BY, but none of the statement-level clauses, and
// leaves the surrounding brackets to the caller.
std::unique_ptr<TSQLSubSelectStatement> DB2Parser::SubQuery()
{
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSubSelectStatement>();
    FullSelect(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    return statement;
}

// Needs at least one name. Each is wrapped in an alias node with only its name set, and the
// brackets are the caller's.
std::unique_ptr<TastAliasExpressionsList> DB2Parser::ColumnNameList()
{
    auto list = New<TastAliasExpressionsList>();
    do {
        auto alias = New<TSQLAliasExpression>();
        alias->SetName(Identifier());
        list->Add(std::move(alias));
    } while (Option() && (Tok(), true));
    return list;
}

// A name is either plain or enclosed in double quotes; the pair of marks tells the shared builder
// how the quoted branch is delimited.
std::unique_ptr<TastTokenIdentifier> DB2Parser::Identifier()
{
    return Build::Identifier(*this, D::Identifier_Identifier, {{D::Identifier_QuotedIdentifier, u"\"", u"\""}});
}

// A term is a SELECT block or a bracketed chain. The second case calls FullSelect again, which is
// how set operations nest to any depth.
std::unique_ptr<TSQLSubQueryExpression> DB2Parser::QueryTerm()
{
    return Clauses::QueryPrimary(
        *this, D::QueryTerm_SubSelect, [this] { return SubSelect(); },
        [this](TSQLSubQueryExpressions& chain) { FullSelect(chain); });
}

// ---- the SELECT block

std::unique_ptr<TSQLSubQuerySelectExpression> DB2Parser::SubSelect()
{
    TtlBuildScope scope(*this);
    auto block = New<TSQLSubQuerySelectExpression>();
    // Obtained before the clauses are read, so the block has its extender even without a FETCH
    // FIRST.
    auto& extender = RequireExtender<TDB2SubQuerySelectExpressionExtender>(*block);
    Tok();
    Clauses::SelectMode(*this, *block, D::SelectClause_All, D::SelectClause_Distinct);
    block->SetSelectList(Clauses::SelectList(*this, [this] { return SelectItem(); }));
    block->SetFrom(Clauses::From(*this, [this](TSQLFromGroup& from) { TableReference(from); }));
    Clauses::WhereGroupByHaving(*this, *block, [this] { return SearchCondition(); },
                                [this] { return Clauses::GroupBy(*this, [this] { return Expression(); }); });
    // Inside this option the fetch clause is required and ORDER BY is the optional part. A block
    // therefore owns an ORDER BY only together with FETCH FIRST; a plain one is read by SubQuery
    // or by the statement and belongs to the whole chain.
    if (Option()) {
        if (Dec() == D::SubSelect_OrderByClause)
            block->SetOrderBy(OrderByClause());
        extender.SetFetchFirst(FetchFirstClause());
    }
    return block;
}

std::unique_ptr<TSQLFetchFirst> DB2Parser::FetchFirstClause()
{
    Tok();
    Tok();
    auto clause = New<TSQLFetchFirst>();
    // The number is read only in the branch that has one; otherwise the slot stays empty, which
    // the writer turns into "Fetch First Row Only".
    if (Dec() == D::FetchFirstClause_Count)
        clause->SetRowCount(Number(Context(), Tok().Text));
    // ROW or ROWS makes no difference to the tree, so the answer is dropped.
    Dec();
    Tok();
    Tok();
    return clause;
}

// The shared builder tells the forms of an item apart by the three branch constants and calls back
// for an object name, an expression or the alias name as needed.
std::unique_ptr<TSQLSelectItem> DB2Parser::SelectItem()
{
    return Clauses::SelectItem(
        *this, {D::SelectItem_AllColumns, D::SelectItem_AllTableColumns, D::SelectItem_AliasEquals},
        [this] { return ObjectName(); }, [this] { return Expression(); },
        [this](TSQLAliasExpression& alias) { alias.SetName(Identifier()); });
}

std::unique_ptr<TSQLDatabaseObject> DB2Parser::ObjectName()
{
    auto name = New<TSQLDatabaseObject>();
    int parts = 0;
    // Works like QualifiedName, but with three options, so an object name has at most four parts.
    for (int i = 0; i < 3 && Option(); ++i)
        ++parts;
    for (int i = 0; i < parts; ++i) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

// ---- FROM

void DB2Parser::TableReference(TSQLFromGroup& group)
{
    // Adds the first source and then each joined or comma-separated one to the group passed in,
    // which is either the FROM clause itself or a bracketed group.
    TtlBuildScope scope(*this);
    group.Add(FromObject());
    while (Option())
        group.Add(JoinClause());
}

// Chooses among a bracketed group, a nested query, a VALUES list, a table function, a plain object
// and the ONLY or OUTER form. Nested queries and VALUES lists read their correlation name without
// asking; functions and objects test an option first.
std::unique_ptr<TSQLFromSource> DB2Parser::FromObject()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::FromObject_Group: {
        Tok();
        auto group = New<TSQLFromGroup>();
        TableReference(*group);
        Tok();
        return group;
    }
    case D::FromObject_Nested: {
        auto query = New<TSQLFromQuery>();
        auto& extender = RequireExtender<TDB2SQLFromQueryExtender>(*query);
        if (Option()) {
            const bool lateral = Dec() == D::FromObject_Lateral;
            Tok();
            extender.SetNestingKeyword(Keyword(Context(), lateral ? u"Lateral" : u"Table"));
            // The handler is possible only after LATERAL or TABLE, so this option lies inside the
            // other one and must not be tested when the keyword is absent.
            if (Option()) {
                std::unique_ptr<TastTokenList> handler = ReturnDataUntilClause();
                // ReturnDataUntilClause stops before WITHIN. The word is taken and added here, so
                // the stored list is complete and the extender can write it unchanged.
                Tok();
                handler->AddSpace(2);
                handler->AddKeyword(u"Within");
                extender.SetContinueHandler(std::move(handler));
            }
        }
        Tok();
        query->SetStatement(SubQuery());
        Tok();
        query->SetAlias(CorrelationName());
        if (Option()) {
            Tok();
            query->SetColumnAliases(ColumnNameList());
            Tok();
        }
        return query;
    }
    case D::FromObject_Values: {
        auto source = New<TSQLFromNodesList>();
        auto nodes = New<TastNodeWithList>();
        Tok();
        // Here the brackets are stored as symbols among the source nodes, unlike a nested query or
        // function, where they are taken without being stored.
        nodes->AddSymbol(u"(");
        nodes->Add(ValuesClause());
        Tok();
        nodes->AddSymbol(u")");
        source->SetSourceNodes(std::move(nodes));
        source->SetAlias(CorrelationName());
        if (Option()) {
            Tok();
            source->SetColumnList(ColumnNameList());
            Tok();
        }
        return source;
    }
    case D::FromObject_Function: {
        // TABLE( and its bracket are written back by the DB2 extender of the function.
        auto function = New<TSQLFromFunction>();
        Tok();
        Tok();
        function->SetName(ObjectName());
        // From here on the tokens are the argument list's opening bracket, its closing bracket and
        // then the one that closes TABLE.
        Tok();
        function->SetArguments(ArgumentList());
        Tok();
        Tok();
        if (Option())
            function->SetAlias(CorrelationName());
        return function;
    }
    case D::FromObject_Object: {
        auto object = New<TSQLFromObject>();
        object->SetName(ObjectName());
        if (Option())
            object->SetAlias(CorrelationName());
        // This extender is attached only when a sample clause is present; the order is name,
        // alias, then sample.
        if (Option())
            RequireExtender<TDB2SQLFromObjectExtender>(*object).SetTablesample(TablesampleClause());
        return object;
    }
    default: {
        // ONLY ( t ) and OUTER ( t ) name the table itself.
        auto object = New<TSQLFromObject>();
        Dec();
        Tok();
        Tok();
        object->SetName(ObjectName());
        Tok();
        if (Option())
            object->SetAlias(CorrelationName());
        return object;
    }
    }
}

// Reads up to three choices in turn: comma, cross or a real join; then typed or bare; then inner
// or outer. The comma and cross cases return early, before the later choices are asked for.
std::unique_ptr<TSQLFromSource> DB2Parser::JoinClause()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::JoinClause_Comma:
        Tok();
        // A comma adds the next source to the group as it is, with no join node around it.
        return FromObject();
    case D::JoinClause_Cross:
        return Clauses::CrossJoin(*this, [this] { return FromObject(); });
    default:
        break;
    }
    std::unique_ptr<TastNode> kind;
    if (Dec() == D::JoinClause_Typed) {
        if (Dec() == D::JoinClause_Inner) {
            Tok();
            kind = New<TSQLJoinKindInner>();
        } else {
            kind = Clauses::OuterJoinKind(*this, D::JoinClause_Left, D::JoinClause_Right);
        }
    } else {
        // A bare JOIN is the inner join, the same node as INNER JOIN.
        kind = New<TSQLJoinKindInner>();
    }
    // JoinTail takes over the join kind and is also given JoinClause, so further joins can be
    // built while this one is still open.
    return Clauses::JoinTail(
        *this, std::move(kind), [this] { return FromObject(); }, [this] { return JoinClause(); },
        [this] { return SearchCondition(); });
}

std::unique_ptr<TastTokenList> DB2Parser::ReturnDataUntilClause()
{
    auto list = New<TastTokenList>();
    // RETURN, DATA and UNTIL are taken together and then added in their fixed spelling; the
    // conditions follow as a written comma list.
    Tok();
    Tok();
    Tok();
    list->AddKeyword(u"Return");
    list->AddSpace(2);
    list->AddKeyword(u"Data");
    list->AddSpace(2);
    list->AddKeyword(u"Until");
    list->AddSpace(2);
    Build::WrittenCommaList(*this, *list, [this] { return FederatedCondition(); });
    return list;
}

std::unique_ptr<TSQLAliasObjectAlias> DB2Parser::CorrelationName()
{
    auto alias = New<TSQLAliasObjectAlias>();
    // Alternative 0 is the form with AS. AsKeyword records it, so that the tree can tell "t AS x"
    // from "t x".
    if (Dec() == 0) {
        Tok();
        alias->AsKeyword = true;
    }
    alias->SetAlias(Identifier());
    return alias;
}

// Returns null for empty brackets, so "f()" has no list at all rather than an empty one. The
// brackets are taken by the caller.
std::unique_ptr<TSQLExpressionsList> DB2Parser::ArgumentList()
{
    TtlBuildScope scope(*this);
    if (!Option())
        return nullptr;
    return Build::List(*this, [this] { return Expression(); });
}

std::unique_ptr<TastTokenList> DB2Parser::TablesampleClause()
{
    auto list = New<TastTokenList>();
    Tok();
    list->AddKeyword(u"TableSample");
    list->AddSpace(2);
    if (Dec() == D::TablesampleClause_Bernoulli) {
        Tok();
        list->AddKeyword(u"Bernoulli");
        list->AddSpace(2);
    } else {
        Tok();
        list->AddKeyword(u"System");
    }
    // Shared by the sample size and the REPEATABLE value, which both have the form of a bracketed
    // expression. It captures by reference and is only used within this call.
    auto bracketed = [&] {
        Tok();
        list->AddSymbol(u"(");
        list->Add(Expression());
        Tok();
        list->AddSymbol(u")");
    };
    bracketed();
    if (Option()) {
        Tok();
        list->AddSpace(2);
        list->AddKeyword(u"Repeatable");
        bracketed();
    }
    return list;
}

// Builds, for example, "Federated SQLState Value '08001' SQLCode 1, 2". VALUE and the SQLCODE part
// are optional, and each code is a single number token.
std::unique_ptr<TastTokenList> DB2Parser::FederatedCondition()
{
    auto list = New<TastTokenList>();
    Tok();
    list->AddKeyword(u"Federated");
    list->AddSpace(2);
    Tok();
    list->AddKeyword(u"SQLState");
    list->AddSpace(2);
    if (Option()) {
        Tok();
        list->AddKeyword(u"Value");
        list->AddSpace(2);
    }
    list->Add(StringConstant());
    if (Option()) {
        Tok();
        list->AddSpace(2);
        list->AddKeyword(u"SQLCode");
        list->AddSpace(2);
        list->AddNumber(Tok().Text);
        while (Option()) {
            Tok();
            list->AddSymbol(u",");
            list->AddSpace(2);
            list->AddNumber(Tok().Text);
        }
    }
    return list;
}

std::unique_ptr<TastTokenString> DB2Parser::StringConstant()
{
    // Tells which kind of string follows. The answer is dropped because each kind is stored with
    // its token text unchanged.
    Dec();
    return TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text);
}

// Rows are separated by commas: "Values (1, 2), (3, 4)" has two rows of two values, and "Values 1,
// 2" has two rows of one.
std::unique_ptr<TastNodeWithList> DB2Parser::ValuesClause()
{
    TtlBuildScope scope(*this);
    auto list = New<TastNodeWithList>();
    Tok();
    list->AddKeyword(u"Values");
    list->AddSpace(2);
    Build::WrittenCommaList(*this, *list, [this] { return ValuesRow(); });
    return list;
}

// A row without brackets holds exactly one expression. The bracketed form keeps its brackets as
// symbols, so both are written back as they were read.
std::unique_ptr<TastNodeWithList> DB2Parser::ValuesRow()
{
    auto row = New<TastNodeWithList>();
    if (Dec() == D::ValuesRow_Expression) {
        row->Add(Expression());
        return row;
    }
    Tok();
    row->AddSymbol(u"(");
    Build::WrittenCommaList(*this, *row, [this] { return Expression(); });
    Tok();
    row->AddSymbol(u")");
    return row;
}

// ---- conditions

DB2Parser::Item DB2Parser::SearchCondition()
{
    // OR is the outermost level and AND the one below it, so "a OR b AND c" joins a with the group
    // of b and c.
    return Build::Chain<TSQLExpressionOr>(*this, [this] { return BooleanTerm(); });
}

DB2Parser::Item DB2Parser::BooleanTerm()
{
    return Build::Chain<TSQLExpressionAnd>(*this, [this] { return BooleanFactor(); });
}

DB2Parser::Item DB2Parser::BooleanFactor()
{
    // NOT calls this same rule for its operand, so it may be repeated, and it binds tighter than
    // AND.
    return Build::NotOr(
        *this, D::BooleanFactor_Not, [this] { return BooleanFactor(); }, [this] { return Predicate(); });
}

// Makes up to three choices: a bracketed condition or EXISTS first, then whether there is a left
// operand, then the kind of test. "(a = 1 OR b = 2)" takes the bracket branch, while in "(a + 1) =
// 2" the bracket belongs to the left operand and is read by PrimaryExpression.
DB2Parser::Item DB2Parser::Predicate()
{
    TtlBuildScope scope(*this);
    auto operand = [this] { return Expression(); };
    auto subQuery = [this] { return SubQuery(); };
    switch (Dec()) {
    case D::Predicate_Brackets: {
        Tok();
        Item condition = SearchCondition();
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(condition));
    }
    case D::Predicate_Exists:
        return Build::Exists(*this, subQuery);
    default:
        break;
    }
    // Without a left operand (criteria mode) the caller supplies it.
    Item left = Dec() == D::Predicate_Left ? Expression() : nullptr;
    switch (Dec()) {
    case D::Predicate_Truth:
        return Build::Truth(*this, std::move(left), D::Predicate_True);
    case D::Predicate_Compare: {
        std::unique_ptr<TSQLOperator> op = Build::ComparisonOperator(*this);
        // A comparison has either an expression on its right side or a quantified subquery, such
        // as "= ANY (SELECT ...)".
        if (Dec() == D::Predicate_Expression)
            return Build::Compared(*this, std::move(left), std::move(op), operand);
        return Build::Quantified(*this, std::move(left), std::move(op), subQuery);
    }
    case D::Predicate_IsNull:
        return Build::IsNull(*this, std::move(left));
    case D::Predicate_Like:
        return Build::Like(*this, std::move(left), operand);
    case D::Predicate_Between:
        return Build::Between(*this, std::move(left), operand);
    default:
        // What remains is IN. The shared builder compares its choice with the given constant to
        // tell a subquery from a list of values.
        return Build::In(*this, std::move(left), D::Predicate_SubQuery, subQuery, [this] { return ExpressionList(); });
    }
}

std::unique_ptr<TSQLExpressionsList> DB2Parser::ExpressionList()
{
    TtlBuildScope scope(*this);
    return Build::List(*this, [this] { return Expression(); });
}

// ---- expressions

DB2Parser::Item DB2Parser::Expression()
{
    // A chain of binary operators is no nesting (see LeftDeep).
    TtlBuildScope scope(*this);
    // Operators are applied from left to right: for "a - b - c" the tree is first a, then (a - b),
    // then ((a - b) - c). Each operand is a whole multiplicative expression, which is why those
    // operators bind tighter.
    Item tree = MultiplicativeExpression();
    while (Option()) {
        std::u16string op;
        // A symbol operator has a further choice of which symbol; that answer is dropped, since
        // the token's text already says it. The word form is always stored as Concat.
        if (Dec() == D::AdditiveExpression_Symbol) {
            Dec();
            op = Tok().Text;
        } else {
            Tok();
            op = u"Concat";
        }
        auto node = New<TSQLExpressionOperatorBinary>();
        node->SetOperand(std::move(tree));
        node->SetOperatorNode(TSQLOperator::CreateWithText(Context(), op));
        node->SetRightOperand(MultiplicativeExpression());
        tree = std::move(node);
    }
    return tree;
}

DB2Parser::Item DB2Parser::MultiplicativeExpression()
{
    return Build::LeftDeep(*this, [this] { return UnaryExpression(); });
}

// A sign calls this rule again, so signs can be repeated. It applies to a whole duration: in "-1
// DAY" the operand is "1 DAY".
DB2Parser::Item DB2Parser::UnaryExpression()
{
    return Build::Signed(
        *this, D::UnaryExpression_Sign, [this] { return UnaryExpression(); }, [this] { return DurationExpression(); });
}

// Wraps the operand and its unit in a list of nodes, and returns the operand itself when no unit
// follows. Singular and plural are separate entries in grammar order, so "3 DAYS" uses index 5 and
// keeps its plural.
DB2Parser::Item DB2Parser::DurationExpression()
{
    static constexpr std::u16string_view kUnits[] = {u"Year", u"Years", u"Month", u"Months", u"Day", u"Days",
                                                     u"Hour", u"Hours", u"Minute", u"Minutes", u"Second",
                                                     u"Seconds", u"Microsecond", u"Microseconds"};
    Item primary = PrimaryExpression();
    if (!Option())
        return primary;
    const int32_t unit = Dec();
    Tok();
    auto list = New<TastNodeWithList>();
    list->Add(std::move(primary));
    list->AddSpace(2);
    list->AddKeyword(kUnits[unit]);
    auto node = New<TSQLExpressionNodesList>();
    node->SetNodeList(std::move(list));
    return node;
}

DB2Parser::Item DB2Parser::PrimaryExpression()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::PrimaryExpression_Brackets: {
        Tok();
        Item inner = Expression();
        Tok();
        return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(inner));
    }
    case D::PrimaryExpression_Constant:
        return Constant();
    // The three branches differ only in how the grammar recognises a column name; the name itself
    // is read by the same rule in each.
    case D::PrimaryExpression_Column:
    case D::PrimaryExpression_CurrentColumn:
    case D::PrimaryExpression_CaseColumn: {
        auto node = New<TSQLExpressionColumn>();
        node->SetColumn(QualifiedName());
        return node;
    }
    case D::PrimaryExpression_Call:
    // A plain call comes back from OlapFunctionCall unchanged, so both call forms can go through
    // it.
    case D::PrimaryExpression_SchemaCall:
        return OlapFunctionCall();
    case D::PrimaryExpression_SubQuery: {
        Tok();
        auto node = New<TSQLExpressionSelect>();
        node->SetStatement(SubQuery());
        Tok();
        return node;
    }
    case D::PrimaryExpression_CaseExpression:
        return CaseExpression();
    case D::PrimaryExpression_CastExpression:
        return CastExpression();
    case D::PrimaryExpression_SubstringExpression:
        return SubstringExpression();
    // The mark may stand alone or carry a number, as in "?1"; without a number the name stays
    // unset.
    case D::PrimaryExpression_Parameter: {
        Tok();
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), u"?"));
        if (Option())
            node->SetParameterName(Number(Context(), Tok().Text));
        return node;
    }
    default: { // host variable
        Tok();
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), u":"));
        if (Dec() == D::PrimaryExpression_Identifier)
            node->SetParameterName(Identifier());
        else
            node->SetParameterName(Number(Context(), Tok().Text));
        return node;
    }
    }
}

// Special registers are built-in words with fixed texts, whatever the case of the source.
DB2Parser::Item DB2Parser::Constant()
{
    // The tables are indexed by the chosen alternative, so their order must follow the grammar.
    // For kClient and kSingle this also means that the branch constants must be consecutive,
    // starting with the one subtracted below.
    static constexpr std::u16string_view kClient[] = {u"Acctng", u"ApplName", u"UserId", u"WrkStnName"};
    static constexpr std::u16string_view kSingle[] = {u"Current_Date",     u"Current_Path",     u"Current_Schema",
                                                      u"Current_Server",   u"Current_Time",     u"Current_TimeStamp",
                                                      u"Current_TimeZone", u"Current_User",     u"Session_User",
                                                      u"User",             u"System_User"};
    // Count is both the number of words written and the number of tokens taken for the entry. Five
    // words is the limit, reached by "Maintained Table Types For Optimization".
    struct TRegister {
        std::u16string_view Words[5];
        int Count;
    };
    static const TRegister kAfterCurrent[] = {
        {{u"Client_Acctng"}, 1},
        {{u"Client_ApplName"}, 1},
        {{u"Client_UserId"}, 1},
        {{u"Client_WrkStnName"}, 1},
        {{u"Date"}, 1},
        {{u"DBPartitionNum"}, 1},
        {{u"Default", u"Transform", u"Group"}, 3},
        {{u"Degree"}, 1},
        {{u"Explain", u"Mode"}, 2},
        {{u"Explain", u"Snapshot"}, 2},
        {{u"Federated", u"Asynchrony"}, 2},
        {{u"Implicit", u"XMLParse", u"Option"}, 3},
        {{u"Isolation"}, 1},
        {{u"Lock", u"Timeout"}, 2},
        {{u"Maintained", u"Table", u"Types", u"For", u"Optimization"}, 5},
        {{u"Package", u"Path"}, 2},
        {{u"Path"}, 1},
        {{u"Query", u"Optimization"}, 2},
        {{u"Refresh", u"Age"}, 2},
        {{u"Schema"}, 1},
        {{u"Server"}, 1},
        {{u"Time"}, 1},
        {{u"TimeStamp"}, 1},
        {{u"TimeZone"}, 1},
        {{u"User"}, 1},
    };
    auto node = New<TSQLExpressionConstant>();
    const int32_t form = Dec();
    switch (form) {
    case D::Constant_Integer:
    case D::Constant_Real:
    case D::Constant_HexString:
        // Number texts are kept as written, hex strings included, with no conversion that could
        // lose digits.
        node->AddNumber(Tok().Text);
        break;
    case D::Constant_Null:
        Tok();
        node->AddKeyword(u"Null");
        break;
    case D::Constant_StringConstant:
        node->Add(StringConstant());
        break;
    case D::Constant_DatetimeEscape:
        node->AddString(Tok().Text);
        break;
    case D::Constant_Register: {
        Tok();
        node->AddBuiltin(u"Current");
        node->AddSpace(2);
        // For "CURRENT LOCK TIMEOUT" the choice is 13, whose entry has two words: the loop takes
        // two tokens and the result is "Current Lock Timeout".
        const TRegister& reg = kAfterCurrent[Dec()];
        for (int i = 0; i < reg.Count; ++i) {
            Tok();
            if (i > 0)
                node->AddSpace(2);
            node->AddBuiltin(reg.Words[i]);
        }
        break;
    }
    case D::Constant_ClientAccounting:
    case D::Constant_ClientApplication:
    case D::Constant_ClientUser:
    case D::Constant_ClientWorkstation:
        Tok();
        Tok();
        node->AddBuiltin(u"Client");
        node->AddSpace(2);
        // The difference of the two constants is 0 for the accounting register and 3 for the
        // workstation, within the four entries of kClient.
        node->AddBuiltin(kClient[form - D::Constant_ClientAccounting]);
        break;
    default:
        Tok();
        // This branch receives all remaining forms, so a new kind of constant needs a case of its
        // own above or it would index this table.
        node->AddBuiltin(kSingle[form - D::Constant_CurrentDate]);
        break;
    }
    return node;
}

// Names that are also keywords, such as YEAR, have their own branch and come from a fixed table in
// grammar order: YEAR is choice 7. Other names may carry a schema.
DB2Parser::Item DB2Parser::FunctionCall()
{
    TtlBuildScope scope(*this);
    static constexpr std::u16string_view kWords[] = {u"Day",    u"Days",  u"Hour",   u"Microsecond",
                                                     u"Minute", u"Month", u"Second", u"Year"};
    std::unique_ptr<TSQLQualifiedName> name;
    if (Dec() == D::FunctionCall_KeywordFunctionName) {
        name = New<TSQLQualifiedName>();
        name->AddBuiltin(kWords[Dec()]);
        Tok();
    } else {
        name = SchemaQualifiedName();
    }
    return Build::Call(
        *this, std::move(name), D::FunctionCall_Star, D::FunctionCall_Distinct, [this] { return ArgumentList(); });
}

// Wraps the call only when an OVER part follows.
DB2Parser::Item DB2Parser::OlapFunctionCall()
{
    TtlBuildScope scope(*this);
    Item call = FunctionCall();
    if (!Option())
        return call;
    return Build::Over(*this, std::move(call), [this] { return Expression(); }, [this] { return OrderByClause(); });
}

DB2Parser::Item DB2Parser::CaseExpression()
{
    // The flag for the simple form decides what follows WHEN: a value to compare, read by
    // Expression, or a condition, read by SearchCondition.
    return Build::Case(
        *this, D::CaseExpression_Simple, [this] { return Expression(); }, [this] { return SearchCondition(); });
}

// The shared builder reads the whole CAST form; only the operand and the target type come from
// this grammar.
DB2Parser::Item DB2Parser::CastExpression()
{
    return Build::Cast(*this, [this] { return Expression(); }, [this] { return DataType(); });
}

DB2Parser::Item DB2Parser::SubstringExpression()
{
    TtlBuildScope scope(*this);
    // Copied because the comma form needs the name again after all its arguments have been read.
    const std::u16string name = Tok().Text;
    Tok();
    auto list = New<TSQLExpressionsList>();
    list->Add(Expression());
    // The first argument is common to both forms, so the choice comes only after it.
    if (Dec() == D::SubstringExpression_Commas) {
        // SUBSTRING(s, 2, 3) is a plain call of a function named SUBSTRING, as written.
        while (Option()) {
            Tok();
            list->Add(Expression());
        }
        Tok();
        auto functionName = New<TSQLQualifiedName>();
        functionName->InsertPart(TastTokenIdentifier::CreateWith(Context(), false, name).release());
        auto node = New<TSQLExpressionFunction>();
        node->SetName(std::move(functionName));
        node->SetArguments(std::move(list));
        return node;
    }
    // This is the keyword form, SUBSTRING(s FROM 2 FOR 3), with FOR optional. It gives a dedicated
    // node holding two or three arguments.
    Tok();
    list->Add(Expression());
    if (Option()) {
        Tok();
        list->Add(Expression());
    }
    Tok();
    auto node = New<TSQLExpressionFunctionSubString>();
    node->SetArguments(std::move(list));
    return node;
}

// ---- data types

std::unique_ptr<TSQLQualifiedName> DB2Parser::SchemaQualifiedName()
{
    // Each option is asked just before its part, not all in advance as in QualifiedName, so this
    // loop sets no limit of its own on the number of parts.
    auto name = New<TSQLQualifiedName>();
    while (Option()) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    return name;
}

// SECOND is missing from the table because callers handle it in a branch of their own. No space is
// written, so the caller must add one first.
void DB2Parser::DatetimeUnit(TastNodeWithList& list)
{
    static constexpr std::u16string_view kUnits[] = {u"Year", u"Month", u"Day", u"Hour", u"Minute"};
    list.AddKeyword(kUnits[Dec()]);
    Tok();
}

// A user-defined type keeps its qualified name. Any other type becomes a list of words and
// brackets in fixed spelling, built by the two helpers below.
std::unique_ptr<TastNode> DB2Parser::DataType()
{
    TtlBuildScope scope(*this);
    if (Dec() == D::DataType_UserTypeName) {
        auto type = New<TSQLTypeUser>();
        type->SetTypeName(SchemaQualifiedName());
        return type;
    }
    auto tokens = New<TastNodeWithList>();
    TastNodeWithList& t = *tokens;
    // Takes one token and adds one word, with a space before all but the first, so each call must
    // match exactly one token of the source.
    auto word = [&](std::u16string_view text) {
        Tok();
        if (t.Count() > 0)
            t.AddSpace(2);
        t.AddKeyword(text);
    };
    auto varying = [&] {
        if (Option())
            word(u"Varying");
    };
    switch (Dec()) {
    case D::DataType_Double:
        word(u"Double");
        word(u"Precision");
        break;
    case D::DataType_Sized:
        // The types in this group share the optional length after the switch. "NATIONAL CHAR
        // VARYING(20)" sets three words here and then reads the length.
        switch (Dec()) {
        case D::DataType_National:
            if (Option())
                word(u"National");
            word(Dec() == D::DataType_Char ? u"Char" : u"Character");
            varying();
            break;
        case D::DataType_Varchar:
            word(u"VarChar");
            break;
        case D::DataType_NChar:
            word(u"NChar");
            varying();
            break;
        case D::DataType_Bit:
            word(u"Bit");
            varying();
            break;
        default:
            word(u"Float");
            break;
        }
        if (Option())
            Build::Precision(*this, t, false);
        break;
    // Decimals can have a scale after the precision, and this call passes true where the types
    // with a single length pass false.
    case D::DataType_DecimalType: {
        static constexpr std::u16string_view kWords[] = {u"Decimal", u"Dec", u"Numeric"};
        word(kWords[Dec()]);
        if (Option())
            Build::Precision(*this, t, true);
        break;
    }
    case D::DataType_TimeType:
        word(Dec() == D::DataType_Time ? u"Time" : u"TimeStamp");
        if (Option())
            Build::Precision(*this, t, false);
        if (Option()) {
            word(u"With");
            word(u"Time");
            word(u"Zone");
        }
        break;
    default:
        word(u"Interval");
        // The interval branch writes its own spaces, because DatetimeUnit adds none.
        t.AddSpace(2);
        if (Dec() == D::DataType_Range) {
            DatetimeUnit(t);
            if (Option())
                Build::Precision(*this, t, false);
            // Takes TO and adds its text by hand. The word helper would put a second space before
            // it, and the same holds for Second below.
            Tok();
            t.AddSpace(2);
            t.AddKeyword(u"To");
            t.AddSpace(2);
            // The end field is either a unit without precision or SECOND, which may have one, as
            // in "Interval Day(2) To Second(3)".
            if (Dec() == D::IntervalEndField_DatetimeUnit) {
                DatetimeUnit(t);
            } else {
                Tok();
                t.AddKeyword(u"Second");
                if (Option())
                    Build::Precision(*this, t, false);
            }
        } else if (Dec() == D::IntervalSingleField_DatetimeUnit) {
            DatetimeUnit(t);
            if (Option())
                Build::Precision(*this, t, false);
        } else {
            Tok();
            t.AddKeyword(u"Second");
            // A single SECOND field passes true, unlike the end of a range, since standard SQL
            // allows it a second number for the fraction.
            if (Option())
                Build::Precision(*this, t, true);
        }
        break;
    }
    auto type = New<TSQLTypeStandard>();
    type->SetTypeTokens(std::move(tokens));
    return type;
}

} // namespace orvex
