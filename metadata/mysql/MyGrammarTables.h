#pragma once
// Tables of the MySQL statement grammar, generated at build time from grammar/mysql.grammar.
#include <cstdint>

namespace orvex {

// Compact LALR(1) tables. Actions of a state are the entries kActionIndex[s]..kActionIndex[s+1]
// of Code/Value, sorted by token code: a positive value shifts to state value - 1, a negative one
// reduces by rule -value - 1. A token without an entry takes the state's default reduction
// (rule + 1, 0 = none: a syntax error). Gotos of a nonterminal list (from state, to state) pairs
// sorted by state, with the most frequent target as the default.
struct TMyGrammarTables {
    unsigned StateCount;
    unsigned RuleCount;
    unsigned NonterminalCount;
    unsigned MaxTokenCode;
    const std::uint32_t* ActionIndex;
    const std::uint16_t* ActionCode;
    const std::int16_t* ActionValue;
    const std::uint16_t* DefaultReduce;
    const std::uint32_t* GotoIndex;
    const std::uint16_t* GotoFrom;
    const std::uint16_t* GotoTo;
    const std::uint16_t* GotoDefault;
    const std::uint16_t* RuleLhs;
    const std::uint8_t* RuleLength;
    // Reference action of a rule: kind in bits 0..3 (see TMyRuleAction), the name's symbol
    // position (1-based) in bits 4..9, the qualifier's in bits 10..15 (0 = none).
    const std::uint16_t* RuleAction;
    // Non-reserved keywords: where one has no action it is read as the fallback token (a name).
    unsigned FallbackCount;
    const std::uint16_t* FallbackCode;
    unsigned FallbackTarget;
    // Words the lexer reads as names (no keywords of its list) that the grammar reads as keywords
    // where it has an action for them: upper case, in byte order, each with its terminal code
    // (past the lexer's codes).
    unsigned ContextCount;
    const char* const* ContextWord;
    const std::uint16_t* ContextCode;
};

enum class TMyRuleAction : std::uint8_t { None = 0, Table = 1, Call = 2, Procedure = 3, Function = 4, End = 5 };

extern const TMyGrammarTables kMyGrammarTables;

// Packed lookup lists: each entry is the name's bytes followed by its 16-bit code, high byte first.
extern const char kMyKeywordsPacked[];
extern const unsigned kMyKeywordsPackedSize;
extern const char kMyFunctionsPacked[];
extern const unsigned kMyFunctionsPackedSize;
extern const char kMyCharsetsPacked[];
extern const unsigned kMyCharsetsPackedSize;

} // namespace orvex
