#pragma once
// What the DB2 query-properties dialog edits, without the dialog: the select mode and the FETCH
// FIRST row count of one SELECT block; loaded from the block, checked and saved back.
#include "querybuilder/core/Statements.h"

#include <string>

namespace orvex {

class TDB2QueryProperties {
public:
    enum TSelectMode { smNone, smDistinct, smAll };
    TSelectMode Mode = smNone;
    bool FetchFirst = false;
    std::u16string FetchFirstText = u"0";

    // The count field is editable only while FETCH FIRST is on.
    bool FetchFirstTextEnabled() const { return FetchFirst; }

    // The block must have been made under the DB2 provider (it carries the DB2 extender). A FETCH
    // FIRST clause without a count loads as 1, which is what it means.
    void Load(TSQLSubQuerySelectExpression& block);
    // With FETCH FIRST on, the count must be unsigned digits (what the grammar reads) within 32
    // bits; the error names the text. Off, the text is not looked at.
    void Validate() const;
    // Validates, then writes the mode and the clause back; the count is stored without leading zeros.
    void Save(TSQLSubQuerySelectExpression& block) const;
};

} // namespace orvex
