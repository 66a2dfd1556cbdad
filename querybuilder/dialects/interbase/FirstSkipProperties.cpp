/*
 * Carries the FIRST and SKIP counts and the ALL or DISTINCT choice of a SELECT block between the
 * syntax tree and plain editable values. Load() turns nodes into text and flags, Validate() checks
 * the texts without changing a block, and Save() parses them into a new clause and sets the
 * block's select mode. LoadBlock() and SaveBlock() do the same for blocks whose clause is held by
 * the InterBase extender.
 */
#include "querybuilder/dialects/interbase/FirstSkipProperties.h"

#include "querybuilder/core/Parser.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/interbase/IBNodes.h"

namespace orvex {

namespace {

std::u16string OneLine(TastNode& node)
{
    TSQLBuilderFast builder;
    return NodeToSQLText(node, builder);
}

// A whole number as an integer conversion reads it: blanks around, an optional sign, digits.
// Answers 0 for no number, 1 for a number of zero or more, -1 for a negative one.
int NumberSign(const std::u16string& text)
{
    const std::size_t begin = text.find_first_not_of(u" \t\r\n");
    if (begin == std::u16string::npos)
        return 0;
    const std::size_t end = text.find_last_not_of(u" \t\r\n") + 1;
    std::size_t i = begin;
    const bool negative = text[i] == u'-';
    if (text[i] == u'-' || text[i] == u'+')
        ++i;
    if (i == end)
        return 0;
    // Digits are only looked at, never converted, so a long number cannot overflow. "-5" gives -1,
    // "-0" gives 1 because no digit differs from zero, and "- 5" gives 0 because of the inner
    // blank.
    bool nonZero = false;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return 0;
        nonZero = nonZero || text[i] != u'0';
    }
    return negative && nonZero ? -1 : 1;
}

std::unique_ptr<TSQLExpressionItem> ParsedCount(TtlBaseSQLContext& context, const std::u16string& text)
{
    // Only a plain negative number is refused here. Text that is not a whole number, such as a
    // parameter or a sum, gives 0 and is left to ParseExpression().
    const int sign = NumberSign(text);
    if (sign < 0)
        throw EtlSQLError::CreateNoToken(
            QBText("tlQBNegativeFirstSkip", u"FIRST and SKIP take a count of zero or more"), text);
    return context.ParseExpression(text);
}

} // namespace

void TFirstSkipProperties::Load(const TSQLSubQuerySelectExpression& block, const TSQLSubQueryFirstSkipClause* clause)
{
    TSQLSubQuerySelectMode* mode = block.SelectMode();
    // Null is tested first because the mode is optional; a mode of some other class also counts as
    // None.
    SelectMode = mode == nullptr                                             ? TSelectMode::None
                 : mode->InheritsFrom(TSQLSubQuerySelectModeAll::Class)      ? TSelectMode::All
                 : mode->InheritsFrom(TSQLSubQuerySelectModeDistinct::Class) ? TSelectMode::Distinct
                                                                             : TSelectMode::None;
    First = clause != nullptr;
    Skip = false;
    if (clause == nullptr)
        return;
    if (clause->FirstCount() != nullptr)
        FirstText = OneLine(*clause->FirstCount());
    Skip = clause->SkipCount() != nullptr;
    // Without SKIP the text becomes 0, a valid count if Skip is switched on later.
    SkipText = Skip ? OneLine(*clause->SkipCount()) : std::u16string(u"0");
}

void TFirstSkipProperties::Validate(TtlBaseSQLContext& context) const
{
    if (!First)
        return;
    // The parsed nodes are dropped at once; the calls are made for the errors they raise. SkipText
    // is not checked while Skip is off.
    ParsedCount(context, FirstText);
    if (Skip)
        ParsedCount(context, SkipText);
}

std::unique_ptr<TSQLSubQueryFirstSkipClause> TFirstSkipProperties::Save(TSQLSubQuerySelectExpression& block) const
{
    TtlBaseSQLContext& context = *block.Context();
    std::unique_ptr<TSQLSubQueryFirstSkipClause> clause;
    // The counts are parsed before the select mode is touched, so a negative count throws while
    // the block is still unchanged.
    if (First) {
        clause = NewNode<TSQLSubQueryFirstSkipClause>(&context);
        clause->SetFirstCount(ParsedCount(context, FirstText));
        if (Skip)
            clause->SetSkipCount(ParsedCount(context, SkipText));
    }
    switch (SelectMode) {
    case TSelectMode::Distinct: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeDistinct>(&context)); break;
    case TSelectMode::All: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeAll>(&context)); break;
    case TSelectMode::None: block.SetSelectMode(nullptr); break;
    }
    // Null when First is off. The clause is not attached to the block here; the caller owns it and
    // has to store it, as SaveBlock() does.
    return clause;
}

void TFirstSkipProperties::LoadBlock(const TSQLSubQuerySelectExpression& block)
{
    Load(block, RequireExtender<TIBSQLSubQuerySelectExpressionExtender>(block).FirstSkip());
}

void TFirstSkipProperties::SaveBlock(TSQLSubQuerySelectExpression& block) const
{
    auto& extender = RequireExtender<TIBSQLSubQuerySelectExpressionExtender>(block);
    extender.SetFirstSkip(Save(block));
}

} // namespace orvex
