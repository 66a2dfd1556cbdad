/*
 * Declares the builder side of Access parsing on top of the generated recogniser class. The
 * protected overrides are the entry points the base class calls once a text has been recognised,
 * and each passes on to a private method of the matching rule. Those private methods call one
 * another down the grammar and share the base class's recorded decisions and tokens, so they make
 * sense only while a recognised text is being replayed. FROM clauses are delegated to a template
 * shared between dialects, which calls back into this class.
 */
#pragma once
// The Access parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes. TOP and INTO go into the SELECT block's Access extender.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/dialects/access/generated/AccessGrammar.h"
#include "querybuilder/dialects/common/FromClauseBuilder.h"

namespace orvex {

class AccessParser : public access::AccessRecognisers {
public:
    using AccessRecognisers::AccessRecognisers;

protected:
    std::unique_ptr<TastNode> B_SelectStatement() override;
    std::unique_ptr<TSQLQualifiedName> B_DatabaseObject() override { return DatabaseObject(); }
    std::unique_ptr<TastNode> B_Expression() override { return Expression(); }
    std::unique_ptr<TastNode> B_SelectItem() override { return SelectItem(); }
    // A search condition is built exactly like an expression, so any difference between the two
    // lies in what the recognisers accept.
    std::unique_ptr<TastNode> B_SearchCondition() override { return Expression(); }
    std::unique_ptr<TSQLFromSource> B_FromSource() override { return FromSource(); }
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

private:
    using Item = std::unique_ptr<TSQLExpressionItem>;

    // Fills a chain the caller already owns, which lets statements, subqueries and nested chains
    // share it.
    void SubQueryExpressions(TSQLSubQueryExpressions& chain);
    std::unique_ptr<TSQLSubQueryExpression> UnionOperand();
    std::unique_ptr<TSQLSubSelectStatement> SubSelectStatement();
    std::unique_ptr<TSQLSubQuerySelectExpression> SubQuerySelectExpression();
    void SelectClause(TSQLSubQuerySelectExpression& block);
    std::unique_ptr<TSQLOrderByClause> OrderByClause();
    std::unique_ptr<TSQLOrderByItem> OrderByItem();
    std::unique_ptr<TSQLGroupByList> GroupByList();
    std::unique_ptr<TSQLSelectItems> SelectItems();
    std::unique_ptr<TSQLSelectItem> SelectItem();
    std::unique_ptr<TSQLDatabaseObject> DatabaseObject();
    std::unique_ptr<TSQLQualifiedName> QualifiedName();
    std::unique_ptr<TastTokenIdentifier> Identifier();
    std::unique_ptr<TSQLQualifiedName> BuiltinFunctionName();
    // The template needs access to private members here, such as the decision table and
    // FromFunctionArguments.
    friend class TqbFromClause<AccessParser>;
    // Maps this grammar's decision numbers to the shared template by position, so the entries must
    // stay in the order TqbFromDecisions declares them.
    static constexpr TqbFromDecisions FromDecisions{access::D::FromSource_Brackets,
        access::D::FromSource_Group, access::D::FromSource_Function, access::D::Join_Comma,
        access::D::Join_Cross, access::D::Join_Inner, access::D::Join_Outer,
        access::D::Join_Left, access::D::Join_Right};
    void FromList(TSQLFromGroup& group) { TqbFromClause<AccessParser>::FromList(*this, group); }
    std::unique_ptr<TSQLFromSource> FromSource() { return TqbFromClause<AccessParser>::FromSource(*this); }
    std::unique_ptr<TSQLExpressionsList> FromFunctionArguments() { return ExpressionsList(); }
    std::unique_ptr<TSQLExpressionsList> ExpressionsList();
    Item Expression();
    Item ExpressionAnd();
    Item ExpressionNot();
    Item Predicate();
    // The left operand may be null, for a criterion written without one.
    Item PredicateTail(Item left);
    Item AdditiveExpression();
    Item MultiplicativeExpression();
    Item UnaryExpression();
    Item PrimaryExpression();
    Item ExpressionConstant();
    std::unique_ptr<TSQLObjectColumn> ObjectColumn();
    Item FunctionCall();
};

} // namespace orvex
