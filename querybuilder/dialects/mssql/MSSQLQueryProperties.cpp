/*
 * Copies the SELECT options of one block into plain fields and writes the edited fields back as
 * syntax nodes. Load renders nodes to one-line SQL text, and Save parses that text into new nodes
 * after Validate has tried the same parses and thrown on a bad one. TOP, INTO and the GROUP BY
 * options sit in SQL Server extenders, so both directions go through RequireExtender.
 */
#include "querybuilder/dialects/mssql/MSSQLQueryProperties.h"

#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/mssql/MSSQLNodes.h"

namespace orvex {

namespace {

std::u16string OneLine(TastNode& node)
{
    TSQLBuilderFast builder;
    return NodeToSQLText(node, builder);
}

// The cast is unchecked: ParseExpression must give a TSQLExpressionItem. A text it cannot parse
// raises from there, which is what Validate relies on.
std::unique_ptr<TSQLExpressionItem> ParsedCount(TtlBaseSQLContext& context, const std::u16string& text)
{
    std::unique_ptr<TastNode> node = context.ParseExpression(text);
    return std::unique_ptr<TSQLExpressionItem>(static_cast<TSQLExpressionItem*>(node.release()));
}

// Null means the block has no GROUP BY, and callers then skip the grouping options.
TMSSQLGroupByListExtender* GroupByExtender(TSQLSubQuerySelectExpression& block)
{
    TSQLGroupByList* list = block.GroupBy();
    return list == nullptr ? nullptr : &RequireExtender<TMSSQLGroupByListExtender>(*list);
}

} // namespace

void TMSSQLQueryProperties::Load(TSQLSubQuerySelectExpression& block)
{
    auto& extender = RequireExtender<TMSSQLSubQuerySelectExpressionExtender>(block);
    TSQLSubQuerySelectMode* mode = block.SelectMode();
    // A mode of any other class also loads as None, which Save writes back as no mode at all.
    SelectMode = mode == nullptr                                             ? TSelectMode::None
                 : mode->InheritsFrom(TSQLSubQuerySelectModeAll::Class)      ? TSelectMode::All
                 : mode->InheritsFrom(TSQLSubQuerySelectModeDistinct::Class) ? TSelectMode::Distinct
                                                                             : TSelectMode::None;
    TSQLSubQueryTopRows* top = extender.Top();
    Top = top != nullptr;
    TopPercent = top != nullptr && top->InheritsFrom(TSQLSubQueryTopPercent::Class);
    TopWithTies = top != nullptr && top->WithTies() != nullptr;
    TopText = std::u16string(u"0");
    if (top != nullptr && top->RowCount() != nullptr)
        TopText = OneLine(*top->RowCount());
    const TtlBaseSyntaxProvider* provider = block.Context()->SyntaxProvider();
    IntoShown = provider == nullptr || !provider->DenyIntoClause();
    Into = false;
    IntoText.clear();
    if (IntoShown && extender.Into() != nullptr) {
        Into = true;
        IntoText = OneLine(*extender.Into());
    }
    TMSSQLGroupByListExtender* groupBy = GroupByExtender(block);
    GroupByAll = groupBy != nullptr && groupBy->All;
    GroupByWith = groupBy != nullptr && (groupBy->WithMode == 1 || groupBy->WithMode == 2) ? groupBy->WithMode : 0;
}

void TMSSQLQueryProperties::Validate(TSQLSubQuerySelectExpression& block) const
{
    TtlBaseSQLContext& context = *block.Context();
    // The parsed node is thrown away; only the exception matters here, and Save parses the text
    // again.
    if (Top)
        ParsedCount(context, TopText);
    if (IntoShown && Into) {
        // The object-name parse raises nothing: an empty or unreadable text is refused here.
        std::unique_ptr<TSQLQualifiedName> name =
            IntoText.find_first_not_of(u" \t\r\n") == std::u16string::npos ? nullptr
                                                                           : context.ParseQualifiedName(IntoText);
        if (name == nullptr || name->Count() == 0)
            throw EtlSQLError::CreateNoToken(QBText("tlQBBadObjectName", u"Invalid object name"), IntoText);
    }
}

void TMSSQLQueryProperties::Save(TSQLSubQuerySelectExpression& block) const
{
    Validate(block);
    TtlBaseSQLContext& context = *block.Context();
    auto& extender = RequireExtender<TMSSQLSubQuerySelectExpressionExtender>(block);
    switch (SelectMode) {
    case TSelectMode::Distinct: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeDistinct>(&context)); break;
    case TSelectMode::All: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeAll>(&context)); break;
    case TSelectMode::None: block.SetSelectMode(nullptr); break;
    }
    if (Top) {
        std::unique_ptr<TSQLSubQueryTopRows> part;
        if (TopPercent)
            part = NewNode<TSQLSubQueryTopPercent>(&context);
        else
            part = NewNode<TSQLSubQueryTopRows>(&context);
        if (TopWithTies)
            part->SetWithTies(NewNode<TSQLSubQueryTopWithTies>(&context));
        TSQLSubQueryTopRows* current = extender.Top();
        // Percent derives from the plain rows class, so the class has to match exactly. Turning
        // TOP 10 into TOP 10 PERCENT makes part a TSQLSubQueryTopPercent while current is a
        // TSQLSubQueryTopRows, and the node is replaced.
        if (current != nullptr && &current->ClassType() == &part->ClassType()) {
            current->Assign(*part);
        } else {
            extender.SetTop(std::move(part));
            // part is empty after the move, so the node is fetched again from the extender that
            // now owns it.
            current = extender.Top();
        }
        // Set last, because part was built without a count.
        current->SetRowCount(ParsedCount(context, TopText));
    } else {
        extender.SetTop(nullptr);
    }
    // Cleared first, so an unticked or denied INTO leaves none behind.
    extender.SetInto(nullptr);
    if (IntoShown && Into)
        extender.SetInto(context.ParseQualifiedName(IntoText));
    if (TMSSQLGroupByListExtender* groupBy = GroupByExtender(block)) {
        groupBy->All = GroupByAll;
        // The list's -1 for no selection fails both tests and is stored as 0; the check also keeps
        // the narrowing to eight bits exact.
        groupBy->WithMode = GroupByWith == 1 || GroupByWith == 2 ? static_cast<std::uint8_t>(GroupByWith) : 0;
    }
}

} // namespace orvex
