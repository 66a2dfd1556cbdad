#pragma once
// What the Oracle query-properties dialog edits, without the dialog: the select mode of one
// SELECT block (Default, DISTINCT, ALL or UNIQUE), loaded from the block and saved back on OK.
#include "querybuilder/core/Statements.h"

#include <cstdint>

namespace orvex {

class TOracleQueryProperties {
public:
    enum TMode : std::uint8_t { smDefault, smDistinct, smAll, smUnique };
    TMode Mode = smDefault;

    // An absent mode, or one of another class, reads as Default.
    void Load(const TSQLSubQuerySelectExpression& block);
    // Replaces the block's mode node (also when the same mode is chosen again); Default removes it.
    // Cancel is not calling this.
    void Save(TSQLSubQuerySelectExpression& block) const;
};

} // namespace orvex
