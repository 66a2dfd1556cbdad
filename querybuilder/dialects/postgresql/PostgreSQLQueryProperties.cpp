/*
 * Moves the editable query properties between plain fields and the syntax tree. Load copies them
 * out of the statement and the block, Validate tries the texts without touching a node, and Save
 * validates and then writes the nodes. LIMIT and OFFSET live on the statement's extender and INTO
 * on the block's, so both nodes are needed. RowCount and IntoName serve Validate and Save alike,
 * so a text that passes the check is converted by the same rules when it is stored.
 */
#include "querybuilder/dialects/postgresql/PostgreSQLQueryProperties.h"

#include "platform/base/Utf.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/postgresql/PostgreSQLNodes.h"

#include <limits>

namespace orvex {

namespace {

std::u16string Decimal(std::int32_t value)
{
    return Utf8ToUtf16(std::to_string(value));
}

// Accepts one to ten digits with a value up to 2147483647. "2147483648" has ten digits but is over
// the limit and throws; "0000000005" gives 5, while the same number with one more leading zero is
// too long and throws. Empty text throws too.
std::int32_t RowCount(const std::u16string& text)
{
    std::int64_t value = 0;
    bool valid = !text.empty() && text.size() <= 10;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            valid = false;
            break;
        }
        value = value * 10 + (c - u'0');
    }
    if (!valid || value > std::numeric_limits<std::int32_t>::max())
        throw Exception(U8(QBFormat(QBText("SInvalidInteger", u"'%s' is not a valid integer value"), {text})));
    return static_cast<std::int32_t>(value);
}

std::unique_ptr<TSQLQualifiedName> IntoName(TtlBaseSQLContext& context, const std::u16string& text)
{
    std::unique_ptr<TSQLQualifiedName> name;
    // A syntax error is swallowed here so that it ends in the same message as a null result. Other
    // exception types pass through to the caller.
    try {
        name = context.ParseQualifiedName(text);
    } catch (const EtlSQLError&) {
    }
    if (name == nullptr)
        throw Exception("INTO TABLE: " + U8(QBText("tlQBBadObjectName", u"Invalid object name")));
    return name;
}

} // namespace

void TPgSQLQueryProperties::Load(TSQLSubSelectStatement& statement, TSQLSubQuerySelectExpression& block)
{
    auto& statementExtender = RequireExtender<TPgSQLSubSelectStatementExtender>(statement);
    auto& blockExtender = RequireExtender<TPgSQLSubQuerySelectExpressionExtender>(block);
    TSQLSubQuerySelectMode* mode = block.SelectMode();
    // A block without a mode node gives None, and so does a mode that is neither ALL nor DISTINCT.
    SelectMode = mode == nullptr                                             ? TSelectMode::None
                 : mode->InheritsFrom(TSQLSubQuerySelectModeAll::Class)      ? TSelectMode::All
                 : mode->InheritsFrom(TSQLSubQuerySelectModeDistinct::Class) ? TSelectMode::Distinct
                                                                             : TSelectMode::None;
    // An unticked box keeps the text its edit had.
    Limit = statementExtender.Limit() != nullptr;
    if (Limit)
        LimitText = Decimal(statementExtender.Limit()->LimitCount);
    Offset = statementExtender.Offset() != nullptr;
    if (Offset)
        OffsetText = Decimal(statementExtender.Offset()->OffsetCount);
    const TtlBaseSyntaxProvider* provider = block.Context()->SyntaxProvider();
    // Without a provider INTO counts as allowed. When it is denied, Load returns early with Into
    // off, and Temporary and IntoText keep their former values.
    IntoShown = provider == nullptr || !provider->DenyIntoClause();
    if (!IntoShown) {
        Into = false;
        return;
    }
    TPgSQLSelectIntoClause* into = blockExtender.Into();
    Into = into != nullptr;
    Temporary = into != nullptr && into->Temporary;
    // Cleared first, so that a block without INTO does not show the name loaded from an earlier
    // one.
    IntoText.clear();
    if (into != nullptr && into->TableName() != nullptr) {
        TSQLBuilder builder;
        IntoText = NodeToSQLText(*into->TableName(), builder);
    }
}

// The converted values are thrown away; the calls matter for their exceptions. Texts of unticked
// options are not checked.
void TPgSQLQueryProperties::Validate(TtlBaseSQLContext& context) const
{
    if (Limit)
        RowCount(LimitText);
    if (Offset)
        RowCount(OffsetText);
    if (IntoShown && Into)
        IntoName(context, IntoText);
}

void TPgSQLQueryProperties::Save(TSQLSubSelectStatement& statement, TSQLSubQuerySelectExpression& block) const
{
    TtlBaseSQLContext& context = *block.Context();
    Validate(context);
    auto& statementExtender = RequireExtender<TPgSQLSubSelectStatementExtender>(statement);
    auto& blockExtender = RequireExtender<TPgSQLSubQuerySelectExpressionExtender>(block);
    if (Limit) {
        // An existing node is kept and only its count changes; a new one is made just when the
        // statement had none.
        if (statementExtender.Limit() == nullptr)
            statementExtender.SetLimit(NewNode<TSQLLimit>(&context));
        statementExtender.Limit()->LimitCount = RowCount(LimitText);
    } else {
        statementExtender.SetLimit(nullptr);
    }
    if (Offset) {
        if (statementExtender.Offset() == nullptr)
            statementExtender.SetOffset(NewNode<TSQLOffset>(&context));
        statementExtender.Offset()->OffsetCount = RowCount(OffsetText);
    } else {
        statementExtender.SetOffset(nullptr);
    }
    switch (SelectMode) {
    case TSelectMode::Distinct: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeDistinct>(&context)); break;
    case TSelectMode::All: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeAll>(&context)); break;
    case TSelectMode::None: block.SetSelectMode(nullptr); break;
    }
    // The old clause is dropped in every case, so unticking INTO, or a provider that denies it,
    // leaves the block without one. A ticked INTO is rebuilt from the fields, not patched.
    blockExtender.SetInto(nullptr);
    if (IntoShown && Into) {
        auto into = NewNode<TPgSQLSelectIntoClause>(&context);
        into->Temporary = Temporary;
        into->SetTableName(IntoName(context, IntoText));
        blockExtender.SetInto(std::move(into));
    }
}

} // namespace orvex
