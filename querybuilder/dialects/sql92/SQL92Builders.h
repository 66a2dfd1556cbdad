#pragma once
// The builders of the SQL-92 rules, shared by every dialect whose grammar includes the SQL-92
// grammar: a rule left unchanged there keeps its decision names and values. R is the generated
// recogniser class; a dialect overrides the builders of the rules it changes.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/dialects/common/GeneratedParser.h"

namespace orvex {

template <class R>
class TSQL92Builders : public R {
public:
    using R::R;

protected:
    using R::Context;
    using R::Dec;
    using R::Option;
    using R::Tok;

    std::unique_ptr<TastNode> B_SelectStatement() override;
    std::unique_ptr<TSQLQualifiedName> B_DatabaseObjectName() override;
    std::unique_ptr<TastNode> B_Expression() override { return Expression(); }
    std::unique_ptr<TastNode> B_SelectItem() override;
    std::unique_ptr<TastNode> B_SearchCondition() override { return SearchCondition(); }
    std::unique_ptr<TSQLFromSource> B_FromObject() override;
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

    using Item = std::unique_ptr<TSQLExpressionItem>;
    template <class T>
    std::unique_ptr<T> New()
    {
        return NewNode<T>(this->Context());
    }

    // conditions and expressions
    virtual std::unique_ptr<TSQLExpressionsList> ExpressionList();
    virtual std::unique_ptr<TastTokenIdentifier> Identifier();
    std::unique_ptr<TastTokenString> StringLiteral();
    std::unique_ptr<TSQLExpressionsList> InValueList();
    Item BooleanTerm();
    Item BooleanFactor();
    Item Predicate();
    // The test after a predicate's left operand (nil in criteria mode).
    Item PredicateTest(Item left);
    std::unique_ptr<TSQLOperator> ComparisonOperator();
    Item QuantifiedComparison(Item left, std::unique_ptr<TSQLOperator> op);
    Item ValueExpression();
    Item Term();
    Item Factor();
    virtual Item Primary();
    Item Constant();
    std::unique_ptr<TSQLObjectColumn> ColumnReference();
    // functions, data types and names
    Item FunctionCall();
    // Aggregate names are written back as the context spells them, or as read when false.
    bool NormalizeAggregateNames = true;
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
    virtual std::unique_ptr<TSQLQualifiedName> KeywordFunctionName();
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
