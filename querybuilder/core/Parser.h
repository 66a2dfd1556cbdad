#pragma once
// The way-point parser runtime. Recognition advances every live reading at once: a path is a
// chain of way points, one per choice made, each holding its decision and the index of the last
// token consumed. Paths die when a token does not fit; the first path that reaches the end is
// replayed by the builders, which read its decisions in order.
//
// Generated recognisers call the operations of TtlBaseParser below: the filters, Expect,
// MarkDecision, AddMarkedPaths and MergePaths, inside a TtlRuleScope, with working lists from
// TtlPooledList; the pattern helpers (RecogniseOption, RecogniseAlternatives,
// RecogniseRepetition) spell out the runtime's path order. Builders call NextDecision and
// NextToken inside a TtlBuildScope.
#include "platform/base/Exception.h"
#include "querybuilder/core/Scanner.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace orvex {

class TtlBaseSQLContext;
class TastNode;
class TSQLQualifiedName;
class TSQLFromSource;
class TastTokenIdentifier;

class TtlWayPoint {
public:
    int32_t RefCount = 0;
    TtlWayPoint* Parent = nullptr;
    int32_t TokenIndex = -1;
    int32_t Decision = 0;

    void AddRef() { ++RefCount; }
    // At 0 the way point goes back to its pool, and with it the unshared part of its chain.
    void Release();
    TtlWayPoint* GetParent() const { return Parent; }
    int32_t GetDecision() const { return Decision; }
    void SetDecision(int32_t decision) { Decision = decision; }
    int32_t Advance() { return ++TokenIndex; }

private:
    friend class TtlQBWayPointsCache;
    bool FInPool = false;
};

// A set of live paths (one leaf per path) in priority order; holds counted references only.
class TtlWayPointsList {
public:
    TtlWayPointsList() = default;
    ~TtlWayPointsList() { Clear(); }
    TtlWayPointsList(const TtlWayPointsList&) = delete;
    TtlWayPointsList& operator=(const TtlWayPointsList&) = delete;

    void Add(TtlWayPoint* wayPoint);
    void Insert(int index, TtlWayPoint* wayPoint);
    TtlWayPoint* Items(int index) const { return FItems[static_cast<std::size_t>(index)]; }
    void Put(int index, TtlWayPoint* wayPoint) { FItems[static_cast<std::size_t>(index)] = wayPoint; }
    void Delete(int index);
    void AddAll(const TtlWayPointsList& other);
    void Clear();
    void CopyFrom(const TtlWayPointsList& other);
    void TakeFrom(TtlWayPointsList& other);
    void DetachAll() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }

private:
    friend class TtlBaseParser;
    friend class TtlQBWayPointListsCache;
    std::vector<TtlWayPoint*> FItems;
    bool FInPool = false;
};

// The process-wide pool of free way points (one lock, never nested with the list pool's).
class TtlQBWayPointsCache {
public:
    TtlQBWayPointsCache() = default;
    ~TtlQBWayPointsCache();
    TtlWayPoint* NewWayPoint(TtlWayPoint* parent, int32_t decision);
    // Gives back a way point whose count reached 0, then every parent whose count reaches 0 in
    // turn, in a loop: a chain grows with the text and must not be released by recursion.
    void ReturnWayPoint(TtlWayPoint* wayPoint);
    std::size_t FreeCount() const;
    // Way points made and not yet given back (for tests of the pool's balance).
    long long LiveCount() const;

private:
    mutable std::mutex FLock;
    std::vector<TtlWayPoint*> FFree;
    long long FCreated = 0;
};

class TtlQBWayPointListsCache {
public:
    TtlQBWayPointListsCache() = default;
    ~TtlQBWayPointListsCache();
    TtlWayPointsList* GetList();
    void ReturnList(TtlWayPointsList* list);
    std::size_t FreeCount() const;
    long long LiveCount() const;

private:
    mutable std::mutex FLock;
    std::vector<TtlWayPointsList*> FFree;
    long long FCreated = 0;
};

// The two pools; they exist between StartQueryBuilderCore and StopQueryBuilderCore.
TtlQBWayPointsCache& WayPointsCache();
TtlQBWayPointListsCache& WayPointListsCache();

// A working list from the list pool, given back when the scope ends.
class TtlPooledList {
public:
    TtlPooledList() : FList(WayPointListsCache().GetList()) {}
    ~TtlPooledList() { WayPointListsCache().ReturnList(FList); }
    TtlPooledList(const TtlPooledList&) = delete;
    TtlPooledList& operator=(const TtlPooledList&) = delete;
    TtlWayPointsList& operator*() const { return *FList; }
    TtlWayPointsList* operator->() const { return FList; }
    TtlWayPointsList& List() const { return *FList; }

private:
    TtlWayPointsList* FList;
};

struct TtlPos {
    int32_t Position = -1;
    int32_t Column = -1;
    int32_t Line = 0;
};

// A parse error. The given message is kept as it stands; only the appended library text
// naming the unexpected token is filled in.
class EtlSQLError : public Exception {
public:
    EtlSQLError(std::u16string_view message, const TtlToken* token);
    static EtlSQLError CreateNoToken(std::u16string_view message, std::u16string_view tokenText);

    const std::u16string& WideMessage() const { return FMessage; }
    TtlPos ErrTokenPos;
    std::u16string ErrToken;

private:
    EtlSQLError(std::u16string message, TtlPos pos, std::u16string token);
    std::u16string FMessage;
};

// The seven recognise/build pairs, in their order.
enum class TtlParseEntry {
    SelectStatement,
    ObjectName,
    Expression,
    SelectItem,
    SearchCondition,
    FromObject,
    Identifier,
};

class TtlBaseParser {
public:
    TtlBaseParser(TtlBaseScanner* scanner, TtlBaseSQLContext* context);
    virtual ~TtlBaseParser();
    TtlBaseParser(const TtlBaseParser&) = delete;
    TtlBaseParser& operator=(const TtlBaseParser&) = delete;

    // The seven pairs (recogniser first); builders answer the root node they built.
    virtual void RecogniseSelectStatement(TtlWayPointsList& paths) = 0;
    virtual std::unique_ptr<TastNode> BuildSelectStatement() = 0;
    virtual void RecogniseObjectName(TtlWayPointsList& paths) = 0;
    virtual std::unique_ptr<TSQLQualifiedName> BuildObjectName() = 0;
    virtual void RecogniseExpression(TtlWayPointsList& paths) = 0;
    virtual std::unique_ptr<TastNode> BuildExpression() = 0;
    virtual void RecogniseSelectItem(TtlWayPointsList& paths) = 0;
    virtual std::unique_ptr<TastNode> BuildSelectItem() = 0;
    virtual void RecogniseSearchCondition(TtlWayPointsList& paths) = 0;
    virtual std::unique_ptr<TastNode> BuildSearchCondition() = 0;
    virtual void RecogniseFromObject(TtlWayPointsList& paths) = 0;
    virtual std::unique_ptr<TSQLFromSource> BuildFromObject() = 0;
    virtual void RecogniseIdentifier(TtlWayPointsList& paths) = 0;
    virtual std::unique_ptr<TastTokenIdentifier> BuildIdentifier() = 0;

    void Recognise(TtlParseEntry entry, TtlWayPointsList& paths);
    std::unique_ptr<TastNode> Build(TtlParseEntry entry);

    // Recognition. Filters do nothing and answer false on an empty list; otherwise they look at
    // the paths from the last to the first (the next token of a path is the token after its
    // TokenIndex) and answer whether any path is left.
    bool KeepIfNextIs(TtlWayPointsList& paths, int32_t kind);
    bool KeepIfNextIn(TtlWayPointsList& paths, std::span<const int32_t> kinds);
    bool DropIfNextIs(TtlWayPointsList& paths, int32_t kind);
    bool DropIfNextIn(TtlWayPointsList& paths, std::span<const int32_t> kinds);
    bool DropIfSecondNextIn(TtlWayPointsList& paths, std::span<const int32_t> kinds);
    // Texts compare as the list's case rule says (case-insensitive unless asked otherwise).
    bool DropIfNextTextIn(TtlWayPointsList& paths, std::span<const std::u16string> texts, bool caseSensitive = false);
    // Every path consumes one token; a path whose token has another kind dies.
    void Expect(TtlWayPointsList& paths, int32_t kind);
    // Every path gets a new leaf with the decision. Raises the too-complex error past MaxLivePaths.
    void MarkDecision(TtlWayPointsList& paths, int32_t decision);
    // Appends to target a new child with the decision for every path of source.
    void AddMarkedPaths(TtlWayPointsList& target, const TtlWayPointsList& source, int32_t decision);
    // At the end of a rule: of two paths on the same token the later is dropped (it follows the
    // same continuation as the earlier, so it can never win). Nothing when MergeEnabled is off.
    void MergePaths(TtlWayPointsList& paths);
    static bool KindInSet(int32_t kind, std::span<const int32_t> kinds);

    // The runtime's patterns. Option [X]: paths that take it come first.
    template <class Body>
    void RecogniseOption(TtlWayPointsList& paths, std::span<const int32_t> first, Body&& body);
    // Alternatives: filter(i, paths) prunes to the paths alternative i may take (answers whether
    // any is left); body(i, paths) recognises it. Earlier alternatives come first.
    template <class Filter, class Body>
    void RecogniseAlternatives(TtlWayPointsList& paths, int count, Filter&& filter, Body&& body);
    // Repetition {X}: paths with fewer iterations come first.
    template <class Body>
    void RecogniseRepetition(TtlWayPointsList& paths, std::span<const int32_t> first, Body&& body);

    // Build phase.
    void LoadPath(TtlWayPoint* leaf);
    TtlWayPoint* NextDecision();
    int32_t NextDecisionValue() { return NextDecision()->GetDecision(); }
    const TtlToken& NextToken();
    int32_t GetErrorTokenIndex() const { return Furthest + 1; }

    // The next token of the first path (where a limit was passed).
    const TtlToken& TokenAfter(const TtlWayPointsList& paths) const;
    // The depth error at the token, saying how deep: the brackets open there, else the levels
    // given (the rule nesting when none are).
    [[noreturn]] void RaiseTooDeep(const TtlToken& token, int levels = -1) const;
    [[noreturn]] void RaiseTooComplex(const TtlToken& token) const;

    TtlBaseSQLContext* Context() const { return FContext; }
    TtlBaseScanner* Scanner() const { return FScanner; }
    const TtlToken* CurrentToken() const { return FCurrentToken; }
    const TtlWayPointsList& Path() const { return *FPath; }
    int DecisionCursor() const { return FDecisionCursor; }

    int32_t Furthest = -1;
    // Tokens read by all paths together: the parse's work, which tests compare across depths.
    long long TokenReads = 0;
    bool RequireLeftOperand = true;
    bool LeftOperandIsCondition = false;
    int32_t ServerMajorVersion = 0;

    // Guards: rule nesting (recognisers and builders alike; the stack reserve is checked too)
    // and live paths per list (0: 100,000 plus 8 per token of the text).
    int MaxDepth = 25000;
    int MaxLivePaths = 0;
    bool MergeEnabled = true;
    int Depth = 0;
    // Postfix chains (PostgreSQL's a::int::text, a IS NULL IS NULL ...): every fold makes the tree
    // one level deeper without a builder frame of its own, while the writers of those nodes
    // recurse once per level. So those folds are counted apart, through the chain scopes, and
    // limited on their own. Chains of binary operators are no nesting: every walk goes down
    // their left operands in a loop.
    int MaxChainDepth = 2000;
    int ChainDepth = 0;

private:
    friend class TtlRuleScope;
    friend class TtlBuildScope;
    friend class TtlChainScope;
    bool StackLow() const;
    int LivePathLimit() const;

    TtlBaseSQLContext* FContext;
    TtlBaseScanner* FScanner;
    int32_t FTokenCursor = -1;
    const TtlToken* FCurrentToken = nullptr;
    int FDecisionCursor = -1;
    TtlWayPointsList* FPath;
    std::vector<uint32_t> FSeen;
    uint32_t FSeenStamp = 0;
};

// Opens one recogniser (after its empty-list return) or builder: raises the depth error at the
// next token when the nesting limit or the stack reserve is passed, so that deep texts never
// overflow the stack and every later walk meets a bounded tree.
class TtlRuleScope {
public:
    TtlRuleScope(TtlBaseParser& parser, TtlWayPointsList& paths);
    ~TtlRuleScope() { --FParser.Depth; }
    TtlRuleScope(const TtlRuleScope&) = delete;
    TtlRuleScope& operator=(const TtlRuleScope&) = delete;

private:
    TtlBaseParser& FParser;
};

class TtlBuildScope {
public:
    explicit TtlBuildScope(TtlBaseParser& parser);
    ~TtlBuildScope() { --FParser.Depth; }
    TtlBuildScope(const TtlBuildScope&) = delete;
    TtlBuildScope& operator=(const TtlBuildScope&) = delete;

private:
    TtlBaseParser& FParser;
};

// Opened by a builder that folds operands into a chain, before its first operand: Fold after
// each operand that is folded in raises the depth error when the chain, with the chains built
// inside its operands, grows past MaxChainDepth levels. The count is a bound from above: a chain
// is taken to lie below every fold of the chains around it.
class TtlChainScope {
public:
    explicit TtlChainScope(TtlBaseParser& parser);
    ~TtlChainScope();
    TtlChainScope(const TtlChainScope&) = delete;
    TtlChainScope& operator=(const TtlChainScope&) = delete;

    void Fold();

private:
    TtlBaseParser& FParser;
    int FSaved;
    int FFolds = 0;
};

using TtlParserClass = std::unique_ptr<TtlBaseParser> (*)(TtlBaseScanner* scanner, TtlBaseSQLContext* context);

template <class T>
std::unique_ptr<TtlBaseParser> CreateParserOf(TtlBaseScanner* scanner, TtlBaseSQLContext* context)
{
    return std::make_unique<T>(scanner, context);
}

template <class Body>
void TtlBaseParser::RecogniseOption(TtlWayPointsList& paths, std::span<const int32_t> first, Body&& body)
{
    if (paths.Empty())
        return;
    TtlPooledList skipped;
    skipped->CopyFrom(paths);
    MarkDecision(*skipped, 0);
    if (KeepIfNextIn(paths, first)) {
        MarkDecision(paths, 1);
        body(paths);
    }
    paths.AddAll(*skipped);
}

template <class Filter, class Body>
void TtlBaseParser::RecogniseAlternatives(TtlWayPointsList& paths, int count, Filter&& filter, Body&& body)
{
    if (paths.Empty())
        return;
    TtlPooledList incoming, result, work;
    incoming->TakeFrom(paths);
    for (int i = 0; i < count; ++i) {
        work->CopyFrom(*incoming);
        if (filter(i, *work)) {
            MarkDecision(*work, i);
            body(i, *work);
            result->AddAll(*work);
        }
        work->Clear();
    }
    paths.TakeFrom(*result);
}

template <class Body>
void TtlBaseParser::RecogniseRepetition(TtlWayPointsList& paths, std::span<const int32_t> first, Body&& body)
{
    if (paths.Empty())
        return;
    TtlPooledList exits;
    exits->CopyFrom(paths);
    MarkDecision(*exits, 0);
    while (!paths.Empty()) {
        if (!KeepIfNextIn(paths, first))
            break;
        MarkDecision(paths, 1);
        body(paths);
        AddMarkedPaths(*exits, paths, 0);
    }
    paths.TakeFrom(*exits);
}

} // namespace orvex
