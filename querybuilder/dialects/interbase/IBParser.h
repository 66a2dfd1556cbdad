#pragma once
// The InterBase parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes, the InterBase clauses going into the nodes and extenders of IBNodes.h.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/dialects/common/FromClauseBuilder.h"
#include "querybuilder/dialects/interbase/IBNodes.h"
#include "querybuilder/dialects/interbase/generated/InterbaseGrammar.h"

namespace orvex {

class IBParser : public interbase::InterbaseRecognisers {
public:
    using InterbaseRecognisers::InterbaseRecognisers;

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
    void QueryExpressionBody(TSQLSubQueryExpressions& chain);
    std::unique_ptr<TSQLOrderByClause> OrderByClause();
    std::unique_ptr<TIBSQLForUpdateClause> ForUpdateClause();
    std::unique_ptr<TSQLSubQuerySelectExpression> QuerySpecification();
    std::unique_ptr<TSQLSelectItem> SelectItem();
    std::unique_ptr<TIBSQLPlanExpression> PlanExpression();
    std::unique_ptr<TIBSQLPlanItem> PlanItem();
    // FROM
    friend class TqbFromClause<IBParser>;
    // Only a group of sources stands in brackets, with no choice recorded after the bracket.
    static constexpr TqbFromDecisions FromDecisions{interbase::D::FromSource_Group, -1,
        interbase::D::FromSource_Function, interbase::D::JoinedTable_Comma, -2, interbase::D::JoinedTable_Inner,
        interbase::D::JoinedTable_Outer, interbase::D::JoinedTable_Left, interbase::D::JoinedTable_Right};
    void FromList(TSQLFromGroup& group) { TqbFromClause<IBParser>::FromList(*this, group); }
    std::unique_ptr<TSQLFromSource> FromSource() { return TqbFromClause<IBParser>::FromSource(*this); }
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
    std::unique_ptr<TastNode> DataType();
};

} // namespace orvex
