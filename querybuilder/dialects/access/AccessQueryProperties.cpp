/*
 * Moves the Access parts of a SELECT block (select mode, TOP and INTO) between the syntax tree and
 * plain values that can be edited. Load writes the nodes out as text; Save parses that text again
 * and sets new nodes on the block and its Access extender. Validate does the same parsing but sets
 * nothing, so it belongs before Save, which replaces the select mode before it parses the TOP
 * text.
 */
#include "querybuilder/dialects/access/AccessQueryProperties.h"

#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/access/AccessSyntaxProvider.h"
#include "querybuilder/dialects/common/GeneratedParser.h"

namespace orvex {

namespace {

std::u16string OneLine(TastNode& node)
{
    TSQLBuilderFast builder;
    return NodeToSQLText(node, builder);
}

// The parsed node changes owner without a copy. The static cast makes no check, so it relies on
// ParseExpression returning an expression item.
std::unique_ptr<TSQLExpressionItem> ParsedCount(TtlBaseSQLContext& context, const std::u16string& text)
{
    std::unique_ptr<TastNode> node = context.ParseExpression(text);
    return std::unique_ptr<TSQLExpressionItem>(static_cast<TSQLExpressionItem*>(node.release()));
}

} // namespace

void TAccessQueryProperties::Load(TSQLSubQuerySelectExpression& block)
{
    auto& extender = RequireExtender<TAccessSubQuerySelectExpressionExtender>(block);
    TSQLSubQuerySelectMode* mode = block.SelectMode();
    // A block without a mode object reads as None, and so does a mode of another class.
    SelectMode = mode == nullptr                                                  ? TSelectMode::None
                 : mode->InheritsFrom(TSQLSubQuerySelectModeAll::Class)           ? TSelectMode::All
                 : mode->InheritsFrom(TSQLSubQuerySelectModeDistinct::Class)      ? TSelectMode::Distinct
                 : mode->InheritsFrom(TSQLSubQuerySelectModeDistinctRow::Class)   ? TSelectMode::DistinctRow
                                                                                  : TSelectMode::None;
    TSQLSubQueryTopRows* top = extender.TopPart();
    Top = top != nullptr;
    // The percent form derives from the plain row form, so one extender slot holds either.
    TopPercent = top != nullptr && top->InheritsFrom(TSQLSubQueryTopPercent::Class);
    // Without a row count TopText keeps what it held, "0" in a new object.
    if (top != nullptr && top->RowCount() != nullptr)
        TopText = OneLine(*top->RowCount());
    const TtlBaseSyntaxProvider* provider = block.Context()->SyntaxProvider();
    IntoShown = provider == nullptr || !provider->DenyIntoClause();
    Into = false;
    IntoText.clear();
    if (IntoShown && extender.IntoTarget() != nullptr) {
        Into = true;
        IntoText = OneLine(*extender.IntoTarget());
    }
}

void TAccessQueryProperties::Validate(TSQLSubQuerySelectExpression& block) const
{
    TtlBaseSQLContext& context = *block.Context();
    // The parsed count is dropped at once; the call is made for the error it raises.
    if (Top)
        ParsedCount(context, TopText);
    if (IntoShown && Into && context.ParseQualifiedName(IntoText) == nullptr)
        throw EtlSQLError::CreateNoToken(QBText("tlQBBadObjectName", u"Invalid object name"), IntoText);
}

void TAccessQueryProperties::Save(TSQLSubQuerySelectExpression& block) const
{
    TtlBaseSQLContext& context = *block.Context();
    auto& extender = RequireExtender<TAccessSubQuerySelectExpressionExtender>(block);
    switch (SelectMode) {
    case TSelectMode::Distinct: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeDistinct>(&context)); break;
    case TSelectMode::DistinctRow: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeDistinctRow>(&context)); break;
    case TSelectMode::All: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeAll>(&context)); break;
    case TSelectMode::None: block.SetSelectMode(nullptr); break;
    }
    if (Top) {
        std::unique_ptr<TSQLExpressionItem> count = ParsedCount(context, TopText);
        std::unique_ptr<TSQLSubQueryTopRows> part;
        // TopText "10" with TopPercent set gives a percent node around the expression 10, written
        // back with Percent after the count.
        if (TopPercent)
            part = NewNode<TSQLSubQueryTopPercent>(&context);
        else
            part = NewNode<TSQLSubQueryTopRows>(&context);
        part->SetRowCount(std::move(count));
        extender.SetTopPart(std::move(part));
    } else {
        extender.SetTopPart(nullptr);
    }
    // Clearing first leaves no old target behind when INTO is unticked or denied by the provider.
    extender.SetIntoTarget(nullptr);
    if (IntoShown && Into)
        extender.SetIntoTarget(context.ParseQualifiedName(IntoText));
}

} // namespace orvex
