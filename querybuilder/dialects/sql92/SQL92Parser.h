#pragma once
// The SQL-92 parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/dialects/sql92/generated/SQL92Grammar.h"

namespace orvex {

class SQL92Parser : public sql92::SQL92Recognisers {
public:
    using SQL92Recognisers::SQL92Recognisers;

protected:
    std::unique_ptr<TastNode> B_SelectStatement() override;
    std::unique_ptr<TSQLQualifiedName> B_DatabaseObjectName() override;
    std::unique_ptr<TastNode> B_Expression() override { return Expression(); }
    std::unique_ptr<TastNode> B_SelectItem() override;
    std::unique_ptr<TastNode> B_SearchCondition() override { return SearchCondition(); }
    std::unique_ptr<TSQLFromSource> B_FromObject() override;
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

private:
    using Item = std::unique_ptr<TSQLExpressionItem>;
    template <class T>
    std::unique_ptr<T> New()
    {
        return NewNode<T>(Context());
    }

    // conditions and expressions
    std::unique_ptr<TSQLExpressionsList> ExpressionList();
    std::unique_ptr<TastTokenIdentifier> Identifier();
    std::unique_ptr<TastTokenString> StringLiteral();
    std::unique_ptr<TSQLExpressionsList> InValueList();
    Item BooleanTerm();
    Item BooleanFactor();
    Item Predicate();
    std::unique_ptr<TSQLOperator> ComparisonOperator();
    Item QuantifiedComparison(Item left, std::unique_ptr<TSQLOperator> op);
    Item ValueExpression();
    Item Term();
    Item Factor();
    Item Primary();
    Item Constant();
    std::unique_ptr<TSQLObjectColumn> ColumnReference();
    // functions, data types and names
    Item FunctionCall();
    Item CaseExpression();
    Item CastExpression();
    Item ExtractExpression();
    Item SubstringFunction();
    std::unique_ptr<TastTokenKeyword> ExtractField();
    std::unique_ptr<TastTokenKeyword> DatetimeField();
    std::unique_ptr<TastTokenKeyword> NonSecondDatetimeField();
    std::unique_ptr<TSQLQualifiedName> QualifiedName();
    std::unique_ptr<TastNode> DataType();
    void StartField(TastNodeWithList& tokens);
    void EndField(TastNodeWithList& tokens);
    void SingleDatetimeField(TastNodeWithList& tokens);
    void Length(TastNodeWithList& tokens, bool second);
    std::unique_ptr<TSQLQualifiedName> KeywordFunctionName();
    // query statements
    void QueryExpression(TSQLSubQueryExpressions& chain);
    std::unique_ptr<TSQLOrderByClause> OrderByClause();
    std::unique_ptr<TSQLSubSelectStatement> SubSelectStatement();
    std::unique_ptr<TSQLOrderByItem> OrderByItem();
    Item Expression() { return ValueExpression(); }
    std::unique_ptr<TSQLSubQueryExpression> QueryTerm();
    std::unique_ptr<TSQLSubQuerySelectExpression> QuerySpecification();
    void SelectClause(TSQLSubQuerySelectExpression& block);
    std::unique_ptr<TSQLFromClause> FromClause();
    Item SearchCondition();
    std::unique_ptr<TSQLGroupByList> GroupByClause();
    std::unique_ptr<TSQLSelectItems> SelectList();
    std::unique_ptr<TSQLSelectItem> SelectItem();
    void ExpressionAlias(TSQLAliasExpression& alias);
    std::unique_ptr<TSQLDatabaseObject> DatabaseObjectName();
    void TableReference(TSQLFromGroup& group);
    std::unique_ptr<TSQLFromSource> FromObject();
    std::unique_ptr<TSQLFromSource> JoinItem();
    std::unique_ptr<TSQLAliasObjectAlias> ObjectAlias();
};

} // namespace orvex
