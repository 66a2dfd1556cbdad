#pragma once
// What the SQL Server query-properties dialog edits, without the dialog: the SELECT block's
// select mode, TOP (count, PERCENT, WITH TIES), INTO target and GROUP BY ALL / WITH CUBE /
// WITH ROLLUP, loaded from the block, checked and saved back.
#include "querybuilder/core/Statements.h"

#include <string>

namespace orvex {

class TMSSQLQueryProperties {
public:
    enum class TSelectMode { None, Distinct, All };

    TSelectMode SelectMode = TSelectMode::None;
    bool Top = false;
    std::u16string TopText = u"0";
    bool TopPercent = false;
    bool TopWithTies = false;
    bool IntoShown = true; // false while the provider denies INTO
    bool Into = false;
    std::u16string IntoText;
    bool GroupByAll = false;
    int GroupByWith = 0; // the list's item: 0 "(none)", 1 "WITH CUBE", 2 "WITH ROLLUP"; -1 none selected

    // The TOP controls are enabled while TOP is ticked; the INTO text while INTO is.
    bool TopControlsEnabled() const { return Top; }
    bool IntoTextEnabled() const { return Into; }

    // The block must have been made under the SQL Server provider (it carries its extenders).
    void Load(TSQLSubQuerySelectExpression& block);
    // Raises the context's parse error for a TOP text that is no expression, and "Invalid object
    // name" for a ticked INTO whose text is empty or reads as no name, even in brackets (saving
    // would drop INTO silently).
    void Validate(TSQLSubQuerySelectExpression& block) const;
    // Validates first: nothing is changed when a text is refused.
    void Save(TSQLSubQuerySelectExpression& block) const;
};

} // namespace orvex
