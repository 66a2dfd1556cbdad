#pragma once
// The base of the generated recognisers: token-choice groups, flag scopes for guarded elements,
// and the reads of the builders. Builders read the chosen path only through Dec() and Tok().
// While builder checking is on (test builds), every build first replays the entry rule without
// building and records which rule read a decision or a token in which order; the hand-written
// builder must then read exactly that, or the build fails at once naming the rule.
#include "querybuilder/core/AST.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/Parser.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Scanner.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TSQLQualifiedName;
class TSQLFromSource;
class TastTokenIdentifier;

// The keyword table of a dialect in table order, with an index sorted by text for the lookup.
struct TqbKeywordTable {
    const TtlBaseScanner::TKeyword* Words;
    const uint16_t* Order;
    int Count;
    // The kind of the keyword with this lower-case text, -1 when it is none.
    int32_t Find(std::u16string_view lowered) const;
};

class TqbGeneratedParser : public TtlBaseParser {
public:
    TqbGeneratedParser(TtlBaseScanner* scanner, TtlBaseSQLContext* context, const char* const* ruleNames);

    // The operator texts that count as comparisons (a grammar guard may refuse them as the
    // start of an operand); the provider fills it before the parse.
    std::vector<std::u16string> ComparisonOperators;

    // Test builds turn builder checking on for every parser made afterwards.
    static void SetCheckBuilders(bool on);
    static bool CheckBuilders();

    // A node of a known class in this parse's context.
    template <class T>
    std::unique_ptr<T> New()
    {
        return NewNode<T>(Context());
    }

protected:
    // A group of single-token alternatives: alternative i reads kinds[i].
    template <std::size_t N>
    void Choice(TtlWayPointsList& paths, const int32_t (&kinds)[N])
    {
        ChoiceOf(paths, kinds, static_cast<int>(N), true);
    }
    template <std::size_t N>
    void ChoiceUnpruned(TtlWayPointsList& paths, const int32_t (&kinds)[N])
    {
        ChoiceOf(paths, kinds, static_cast<int>(N), false);
    }
    bool ProviderDenyIntoClause() const;
    // Keeps the paths whose first token after a run of opening brackets (from the next token
    // on) is one of kinds. The run ends are found once per parse, so the test is constant time
    // and deep brackets stay linear.
    bool KeepIfPastBracketsIn(TtlWayPointsList& paths, int32_t bracket, std::span<const int32_t> kinds);
    // Keeps the paths whose next token is no opening bracket, or whose token after that bracket's
    // matching close is one of kinds (an unclosed bracket keeps the path). The pairs are found
    // once per parse, so a condition in brackets is not read both as a condition and as an
    // operand to the end of its brackets at every level.
    bool KeepIfAfterCloseIn(TtlWayPointsList& paths, int32_t open, int32_t close, std::span<const int32_t> kinds);

    // The builders' reads of the loaded path.
    int32_t Dec();
    const TtlToken& Tok();
    bool Option() { return Dec() != 0; }

    // Around the build of an entry rule: answers whether the replay is to be recorded first.
    bool BeginBuild();
    void StartVerify();
    void EndBuild();

    // A number token's value for a builder; out of range raises "Number out of range" at it.
    static long long TokenNumber(const TtlToken& token, long long max);

private:
    friend class TqbReplayScope;
    friend class TqbExpressionBuilders;
    friend class TqbClauseBuilders;
    struct TRead {
        int16_t Rule;
        bool Token;
    };
    void ChoiceOf(TtlWayPointsList& paths, const int32_t* kinds, int count, bool prune);
    [[noreturn]] void Mismatch(bool token) const;

    const char* const* FRuleNames;
    std::vector<int32_t> FRunEnds; // per token index: the first index past its run of brackets
    std::vector<int32_t> FCloses;  // per token index: its matching close bracket, -1 when none
    bool FCheck;
    bool FRecording = false;
    bool FVerifying = false;
    int FRule = -1;
    int FReplayDecision = 0;
    int FReplayToken = 0;
    std::size_t FAt = 0;
    std::vector<TRead> FTrace;
};

[[noreturn]] void ThrowNoExtender(const TastNode& node, const TastClass& extenderClass);

// The dialect's extender of a node, for builders and writers that need it. A tree made under
// another provider has none: that is an error naming the node class, not a null dereference.
template <class E>
E& RequireExtender(const TastNode& node)
{
    TastExtender* extender = node.Extender();
    if (extender == nullptr || !extender->InheritsFrom(E::Class))
        ThrowNoExtender(node, E::Class);
    return static_cast<E&>(*extender);
}

// A call read as name(arguments): an aggregate when the context knows the name as one (the name
// then normalised), else a plain function. Null arguments: empty brackets.
std::unique_ptr<TSQLExpressionItem> AggregateOrFunctionCall(TtlBaseSQLContext& context,
    std::unique_ptr<TSQLQualifiedName> name, std::uint8_t distinctKind, std::unique_ptr<TSQLExpressionsList> arguments);

// The rule a replay is in (the depth guard of the builders applies to replays too).
class TqbReplayScope {
public:
    TqbReplayScope(TqbGeneratedParser& parser, int rule) : FParser(parser), FBuild(parser), FSaved(parser.FRule)
    {
        parser.FRule = rule;
    }
    ~TqbReplayScope() { FParser.FRule = FSaved; }
    TqbReplayScope(const TqbReplayScope&) = delete;
    TqbReplayScope& operator=(const TqbReplayScope&) = delete;

private:
    TqbGeneratedParser& FParser;
    TtlBuildScope FBuild;
    int FSaved;
};

// A parser option set for the extent of one element.
class TqbFlagScope {
public:
    TqbFlagScope(bool& flag, bool value) : FFlag(flag), FSaved(flag) { flag = value; }
    ~TqbFlagScope() { FFlag = FSaved; }
    TqbFlagScope(const TqbFlagScope&) = delete;
    TqbFlagScope& operator=(const TqbFlagScope&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};

} // namespace orvex
