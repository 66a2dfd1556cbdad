/*
 * Builds the syntax tree of an Oracle SELECT, steered by three calls: Option() tells whether an
 * optional part is present, Dec() yields which alternative applies, and Tok() takes the next
 * token. These calls form one running sequence, so their number and order must follow the grammar
 * exactly, even where a result is dropped. Statement methods descend into query blocks, FROM
 * sources, conditions, expressions and data types, and most of these recurse into one another
 * through subqueries and brackets. Shapes shared with other dialects go to the Build and Clauses
 * helpers, which get callbacks into this class. Oracle-only clauses are hung on extender objects
 * obtained from the general nodes.
 */
#include "querybuilder/dialects/oracle/OracleParser.h"

#include "querybuilder/dialects/common/ClauseBuilders.h"
#include "querybuilder/dialects/common/ExpressionBuilders.h"

#include <climits>

namespace orvex {

using namespace oracle;
using Build = TqbExpressionBuilders;
using Clauses = TqbClauseBuilders;

namespace {

// Gives callers a keyword token they own, for places that return or add a single token instead of
// appending text to a list, such as NonSecondDateTimeField().
std::unique_ptr<TastTokenKeyword> Keyword(TtlBaseSQLContext* context, std::u16string_view text)
{
    return TastToken::CreateWithText<TastTokenKeyword>(context, text);
}

} // namespace

// ---- statements

std::unique_ptr<TastNode> ORACLEParser::B_SelectStatement()
{
    // Top-level form of a query. It follows the same path as SubSelectStatement() but also accepts
    // the FOR UPDATE and restriction clauses and one closing token.
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSelectStatement>();
    if (Option())
        statement->SetWith(WithClause());
    QueryExpressionBody(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    // The two clauses below have no place on the general statement node, so they go to its Oracle
    // extender. The reference points into the statement's data and stays usable after the
    // unique_ptr is returned, because only the pointer moves.
    auto& extender = RequireExtender<ToraSQLSelectStatementExtender>(*statement);
    if (Option())
        extender.SetForUpdate(ForUpdateClause());
    if (Option())
        extender.SetRestriction(SubQueryRestrictionClause());
    // A closing token may follow the statement. Both the decision about its form and the token
    // itself are consumed and dropped, so nothing of it reaches the tree.
    if (Option()) {
        Dec();
        Tok();
    }
    return statement;
}

std::unique_ptr<TSQLSubSelectStatement> ORACLEParser::SubSelectStatement()
{
    // Used for nested queries: WITH items, IN and EXISTS tests, FROM queries, scalar subqueries
    // and reference models. The surrounding brackets belong to the caller, which takes them before
    // and after this call.
    TtlBuildScope scope(*this);
    auto statement = New<TSQLSubSelectStatement>();
    if (Option())
        statement->SetWith(WithClause());
    QueryExpressionBody(*statement);
    if (Option())
        statement->SetOrderBy(OrderByClause());
    return statement;
}

std::unique_ptr<TSQLWithClause> ORACLEParser::WithClause()
{
    TtlBuildScope scope(*this);
    Tok();
    auto clause = New<TSQLWithClause>();
    // Each pass reads name AS ( query ). The two tokens after the name are AS and the opening
    // bracket, and the one after the query closes it. The comma operator in the loop condition
    // takes the separating comma only when Option() has announced another item; the same loop form
    // is used for the other lists here.
    do {
        auto item = New<TSQLWithClauseItem>();
        item->SetQueryName(Identifier());
        Tok();
        Tok();
        item->SetQuery(SubSelectStatement());
        Tok();
        clause->Add(std::move(item));
    } while (Option() && (Tok(), true));
    return clause;
}

void ORACLEParser::QueryExpressionBody(TSQLSubQueryExpressions& chain)
{
    // Fills a flat chain instead of a tree. Each operator is stored on the operand to its right,
    // so a UNION ALL b MINUS c gives three entries: a is added as it comes, b carries Union with
    // OperatorAll set, and c carries Minus without it.
    TtlBuildScope scope(*this);
    chain.Add(QueryPrimary());
    while (Option()) {
        // Indexed directly by the decision value, so the order of the names must stay in step with
        // the numbering of the operator alternatives.
        static constexpr std::u16string_view kOperators[] = {u"Union", u"Intersect", u"Minus"};
        const int32_t op = Dec();
        Tok();
        bool all = false;
        // Only Union can be followed by ALL here. The short circuit matters: calling Option()
        // after Intersect or Minus would use up an answer meant for a later step.
        if (op == D::QueryExpressionBody_Union && Option()) {
            Tok();
            all = true;
        }
        std::unique_ptr<TSQLSubQueryExpression> primary = QueryPrimary();
        primary->OperatorText = kOperators[op];
        primary->OperatorAll = all;
        chain.Add(std::move(primary));
    }
}

std::unique_ptr<TSQLSubQueryExpression> ORACLEParser::QueryPrimary()
{
    // An operand is either a plain query block or a nested chain. The second callback leads back
    // to QueryExpressionBody(), which is how set operations inside brackets get a chain of their
    // own.
    return Clauses::QueryPrimary(
        *this, D::QueryPrimary_QuerySpecification, [this] { return QuerySpecification(); },
        [this](TSQLSubQueryExpressions& chain) { QueryExpressionBody(chain); });
}

std::unique_ptr<TSQLSubQuerySelectExpression> ORACLEParser::QuerySpecification()
{
    TtlBuildScope scope(*this);
    auto block = New<TSQLSubQuerySelectExpression>();
    // Holds the hierarchical and model clauses, which the general query block has no setters for
    // in this method.
    auto& extender = RequireExtender<ToraSQLSubQueryExtender>(*block);
    Tok();
    // The shared helper is told the values for All and Distinct and returns the decision it read.
    // Unique is left to this switch, which must still take its token before the select list
    // starts.
    switch (Clauses::SelectMode(*this, *block, D::SelectMode_All, D::SelectMode_Distinct)) {
    case D::SelectMode_Unique:
        Tok();
        block->SetSelectMode(New<TSQLSubQuerySelectModeUnique>());
        break;
    default:
        break;
    }
    block->SetSelectList(Clauses::SelectList(*this, [this] { return SelectItem(); }));
    // From here on the clauses are asked for in a fixed order: FROM, WHERE, CONNECT BY, GROUP BY,
    // HAVING, MODEL. Each question has its own Option() answer, so swapping two blocks would
    // attach answers to the wrong clause.
    if (Option())
        block->SetFrom(Clauses::From(*this, [this](TSQLFromGroup& from) { FromList(from); }));
    if (Option()) {
        Tok();
        block->SetWhere(SearchCondition());
    }
    if (Option())
        extender.SetHierarchical(HierarchicalQueryClause());
    if (Option())
        block->SetGroupBy(Clauses::GroupBy(*this, [this] { return Expression(); }));
    if (Option()) {
        Tok();
        block->SetHaving(SearchCondition());
    }
    if (Option())
        extender.SetModel(ModelClause());
    return block;
}

std::unique_ptr<ToraSQLHierarchicalQueryClause> ORACLEParser::HierarchicalQueryClause()
{
    // Accepts START WITH before or after CONNECT BY and fills the same two fields either way.
    // START WITH is required in the first form and optional in the second. Which order was used is
    // not recorded on the node.
    TtlBuildScope scope(*this);
    auto clause = New<ToraSQLHierarchicalQueryClause>();
    // Shared by both orders. CONNECT and BY are two tokens, and NOCYCLE, when present, stands
    // between them and the condition.
    auto connectBy = [&] {
        Tok();
        Tok();
        if (Option()) {
            Tok();
            clause->NoCycle = true;
        }
        clause->SetConnectBy(SearchCondition());
    };
    if (Dec() == D::HierarchicalQueryClause_StartFirst) {
        Tok();
        Tok();
        clause->SetStartWith(SearchCondition());
        connectBy();
    } else {
        connectBy();
        if (Option()) {
            Tok();
            Tok();
            clause->SetStartWith(SearchCondition());
        }
    }
    return clause;
}

std::unique_ptr<TSQLOrderByClause> ORACLEParser::OrderByClause()
{
    TtlBuildScope scope(*this);
    Tok();
    auto clause = New<TSQLOrderByClause>();
    // SIBLINGS stands between ORDER and BY, which is why the two keywords are taken separately
    // around this test.
    if (Option()) {
        Tok();
        clause->Siblings = true;
    }
    Tok();
    // A do loop, since at least one sort key must follow BY. For ORDER BY a, b the body runs
    // twice, and the comma is taken in between by the loop condition.
    do
        clause->Add(
            Clauses::SortKey(*this, D::OrderByItem_Desc, [this] { return Expression(); }, D::OrderByItem_First));
    while (Option() && (Tok(), true));
    return clause;
}

std::unique_ptr<ToraSQLForUpdateClause> ORACLEParser::ForUpdateClause()
{
    // Handles FOR UPDATE [OF columns] [NOWAIT | WAIT n]. When neither wait form is given, WaitMode
    // keeps the value the node was created with.
    TtlBuildScope scope(*this);
    Tok();
    Tok();
    auto clause = New<ToraSQLForUpdateClause>();
    if (Option()) {
        Tok();
        Build::CommaSeparated(*this, *clause, [this] { return ObjectColumn(); });
    }
    if (Option()) {
        // WaitMode is 1 for NOWAIT and 2 for WAIT with a number. WAIT 5 takes the keyword first,
        // then the number token, and stores 5 in WaitSeconds.
        if (Dec() == D::ForUpdateClause_Nowait) {
            Tok();
            clause->WaitMode = 1;
        } else {
            Tok();
            clause->WaitMode = 2;
            // The limit passed to TokenNumber() matches the signed 32-bit type of the cast, so the
            // two have to be changed together.
            clause->WaitSeconds = static_cast<std::int32_t>(TokenNumber(Tok(), INT32_MAX));
        }
    }
    return clause;
}

std::unique_ptr<ToraSQLSubQueryRestrictionClause> ORACLEParser::SubQueryRestrictionClause()
{
    // The first token is WITH, and then the decision picks the form. Kind 0 is READ ONLY and
    // returns at once; Kind 1 is CHECK OPTION, the only one that can carry a constraint.
    TtlBuildScope scope(*this);
    Tok();
    auto clause = New<ToraSQLSubQueryRestrictionClause>();
    if (Dec() == D::SubQueryRestrictionClause_ReadOnly) {
        Tok();
        Tok();
        clause->Kind = 0;
        return clause;
    }
    Tok();
    Tok();
    clause->Kind = 1;
    if (Option()) {
        Tok();
        clause->SetConstraint(SearchCondition());
    }
    return clause;
}

std::unique_ptr<TSQLSelectItem> ORACLEParser::SelectItem()
{
    // The helper sorts out the star forms from ordinary expressions and calls back for names,
    // expressions and aliases.
    return Clauses::SelectItem(
        *this, {D::SelectItem_AllColumns, D::SelectItem_AllTableColumns, -1}, [this] { return DatabaseObject(); },
        [this] { return Expression(); },
        [this](TSQLAliasExpression& alias) {
            // An alias is either an identifier or a string literal. The literal is kept as a
            // string token built from the token's text, so the two kinds stay distinct in the
            // tree.
            if (Dec() == D::AliasName_Identifier)
                alias.SetName(Identifier());
            else
                alias.SetName(TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text));
        });
}

// ---- MODEL

std::unique_ptr<ToraSQLModelClause> ORACLEParser::ModelClause()
{
    // Reads the clause in its fixed order: general cell options, RETURN rows, any number of
    // reference models, then the one main model. Options and column lists occur at several of
    // these levels, so they have methods of their own.
    TtlBuildScope scope(*this);
    Tok();
    auto clause = New<ToraSQLModelClause>();
    clause->SetOptions(ModelCellReferenceOptions());
    if (Option()) {
        Tok();
        auto rows = New<ToraSQLModelReturnRowsClause>();
        // Kind is 0 for ALL and 1 for the other form. The decision is read before the two tokens
        // it describes, as happens throughout this parser.
        rows->Kind = Dec() == D::ModelReturnRowsClause_All ? 0 : 1;
        Tok();
        Tok();
        clause->SetReturnRows(std::move(rows));
    }
    // Each pass reads REFERENCE name ON ( query ) followed by the columns and options of that
    // model. A query without reference models skips the loop and leaves the clause with its main
    // model only.
    while (Option()) {
        auto reference = New<ToraSQLModelReference>();
        Tok();
        reference->SetName(Identifier());
        Tok();
        Tok();
        reference->SetSubQuery(SubSelectStatement());
        Tok();
        reference->SetColumns(ModelColumnClauses());
        reference->SetOptions(ModelCellReferenceOptions());
        clause->Add(std::move(reference));
    }
    // The main model is built even when it has no name, because its columns and rules are a
    // required part of the clause.
    auto main = New<ToraSQLModelMain>();
    if (Option()) {
        Tok();
        main->SetName(Identifier());
    }
    main->SetColumns(ModelColumnClauses());
    main->SetOptions(ModelCellReferenceOptions());
    main->SetRules(ModelRulesClause());
    clause->SetMain(std::move(main));
    return clause;
}

std::unique_ptr<ToraSQLModelCellReferenceOptions> ORACLEParser::ModelCellReferenceOptions()
{
    // Returns a node even when neither option is present, so callers need no null check. In that
    // case Navigation and Uniqueness keep their initial values.
    auto options = New<ToraSQLModelCellReferenceOptions>();
    if (Option()) {
        // Navigation becomes 1 for the IGNORE form and 2 for the other. Both forms are two tokens
        // long, so the same pair of Tok() calls serves either.
        options->Navigation = Dec() == D::ModelCellReferenceOptions_Ignore ? 1 : 2;
        Tok();
        Tok();
    }
    if (Option()) {
        Tok();
        // Both forms share the first token but differ in length: DIMENSION takes one more, the
        // other takes two. Uniqueness records them as 1 and 2.
        if (Dec() == D::ModelCellReferenceOptions_Dimension) {
            Tok();
            options->Uniqueness = 1;
        } else {
            Tok();
            Tok();
            options->Uniqueness = 2;
        }
    }
    return options;
}

std::unique_ptr<ToraSQLModelColumnClauses> ORACLEParser::ModelColumnClauses()
{
    // Partitioning is optional, while dimensions and measures are both required. The partition
    // alias is asked for only when there is a partition.
    TtlBuildScope scope(*this);
    auto clauses = New<ToraSQLModelColumnClauses>();
    if (Option()) {
        Tok();
        Tok();
        auto partition = New<ToraSQLQueryPartitionClause>();
        Build::CommaSeparated(*this, *partition, [this] { return Expression(); });
        clauses->SetPartition(std::move(partition));
        if (Option())
            clauses->SetPartitionAlias(Identifier());
    }
    // Takes DIMENSION, BY and the opening bracket, which ModelColumnsList() does not handle
    // itself.
    Tok();
    Tok();
    Tok();
    clauses->SetDimensions(ModelColumnsList());
    // These three tokens are the bracket that closes the dimensions, the MEASURES keyword and the
    // bracket that opens the next list. The single token after the second list closes it.
    Tok();
    Tok();
    Tok();
    clauses->SetMeasures(ModelColumnsList());
    Tok();
    return clauses;
}

std::unique_ptr<ToraSQLModelColumnsList> ORACLEParser::ModelColumnsList()
{
    TtlBuildScope scope(*this);
    auto list = New<ToraSQLModelColumnsList>();
    do {
        auto column = New<ToraSQLModelColumn>();
        column->SetExpression(Expression());
        // The outer question is whether there is an alias at all, the inner one whether it was
        // introduced by AS. AsKeyword keeps that detail, so sales AS s and sales s can be told
        // apart.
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
            column->SetAlias(std::move(alias));
        }
        list->Add(std::move(column));
    } while (Option() && (Tok(), true));
    return list;
}

std::uint8_t ORACLEParser::RuleUpdateMode()
{
    // Encodes the mode as 0 for none given, 1 for UPDATE, 2 for UPSERT and 3 for UPSERT ALL. ALL
    // is asked about only after UPSERT. It is called once for the whole rules clause and once more
    // for each rule, so a rule's 0 means that it states no mode of its own.
    if (!Option())
        return 0;
    if (Dec() == D::RuleUpdateMode_Update) {
        Tok();
        return 1;
    }
    Tok();
    if (Option()) {
        Tok();
        return 3;
    }
    return 2;
}

std::unique_ptr<ToraSQLModelRulesClause> ORACLEParser::ModelRulesClause()
{
    TtlBuildScope scope(*this);
    Tok();
    auto rules = New<ToraSQLModelRulesClause>();
    rules->UpdateMode = RuleUpdateMode();
    if (Option()) {
        // Order is 1 for AUTOMATIC and 2 for the other form; without the option the field is left
        // as created.
        rules->Order = Dec() == D::ModelRulesClause_Automatic ? 1 : 2;
        Tok();
        Tok();
    }
    // Reads ITERATE ( n ) and, only inside that branch, UNTIL ( condition ). The count is kept as
    // a number token with its written text and is not converted, so no range check happens here.
    if (Option()) {
        Tok();
        Tok();
        rules->SetIterationCount(TastToken::CreateWithText<TastTokenNumber>(Context(), Tok().Text));
        Tok();
        if (Option()) {
            Tok();
            Tok();
            rules->SetUntil(SearchCondition());
            Tok();
        }
    }
    Tok();
    // Each rule has the form measure[cells] ORDER BY ... = expression, with an optional update
    // mode in front and the ordering optional. At least one rule is read, then the token after the
    // loop closes the rule list.
    do {
        auto item = New<ToraSQLModelRuleItem>();
        item->UpdateMode = RuleUpdateMode();
        auto cell = New<ToraSQLModelCellAssignment>();
        cell->SetMeasure(ObjectColumn());
        Tok();
        // Cell positions are read as conditions, not as bare expressions, so a test such as year >
        // 2000 can stand between the square brackets.
        Build::CommaSeparated(*this, *cell, [this] { return SearchCondition(); });
        Tok();
        item->SetCell(std::move(cell));
        if (Option())
            item->SetOrderBy(OrderByClause());
        Tok();
        item->SetExpression(Expression());
        rules->Add(std::move(item));
    } while (Option() && (Tok(), true));
    Tok();
    return rules;
}

// ---- FROM

void ORACLEParser::FromList(TSQLFromGroup& group)
{
    // The first source is required; every further one arrives through JoinedTable(), which covers
    // commas as well as joins. For a, b JOIN c ON ... the group starts with a, and the loop then
    // adds what the comma and the join produce.
    TtlBuildScope scope(*this);
    group.Add(FromGroup());
    while (Option())
        group.Add(JoinedTable());
}

std::unique_ptr<TSQLFromSource> ORACLEParser::FromGroup()
{
    TtlBuildScope scope(*this);
    // A bracketed group calls FromList() again on a fresh group, so joins nest to the depth of the
    // brackets. It returns before the alias step, which applies only to single sources.
    if (Dec() == D::FromGroup_Group) {
        Tok();
        auto group = New<TSQLFromGroup>();
        FromList(*group);
        Tok();
        return group;
    }
    std::unique_ptr<TSQLFromSource> source = FromSource();
    if (Option())
        source->SetAlias(ObjectAlias());
    return source;
}

std::unique_ptr<TSQLFromSource> ORACLEParser::JoinedTable()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    // A comma produces no join node: the source after it is returned as it is and becomes a plain
    // member of the group.
    case D::JoinedTable_Comma:
        Tok();
        return FromGroup();
    case D::JoinedTable_Cross:
        return Clauses::CrossJoin(*this, [this] { return FromGroup(); });
    default:
        break;
    }
    // The join kind is read first and then handed over to JoinTail(), which takes ownership.
    // JoinedTable() is passed in as a callback so that the tail of a join can itself contain
    // joins.
    std::unique_ptr<TastNode> kind = Clauses::JoinKind(
        *this, {D::JoinedTable_Inner, D::JoinedTable_Outer, D::JoinedTable_Left, D::JoinedTable_Right, true});
    return Clauses::JoinTail(
        *this, std::move(kind), [this] { return FromGroup(); }, [this] { return JoinedTable(); },
        [this] { return SearchCondition(); });
}

std::unique_ptr<TSQLFromSource> ORACLEParser::FromSource()
{
    // Chooses the node type for one source. The alias is not read here; FromGroup() adds it to
    // whatever node comes back.
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::FromSource_Function: {
        auto function = New<TSQLFromFunction>();
        function->SetName(DatabaseObject());
        Tok();
        // The argument list is null for an empty call such as f(), since FunctionArguments()
        // returns nullptr when there is nothing between the brackets.
        function->SetArguments(FunctionArguments());
        Tok();
        return function;
    }
    case D::FromSource_Only: {
        // Reads ONLY ( name ). The partition and sample clauses are asked for after the closing
        // bracket, so they apply to the whole ONLY source.
        auto object = New<ToraSQLFromObjectOnly>();
        Tok();
        Tok();
        object->SetName(DatabaseObject());
        Tok();
        ObjectClauses(*object);
        return object;
    }
    case D::FromSource_Object: {
        auto object = New<TSQLFromObject>();
        object->SetName(DatabaseObject());
        ObjectClauses(*object);
        return object;
    }
    case D::FromSource_Collection: {
        auto collection = New<ToraSQLFromCollection>();
        Tok();
        Tok();
        collection->SetCollection(Expression());
        Tok();
        return collection;
    }
    default: {
        // The remaining form is a bracketed query. Its restriction clause stands before the
        // closing bracket, so it has to be read between the statement and the last token. The
        // extender is fetched only when there is a restriction to store.
        auto query = New<TSQLFromQuery>();
        Tok();
        query->SetStatement(SubSelectStatement());
        if (Option())
            RequireExtender<ToraSQLFromQueryExtender>(*query).SetRestriction(SubQueryRestrictionClause());
        Tok();
        return query;
    }
    }
}

void ORACLEParser::ObjectClauses(TSQLFromObject& object)
{
    // Shared by plain and ONLY sources. It reads an optional partition clause and then an optional
    // sample clause, and stores each on the extender only when present.
    auto& extender = RequireExtender<ToraSQLFromObjectExtender>(object);
    if (Option()) {
        auto partition = New<ToraSQLPartitionClause>();
        // Kind is 0 for PARTITION and 1 for the alternative. The two tokens that follow are that
        // keyword and the opening bracket.
        partition->Kind = Dec() == D::PartitionClause_Partition ? 0 : 1;
        Tok();
        Tok();
        partition->SetName(Identifier());
        Tok();
        extender.SetPartition(std::move(partition));
    }
    if (Option()) {
        auto sample = New<ToraSQLSampleClause>();
        Tok();
        if (Option()) {
            Tok();
            sample->Block = true;
        }
        Tok();
        // The decision says which kind of number follows. It has to be consumed to stay in step,
        // but its value is not needed because the number is stored as written text. The seed below
        // works in the same way.
        Dec();
        sample->Percent = Tok().Text;
        Tok();
        if (Option()) {
            Tok();
            Tok();
            Dec();
            sample->Seed = Tok().Text;
            Tok();
        }
        extender.SetSample(std::move(sample));
    }
}

std::unique_ptr<TSQLAliasObjectAlias> ORACLEParser::ObjectAlias()
{
    auto alias = New<TSQLAliasObjectAlias>();
    if (Option()) {
        Tok();
        alias->AsKeyword = true;
    }
    alias->SetAlias(Identifier());
    return alias;
}

std::unique_ptr<TSQLDatabaseObject> ORACLEParser::DatabaseObject()
{
    // Reads a dotted name with an optional database link. For hr.emp@remote the loop inserts hr
    // and takes the dot, the final insert adds emp, and remote becomes the link.
    auto name = New<TSQLDatabaseObject>();
    while (Option()) {
        // release() gives up the unique_ptr's ownership, so the name object has to take charge of
        // the raw pointer. The same holds for the other InsertPart() calls.
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    if (Option()) {
        Tok();
        name->SetDatabaseLink(Identifier());
    }
    return name;
}

std::unique_ptr<TSQLExpressionsList> ORACLEParser::FunctionArguments()
{
    TtlBuildScope scope(*this);
    // Null stands for no arguments at all, which keeps an empty call apart from one with a list.
    // Code that reads the result must allow for it.
    if (!Option())
        return nullptr;
    return Build::List(*this, [this] { return Expression(); });
}

// ---- conditions

ORACLEParser::Item ORACLEParser::SearchCondition()
{
    // Top of the condition levels, from loosest to tightest: OR, AND, NOT, then a single
    // predicate. With a = 1 OR b = 2 AND c = 3, the AND pair is read by one BooleanTerm() call and
    // so ends up beneath the OR.
    return Build::Chain<TSQLExpressionOr>(*this, [this] { return BooleanTerm(); });
}

ORACLEParser::Item ORACLEParser::BooleanTerm()
{
    return Build::Chain<TSQLExpressionAnd>(*this, [this] { return BooleanFactor(); });
}

ORACLEParser::Item ORACLEParser::BooleanFactor()
{
    // NOT calls this method again, so repeated NOTs nest, and it binds tighter than AND because
    // the operand stays on this level.
    return Build::NotOr(
        *this, D::BooleanFactor_Not, [this] { return BooleanFactor(); }, [this] { return Predicate(); });
}

ORACLEParser::Item ORACLEParser::Predicate()
{
    // EXISTS has no left operand and is built by the last callback. Otherwise the expression is
    // read first and passed to PredicateForm(), which turns it into the left side of a test.
    return Build::OperandTest(
        *this, D::Predicate_Operand, D::Predicate_NoLeft, [this] { return Expression(); },
        [this](Item left) { return PredicateForm(std::move(left)); },
        [this](int32_t) { return Build::Exists(*this, [this] { return SubSelectStatement(); }); });
}

ORACLEParser::Item ORACLEParser::PredicateForm(Item left)
{
    // Takes ownership of the left operand and moves it into the node of whichever form was chosen.
    // Each branch moves it once and returns, so it must not be used again after that.
    TtlBuildScope scope(*this);
    auto operand = [this] { return Expression(); };
    auto subQuery = [this] { return SubSelectStatement(); };
    const int32_t form = Dec();
    switch (form) {
    case D::PredicateForm_Boolean:
        return Build::Truth(*this, std::move(left), D::PredicateForm_True);
    case D::PredicateForm_Comparison: {
        std::unique_ptr<TSQLOperator> op = Build::ComparisonOperator(*this);
        if (Dec() == D::PredicateForm_QuantifiedComparison) {
            // The decision value is stored directly as the quantifier, so the numbering of the
            // alternatives is part of what the tree means: 0 for ALL, 1 for SOME, 2 for ANY. It is
            // read before the keyword and the opening bracket are taken.
            const auto quantifier = static_cast<std::uint8_t>(Dec()); // ALL, SOME, ANY
            Tok();
            Tok();
            Item result;
            // The bracket after the quantifier holds either a query or a list of expressions, and
            // each has its own node type. The closing bracket is common to both and is taken after
            // the branches.
            if (Dec() == D::QuantifiedComparison_SubSelectStatement) {
                auto node = New<TSQLExpressionCompWithSubQuery>();
                node->SetOperand(std::move(left));
                node->SetOperatorNode(std::move(op));
                node->Quantifier = quantifier;
                node->SetSubQuery(SubSelectStatement());
                result = std::move(node);
            } else {
                auto node = New<TSQLExpressionCompWithSetSetOfExpressions>();
                node->SetOperand(std::move(left));
                node->SetOperatorNode(std::move(op));
                node->Quantifier = quantifier;
                node->SetExpressionList(ExpressionList());
                result = std::move(node);
            }
            Tok();
            return result;
        }
        return Build::Compared(*this, std::move(left), std::move(op), operand);
    }
    case D::PredicateForm_IsNull:
    case D::PredicateForm_IsNan:
    case D::PredicateForm_IsEmpty: {
        Tok();
        std::unique_ptr<TSQLExpressionIs> node;
        // The decision was saved in form because it is needed again here, after the switch;
        // another Dec() would read the next step instead. The three tests differ only in node
        // class.
        if (form == D::PredicateForm_IsNull)
            node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNull>(Context(), std::move(left));
        else if (form == D::PredicateForm_IsNan)
            node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNaN>(Context(), std::move(left));
        else
            node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsEmpty>(Context(), std::move(left));
        // NOT stands between IS and the word tested, so it has to be read after the first token
        // and before the last one.
        node->IsNot = Build::Negated(*this);
        Tok();
        return node;
    }
    case D::PredicateForm_IsOfType: {
        Tok();
        auto node = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsOfType>(Context(), std::move(left));
        node->IsNot = Build::Negated(*this);
        Tok();
        if (Option()) {
            Tok();
            node->TypeKeyword = true;
        }
        Tok();
        auto types = New<TSQLExpressionsList>();
        do {
            // Every type gets a list of its own so that ONLY can be written ahead of it. In IS OF
            // (ONLY t1, t2) the keyword belongs to t1 alone.
            auto item = New<TastNodeWithList>();
            if (Option()) {
                Tok();
                item->AddKeyword(u"Only");
                item->AddSpace(2);
            }
            item->Add(DataType());
            types->Add(std::move(item));
        } while (Option() && (Tok(), true));
        Tok();
        node->SetTypeList(std::move(types));
        return node;
    }
    case D::PredicateForm_Like:
        return Build::Like(*this, std::move(left), operand);
    case D::PredicateForm_Between:
        return Build::Between(*this, std::move(left), operand);
    default:
        return Build::In(
            *this, std::move(left), D::PredicateForm_SubSelectStatement, subQuery, [this] { return ExpressionList(); });
    }
}

std::unique_ptr<TSQLExpressionsList> ORACLEParser::ExpressionList()
{
    TtlBuildScope scope(*this);
    return Build::List(*this, [this] { return Expression(); });
}

// ---- expressions

ORACLEParser::Item ORACLEParser::Expression()
{
    // Lowest level of arithmetic. Operands come from the multiplicative level below, so a + b * c
    // reaches this level as a and b * c. LeftDeep() groups operators of equal rank from the left,
    // as in (a - b) - c.
    return Build::LeftDeep(*this, [this] { return MultiplicativeExpression(); });
}

ORACLEParser::Item ORACLEParser::MultiplicativeExpression()
{
    return Build::LeftDeep(*this, [this] { return UnaryExpression(); });
}

ORACLEParser::Item ORACLEParser::UnaryExpression()
{
    // A sign calls this method again, so several signs in a row nest; anything else goes on to the
    // primary level.
    return Build::Signed(
        *this, D::UnaryExpression_Sign, [this] { return UnaryExpression(); }, [this] { return PrimaryExpression(); });
}

ORACLEParser::Item ORACLEParser::PrimaryExpression()
{
    TtlBuildScope scope(*this);
    switch (Dec()) {
    case D::PrimaryExpression_Bracketed: {
        Tok();
        // A bracket can hold a query, one expression or a list. The query case is decided first;
        // the other two are told apart only after the first element has been read.
        if (Dec() == D::PrimaryExpression_SubQuery) {
            auto node = New<TSQLExpressionSelect>();
            node->SetStatement(SubSelectStatement());
            Tok();
            return node;
        }
        // Read as a condition because the bracket may enclose a test such as (a = 1 OR b = 2) as
        // well as a plain value.
        Item first = SearchCondition();
        if (Dec() == D::PrimaryExpression_Brackets) {
            Tok();
            return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(Context(), std::move(first));
        }
        // For (1, 2, 3) the first element is already in hand: it is added, the comma is taken, and
        // the helper reads 2 and 3 before the closing bracket. Elements after the first are read
        // as expressions, not conditions.
        auto list = New<TSQLExpressionsList>();
        list->Add(std::move(first));
        Tok();
        Build::CommaSeparated(*this, *list, [this] { return Expression(); });
        Tok();
        auto node = New<TSQLExpressionExpressionsList>();
        node->SetNodeList(std::move(list));
        return node;
    }
    case D::PrimaryExpression_Constant:
        return Constant();
    case D::PrimaryExpression_ObjectColumn: {
        auto node = New<TSQLExpressionColumn>();
        node->SetColumn(ObjectColumn());
        return node;
    }
    case D::PrimaryExpression_Call: {
        Item call = FunctionCall();
        // A call without OVER is returned as it is. With OVER, the call and the window
        // specification are written into one list of nodes, between brackets added here;
        // AnalyticClause() supplies only the inner part.
        if (!Option())
            return call;
        auto list = New<TastNodeWithList>();
        list->Add(std::move(call));
        list->AddSpace(2);
        Tok();
        list->AddKeyword(u"Over");
        list->AddSpace(2);
        Tok();
        list->AddSymbol(u"(");
        AnalyticClause(*list);
        Tok();
        list->AddSymbol(u")");
        auto node = New<TSQLExpressionNodesList>();
        node->SetNodeList(std::move(list));
        return node;
    }
    case D::PrimaryExpression_CaseExpression:
        return CaseExpression();
    case D::PrimaryExpression_CastExpression:
        return CastExpression();
    case D::PrimaryExpression_SubstringFunction:
        return SubstringFunction();
    case D::PrimaryExpression_Prior: {
        Tok();
        auto list = New<TastNodeWithList>();
        list->AddBuiltin(u"Prior");
        list->AddSpace(2);
        list->Add(Expression());
        auto node = New<TSQLExpressionNodesList>();
        node->SetNodeList(std::move(list));
        return node;
    }
    case D::PrimaryExpression_ExtractFunction:
        return ExtractFunction();
    default: { // ?name, :name, &name
        // The marker and the name arrive in a single token and are split after the first
        // character. :dept gives the prefix : and the name dept, while a lone ? gives only a
        // prefix and leaves the name unset.
        const std::u16string text = Tok().Text;
        auto node = New<TSQLExpressionParameter>();
        node->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(Context(), text.substr(0, 1)));
        if (text.size() > 1)
            node->SetParameterName(TastToken::CreateWithText<TastTokenSymbol>(Context(), text.substr(1)));
        return node;
    }
    }
}

ORACLEParser::Item ORACLEParser::Constant()
{
    // Addressed relative to Constant_Sysdate, so those four alternatives must be numbered
    // consecutively and in this order. Any new constant needs a case of its own unless it extends
    // both the numbering and this table.
    static constexpr std::u16string_view kWords[] = {u"SysDate", u"UId", u"User", u"RowId"};
    auto node = New<TSQLExpressionConstant>();
    const int32_t form = Dec();
    switch (form) {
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
        node->Add(TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text));
        break;
    case D::Constant_DatetimeEscape:
        node->AddString(Tok().Text);
        break;
    case D::Constant_IntervalLiteral: {
        Tok();
        node->AddKeyword(u"Interval");
        node->AddSpace(2);
        // An optional sign stands before the quoted value. Its decision is consumed unused,
        // because the symbol is copied from the token itself.
        if (Option()) {
            Dec();
            node->AddSymbol(Tok().Text);
        }
        node->Add(TastToken::CreateWithText<TastTokenString>(Context(), Tok().Text));
        node->AddSpace(2);
        // The qualifier is collected in its own list and added as one node, since
        // IntervalQualifier() writes into a list supplied by the caller. DataType() uses the same
        // method with its own token list.
        auto qualifier = New<TastNodeWithList>();
        IntervalQualifier(*qualifier);
        node->Add(std::move(qualifier));
        break;
    }
    case D::Constant_Level:
        Tok();
        node->AddBuiltin(u"Level");
        break;
    default:
        Tok();
        node->AddKeyword(kWords[form - D::Constant_Sysdate]);
        break;
    }
    return node;
}

std::unique_ptr<TSQLObjectColumn> ORACLEParser::ObjectColumn()
{
    auto column = New<TSQLObjectColumn>();
    while (Option()) {
        column->InsertPart(Identifier().release());
        Tok();
    }
    // The last part is either an ordinary identifier or ROWNUM, which is inserted as a keyword so
    // that it is not treated as a column name.
    if (Dec() == D::ObjectColumn_Identifier) {
        column->InsertPart(Identifier().release());
    } else {
        Tok();
        column->InsertKeyword(0, u"RowNum", 2, false);
    }
    if (Option()) {
        Tok();
        column->SetDatabaseLink(Identifier());
    }
    // The outer join mark (+) comes as three tokens, and only the flag is kept.
    if (Option()) {
        Tok();
        Tok();
        Tok();
        column->OuterJoinMark = true;
    }
    return column;
}

std::unique_ptr<TastTokenIdentifier> ORACLEParser::Identifier()
{
    return Build::Identifier(*this, D::Identifier_Identifier, {{D::Identifier_QuotedIdentifier, u"\"", u"\""}});
}

std::unique_ptr<TSQLQualifiedName> ORACLEParser::QualifiedName()
{
    auto name = New<TSQLQualifiedName>();
    // A name may consist of a link alone. It then has no parts, so code that reads the result
    // cannot count on finding one.
    if (Dec() == D::QualifiedName_LinkOnly) {
        Tok();
        name->SetDatabaseLink(Identifier());
        return name;
    }
    while (Option()) {
        name->InsertPart(Identifier().release());
        Tok();
    }
    name->InsertPart(Identifier().release());
    if (Option()) {
        Tok();
        name->SetDatabaseLink(Identifier());
    }
    return name;
}

ORACLEParser::Item ORACLEParser::FunctionCall()
{
    TtlBuildScope scope(*this);
    std::unique_ptr<TSQLQualifiedName> name;
    if (Dec() == D::FunctionCall_KeywordFunctionName) {
        // Words that are keywords elsewhere but serve as function names here. The decision is the
        // index, and it must be read before the word's token is taken.
        static constexpr std::u16string_view kWords[] = {u"All", u"Distinct", u"Set", u"Unique"};
        name = New<TSQLQualifiedName>();
        name->AddBuiltin(kWords[Dec()]);
        Tok();
    } else {
        name = QualifiedName();
    }
    return Build::Call(
        *this, std::move(name), D::FunctionCall_Star, D::FunctionCall_Distinct, [this] { return FunctionArguments(); });
}

void ORACLEParser::AnalyticClause(TastNodeWithList& list)
{
    TtlBuildScope scope(*this);
    // Remembered because the space before ORDER is wanted only when a PARTITION BY part has been
    // written in front of it.
    const bool partition = Option();
    if (partition) {
        Tok();
        Tok();
        list.AddKeyword(u"Partition");
        list.AddSpace(2);
        list.AddKeyword(u"By");
        list.AddSpace(2);
        Build::WrittenCommaList(*this, list, [this] { return Expression(); });
    }
    // The frame is asked about only after an ordering, so without ORDER BY the clause ends here.
    if (!Option())
        return;
    if (partition)
        list.AddSpace(2);
    // Parsed before its keywords are written, because whether SIBLINGS belongs between them is
    // known only afterwards. The flag is then cleared, as the word has already been put into the
    // list.
    std::unique_ptr<TSQLOrderByClause> orderBy = OrderByClause();
    list.AddKeyword(u"Order");
    list.AddSpace(2);
    if (orderBy->Siblings) {
        list.AddKeyword(u"Siblings");
        list.AddSpace(2);
        orderBy->Siblings = false;
    }
    list.AddKeyword(u"By");
    list.AddSpace(2);
    list.Add(std::move(orderBy));
    if (!Option())
        return;
    list.AddSpace(2);
    list.AddKeyword(Dec() == D::AnalyticClause_Rows ? u"Rows" : u"Range");
    Tok();
    list.AddSpace(2);
    // BETWEEN takes two bounds joined by AND; the short form has just one. ROWS BETWEEN 3
    // PRECEDING AND CURRENT ROW calls WindowFrameBound() twice, for 3 Preceding and for Current
    // Row.
    if (Dec() == D::AnalyticClause_Between) {
        Tok();
        list.AddKeyword(u"Between");
        list.AddSpace(2);
        list.Add(WindowFrameBound());
        list.AddSpace(2);
        Tok();
        list.AddKeyword(u"And");
        list.AddSpace(2);
        list.Add(WindowFrameBound());
    } else {
        list.Add(WindowFrameBound());
    }
}

std::unique_ptr<TastNodeWithList> ORACLEParser::WindowFrameBound()
{
    TtlBuildScope scope(*this);
    auto list = New<TastNodeWithList>();
    // CURRENT ROW is complete in itself and returns early. The other bounds, UNBOUNDED or an
    // expression, share the direction word that follows.
    if (Dec() == D::WindowFrameBound_CurrentRow) {
        Tok();
        Tok();
        list->AddKeyword(u"Current");
        list->AddSpace(2);
        list->AddKeyword(u"Row");
        return list;
    }
    if (Dec() == D::WindowFrameBound_Unbounded) {
        Tok();
        list->AddKeyword(u"Unbounded");
    } else {
        list->Add(Expression());
    }
    list->AddSpace(2);
    list->AddKeyword(Dec() == D::WindowFrameBound_Preceding ? u"Preceding" : u"Following");
    Tok();
    return list;
}

ORACLEParser::Item ORACLEParser::CaseExpression()
{
    // The two callbacks cover both CASE forms: expressions for operands and results, and
    // conditions for WHEN parts that are tests.
    return Build::Case(
        *this, D::CaseExpression_Simple, [this] { return Expression(); }, [this] { return SearchCondition(); });
}

ORACLEParser::Item ORACLEParser::CastExpression()
{
    return Build::Cast(*this, [this] { return Expression(); }, [this] { return DataType(); });
}

ORACLEParser::Item ORACLEParser::SubstringFunction()
{
    TtlBuildScope scope(*this);
    return Build::Substring(*this, [this] { return Expression(); });
}

ORACLEParser::Item ORACLEParser::ExtractFunction()
{
    TtlBuildScope scope(*this);
    // Written out as a list of nodes because the argument is field FROM expression, not a comma
    // list. The first two tokens are the function name and its opening bracket.
    Tok();
    Tok();
    auto list = New<TastNodeWithList>();
    list->AddBuiltin(u"Extract");
    list->AddSymbol(u"(");
    switch (Dec()) {
    case D::ExtractField_NonSecondDateTimeField:
        list->Add(NonSecondDateTimeField());
        break;
    // SECOND is handled apart from the five fields in NonSecondDateTimeField(), since interval
    // qualifiers give it different precision rules. The time zone parts exist only in EXTRACT.
    case D::ExtractField_Second:
        Tok();
        list->Add(Keyword(Context(), u"Second"));
        break;
    case D::ExtractField_TimezoneHour:
        Tok();
        list->Add(Keyword(Context(), u"TimeZone_Hour"));
        break;
    default:
        Tok();
        list->Add(Keyword(Context(), u"TimeZone_Minute"));
        break;
    }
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

std::unique_ptr<TastTokenKeyword> ORACLEParser::NonSecondDateTimeField()
{
    // The decision is the index, so this order must match the numbering of the field alternatives:
    // 0 gives Year, 4 gives Minute.
    static constexpr std::u16string_view kFields[] = {u"Year", u"Month", u"Day", u"Hour", u"Minute"};
    const int32_t field = Dec();
    Tok();
    return Keyword(Context(), kFields[field]);
}

// ---- data types

std::unique_ptr<TastNode> ORACLEParser::DataType()
{
    TtlBuildScope scope(*this);
    const int32_t form = Dec();
    // A user-defined type is just a qualified name and gets its own node. All other types are
    // stored as a list of tokens in a standard type node.
    if (form == D::DataType_UserType) {
        auto type = New<TSQLTypeUser>();
        type->SetTypeName(QualifiedName());
        return type;
    }
    auto tokens = New<TastNodeWithList>();
    TastNodeWithList& t = *tokens;
    // Puts a space before every word but the first, so a type can be assembled from optional words
    // without tracking which came first: National, Character and Varying become National Character
    // Varying.
    auto word = [&](std::u16string_view text) {
        if (t.Count() > 0)
            t.AddSpace(2);
        t.AddKeyword(text);
    };
    auto number = [&] { t.AddNumber(Tok().Text); };
    // "(" n ")" or, with a scale allowed, "(" p "," s ")"
    auto length = [&](bool scale) {
        // With scale false the short circuit skips Option(), so types that cannot have a scale use
        // up no decision for it. NUMBER(10, 2) writes the bracket, 10, the comma, 2 and the
        // closing bracket.
        Tok();
        t.AddSymbol(u"(");
        number();
        if (scale && Option()) {
            Tok();
            t.AddSymbol(u",");
            number();
        }
        Tok();
        t.AddSymbol(u")");
    };
    auto byteOrChar = [&] {
        // Length unit inside the brackets, as in VarChar2(20 Char). The decision is read before
        // its token, and word() supplies the space after the number.
        if (Option()) {
            word(Dec() == D::DataType_Byte ? u"Byte" : u"Char");
            Tok();
        }
    };
    switch (form) {
    case D::DataType_VarChar2:
        word(u"VarChar2");
        Tok();
        // The length is required for this type, so the bracket is taken without asking. The Char
        // case below has the same contents but asks first.
        Tok();
        t.AddSymbol(u"(");
        number();
        byteOrChar();
        Tok();
        t.AddSymbol(u")");
        break;
    case D::DataType_NVarChar2:
    case D::DataType_Raw:
        word(form == D::DataType_Raw ? u"Raw" : u"NVarChar2");
        Tok();
        length(false);
        break;
    case D::DataType_Number:
        word(u"Number");
        Tok();
        if (Option())
            length(true);
        break;
    case D::DataType_URowId:
    case D::DataType_NChar:
        word(form == D::DataType_URowId ? u"URowId" : u"NChar");
        Tok();
        if (Option())
            length(false);
        break;
    case D::DataType_CharType:
        word(u"Char");
        Tok();
        if (Option()) {
            Tok();
            t.AddSymbol(u"(");
            number();
            byteOrChar();
            Tok();
            t.AddSymbol(u")");
        }
        break;
    case D::DataType_PlainType: {
        static constexpr std::u16string_view kTexts[] = {u"Int", u"Integer", u"SmallInt", u"Real", u"Double", u"Date"};
        const int32_t d = Dec();
        word(kTexts[d]);
        Tok();
        // DOUBLE is the only entry of two words here. Its table position has to agree with
        // DataType_Double, because the same value is used for the lookup and for this test.
        if (d == D::DataType_Double) {
            Tok();
            word(u"Precision");
        }
        break;
    }
    case D::DataType_SizedType: {
        // The inner switch writes only the name; the optional length after it is shared by all of
        // these types. NATIONAL CHARACTER VARYING(30) takes three words here and then its length.
        switch (Dec()) {
        case D::DataType_CharacterType:
            if (Option()) {
                Tok();
                word(u"National");
            }
            Tok();
            word(u"Character");
            if (Option()) {
                Tok();
                word(u"Varying");
            }
            break;
        case D::DataType_Varchar:
            Tok();
            word(u"VarChar");
            break;
        case D::DataType_BitType:
            Tok();
            word(u"Bit");
            if (Option()) {
                Tok();
                word(u"Varying");
            }
            break;
        default:
            Tok();
            word(u"Float");
            break;
        }
        if (Option())
            length(false);
        break;
    }
    case D::DataType_DecimalType: {
        static constexpr std::u16string_view kTexts[] = {u"Decimal", u"Dec", u"Numeric"};
        word(kTexts[Dec()]);
        Tok();
        if (Option())
            length(true);
        break;
    }
    case D::DataType_TimeType:
        word(Dec() == D::DataType_Time ? u"Time" : u"TimeStamp");
        Tok();
        if (Option())
            length(false);
        // TIMESTAMP(6) WITH LOCAL TIME ZONE passes through both questions: the first reads the
        // precision, the second the zone words, with LOCAL as an option between WITH and TIME.
        if (Option()) {
            Tok();
            word(u"With");
            if (Option()) {
                Tok();
                word(u"Local");
            }
            Tok();
            word(u"Time");
            Tok();
            word(u"Zone");
        }
        break;
    case D::DataType_IntervalType:
        Tok();
        t.AddKeyword(u"Interval");
        t.AddSpace(2);
        IntervalQualifier(t);
        break;
    default: {
        // The single-word types, written in their fixed spelling.
        static constexpr std::u16string_view kTexts[] = {u"Long", u"Binary_Float", u"Binary_Double", u"",
                                                         u"long_raw", u"RowId"};
        static constexpr std::u16string_view kLobs[] = {u"CLOB", u"NCLOB", u"BLOB", u"BFile"};
        // The large-object types are recognised by range, so their alternatives must run without a
        // gap from Clob to BFile in the order of kLobs. The rest are looked up relative to
        // DataType_Long.
        if (form >= D::DataType_Clob && form <= D::DataType_BFile)
            word(kLobs[form - D::DataType_Clob]);
        else
            word(kTexts[form - D::DataType_Long]);
        Tok();
        break;
    }
    }
    auto type = New<TSQLTypeStandard>();
    type->SetTypeTokens(std::move(tokens));
    return type;
}

void ORACLEParser::IntervalQualifier(TastNodeWithList& list)
{
    TtlBuildScope scope(*this);
    // Asks whether a bracketed precision follows and, if so, lets the helper write it; the flag
    // says whether a second number may be given.
    auto precision = [&](bool scale) {
        if (Option())
            Build::Precision(*this, list, scale);
    };
    // For DAY(3) TO SECOND(6) the first branch writes Day with its precision, then To, then Second
    // with its precision. A range that ends in any other field takes no precision at the end, so
    // none is asked for.
    if (Dec() == D::IntervalQualifier_Range) {
        list.Add(NonSecondDateTimeField());
        precision(false);
        Tok();
        list.AddSpace(2);
        list.AddKeyword(u"To");
        list.AddSpace(2);
        if (Dec() == D::IntervalQualifier_NonSecondDateTimeField) {
            list.Add(NonSecondDateTimeField());
        } else {
            Tok();
            list.AddKeyword(u"Second");
            precision(false);
        }
        return;
    }
    if (Dec() == D::IntervalQualifier_NonSecondDateTimeField) {
        list.Add(NonSecondDateTimeField());
        precision(false);
    } else {
        Tok();
        list.AddKeyword(u"Second");
        // SECOND standing alone is the one case that may have two numbers, as in SECOND(5, 2); as
        // the end of a range it is limited to one.
        precision(true);
    }
}

} // namespace orvex
