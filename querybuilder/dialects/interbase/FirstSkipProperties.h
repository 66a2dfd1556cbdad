#pragma once
// What the InterBase and Firebird query-properties dialogs edit, without the dialog: the SELECT
// block's select mode and its FIRST/SKIP counts, loaded, checked and saved back. The block's
// other InterBase parts (the transaction name, the plan) are not touched.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Statements.h"

#include <memory>
#include <string>

namespace orvex {

class TFirstSkipProperties {
public:
    enum class TSelectMode { None, Distinct, All };

    TSelectMode SelectMode = TSelectMode::None;
    bool First = false;
    std::u16string FirstText = u"0";
    bool Skip = false;
    std::u16string SkipText = u"0";

    // The FIRST text and the SKIP box are enabled while FIRST is ticked; the SKIP text while both are.
    bool FirstTextEnabled() const { return First; }
    bool SkipEnabled() const { return First; }
    bool SkipTextEnabled() const { return First && Skip; }

    // Without a clause FIRST and SKIP are cleared and the texts kept.
    void Load(const TSQLSubQuerySelectExpression& block, const TSQLSubQueryFirstSkipClause* clause);
    // A count is a whole number of zero or more, or an expression; a negative number raises
    // "FIRST and SKIP take a count of zero or more", a text that does not parse the context's error.
    void Validate(TtlBaseSQLContext& context) const;
    // Validates first (nothing changes when a text is refused), stores the select mode in the
    // block and answers the clause to keep: nil when FIRST is not ticked.
    std::unique_ptr<TSQLSubQueryFirstSkipClause> Save(TSQLSubQuerySelectExpression& block) const;

    // The same with the clause the block's InterBase or Firebird extender holds (an error naming
    // the block when it has none).
    void LoadBlock(const TSQLSubQuerySelectExpression& block);
    void SaveBlock(TSQLSubQuerySelectExpression& block) const;
};

} // namespace orvex
