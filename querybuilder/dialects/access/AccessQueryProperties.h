#pragma once
// What the Access query-properties dialog edits, without the dialog: the SELECT block's select
// mode, TOP (count and PERCENT) and INTO target, loaded from the block, checked and saved back.
#include "querybuilder/core/Statements.h"

#include <string>

namespace orvex {

class TAccessQueryProperties {
public:
    enum class TSelectMode { None, Distinct, DistinctRow, All };

    TSelectMode SelectMode = TSelectMode::None;
    bool Top = false;
    std::u16string TopText = u"0";
    bool TopPercent = false;
    bool IntoShown = true; // false while the provider denies INTO
    bool Into = false;
    std::u16string IntoText;

    // The block must have been made under the Access provider (it carries the Access extender).
    void Load(TSQLSubQuerySelectExpression& block);
    // Raises the context's parse error for a TOP text that is no expression, and "Invalid object
    // name" for a ticked INTO whose text reads as no name, even in brackets (saving would drop
    // INTO silently).
    void Validate(TSQLSubQuerySelectExpression& block) const;
    void Save(TSQLSubQuerySelectExpression& block) const;
};

} // namespace orvex
