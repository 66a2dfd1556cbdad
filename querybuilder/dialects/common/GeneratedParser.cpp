/*
 * Narrows the candidate paths while a text is recognised, then hands the decisions and tokens of
 * the chosen path to the builders. ChoiceOf and the two KeepIf methods work on the path lists, the
 * latter with bracket tables filled on first use and kept for later calls. Dec() and Tok() read in
 * one of three modes: plain, recording or verifying. With checking on, the order must be
 * BeginBuild, replay, StartVerify, build, EndBuild, because the trace written by the replay is
 * what the build is compared with.
 */
#include "querybuilder/dialects/common/GeneratedParser.h"

#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SyntaxProvider.h"

#include <atomic>
#include <fmt/format.h>

namespace orvex {

namespace {
std::atomic<bool> gCheckBuilders{false};
} // namespace

// Binary search through Order, which must list the indexes of Words in the order compare() gives;
// the text has to be lower-cased by the caller. An empty table leaves hi at -1 and skips the loop.
int32_t TqbKeywordTable::Find(std::u16string_view lowered) const
{
    int lo = 0, hi = Count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const TtlBaseScanner::TKeyword& k = Words[Order[mid]];
        const int c = lowered.compare(k.Text);
        if (c == 0)
            return k.Kind;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// The switch is copied once, so changing it later cannot turn checking on or off between
// BeginBuild and EndBuild of an existing parser.
TqbGeneratedParser::TqbGeneratedParser(TtlBaseScanner* scanner, TtlBaseSQLContext* context,
                                       const char* const* ruleNames)
    : TtlBaseParser(scanner, context), FRuleNames(ruleNames), FCheck(gCheckBuilders.load())
{
}

void TqbGeneratedParser::SetCheckBuilders(bool on)
{
    gCheckBuilders = on;
}

bool TqbGeneratedParser::CheckBuilders()
{
    return gCheckBuilders;
}

bool TqbGeneratedParser::ProviderDenyIntoClause() const
{
    // Without a context or a provider nothing is denied.
    TtlBaseSyntaxProvider* provider = Context() ? Context()->SyntaxProvider() : nullptr;
    return provider != nullptr && provider->DenyIntoClause();
}

void TqbGeneratedParser::ChoiceOf(TtlWayPointsList& paths, const int32_t* kinds, int count, bool prune)
{
    if (paths.Empty())
        return;
    TtlPooledList incoming, result, work;
    incoming->TakeFrom(paths);
    if (!prune) {
        for (int i = 0; i < count; ++i) {
            work->CopyFrom(*incoming);
            // The decision is the alternative's position in kinds, not the token kind; Dec() later
            // returns this number to the builder.
            MarkDecision(*work, i);
            Expect(*work, kinds[i]);
            result->AddAll(*work);
            work->Clear();
        }
        paths.TakeFrom(*result);
        return;
    }
    // The same paths and order as copying the list for every alternative and keeping those whose
    // next token it reads, without the copies: long keyword choices are read at every name.
    const int n = incoming->Count();
    // Up to 16 paths need no heap allocation; longer lists use the vector.
    int32_t local[16];
    std::vector<int32_t> more;
    int32_t* next = local;
    if (n > 16) {
        more.resize(static_cast<std::size_t>(n));
        next = more.data();
    }
    for (int j = 0; j < n; ++j)
        next[j] = Scanner()->GetToken(incoming->Items(j)->TokenIndex + 1).Kind;
    // Results are ordered by alternative first, then by path. With kinds {A, B} and paths whose
    // next tokens are B, A, B, the second path comes first with decision 0, then the first and
    // third with decision 1.
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < n; ++j)
            if (next[j] == kinds[i])
                work->Add(incoming->Items(j));
        if (work->Empty())
            continue;
        MarkDecision(*work, i);
        Expect(*work, kinds[i]);
        result->AddAll(*work);
        work->Clear();
    }
    paths.TakeFrom(*result);
}

bool TqbGeneratedParser::KeepIfPastBracketsIn(TtlWayPointsList& paths, int32_t bracket,
                                              std::span<const int32_t> kinds)
{
    if (paths.Empty())
        return false;
    const int32_t count = Scanner()->GetTokenCount();
    // Filled from the right so that each bracket takes over the end of its neighbour: for "( ( a"
    // the table is 2, 2, 2 and the closing entry 3. It holds for the bracket kind of the first
    // call, so later calls must pass the same one.
    if (FRunEnds.empty()) {
        FRunEnds.resize(static_cast<std::size_t>(count) + 1);
        FRunEnds[static_cast<std::size_t>(count)] = count;
        for (int32_t i = count - 1; i >= 0; --i)
            FRunEnds[static_cast<std::size_t>(i)] =
                Scanner()->GetToken(i).Kind == bracket ? FRunEnds[static_cast<std::size_t>(i) + 1] : i;
    }
    // Backwards, so that a deletion does not shift the paths still to be tested.
    for (int i = paths.Count() - 1; i >= 0; --i) {
        const int32_t next = paths.Items(i)->TokenIndex + 1;
        // A path or a bracket run that reaches the end of the tokens is judged by the last token.
        const int32_t end = next < count ? FRunEnds[static_cast<std::size_t>(next)] : count - 1;
        if (!KindInSet(Scanner()->GetToken(end < count ? end : count - 1).Kind, kinds))
            paths.Delete(i);
    }
    return !paths.Empty();
}

bool TqbGeneratedParser::KeepIfAfterCloseIn(TtlWayPointsList& paths, int32_t open, int32_t close,
                                            std::span<const int32_t> kinds)
{
    if (paths.Empty())
        return false;
    const int32_t count = Scanner()->GetTokenCount();
    if (FCloses.empty()) {
        // A stack pairs the brackets in one pass: in "( a ( b ) )" entry 2 becomes 4 and entry 0
        // becomes 5. A close with nothing open is ignored, and unclosed brackets keep -1. The
        // pairs belong to the open and close kinds of the first call.
        FCloses.assign(static_cast<std::size_t>(count) + 1, -1);
        std::vector<int32_t> opened;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t kind = Scanner()->GetToken(i).Kind;
            if (kind == open) {
                opened.push_back(i);
            } else if (kind == close && !opened.empty()) {
                FCloses[static_cast<std::size_t>(opened.back())] = i;
                opened.pop_back();
            }
        }
    }
    for (int i = paths.Count() - 1; i >= 0; --i) {
        const int32_t next = paths.Items(i)->TokenIndex + 1;
        if (next >= count || Scanner()->GetToken(next).Kind != open)
            continue;
        const int32_t match = FCloses[static_cast<std::size_t>(next)];
        if (match >= 0 && !KindInSet(Scanner()->GetToken(match + 1).Kind, kinds))
            paths.Delete(i);
    }
    return !paths.Empty();
}

bool TqbGeneratedParser::BeginBuild()
{
    if (!FCheck)
        return false;
    FTrace.clear();
    FAt = 0;
    FRecording = true;
    FVerifying = false;
    // The replay has cursors of its own, decisions from the current place in the path and tokens
    // from the scanner's first.
    FReplayDecision = DecisionCursor() + 1;
    FReplayToken = 0;
    return true;
}

void TqbGeneratedParser::StartVerify()
{
    FRecording = false;
    FVerifying = true;
}

void TqbGeneratedParser::EndBuild()
{
    FVerifying = false;
    // Without checking the trace is empty and this passes. Otherwise a builder that stopped early
    // is reported under the rule of the first read it left out.
    if (FAt < FTrace.size())
        throw Exception(fmt::format("The builder of rule {} left a {} of its recogniser unread",
                                    FRuleNames[FTrace[FAt].Rule], FTrace[FAt].Token ? "token" : "decision"));
}

void TqbGeneratedParser::Mismatch(bool token) const
{
    if (FAt >= FTrace.size())
        throw Exception(fmt::format("A builder read a {} after the recogniser's last one (rule {})",
                                    token ? "token" : "decision",
                                    FTrace.empty() ? "?" : FRuleNames[FTrace.back().Rule]));
    throw Exception(fmt::format("The builder of rule {} read a {} where its recogniser recorded a {}",
                                FRuleNames[FTrace[FAt].Rule], token ? "token" : "decision",
                                FTrace[FAt].Token ? "token" : "decision"));
}

int32_t TqbGeneratedParser::Dec()
{
    if (FRecording) {
        // FRule is kept current by TqbReplayScope, which lets a later mismatch name the rule.
        FTrace.push_back({static_cast<int16_t>(FRule), false});
        if (FReplayDecision >= Path().Count())
            throw Exception(fmt::format("The replay of rule {} read more decisions than the path holds",
                                        FRuleNames[FRule]));
        return Path().Items(FReplayDecision++)->GetDecision();
    }
    if (FVerifying) {
        // Only the sort of read is compared, decision or token, not its value.
        if (FAt >= FTrace.size() || FTrace[FAt].Token)
            Mismatch(false);
        ++FAt;
    }
    return NextDecisionValue();
}

const TtlToken& TqbGeneratedParser::Tok()
{
    if (FRecording) {
        FTrace.push_back({static_cast<int16_t>(FRule), true});
        return Scanner()->GetToken(FReplayToken++);
    }
    if (FVerifying) {
        if (FAt >= FTrace.size() || !FTrace[FAt].Token)
            Mismatch(true);
        ++FAt;
    }
    return NextToken();
}

void ThrowNoExtender(const TastNode& node, const TastClass& extenderClass)
{
    // Reached both when the node has no extender and when its extender is of another class.
    throw Exception(fmt::format("The {} node has no {} extender: it was made under another syntax provider",
                                node.ClassType().Name, extenderClass.Name));
}

long long TqbGeneratedParser::TokenNumber(const TtlToken& token, long long max)
{
    long long value = 0;
    bool ok = !token.Text.empty();
    for (char16_t c : token.Text) {
        // The limit is tested before multiplying, so value cannot overflow on the way. With max
        // 255, "256" stops at the 6, as 25 > (255 - 6) / 10 = 24, while "255" passes, as 25 is not
        // above 25. Empty text, signs and points are refused too.
        if (c < u'0' || c > u'9' || value > (max - (c - u'0')) / 10) {
            ok = false;
            break;
        }
        value = value * 10 + (c - u'0');
    }
    if (!ok)
        throw EtlSQLError(QBText("tlQBNumberOutOfRange", u"Number out of range"), &token);
    return value;
}

std::unique_ptr<TSQLExpressionItem> AggregateOrFunctionCall(TtlBaseSQLContext& context,
    std::unique_ptr<TSQLQualifiedName> name, std::uint8_t distinctKind, std::unique_ptr<TSQLExpressionsList> arguments)
{
    if (context.IsStandardAggregate(*name) || context.IsDialectAggregate(*name) || context.IsCustomAggregate(*name)) {
        auto node = NewNode<TSQLExpressionAggregate>(&context);
        // The name must be normalised before it is moved into the node.
        context.NormalizeAggregateName(*name);
        node->SetName(std::move(name));
        node->DistinctKind = distinctKind;
        // Null arguments are recorded as empty brackets here, while the plain function below
        // receives the null itself.
        node->EmptyBrackets = arguments == nullptr;
        if (arguments != nullptr)
            node->SetArguments(std::move(arguments));
        return node;
    }
    auto node = NewNode<TSQLExpressionFunction>(&context);
    node->SetName(std::move(name));
    node->DistinctKind = distinctKind; // kept: dropping it would change what the call means
    node->SetArguments(std::move(arguments));
    return node;
}

} // namespace orvex
