#pragma once
// The InterBase parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes, the InterBase clauses going into the nodes and extenders of IBNodes.h.
#include "querybuilder/dialects/interbase/IBBuilders.h"
#include "querybuilder/dialects/interbase/generated/InterbaseGrammar.h"

namespace orvex {

struct TIBDialect {
    using Recognisers = interbase::InterbaseRecognisers;
    using SelectStatementExtender = TIBSQLSelectStatementExtender;
    using SelectExpressionExtender = TIBSQLSubQuerySelectExpressionExtender;
    using ForUpdateNode = TIBSQLForUpdateClause;
    static constexpr TIBDecisions Decisions{ORVEX_IB_DECISIONS(interbase::D)};
    // Only a group of sources stands in brackets, with no choice recorded after the bracket.
    static constexpr TqbFromDecisions FromDecisions{interbase::D::FromSource_Group, -1,
        interbase::D::FromSource_Function, interbase::D::JoinedTable_Comma, -2, interbase::D::JoinedTable_Inner,
        interbase::D::JoinedTable_Outer, interbase::D::JoinedTable_Left, interbase::D::JoinedTable_Right};
};

extern template class TIBBuilders<TIBDialect>;

class IBParser : public TIBBuilders<TIBDialect> {
public:
    using TIBBuilders::TIBBuilders;

protected:
    std::unique_ptr<TastNode> PlanClause() override { return PlanExpression(); }

private:
    std::unique_ptr<TIBSQLPlanExpression> PlanExpression();
    std::unique_ptr<TIBSQLPlanItem> PlanItem();
};

} // namespace orvex
