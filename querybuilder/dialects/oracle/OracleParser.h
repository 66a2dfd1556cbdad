/*
 * A single class sits between the grammar and the tree: the B_ overrides answer the recognisers'
 * virtual calls, and the private builders make the nodes. Most builders return a unique_ptr, so
 * the caller owns the finished node, while those returning void write into a node that the caller
 * already holds. Except for B_SelectStatement, the B_ methods forward straight to the private
 * builder of the same name.
 */
#pragma once
// The Oracle parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes, Oracle's own clauses going into the nodes and extenders of OracleNodes.h.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/dialects/oracle/OracleModelNodes.h"
#include "querybuilder/dialects/oracle/OracleNodes.h"
#include "querybuilder/dialects/oracle/generated/OracleGrammar.h"

namespace orvex {

// The constructors are inherited, so a parser is created exactly as its recogniser base is.
class ORACLEParser : public oracle::OracleRecognisers {
public:
    using OracleRecognisers::OracleRecognisers;

protected:
    // A unique_ptr to a derived class is not a covariant return type, so these overrides repeat
    // the base's exact types. The private builders keep the narrower type, and the conversion
    // happens in the return statement.
    std::unique_ptr<TastNode> B_SelectStatement() override;
    std::unique_ptr<TSQLQualifiedName> B_DatabaseObject() override { return DatabaseObject(); }
    std::unique_ptr<TastNode> B_Expression() override { return Expression(); }
    std::unique_ptr<TastNode> B_SearchCondition() override { return SearchCondition(); }
    std::unique_ptr<TastNode> B_SelectItem() override { return SelectItem(); }
    std::unique_ptr<TSQLFromSource> B_FromGroup() override { return FromGroup(); }
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

private:
    using Item = std::unique_ptr<TSQLExpressionItem>;

    // statements
    std::unique_ptr<TSQLWithClause> WithClause();
    // Fills the chain passed in by the caller and returns nothing.
    void QueryExpressionBody(TSQLSubQueryExpressions& chain);
    std::unique_ptr<TSQLSubSelectStatement> SubSelectStatement();
    std::unique_ptr<TSQLSubQueryExpression> QueryPrimary();
    std::unique_ptr<TSQLSubQuerySelectExpression> QuerySpecification();
    std::unique_ptr<ToraSQLHierarchicalQueryClause> HierarchicalQueryClause();
    std::unique_ptr<TSQLOrderByClause> OrderByClause();
    std::unique_ptr<ToraSQLForUpdateClause> ForUpdateClause();
    std::unique_ptr<ToraSQLSubQueryRestrictionClause> SubQueryRestrictionClause();
    std::unique_ptr<TSQLSelectItem> SelectItem();
    // MODEL
    std::unique_ptr<ToraSQLModelClause> ModelClause();
    std::unique_ptr<ToraSQLModelCellReferenceOptions> ModelCellReferenceOptions();
    std::unique_ptr<ToraSQLModelColumnClauses> ModelColumnClauses();
    std::unique_ptr<ToraSQLModelColumnsList> ModelColumnsList();
    // Yields a small number, not a node, so there is nothing to own.
    std::uint8_t RuleUpdateMode();
    std::unique_ptr<ToraSQLModelRulesClause> ModelRulesClause();
    // FROM
    void FromList(TSQLFromGroup& group);
    // Groups, joins and plain sources share the return type TSQLFromSource, so one can stand where
    // another is expected.
    std::unique_ptr<TSQLFromSource> FromGroup();
    std::unique_ptr<TSQLFromSource> JoinedTable();
    std::unique_ptr<TSQLFromSource> FromSource();
    // Works on an object that has already been built.
    void ObjectClauses(TSQLFromObject& object);
    std::unique_ptr<TSQLAliasObjectAlias> ObjectAlias();
    std::unique_ptr<TSQLDatabaseObject> DatabaseObject();
    std::unique_ptr<TSQLExpressionsList> FunctionArguments();
    // conditions and expressions
    Item SearchCondition();
    Item BooleanTerm();
    Item BooleanFactor();
    Item Predicate();
    // Takes the left operand by value: the caller has to move it in and no longer owns it
    // afterwards.
    Item PredicateForm(Item left);
    std::unique_ptr<TSQLExpressionsList> ExpressionList();
    Item Expression();
    Item MultiplicativeExpression();
    Item UnaryExpression();
    Item PrimaryExpression();
    Item Constant();
    std::unique_ptr<TSQLObjectColumn> ObjectColumn();
    std::unique_ptr<TastTokenIdentifier> Identifier();
    std::unique_ptr<TSQLQualifiedName> QualifiedName();
    Item FunctionCall();
    // Writes into the caller's list, as IntervalQualifier does.
    void AnalyticClause(TastNodeWithList& list);
    std::unique_ptr<TastNodeWithList> WindowFrameBound();
    Item CaseExpression();
    Item CastExpression();
    Item SubstringFunction();
    Item ExtractFunction();
    std::unique_ptr<TastTokenKeyword> NonSecondDateTimeField();
    std::unique_ptr<TastNode> DataType();
    void IntervalQualifier(TastNodeWithList& list);
};

} // namespace orvex
