#pragma once
// The Firebird parser: generated recognisers and the InterBase builders, which turn the chosen path
// into syntax-tree nodes, with the Firebird additions: WITH, NULLS FIRST/LAST, the PLAN clause as
// tokens, IS DISTINCT FROM, SIMILAR TO, CASE, IIF, EXTRACT, SUBSTRING, date literals and the
// CURRENT_* values. The Firebird clauses go into the extenders of FBNodes.h.
#include "querybuilder/dialects/firebird/FBNodes.h"
#include "querybuilder/dialects/firebird/generated/FirebirdGrammar.h"
#include "querybuilder/dialects/interbase/IBBuilders.h"

namespace orvex {

struct TFBDialect {
    using Recognisers = firebird::FirebirdRecognisers;
    using SelectStatementExtender = TFirebirdSQLSelectStatementExtender;
    using SelectExpressionExtender = TFirebirdSQLSubQuerySelectExpressionExtender;
    using ForUpdateNode = TFirebirdSQLForUpdateClause;
    static constexpr TIBDecisions Decisions{ORVEX_IB_DECISIONS(firebird::D)};
    static constexpr TqbFromDecisions FromDecisions{firebird::D::FromSource_Brackets, firebird::D::FromSource_Group,
        firebird::D::FromSource_Function, firebird::D::JoinedTable_Comma, -1, firebird::D::JoinedTable_Inner,
        firebird::D::JoinedTable_Outer, firebird::D::JoinedTable_Left, firebird::D::JoinedTable_Right};
};

extern template class TIBBuilders<TFBDialect>;

class FBParser : public TIBBuilders<TFBDialect> {
public:
    using TIBBuilders::TIBBuilders;

protected:
    void LeadingClauses(TSQLSelectStatement& statement) override;
    void OrderByItemTail(TSQLOrderByItem& item) override;
    std::unique_ptr<TastNode> PlanClause() override;
    std::unique_ptr<TastTokenString> StringLiteral() override;
    Item PredicateFormOf(int32_t form, Item left) override;
    Item PrimaryForm(int32_t form) override;
    void ConstantForm(int32_t form, TSQLExpressionConstant& node) override;

private:
    std::unique_ptr<TSQLWithClause> WithClause();
    std::unique_ptr<TastNode> PlanExpression();
    std::unique_ptr<TastNodeWithList> PlanItemList();
    // WORD ( items ), its word and bracket still to read.
    void PlanGroup(TastNodeWithList& list, std::u16string_view word, std::unique_ptr<TastNode> (FBParser::*items)());
    std::unique_ptr<TastNodeWithList> PlanSort();
    std::unique_ptr<TastNodeWithList> PlanJoin();
    std::unique_ptr<TastNodeWithList> PlanMerge();
    std::unique_ptr<TastNode> PlanSortItems();
    std::unique_ptr<TastNode> PlanJoinItems();
    std::unique_ptr<TastNode> PlanMergeItems();
    std::unique_ptr<TastNodeWithList> PlanItem();
    std::unique_ptr<TastNodeWithList> PlanIndexList();
    Item CaseExpression();
    Item IifExpression();
    Item ExtractExpression();
    Item SubstringFunction();
};

} // namespace orvex
