/*
 * Moves the select mode and the row count between a SELECT block and a plain value object. Load
 * copies them out, the caller edits the fields, and Save checks the count before writing both
 * back. The mode sits on the block itself, while the row-count clause hangs on its DB2 extender.
 * One helper serves both the check and the stored text, so the two cannot disagree.
 */
#include "querybuilder/dialects/db2/DB2QueryProperties.h"

#include "querybuilder/core/Parser.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/db2/DB2Nodes.h"

#include <cstdint>

namespace orvex {

namespace {

// The count without leading zeros; raises naming the text when it is not a count.
std::u16string NormalisedCount(const std::u16string& text)
{
    // The limit is tested after each digit, so the 64-bit value cannot overflow however long the
    // text is. "007" gives "7", while "2147483648" fails at its last digit, where 214748364 * 10 +
    // 8 exceeds INT32_MAX.
    std::int64_t value = 0;
    bool ok = !text.empty();
    for (char16_t c : text) {
        if (c < u'0' || c > u'9' || (value = value * 10 + (c - u'0')) > INT32_MAX) {
            ok = false;
            break;
        }
    }
    if (!ok)
        throw EtlSQLError::CreateNoToken(
            QBText("tlQBBadFetchFirstCount", u"The FETCH FIRST row count must be a whole number from 0 to 2147483647"),
            text);
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

void TDB2QueryProperties::Load(TSQLSubQuerySelectExpression& block)
{
    auto& extender = RequireExtender<TDB2SubQuerySelectExpressionExtender>(block);
    const TSQLSubQuerySelectMode* mode = block.SelectMode();
    // A missing mode, or one of neither class, loads as smNone.
    Mode = mode == nullptr                                        ? smNone
           : mode->InheritsFrom(TSQLSubQuerySelectModeAll::Class) ? smAll
           : mode->InheritsFrom(TSQLSubQuerySelectModeDistinct::Class) ? smDistinct
                                                                       : smNone;
    const TSQLFetchFirst* fetch = extender.FetchFirst();
    FetchFirst = fetch != nullptr;
    // Without a clause, FetchFirstText keeps whatever it held before.
    if (fetch != nullptr)
        FetchFirstText = fetch->RowCount() != nullptr ? fetch->RowCount()->Text() : u"1";
}

void TDB2QueryProperties::Validate() const
{
    // Called for its exception alone; the normalised text is dropped.
    if (FetchFirst)
        NormalisedCount(FetchFirstText);
}

void TDB2QueryProperties::Save(TSQLSubQuerySelectExpression& block) const
{
    // Checking first means that a bad count raises before the block is touched.
    Validate();
    TtlBaseSQLContext* context = block.Context();
    auto& extender = RequireExtender<TDB2SubQuerySelectExpressionExtender>(block);
    if (FetchFirst) {
        // An existing clause node is kept and just its count is replaced.
        if (extender.FetchFirst() == nullptr)
            extender.SetFetchFirst(NewNode<TSQLFetchFirst>(context));
        extender.FetchFirst()->SetRowCount(
            TastToken::CreateWithText<TastTokenNumber>(context, NormalisedCount(FetchFirstText)));
    } else {
        extender.SetFetchFirst(nullptr);
    }
    switch (Mode) {
    case smDistinct: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeDistinct>(context)); break;
    case smAll: block.SetSelectMode(NewNode<TSQLSubQuerySelectModeAll>(context)); break;
    case smNone: block.SetSelectMode(nullptr); break;
    }
}

} // namespace orvex
