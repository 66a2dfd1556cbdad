/*
 * Declares the class that joins the generated DB2 grammar to the shared syntax-tree types. The B_
 * overrides are the way in from the recogniser base; apart from B_SelectStatement, they forward
 * straight to a private builder. Finished nodes travel upward as unique_ptr, so a node has one
 * owner at any moment. The three void builders instead work on a node that their caller passes in
 * and keeps.
 */
#pragma once
// The DB2 parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes, DB2's own clauses going into the nodes and extenders of DB2Nodes.h.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/dialects/db2/DB2Nodes.h"
#include "querybuilder/dialects/db2/generated/DB2Grammar.h"

namespace orvex {

// There are no data members here, so parse state lives in the base classes and the inherited
// constructors are enough to set up a parser.
class DB2Parser : public db2::DB2Recognisers {
public:
    using DB2Recognisers::DB2Recognisers;

protected:
    std::unique_ptr<TastNode> B_SelectStatement() override;
    // An override must repeat the base's return type exactly, because unique_ptr gets none of the
    // covariance that raw pointers have. ObjectName can therefore return the narrower
    // TSQLDatabaseObject, and the wrapper converts it while handing over ownership.
    std::unique_ptr<TSQLQualifiedName> B_ObjectName() override { return ObjectName(); }
    std::unique_ptr<TastNode> B_Expression() override { return Expression(); }
    std::unique_ptr<TastNode> B_SearchCondition() override { return SearchCondition(); }
    std::unique_ptr<TastNode> B_SelectItem() override { return SelectItem(); }
    std::unique_ptr<TSQLFromSource> B_FromObject() override { return FromObject(); }
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

private:
    using Item = std::unique_ptr<TSQLExpressionItem>;

    // statements
    std::unique_ptr<TSQLWithClause> WithClause();
    // The result is delivered through chain, which the caller owns and must keep alive during the
    // call.
    void FullSelect(TSQLSubQueryExpressions& chain);
    std::unique_ptr<TSQLOrderByClause> OrderByClause();
    std::unique_ptr<TDB2SQLForUpdateClause> ForUpdateClause();
    std::unique_ptr<TastNode> ReadOnlyClause();
    std::unique_ptr<TDB2SQLOptimizeForClause> OptimizeForClause();
    std::unique_ptr<TDB2SQLIsolationClause> IsolationClause();
    std::unique_ptr<TSQLObjectColumn> QualifiedName();
    std::unique_ptr<TSQLSubSelectStatement> SubQuery();
    std::unique_ptr<TastAliasExpressionsList> ColumnNameList();
    std::unique_ptr<TSQLSubQueryExpression> QueryTerm();
    std::unique_ptr<TSQLSubQuerySelectExpression> SubSelect();
    std::unique_ptr<TSQLFetchFirst> FetchFirstClause();
    std::unique_ptr<TSQLSelectItem> SelectItem();
    std::unique_ptr<TSQLDatabaseObject> ObjectName();
    std::unique_ptr<TastTokenIdentifier> Identifier();
    // FROM
    void TableReference(TSQLFromGroup& group);
    std::unique_ptr<TSQLFromSource> FromObject();
    std::unique_ptr<TSQLFromSource> JoinClause();
    std::unique_ptr<TastTokenList> ReturnDataUntilClause();
    std::unique_ptr<TSQLAliasObjectAlias> CorrelationName();
    std::unique_ptr<TSQLExpressionsList> ArgumentList();
    std::unique_ptr<TastTokenList> TablesampleClause();
    std::unique_ptr<TastTokenList> FederatedCondition();
    std::unique_ptr<TastTokenString> StringConstant();
    std::unique_ptr<TastNodeWithList> ValuesClause();
    std::unique_ptr<TastNodeWithList> ValuesRow();
    // conditions
    Item SearchCondition();
    // Conditions and expressions share the Item type, so one level can hand the result of another
    // upward without wrapping or converting it.
    Item BooleanTerm();
    Item BooleanFactor();
    Item Predicate();
    std::unique_ptr<TSQLExpressionsList> ExpressionList();
    // expressions
    Item Expression();
    Item MultiplicativeExpression();
    Item UnaryExpression();
    Item DurationExpression();
    Item PrimaryExpression();
    Item Constant();
    Item FunctionCall();
    Item OlapFunctionCall();
    Item CaseExpression();
    Item CastExpression();
    Item SubstringExpression();
    // types
    std::unique_ptr<TSQLQualifiedName> SchemaQualifiedName();
    std::unique_ptr<TastNode> DataType();
    void DatetimeUnit(TastNodeWithList& list);
};

} // namespace orvex
