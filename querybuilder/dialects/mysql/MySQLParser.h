/*
 * Declares the MySQL parser as a layer over the generated recognisers. The protected B_ overrides
 * are the points where the generated base hands over to the private builders, which return the
 * nodes they make as owning pointers. FROM clauses take a detour through the shared TqbFromClause
 * template, which is given the parser itself and calls back into it. The class adds no data
 * members of its own, so parsing state lives in the base.
 */
#pragma once
// The MySQL parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes, MySQL's own clauses going into the nodes and extenders of MySQLNodes.h.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/Types.h"
#include "querybuilder/dialects/common/FromClauseBuilder.h"
#include "querybuilder/dialects/mysql/MySQLNodes.h"
#include "querybuilder/dialects/mysql/generated/MySQLGrammar.h"

namespace orvex {

class MYSQLParser : public mysql::MySQLRecognisers {
public:
    using MySQLRecognisers::MySQLRecognisers;

protected:
    // These overrides repeat the base's return types exactly, because C++ has no covariant returns
    // for unique_ptr. The private builders may return narrower types, and the pointer is converted
    // on the way out.
    std::unique_ptr<TastNode> B_SelectStatement() override;
    std::unique_ptr<TSQLQualifiedName> B_DatabaseObject() override { return DatabaseObject(); }
    std::unique_ptr<TastNode> B_Expression() override { return Expression(); }
    // A search condition is built by the same entry as any other expression, so a change to
    // Expression() affects both.
    std::unique_ptr<TastNode> B_SearchCondition() override { return Expression(); }
    std::unique_ptr<TastNode> B_SelectItem() override { return SelectItem(); }
    std::unique_ptr<TSQLFromSource> B_FromSource() override { return FromSource(); }
    std::unique_ptr<TastTokenIdentifier> B_Identifier() override { return Identifier(); }

private:
    using Item = std::unique_ptr<TSQLExpressionItem>;
    using Op = std::unique_ptr<TSQLOperator>;

    // statements
    void QueryExpressionBody(TSQLSubQueryExpressions& chain);
    std::unique_ptr<TSQLSubSelectStatement> SubSelectStatement();
    std::unique_ptr<TSQLSubQueryExpression> QueryPrimary();
    std::unique_ptr<TSQLSubQuerySelectExpression> QuerySpecification();
    void SelectClause(TSQLSubQuerySelectExpression& block, TMYSQLSubQuerySelectExpressionExtender& extender);
    std::unique_ptr<TMYSQLSelectIntoFile> IntoClause();
    std::unique_ptr<TSQLOrderByClause> OrderByClause();
    std::unique_ptr<TSQLLimit> LimitClause();
    std::unique_ptr<TSQLSelectItem> SelectItem();
    // The introducer a select item "_charset 'text'" read as column and alias stands for, or nil.
    std::unique_ptr<TastTokenIdentifier> CharsetOf(const TSQLExpressionItem& expression);
    // FROM
    friend class TqbFromClause<MYSQLParser>;
    // The values are matched to TqbFromDecisions by position, so their order has to follow that
    // type. They tell the shared template which decision numbers of this grammar stand for its own
    // choices.
    static constexpr TqbFromDecisions FromDecisions{mysql::D::FromSource_Brackets,
        mysql::D::FromSource_Group, mysql::D::FromSource_Function, mysql::D::JoinedTable_Comma,
        mysql::D::JoinedTable_Cross, mysql::D::JoinedTable_Inner, mysql::D::JoinedTable_Outer,
        mysql::D::JoinedTable_Left, mysql::D::JoinedTable_Right};
    void FromList(TSQLFromGroup& group) { TqbFromClause<MYSQLParser>::FromList(*this, group); }
    std::unique_ptr<TSQLFromSource> FromSource() { return TqbFromClause<MYSQLParser>::FromSource(*this); }
    // Gives the shared FROM code its own name for the argument list, while function calls in
    // expressions and in FROM share one builder.
    std::unique_ptr<TSQLExpressionsList> FromFunctionArguments() { return FunctionArguments(); }
    std::unique_ptr<TSQLDatabaseObject> DatabaseObject();
    std::unique_ptr<TastTokenIdentifier> NamePart();
    std::unique_ptr<TSQLExpressionsList> FunctionArguments();
    // conditions and expressions
    Item Expression();
    Item BooleanTerm();
    Item BooleanFactor();
    Item Predicate();
    // Takes ownership of the operand already built, so the caller must carry on with the returned
    // item and not with the one it passed in.
    Item PredicateTail(Item left);
    Item AdditiveExpression();
    Item MultiplicativeExpression();
    Item UnaryExpression();
    Item PrimaryExpression();
    Item Constant();
    std::unique_ptr<TastTokenString> StringLiteral();
    std::unique_ptr<TSQLObjectColumn> ObjectColumn();
    std::unique_ptr<TastTokenIdentifier> Identifier();
    Item FunctionCall();
    std::unique_ptr<TSQLQualifiedName> QualifiedName();
    Item ExtractFunction();
    Item CaseExpression();
    Item CastExpression();
    std::unique_ptr<TastNode> DataType();
    Item GroupConcatFunction();
    Item ConvertFunction();
    Item IntervalValue();
};

} // namespace orvex
