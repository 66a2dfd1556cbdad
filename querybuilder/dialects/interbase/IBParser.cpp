/*
 * Turns a recognised PLAN clause into nodes. PlanExpression builds the bracketed list and calls
 * itself for a nested plan, while PlanItem builds the entry of one table. Dec, Option and Tok
 * follow the recorded parse step by step, so their order here has to match the grammar rule.
 */
#include "querybuilder/dialects/interbase/IBParser.h"

namespace orvex {

template class TIBBuilders<TIBDialect>;

using namespace interbase;

// ---- PLAN

std::unique_ptr<TIBSQLPlanExpression> IBParser::PlanExpression()
{
    TtlBuildScope scope(*this);
    auto plan = New<TIBSQLPlanExpression>();
    switch (Dec()) {
    case D::PlanJoinType_Join:
        Tok();
        plan->JoinMethod = 1;
        break;
    case D::PlanJoinType_Merge:
        Tok();
        plan->JoinMethod = 2;
        break;
    case D::PlanJoinType_Sort:
        Tok();
        plan->JoinMethod = 3;
        // SORT alone stays 3; a MERGE after it makes the method 4.
        if (Option()) {
            Tok();
            plan->JoinMethod = 4;
        }
        break;
    default:
        break;
    }
    Tok();
    do {
        if (Dec() == D::PlanElement_PlanItem)
            plan->Add(PlanItem());
        else
            plan->Add(PlanExpression());
    } while (Option() && (Tok(), true));
    Tok();
    return plan;
}

std::unique_ptr<TIBSQLPlanItem> IBParser::PlanItem()
{
    auto item = New<TIBSQLPlanItem>();
    item->SetPlanObject(DatabaseObject());
    switch (Dec()) {
    case D::PlanItem_Index:
        // Two tokens go by here: INDEX and the opening bracket.
        Tok();
        Tok();
        item->AccessMethod = 1;
        do
            item->Add(Identifier());
        while (Option() && (Tok(), true));
        Tok();
        break;
    case D::PlanItem_Order:
        Tok();
        item->AccessMethod = 2;
        // ORDER takes a single index name, kept in the same list that INDEX fills.
        item->Add(Identifier());
        break;
    default:
        Tok();
        break;
    }
    return item;
}

} // namespace orvex
