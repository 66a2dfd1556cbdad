#pragma once
// What the MySQL query-properties dialog edits, without the dialog: the select options, WITH
// ROLLUP, INTO OUTFILE / DUMPFILE with its FIELDS and LINES texts, LIMIT with OFFSET and the lock
// clause of one SELECT block; loaded from the block, checked and saved back. Each text holds a
// literal's inner text as written in SQL: loading takes the enclosing quotes off, saving puts
// them back, and escapes are left as they are.
#include "querybuilder/core/Statements.h"

#include <string>

namespace orvex {

class TMySQLQueryProperties {
public:
    // Options
    bool HighPriority = false, StraightJoin = false, BigResult = false, BufferResult = false, SmallResult = false,
         CalcFoundRows = false;
    bool CalcFoundRowsEnabled = true; // servers after 4.0 only; the box keeps its state either way
    bool CacheOption = false;
    bool NoCache = false; // the radio pair: SQL_CACHE unless this is set
    bool WithRollup = false;
    // INTO page
    bool IntoShown = true; // false while the provider denies INTO
    bool Into = false;
    bool DumpFile = false; // the radio pair: OUTFILE unless this is set
    std::u16string FileName = u"filename.dat";
    bool FieldsTerminated = false, FieldsEnclosed = false, OptionallyEnclosed = false, FieldsEscaped = false,
         LinesStarting = false, LinesTerminated = false;
    std::u16string FieldsTerminatedText = u"\\t", FieldsEnclosedText, FieldsEscapedText = u"\\\\",
                   LinesStartingText, LinesTerminatedText = u"\\n";
    // LIMIT & LOCK page
    bool Limit = false;
    std::u16string LimitText = u"0";
    bool Offset = false;
    std::u16string OffsetText = u"0";
    bool Lock = false;
    bool InShareMode = false; // the radio pair: FOR UPDATE unless this is set

    // What the dialog enables.
    bool CacheChoiceEnabled() const { return CacheOption; }
    bool OutfileOptionsEnabled() const { return IntoShown && Into && !DumpFile; }
    bool OffsetEnabled() const { return Limit; }
    bool LockChoiceEnabled() const { return Lock; }

    // The block must have been made under the MySQL provider (it carries the MySQL extender).
    void Load(TSQLSubQuerySelectExpression& block);
    // LIMIT and OFFSET take non-negative whole numbers; a file name or FIELDS/LINES text only
    // when it stands between apostrophes as exactly one string of the dialect. The error names
    // the text.
    void Validate(TSQLSubQuerySelectExpression& block) const;
    void Save(TSQLSubQuerySelectExpression& block) const;
};

} // namespace orvex
