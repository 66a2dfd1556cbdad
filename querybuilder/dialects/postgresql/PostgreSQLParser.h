/*
 * Puts the node builders on top of the generated recognisers. The base calls in through the
 * protected B_ overrides; five of them forward to a private builder, and B_SelectStatement is
 * defined elsewhere. FROM sources take a detour: FromList and FromSource hand the parser itself to
 * the TqbFromClause template, which is a friend so that it can use the private members below.
 * Builders that return a unique_ptr give the new node to their caller, while those that take a
 * reference fill in a node the caller already owns.
 */
#pragma once
// The PostgreSQL parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/dialects/common/FromClauseBuilder.h"
#include "querybuilder/dialects/postgresql/PostgreSQLNodes.h"
#include "querybuilder/dialects/postgresql/generated/PostgreSQLGrammar.h"

namespace orvex {

class PostgreSQLParser : public postgresql::PostgreSQLRecognisers {
public:
    using PostgreSQLRecognisers::PostgreSQLRecognisers;

protected:
    std::unique_ptr<TastNode> B_SelectStatement() override;
    // A unique_ptr return type cannot be covariant, so an override cannot return the more derived
    // pointer directly. This wrapper converts the TSQLDatabaseObject result to the base type, and
    // builders inside the class can still call DatabaseObject() for the exact type.
    std::unique_ptr<TSQLQualifiedName> B_DatabaseObject() override { return DatabaseObject(); }
    std::unique_ptr<TastNode> B_Expression() override { return Expression(); }
    std::unique_ptr<TastNode> B_SelectItem() override { return SelectItem(); }
    std::unique_ptr<TSQLFromSource> B_FromSource() override { return FromSource(); }
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

private:
    using Item = std::unique_ptr<TSQLExpressionItem>;
    using Op = std::unique_ptr<TSQLOperator>;

    // statements
    template <class S>
    std::unique_ptr<S> Statement();
    void QueryExpressionBody(TSQLSubQueryExpressions& chain);
    std::unique_ptr<TSQLSubQueryExpression> QueryPrimary();
    std::unique_ptr<TSQLSubQuerySelectExpression> QuerySpecification();
    std::unique_ptr<TSQLSelectItems> SelectList();
    std::unique_ptr<TSQLSelectItem> SelectItem();
    std::unique_ptr<TPgSQLSelectIntoClause> SelectIntoClause();
    std::unique_ptr<TSQLQualifiedName> QualifiedName();
    std::unique_ptr<TSQLOrderByItem> OrderByItem();
    Item Expression();
    std::unique_ptr<TSQLSubSelectStatement> SubSelectStatement() { return Statement<TSQLSubSelectStatement>(); }
    // FROM
    friend class TqbFromClause<PostgreSQLParser>;
    // The decision constants are passed by position, so their order has to follow the members of
    // TqbFromDecisions.
    static constexpr TqbFromDecisions FromDecisions{postgresql::D::FromSource_Brackets,
        postgresql::D::FromSource_Group, postgresql::D::FromSource_Function, postgresql::D::JoinedTable_Comma,
        postgresql::D::JoinedTable_Cross, postgresql::D::JoinedTable_Inner, postgresql::D::JoinedTable_Outer,
        postgresql::D::JoinedTable_Left, postgresql::D::JoinedTable_Right};
    void FromList(TSQLFromGroup& group) { TqbFromClause<PostgreSQLParser>::FromList(*this, group); }
    std::unique_ptr<TSQLFromSource> FromSource() { return TqbFromClause<PostgreSQLParser>::FromSource(*this); }
    std::unique_ptr<TSQLExpressionsList> FromFunctionArguments() { return ExpressionList(); }
    std::unique_ptr<TSQLDatabaseObject> DatabaseObject();
    std::unique_ptr<TastTokenIdentifier> NamePart();
    std::unique_ptr<TSQLExpressionsList> ExpressionList();
    // types
    std::unique_ptr<TastNode> DataType();
    // conditions
    Item BooleanTerm();
    Item BooleanFactor();
    Item EqualityComparison();
    Item RelationalComparison();
    // Takes over the left operand and the operator, so both must have been built before the call
    // and the caller's pointers are empty after it.
    Item QuantifiedComparison(Item left, Op op);
    Item Predicate();
    Op UserOperator();
    Item UserOperatorExpression();
    Item NotNullPostfix();
    Item IsNullPostfix();
    Item IsPredicate();
    // expressions
    Item AdditiveExpression();
    Item MultiplicativeExpression();
    Item ExponentExpression();
    Item UnaryExpression();
    Item ArraySubscript();
    Item CastOperatorExpression();
    Item PrimaryExpression();
    // Consumes the tree it is given; the caller has to go on with the returned item, since its own
    // pointer has been moved away.
    Item FieldSelections(Item tree);
    std::unique_ptr<TastTokenIdentifier> Identifier();
    Item Constant();
    std::unique_ptr<TSQLObjectColumn> ObjectColumn();
    Item FunctionCall();
    Item CaseExpression();
    Item CastExpression();
    Item SpecialFunction();
    std::unique_ptr<TastTokenKeyword> ExtractField();
    std::unique_ptr<TastTokenKeyword> NonSecondDateTimeField();
    std::unique_ptr<TastTokenString> StringLiteral();
    void IntervalLiteral(TSQLExpressionConstant& constant);
    void IntervalQualifier(TastNodeWithList& tokens);
};

} // namespace orvex
