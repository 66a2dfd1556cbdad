#pragma once
// What the PostgreSQL query-properties dialog edits, without the dialog: the SELECT block's
// select mode and INTO [TEMPORARY] TABLE target, and the LIMIT and OFFSET of its statement,
// loaded from the nodes, checked and saved back.
#include "querybuilder/core/Statements.h"

#include <string>

namespace orvex {

class TPgSQLQueryProperties {
public:
    enum class TSelectMode { None, Distinct, All };

    TSelectMode SelectMode = TSelectMode::None;
    bool Limit = false;
    std::u16string LimitText = u"0";
    bool Offset = false;
    std::u16string OffsetText = u"0";
    bool IntoShown = true; // false while the provider denies INTO
    bool Into = false;
    bool Temporary = false;
    std::u16string IntoText;

    // What the dialog enables: each edit while its box is ticked.
    bool LimitEditEnabled() const { return Limit; }
    bool OffsetEditEnabled() const { return Offset; }
    bool IntoEditsEnabled() const { return Into; }

    // Both nodes must have been made under the PostgreSQL provider (they carry its extenders);
    // the block is one of the statement's.
    void Load(TSQLSubSelectStatement& statement, TSQLSubQuerySelectExpression& block);
    // LIMIT and OFFSET take digits only (the grammar refuses signs): "'%s' is not a valid
    // integer value" otherwise, also past 32 bits; a ticked INTO whose text reads as no name
    // raises "INTO TABLE: Invalid object name".
    void Validate(TtlBaseSQLContext& context) const;
    // Validates first, so a refused input changes nothing.
    void Save(TSQLSubSelectStatement& statement, TSQLSubQuerySelectExpression& block) const;
};

} // namespace orvex
