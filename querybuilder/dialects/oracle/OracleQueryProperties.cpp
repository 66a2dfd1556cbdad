/*
 * Translates between the Mode value and the mode node of one SELECT block, Load reading it and
 * Save writing it.
 */
#include "querybuilder/dialects/oracle/OracleQueryProperties.h"

namespace orvex {

void TOracleQueryProperties::Load(const TSQLSubQuerySelectExpression& block)
{
    const TastNode* mode = block.SelectMode();
    // Reset before the early return, so a second Load cannot keep the mode of the previous block.
    Mode = smDefault;
    if (mode == nullptr)
        return;
    // Exact classes: a dialect's own mode derived from one of these is not one of the four.
    const TastClass& cls = mode->ClassType();
    if (&cls == &TSQLSubQuerySelectModeAll::Class)
        Mode = smAll;
    else if (&cls == &TSQLSubQuerySelectModeDistinct::Class)
        Mode = smDistinct;
    else if (&cls == &TSQLSubQuerySelectModeUnique::Class)
        Mode = smUnique;
}

void TOracleQueryProperties::Save(TSQLSubQuerySelectExpression& block) const
{
    // The new node is created in the block's own context.
    TtlBaseSQLContext* context = block.Context();
    switch (Mode) {
    case smDistinct: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeDistinct>(context)); break;
    case smAll: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeAll>(context)); break;
    case smUnique: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeUnique>(context)); break;
    // Catches smDefault: a null node means that no mode keyword is present.
    default: block.SetSelectMode(nullptr); break;
    }
}

} // namespace orvex
