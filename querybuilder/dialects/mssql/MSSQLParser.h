/*
 * Connects the generated recognisers to the tree builders through virtual B_ hooks. Apart from the
 * select-statement hook, each one forwards to a private builder method with the same stem. Results
 * travel upwards as unique_ptr, so whoever calls a builder owns the node it returns; builders that
 * return void work on a node the caller passes by reference and keeps.
 */
#pragma once
// The SQL Server parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes. TOP, INTO, COMPUTE, the FOR and OPTION clauses, GROUP BY ALL/CUBE/ROLLUP,
// table hints and COLLATE go into the SQL Server extenders of the nodes.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/dialects/mssql/generated/MSSQLGrammar.h"

namespace orvex {

// Only named here, as the type behind a unique_ptr in one declaration; code that defines or calls
// ComputeClause needs the full class, because the pointer's destructor deletes it.
class TSQLComputeClause;

// Has no fields of its own, so the inherited constructors leave nothing unset. A field added here
// would need its own initialiser.
class MSSQLParser : public mssql::MSSQLRecognisers {
public:
    using MSSQLRecognisers::MSSQLRecognisers;

protected:
    std::unique_ptr<TastNode> B_SelectStatement() override;
    // The forwards also widen the pointer: DatabaseObjectName returns a TSQLDatabaseObject, the
    // hook a TSQLQualifiedName. An override cannot narrow a unique_ptr return type, so the
    // conversion has to happen in the body.
    std::unique_ptr<TSQLQualifiedName> B_DatabaseObjectName() override { return DatabaseObjectName(); }
    std::unique_ptr<TastNode> B_Expression() override { return Expression(); }
    std::unique_ptr<TastNode> B_SelectItem() override { return SelectItem(); }
    std::unique_ptr<TastNode> B_SearchCondition() override { return SearchCondition(); }
    std::unique_ptr<TSQLFromSource> B_FromObject() override { return FromObject(); }
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

private:
    using Item = std::unique_ptr<TSQLExpressionItem>;

    // statements
    std::unique_ptr<TastNode> WithClause();
    void QueryExpression(TSQLSubQueryExpressions& chain);
    std::unique_ptr<TSQLOrderByClause> OrderByClause();
    std::unique_ptr<TSQLComputeClause> ComputeClause();
    std::unique_ptr<TastNodeWithList> ForClause();
    std::unique_ptr<TastNodeWithList> OptionClause();
    void QueryHint(TastNodeWithList& list);
    std::unique_ptr<TSQLSubSelectStatement> SubSelectStatement();
    std::unique_ptr<TastAliasExpressionsList> ColumnAliasList();
    std::unique_ptr<TastToken> ExpressionAlias();
    std::unique_ptr<TastTokenIdentifier> Identifier();
    std::unique_ptr<TSQLOrderByItem> OrderByItem();
    Item Expression();
    std::unique_ptr<TSQLSubQueryExpression> QueryTerm();
    std::unique_ptr<TSQLSubQuerySelectExpression> QuerySpecification();
    void SelectClause(TSQLSubQuerySelectExpression& block);
    Item SearchCondition();
    std::unique_ptr<TSQLGroupByList> GroupByClause();
    std::unique_ptr<TSQLSelectItems> SelectList();
    std::unique_ptr<TSQLQualifiedName> QualifiedName();
    std::unique_ptr<TSQLQualifiedName> AggregateName();
    // conditions
    Item BooleanTerm();
    Item BooleanFactor();
    Item Predicate();
    // Takes over the operand already read, so the caller has to move it in and go on with the Item
    // that comes back.
    Item PredicateOperand(Item left);
    // expressions
    std::unique_ptr<TSQLOperator> ComparisonOperator();
    Item QuantifiedComparison(Item left, std::unique_ptr<TSQLOperator> op);
    std::unique_ptr<TSQLObjectColumn> ColumnReference();
    std::unique_ptr<TastTokenString> StringLiteral();
    Item BitwiseExpression();
    Item ValueExpression();
    Item Term();
    Item Factor();
    Item Primary();
    Item Constant();
    Item FunctionCall();
    // As in PredicateOperand, the finished call is given away and the returned Item takes its
    // place.
    Item WindowFunction(Item call);
    Item CaseExpression();
    Item CastExpression();
    Item ConvertExpression();
    Item DateFunctionCall();
    std::unique_ptr<TSQLTypeStandard> DataType();
    // select items, FROM sources and names
    std::unique_ptr<TSQLSelectItem> SelectItem();
    std::unique_ptr<TSQLDatabaseObject> DatabaseObjectName();
    void TableReference(TSQLFromGroup& group);
    std::unique_ptr<TSQLFromSource> FromObject();
    std::unique_ptr<TSQLFromSource> JoinItem();
    std::unique_ptr<TSQLAliasObjectAlias> ObjectAlias();
    std::unique_ptr<TSQLExpressionsList> ExpressionList();
    std::unique_ptr<TastNodeWithList> TableHintsClause();
    std::unique_ptr<TastNode> TableHint();
    std::unique_ptr<TSQLQualifiedName> KeywordFunctionName();
};

} // namespace orvex
