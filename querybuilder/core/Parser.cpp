/*
 * Supplies the machinery shared by parsers that first recognise a statement and then build its
 * tree. While recognising, each candidate reading is a leaf way point whose parents record the
 * decisions that led to it; filters and Expect remove readings that do not fit the tokens.
 * LoadPath then flattens the chosen chain, and the build step replays it through NextDecision and
 * NextToken, so both steps must make their decisions in the same order. Way points and their lists
 * come from two pools, which must be installed through SetPools before a parser is constructed.
 * Scope objects limit nesting depth, chain length and stack use.
 */
#include "querybuilder/core/Parser.h"

#include "querybuilder/core/AST.h"
#include "querybuilder/core/QBText.h"

#include <algorithm>
#include <pthread.h>

namespace orvex {

namespace {
// Null means that the core is not running. The pools are not owned here: SetPools merely stores
// the pointers.
TtlQBWayPointsCache* GWayPoints = nullptr;
TtlQBWayPointListsCache* GLists = nullptr;

const TtlToken& TokenAt(const TtlBaseScanner* scanner, int32_t index)
{
    return scanner->GetToken(index);
}
} // namespace

namespace detail {
void SetPools(TtlQBWayPointsCache* wayPoints, TtlQBWayPointListsCache* lists)
{
    GWayPoints = wayPoints;
    GLists = lists;
}
} // namespace detail

// Throws instead of returning a null reference when no pool is installed. The reference is good as
// long as that pool stays installed.
TtlQBWayPointsCache& WayPointsCache()
{
    if (GWayPoints == nullptr)
        throw Exception("The query-builder core is not started (StartQueryBuilderCore)");
    return *GWayPoints;
}

TtlQBWayPointListsCache& WayPointListsCache()
{
    if (GLists == nullptr)
        throw Exception("The query-builder core is not started (StartQueryBuilderCore)");
    return *GLists;
}

// ---- way points and the pools

void TtlWayPoint::Release()
{
    // The last reference sends the way point back to the pool, where it can be reused at once, so
    // a caller must not touch it after releasing its own reference.
    if (--RefCount == 0)
        WayPointsCache().ReturnWayPoint(this);
}

// Deletes what has been given back. Way points still in use are not tracked here and are not
// freed.
TtlQBWayPointsCache::~TtlQBWayPointsCache()
{
    std::lock_guard guard(FLock);
    for (TtlWayPoint* w : FFree)
        delete w;
    FFree.clear();
}

// The new way point starts with a count of 0, so the caller must add a reference, as
// TtlWayPointsList::Add does. It holds a reference on its parent, which keeps the whole chain
// alive.
TtlWayPoint* TtlQBWayPointsCache::NewWayPoint(TtlWayPoint* parent, int32_t decision)
{
    TtlWayPoint* w = nullptr;
    {
        std::lock_guard guard(FLock);
        if (!FFree.empty()) {
            w = FFree.back();
            FFree.pop_back();
        } else {
            // Only the count is kept under the lock; the allocation itself happens after the lock
            // is released.
            ++FCreated;
        }
    }
    if (w == nullptr)
        w = new TtlWayPoint;
    w->FInPool = false;
    w->RefCount = 0;
    w->Parent = parent;
    if (parent != nullptr)
        parent->AddRef();
    // A child starts where its parent stands: below a parent at token 4 it also stands at 4, and
    // its next token is 5. A root starts at -1, before the first token.
    w->TokenIndex = parent != nullptr ? parent->TokenIndex : -1;
    w->Decision = decision;
    return w;
}

void TtlQBWayPointsCache::ReturnWayPoint(TtlWayPoint* wayPoint)
{
    // Each way point of the unshared chain is detached from its parent before it enters the
    // free list, where another thread may take it at once; the chain is walked in a loop and
    // given back under one lock, taken only after every parent has been released.
    TtlWayPoint* chain[64];
    std::size_t n = 0;
    std::vector<TtlWayPoint*> more;
    for (TtlWayPoint* w = wayPoint; w != nullptr;) {
        if (w->FInPool)
            break; // already given back: never twice
        TtlWayPoint* parent = w->Parent;
        w->Parent = nullptr;
        w->FInPool = true;
        // The first 64 go into the local array, so short chains need no heap memory. A chain of 70
        // puts the other 6 in the vector.
        if (n < 64)
            chain[n++] = w;
        else
            more.push_back(w);
        // Stops at the first parent that someone else still holds. If B is the parent of both C
        // and D, releasing C lowers B's count from 2 to 1, and C alone is given back.
        if (parent == nullptr || --parent->RefCount != 0)
            break;
        w = parent;
    }
    std::lock_guard guard(FLock);
    FFree.insert(FFree.end(), chain, chain + n);
    FFree.insert(FFree.end(), more.begin(), more.end());
}

std::size_t TtlQBWayPointsCache::FreeCount() const
{
    std::lock_guard guard(FLock);
    return FFree.size();
}

// Created minus free: with 10 created and 7 in the free list, 3 are in use.
long long TtlQBWayPointsCache::LiveCount() const
{
    std::lock_guard guard(FLock);
    return FCreated - static_cast<long long>(FFree.size());
}

TtlQBWayPointListsCache::~TtlQBWayPointListsCache()
{
    std::lock_guard guard(FLock);
    for (TtlWayPointsList* l : FFree)
        delete l;
    FFree.clear();
}

// A reused list is already empty, because ReturnList clears it before storing it.
TtlWayPointsList* TtlQBWayPointListsCache::GetList()
{
    {
        std::lock_guard guard(FLock);
        if (!FFree.empty()) {
            TtlWayPointsList* l = FFree.back();
            FFree.pop_back();
            l->FInPool = false;
            return l;
        }
        ++FCreated;
    }
    return new TtlWayPointsList;
}

void TtlQBWayPointListsCache::ReturnList(TtlWayPointsList* list)
{
    if (list == nullptr)
        return;
    // Done before the lock is taken, as releasing the items may need the lock of the way point
    // pool; the two locks are thus never held together here.
    list->Clear();
    std::lock_guard guard(FLock);
    // A list returned twice is stored once. Otherwise two callers of GetList could receive the
    // same list.
    if (list->FInPool)
        return;
    list->FInPool = true;
    FFree.push_back(list);
}

std::size_t TtlQBWayPointListsCache::FreeCount() const
{
    std::lock_guard guard(FLock);
    return FFree.size();
}

long long TtlQBWayPointListsCache::LiveCount() const
{
    std::lock_guard guard(FLock);
    return FCreated - static_cast<long long>(FFree.size());
}

// ---- path lists

void TtlWayPointsList::Add(TtlWayPoint* wayPoint)
{
    // Every entry holds one reference of its own, so a way point that is in two lists is counted
    // twice.
    wayPoint->AddRef();
    FItems.push_back(wayPoint);
}

void TtlWayPointsList::Insert(int index, TtlWayPoint* wayPoint)
{
    wayPoint->AddRef();
    FItems.insert(FItems.begin() + index, wayPoint);
}

void TtlWayPointsList::Delete(int index)
{
    TtlWayPoint* w = FItems[static_cast<std::size_t>(index)];
    // The entry is removed before its reference is released, since Release may hand the way point
    // back to the pool.
    FItems.erase(FItems.begin() + index);
    w->Release();
}

// Shares the way points with the other list and does not copy them. The other list must not be
// this one, because it is read while this one grows.
void TtlWayPointsList::AddAll(const TtlWayPointsList& other)
{
    for (TtlWayPoint* w : other.FItems) {
        w->AddRef();
        FItems.push_back(w);
    }
}

void TtlWayPointsList::Clear()
{
    while (!FItems.empty()) {
        TtlWayPoint* w = FItems.back();
        FItems.pop_back();
        w->Release();
    }
}

// The old entries are released before the other list is read, so the two lists must be different.
void TtlWayPointsList::CopyFrom(const TtlWayPointsList& other)
{
    Clear();
    AddAll(other);
}

// The references move along with the entries, so no counts change, and the other list is left
// empty.
void TtlWayPointsList::TakeFrom(TtlWayPointsList& other)
{
    Clear();
    FItems.swap(other.FItems);
}

// ---- errors

EtlSQLError::EtlSQLError(std::u16string message, TtlPos pos, std::u16string token)
    : Exception(U8(message)), ErrTokenPos(pos), ErrToken(std::move(token)), FMessage(std::move(message))
{
}

namespace {
// Without a token the message is returned unchanged; with one, a second line gives its text, line
// and column.
std::u16string ErrorText(std::u16string_view message, const TtlToken* token)
{
    std::u16string text(message);
    if (token != nullptr) {
        text += u"\r\n";
        text += QBFormat(QBText("tlQBUnexpectedTokenAt", u" Unexpected token \"%s\" at line %d, pos %d"),
                         {token->Text, QBIntText(token->Line), QBIntText(token->Column)});
    }
    return text;
}
TtlPos PosOf(const TtlToken* token)
{
    return token != nullptr ? TtlPos{token->Position, token->Column, token->Line} : TtlPos{};
}
} // namespace

// The token's text and position are copied into the error, so it does not depend on the scanner
// still being there when it is caught.
EtlSQLError::EtlSQLError(std::u16string_view message, const TtlToken* token)
    : EtlSQLError(ErrorText(message, token), PosOf(token), token != nullptr ? token->Text : std::u16string())
{
}

// For callers that know the text of a token but not its place; the position keeps its default
// value.
EtlSQLError EtlSQLError::CreateNoToken(std::u16string_view message, std::u16string_view tokenText)
{
    std::u16string text(message);
    text += u"\r\n";
    text += QBFormat(QBText("tlQBUnexpectedToken", u" Unexpected token \"%s\""), {tokenText});
    return EtlSQLError(std::move(text), TtlPos{}, std::u16string(tokenText));
}

// ---- parser

namespace {
// The lowest address this thread's stack may use, read once per thread.
const char* ThreadStackLimit()
{
    thread_local const char* limit = [] {
        pthread_attr_t attr;
        void* addr = nullptr;
        std::size_t size = 0;
        // A null limit turns the stack test off in StackLow, leaving the depth limits as the
        // guard.
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return static_cast<const char*>(nullptr);
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
        if (addr == nullptr || size == 0)
            return static_cast<const char*>(nullptr);
        // Keep a reserve for the builders, node writers and whatever the caller does next: half
        // of a small stack, 512 KiB of a large one. Every thread is guarded, however small.
        const std::size_t reserve = std::min<std::size_t>(512 * 1024, size / 2);
        // The address reported is the low end of the stack, which is used downwards, so the limit
        // lies one reserve above it. A stack of 8 MiB keeps 512 KiB free, one of 256 KiB keeps 128
        // KiB.
        return static_cast<const char*>(addr) + reserve;
    }();
    return limit;
}
} // namespace

// Takes its path list from the pool, so construction throws if the core has not been started.
TtlBaseParser::TtlBaseParser(TtlBaseScanner* scanner, TtlBaseSQLContext* context)
    : FContext(context), FScanner(scanner), FPath(WayPointListsCache().GetList())
{
}

TtlBaseParser::~TtlBaseParser()
{
    // Both pools are needed: returning the list clears it, which in turn gives way points back to
    // the other pool.
    if (GLists != nullptr && GWayPoints != nullptr) {
        GLists->ReturnList(FPath);
        return;
    }
    // The core has been stopped before this parser went (a context kept past shutdown): its
    // way points went with the pool.
    FPath->DetachAll();
    delete FPath;
}

void TtlBaseParser::Recognise(TtlParseEntry entry, TtlWayPointsList& paths)
{
    switch (entry) {
    case TtlParseEntry::SelectStatement: RecogniseSelectStatement(paths); break;
    case TtlParseEntry::ObjectName: RecogniseObjectName(paths); break;
    case TtlParseEntry::Expression: RecogniseExpression(paths); break;
    case TtlParseEntry::SelectItem: RecogniseSelectItem(paths); break;
    case TtlParseEntry::SearchCondition: RecogniseSearchCondition(paths); break;
    case TtlParseEntry::FromObject: RecogniseFromObject(paths); break;
    case TtlParseEntry::Identifier: RecogniseIdentifier(paths); break;
    }
}

// Replays the path set by LoadPath, and must be given the entry it was recognised with, or the
// decisions will be read by the wrong rule.
std::unique_ptr<TastNode> TtlBaseParser::Build(TtlParseEntry entry)
{
    switch (entry) {
    case TtlParseEntry::SelectStatement: return BuildSelectStatement();
    case TtlParseEntry::ObjectName: return BuildObjectName();
    case TtlParseEntry::Expression: return BuildExpression();
    case TtlParseEntry::SelectItem: return BuildSelectItem();
    case TtlParseEntry::SearchCondition: return BuildSearchCondition();
    case TtlParseEntry::FromObject: return BuildFromObject();
    case TtlParseEntry::Identifier: return BuildIdentifier();
    }
    return nullptr;
}

namespace {
// Removes the paths for which drop is true and tells whether any are left, so a list that was
// empty at the start gives false. It runs from the end because Delete shifts later entries down,
// which would make a forward loop skip one.
template <class Pred>
bool FilterPaths(TtlWayPointsList& paths, Pred&& drop)
{
    if (paths.Empty())
        return false;
    for (int i = paths.Count() - 1; i >= 0; --i)
        if (drop(paths.Items(i)))
            paths.Delete(i);
    return !paths.Empty();
}
} // namespace

bool TtlBaseParser::KindInSet(int32_t kind, std::span<const int32_t> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Looks one token ahead without moving the path, so the token must still be consumed by Expect.
// The other filters below work the same way.
bool TtlBaseParser::KeepIfNextIs(TtlWayPointsList& paths, int32_t kind)
{
    return FilterPaths(paths, [&](TtlWayPoint* w) { return TokenAt(FScanner, w->TokenIndex + 1).Kind != kind; });
}

bool TtlBaseParser::KeepIfNextIn(TtlWayPointsList& paths, std::span<const int32_t> kinds)
{
    return FilterPaths(paths, [&](TtlWayPoint* w) { return !KindInSet(TokenAt(FScanner, w->TokenIndex + 1).Kind, kinds); });
}

bool TtlBaseParser::DropIfNextIs(TtlWayPointsList& paths, int32_t kind)
{
    return FilterPaths(paths, [&](TtlWayPoint* w) { return TokenAt(FScanner, w->TokenIndex + 1).Kind == kind; });
}

bool TtlBaseParser::DropIfNextIn(TtlWayPointsList& paths, std::span<const int32_t> kinds)
{
    return FilterPaths(paths, [&](TtlWayPoint* w) { return KindInSet(TokenAt(FScanner, w->TokenIndex + 1).Kind, kinds); });
}

bool TtlBaseParser::DropIfSecondNextIn(TtlWayPointsList& paths, std::span<const int32_t> kinds)
{
    return FilterPaths(paths, [&](TtlWayPoint* w) { return KindInSet(TokenAt(FScanner, w->TokenIndex + 2).Kind, kinds); });
}

bool TtlBaseParser::DropIfNextTextIn(TtlWayPointsList& paths, std::span<const std::u16string> texts, bool caseSensitive)
{
    return FilterPaths(paths, [&](TtlWayPoint* w) {
        const std::u16string& text = TokenAt(FScanner, w->TokenIndex + 1).Text;
        // Both sides are put in upper case for a comparison that ignores case, so the given texts
        // may be written in either.
        const std::u16string key = caseSensitive ? text : QBUpper(text);
        for (const auto& t : texts)
            if ((caseSensitive ? t : QBUpper(t)) == key)
                return true;
        return false;
    });
}

// Consumes one token on every path and removes those whose token is of another kind. The way point
// itself is moved, so a leaf shared with another list would move there too; MarkDecision and
// AddMarkedPaths provide fresh leaves.
void TtlBaseParser::Expect(TtlWayPointsList& paths, int32_t kind)
{
    TokenReads += paths.Count();
    for (int i = paths.Count() - 1; i >= 0; --i) {
        TtlWayPoint* w = paths.Items(i);
        const int32_t index = w->Advance();
        if (TokenAt(FScanner, index).Kind != kind) {
            paths.Delete(i);
        } else if (index > Furthest) {
            // Records just tokens that matched. When no path survives, TokenAfter takes the token
            // after this one as the place of the error.
            Furthest = index;
        }
    }
}

int TtlBaseParser::LivePathLimit() const
{
    if (MaxLivePaths > 0)
        return MaxLivePaths;
    // The limit grows with the statement: 500 tokens allow 100000 + 8 * 500 = 104000 paths. A
    // positive MaxLivePaths replaces this.
    return 100000 + 8 * FScanner->GetTokenCount();
}

// Puts a new leaf carrying the decision under every path, at the same token. The number of paths
// does not change, but their limit is checked here as well.
void TtlBaseParser::MarkDecision(TtlWayPointsList& paths, int32_t decision)
{
    if (paths.Count() > LivePathLimit())
        RaiseTooComplex(TokenAfter(paths));
    TtlQBWayPointsCache& pool = WayPointsCache();
    for (int i = 0; i < paths.Count(); ++i) {
        TtlWayPoint* leaf = paths.Items(i);
        TtlWayPoint* w = pool.NewWayPoint(leaf, decision);
        // This is the list's reference to the new leaf. The old leaf loses its list reference
        // below, yet lives on because the new one holds it as parent.
        w->AddRef();
        paths.Put(i, w);
        leaf->Release();
    }
}

void TtlBaseParser::AddMarkedPaths(TtlWayPointsList& target, const TtlWayPointsList& source, int32_t decision)
{
    // Checked before anything is added, so the target is unchanged if this raises.
    if (target.Count() + source.Count() > LivePathLimit())
        RaiseTooComplex(TokenAfter(source.Empty() ? target : source));
    TtlQBWayPointsCache& pool = WayPointsCache();
    // The source list keeps its own leaves, so the same starting point can be tried again under a
    // different decision.
    for (int i = 0; i < source.Count(); ++i)
        target.Add(pool.NewWayPoint(source.Items(i), decision));
}

// Keeps one path for each token position, the earliest in the list. Paths standing at 4, 7 and 4
// are reduced to the first two, so the order in which alternatives are added decides which one
// wins.
void TtlBaseParser::MergePaths(TtlWayPointsList& paths)
{
    if (!MergeEnabled || paths.Count() < 2)
        return;
    // Two spare slots make room for index -1 and the end: 10 tokens give 12 slots, for indexes -1
    // to 10.
    const std::size_t size = static_cast<std::size_t>(FScanner->GetTokenCount()) + 2;
    if (FSeen.size() < size)
        FSeen.resize(size, 0);
    // A new stamp makes all older marks invalid without clearing the table. When the counter comes
    // round to 0, the table must be cleared, as 0 marks an unused slot.
    if (++FSeenStamp == 0) {
        std::fill(FSeen.begin(), FSeen.end(), 0);
        FSeenStamp = 1;
    }
    std::vector<TtlWayPoint*>& items = paths.FItems;
    std::size_t kept = 0;
    std::vector<TtlWayPoint*> dropped;
    for (TtlWayPoint* w : items) {
        // Token indexes run from -1 to the end token.
        const std::size_t slot = static_cast<std::size_t>(std::clamp<int32_t>(w->TokenIndex + 1, 0,
                                                                               static_cast<int32_t>(size) - 1));
        if (FSeen[slot] == FSeenStamp) {
            dropped.push_back(w);
        } else {
            FSeen[slot] = FSeenStamp;
            items[kept++] = w;
        }
    }
    items.resize(kept);
    // Shrinking the list releases nothing by itself, so the references of the dropped paths are
    // given up here, once the list no longer contains them.
    for (TtlWayPoint* w : dropped)
        w->Release();
}

// Parents lead from the leaf to the root, so the chain is reversed to obtain the decisions in the
// order they were made. The caller must hold its own reference to the leaf, because the previous
// path is cleared first.
void TtlBaseParser::LoadPath(TtlWayPoint* leaf)
{
    FPath->Clear();
    std::vector<TtlWayPoint*> chain;
    for (TtlWayPoint* w = leaf; w != nullptr; w = w->Parent)
        chain.push_back(w);
    std::reverse(chain.begin(), chain.end());
    for (TtlWayPoint* w : chain)
        FPath->Add(w);
    // The cursors stand before the first entry, since NextDecision and NextToken step forward
    // before they read. The first decision read is therefore the root way point.
    FDecisionCursor = -1;
    FCurrentToken = nullptr;
    FTokenCursor = -1;
    Furthest = -1;
}

TtlWayPoint* TtlBaseParser::NextDecision()
{
    ++FDecisionCursor;
    // Reached when the build step asks for more decisions than the recognising step recorded,
    // which means that the two rules are out of step.
    if (FDecisionCursor >= FPath->Count())
        throw Exception("The parser's builder read more decisions than the path holds");
    return FPath->Items(FDecisionCursor);
}

const TtlToken& TtlBaseParser::NextToken()
{
    ++FTokenCursor;
    FCurrentToken = &TokenAt(FScanner, FTokenCursor);
    return *FCurrentToken;
}

// Picks the token to report in an error: the next one on the first live path, or the one after the
// furthest match if no path is left. With a furthest match at 6 that is token 7.
const TtlToken& TtlBaseParser::TokenAfter(const TtlWayPointsList& paths) const
{
    return TokenAt(FScanner, paths.Empty() ? Furthest + 1 : paths.Items(0)->TokenIndex + 1);
}

void TtlBaseParser::RaiseTooDeep(const TtlToken& token, int levels) const
{
    // How deep: the brackets still open before the token, else the levels the parser counted.
    int open = 0;
    for (int i = 0; i < FScanner->GetTokenCount(); ++i) {
        const TtlToken& t = FScanner->GetToken(i);
        if (t.Kind == 0 || t.Position >= token.Position)
            break;
        // A closing bracket without a partner does not take the count below 0. The text ((a) (
        // before the token gives 1, 2, 1, 2, so 2 is reported.
        if (t.Text == u"(")
            ++open;
        else if (t.Text == u")" && open > 0)
            --open;
    }
    // Without open brackets the message gives the levels passed in, or the current Depth when they
    // are negative.
    const std::u16string message =
        open > 0 ? QBFormat(QBText("tlQBTooDeepBrackets", u"The statement is nested too deeply to parse: %d brackets deep"),
                            {QBIntText(open)})
                 : QBFormat(QBText("tlQBTooDeepLevels", u"The statement is nested too deeply to parse: %d levels deep"),
                            {QBIntText(levels >= 0 ? levels : Depth)});
    throw EtlSQLError(message, &token);
}

void TtlBaseParser::RaiseTooComplex(const TtlToken& token) const
{
    throw EtlSQLError(QBText("tlQBTooComplex", u"The statement is too complex to parse"), &token);
}

bool TtlBaseParser::StackLow() const
{
    // The limit of the thread running now: a context (and its cached parser) may move between
    // threads over its life.
    const char* limit = ThreadStackLimit();
    if (limit == nullptr)
        return false;
    // The address of a local variable shows roughly how far the stack has been used.
    const char probe = 0;
    return &probe < limit;
}

TtlRuleScope::TtlRuleScope(TtlBaseParser& parser, TtlWayPointsList& paths) : FParser(parser)
{
    ++FParser.Depth;
    if (FParser.Depth > FParser.MaxDepth || FParser.StackLow()) {
        // A constructor that throws gets no destructor call, so the level must be taken back by
        // hand. The message then counts the levels entered before: with MaxDepth 100, the 101st
        // attempt reports 100.
        --FParser.Depth;
        FParser.RaiseTooDeep(FParser.TokenAfter(paths));
    }
}

// The same guard for the build step, where no path list exists, so the next token is taken from
// the build cursor.
TtlBuildScope::TtlBuildScope(TtlBaseParser& parser) : FParser(parser)
{
    ++FParser.Depth;
    if (FParser.Depth > FParser.MaxDepth || FParser.StackLow()) {
        --FParser.Depth;
        FParser.RaiseTooDeep(TokenAt(FParser.FScanner, FParser.FTokenCursor + 1));
    }
}

// Starts a fresh count for what is nested inside and remembers the count of the surrounding level.
TtlChainScope::TtlChainScope(TtlBaseParser& parser) : FParser(parser), FSaved(parser.ChainDepth)
{
    FParser.ChainDepth = 0;
}

TtlChainScope::~TtlChainScope()
{
    // Nested chains add up while neighbours count by the longest. With 3 saved, an inner depth of
    // 2 and 4 folds, the result is max(3, 2 + 4) = 6.
    FParser.ChainDepth = std::max(FSaved, FParser.ChainDepth + FFolds);
}

// Each fold puts one more level on top of the deepest chain seen inside this scope, so the limit
// is tested against their sum, and that sum is what the error reports.
void TtlChainScope::Fold()
{
    ++FFolds;
    if (FParser.ChainDepth + FFolds > FParser.MaxChainDepth)
        FParser.RaiseTooDeep(TokenAt(FParser.FScanner, FParser.FTokenCursor), FParser.ChainDepth + FFolds);
}

} // namespace orvex
