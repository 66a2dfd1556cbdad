#pragma once
// The Firebird parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes, the Firebird clauses going into the extenders of FBNodes.h. The builders
// follow the InterBase ones where the two grammars agree.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/dialects/common/FromClauseBuilder.h"
#include "querybuilder/dialects/firebird/FBNodes.h"
#include "querybuilder/dialects/firebird/generated/FirebirdGrammar.h"

namespace orvex {

class FBParser : public firebird::FirebirdRecognisers {
public:
    using FirebirdRecognisers::FirebirdRecognisers;

protected:
    std::unique_ptr<TastNode> B_SelectStatement() override;
    std::unique_ptr<TSQLQualifiedName> B_DatabaseObject() override { return DatabaseObject(); }
    std::unique_ptr<TastNode> B_Expression() override { return Value(); }
    std::unique_ptr<TastNode> B_SearchCondition() override { return SearchCondition(); }
    std::unique_ptr<TastNode> B_SelectItem() override { return SelectItem(); }
    std::unique_ptr<TSQLFromSource> B_FromSource() override { return FromSource(); }
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

private:
    using Item = std::unique_ptr<TSQLExpressionItem>;
    template <class T>
    std::unique_ptr<T> New()
    {
        return NewNode<T>(Context());
    }

    // statements
    std::unique_ptr<TSQLSubSelectStatement> SubSelectStatement();
    std::unique_ptr<TSQLWithClause> WithClause();
    void QueryExpressionBody(TSQLSubQueryExpressions& chain);
    std::unique_ptr<TSQLOrderByClause> OrderByClause();
    std::unique_ptr<TFirebirdSQLForUpdateClause> ForUpdateClause();
    std::unique_ptr<TSQLSubQuerySelectExpression> QuerySpecification();
    std::unique_ptr<TSQLSelectItem> SelectItem();
    std::unique_ptr<TastNode> PlanExpression();
    std::unique_ptr<TastNodeWithList> PlanItemList();
    std::unique_ptr<TastNodeWithList> PlanSort();
    std::unique_ptr<TastNodeWithList> PlanJoin();
    std::unique_ptr<TastNodeWithList> PlanMerge();
    std::unique_ptr<TastNode> PlanSortItems();
    std::unique_ptr<TastNode> PlanJoinItems();
    std::unique_ptr<TastNode> PlanMergeItems();
    std::unique_ptr<TastNodeWithList> PlanItem();
    std::unique_ptr<TastNodeWithList> PlanIndexList();
    // FROM
    friend class TqbFromClause<FBParser>;
    static constexpr TqbFromDecisions FromDecisions{firebird::D::FromSource_Brackets, firebird::D::FromSource_Group,
        firebird::D::FromSource_Function, firebird::D::JoinedTable_Comma, -1, firebird::D::JoinedTable_Inner,
        firebird::D::JoinedTable_Outer, firebird::D::JoinedTable_Left, firebird::D::JoinedTable_Right};
    void FromList(TSQLFromGroup& group) { TqbFromClause<FBParser>::FromList(*this, group); }
    std::unique_ptr<TSQLFromSource> FromSource() { return TqbFromClause<FBParser>::FromSource(*this); }
    std::unique_ptr<TSQLExpressionsList> FromFunctionArguments() { return FunctionArguments(); }
    std::unique_ptr<TSQLDatabaseObject> DatabaseObject();
    std::unique_ptr<TSQLExpressionsList> FunctionArguments();
    // conditions and expressions
    Item SearchCondition();
    Item BooleanTerm();
    Item BooleanFactor();
    Item Predicate();
    Item PredicateForm(Item left);
    std::unique_ptr<TSQLExpressionsList> ExpressionList();
    // The shared FROM builder reads a join condition as Expression().
    Item Expression() { return SearchCondition(); }
    Item Value();
    Item MultiplicativeExpression();
    Item UnaryExpression();
    Item PrimaryExpression();
    Item Constant();
    std::unique_ptr<TSQLObjectColumn> ObjectColumn();
    std::unique_ptr<TastTokenIdentifier> Identifier();
    std::unique_ptr<TSQLQualifiedName> QualifiedName();
    Item FunctionCall();
    Item CastExpression();
    Item CaseExpression();
    Item IifExpression();
    Item ExtractExpression();
    Item SubstringFunction();
    std::unique_ptr<TastTokenString> StringLiteral();
    std::unique_ptr<TastNode> DataType();
};

} // namespace orvex
