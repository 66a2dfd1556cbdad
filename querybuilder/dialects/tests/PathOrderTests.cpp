// Path order on the runtime, shown by a test grammar generated at build time with and without
// pruning: both builds must choose the same paths and name the same error token.
#include "querybuilder/dialects/common/ScannerKit.h"
#include "toy/pruned/ToyGrammar.h"
#include "toy/unpruned/ToyGrammar.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// Runs a small grammar's recognisers directly and compares the decisions on the winning path, or
// the error token when no path is left. A kinds struct made by a macro binds the scanner and
// parser templates to one of two generated builds, so both run the same cases. Run starts with a
// single root way point, lets the recogniser work on the list of paths, demands the end token and
// then walks the first remaining path back to the root. The final test goes on to building, with
// builders that deliberately read the path differently from their recogniser.
template <class Kinds>
class ToyScanner : public TqbKitScanner {
protected:
    void CheckLiteral(TtlToken& token) override { LookupKeyword(token, Kinds::Keywords()); }
    void InitTables() override
    {
        // Covers the codes 1 to 32, that is, the control characters and the space. Code 0 is left
        // out and would be scanned as a bad token.
        for (char16_t c = 1; c <= 32; ++c)
            IgnoreSet.SetFlag(c);
    }
    void NextToken(TtlToken& token) override
    {
        // A true result means that the helper has already completed the token, so nothing more may
        // be read for it.
        if (SkipBlanksAndComments(token, Kinds::Bad, false))
            return;
        Begin(token);
        const int32_t c = CurrentChar;
        // A negative character marks the end of the text. It becomes kind 0, the kind that Run and
        // BuildError expect after the last real token.
        if (c < 0) {
            token.Kind = 0;
            return;
        }
        // The character is consumed before it is classified, so an unknown one still moves the
        // scanner forward and becomes a one-character bad token.
        Take();
        if (c >= u'a' && c <= u'z') {
            while (CurrentChar >= u'a' && CurrentChar <= u'z')
                Take();
            // The identifier kind is set before the keyword lookup, which can then replace it. In
            // the opposite order this assignment would overwrite a keyword's kind.
            token.Kind = Kinds::Identifier;
            CheckLiteral(token);
            return;
        }
        token.Kind = c == u'(' ? Kinds::LParen : c == u')' ? Kinds::RParen : c == u'.' ? Kinds::Dot : Kinds::Bad;
    }
};

template <class Recognisers>
class ToyParser : public Recognisers {
public:
    using Recognisers::Recognisers;

protected:
    // Recognition alone is under test.
    std::unique_ptr<TastNode> B_Alternatives() override { return nullptr; }
    std::unique_ptr<TSQLQualifiedName> B_Names() override { return nullptr; }
    std::unique_ptr<TastNode> B_Option() override { return nullptr; }
    std::unique_ptr<TastNode> B_Divergence() override { return nullptr; }
    std::unique_ptr<TastNode> B_Repetition() override { return nullptr; }
    std::unique_ptr<TSQLFromSource> B_Guarded() override { return nullptr; }
    std::unique_ptr<TastTokenIdentifier> B_Nested() override { return nullptr; }
};

// The two builds keep their constants in different namespaces. The macro gives them the same
// member names, so the scanner, Run and the typed tests need no knowledge of which build they use.
#define TOY_KINDS(Name, ns)                                                          \
    struct Name {                                                                    \
        using Parser = ToyParser<ns::ToyRecognisers>;                                \
        static const TqbKeywordTable& Keywords() { return ns::kToyKeywords; }        \
        static constexpr int32_t Identifier = ns::tkIdentifier, Bad = ns::tkUnrecognised; \
        static constexpr int32_t LParen = ns::tkLParen, RParen = ns::tkRParen, Dot = ns::tkDot; \
    };
TOY_KINDS(Pruned, toy)
TOY_KINDS(Unpruned, toyraw)
#undef TOY_KINDS

struct TOutcome {
    std::vector<int32_t> Decisions; // of the winning path, root left out
    std::u16string ErrorToken;      // when no path read the text
};

template <class K>
TOutcome Run(TtlParseEntry entry, std::u16string_view text, bool requireLeftOperand)
{
    auto scanner = CreateScannerOf<ToyScanner<K>>();
    scanner->SetText(text);
    typename K::Parser parser(scanner.get(), nullptr);
    parser.RequireLeftOperand = requireLeftOperand;
    TOutcome outcome;
    TtlPooledList paths;
    // The null parent marks the root, which is where the walk over the winning path stops.
    TtlWayPoint* root = WayPointsCache().NewWayPoint(nullptr, 0);
    paths->Add(root);
    parser.Recognise(entry, *paths);
    // Paths that have not reached the end of the text are dropped here. An empty list afterwards
    // means that no reading covers the whole text.
    parser.Expect(*paths, 0);
    if (paths->Empty()) {
        outcome.ErrorToken = scanner->GetToken(parser.GetErrorTokenIndex()).Text;
    } else {
        // The links lead from the last decision back to the first, so each one is inserted at the
        // front. A path that chose 1 and then 0 is met as 0, 1 and stored as {1, 0}.
        for (TtlWayPoint* w = paths->Items(0); w->GetParent() != nullptr; w = w->GetParent())
            outcome.Decisions.insert(outcome.Decisions.begin(), w->GetDecision());
    }
    return outcome;
}

template <class K>
class PathOrderTest : public ::testing::Test {};
using Builds = ::testing::Types<Pruned, Unpruned>;
// Each typed test runs once per build against the same expected values, so a difference caused by
// pruning fails under the name of that build.
TYPED_TEST_SUITE(PathOrderTest, Builds);

TYPED_TEST(PathOrderTest, TheRuntimeChoosesTheFirstPathInItsOrder)
{
    struct TCase {
        const char* Name;
        TtlParseEntry Entry;
        const char16_t* Text;
        bool RequireLeftOperand;
        std::vector<int32_t> Decisions;
        const char16_t* ErrorToken;
    };
    // A row has either decisions or an error token, never both. The same text can appear in both
    // roles: "not like x" gives {1, 1} when no left operand is required, but fails at "not" when
    // one is.
    const TCase cases[] = {
        {"the earlier alternative wins", TtlParseEntry::SelectStatement, u"x", true, {0}, u""},
        {"a taken option wins", TtlParseEntry::Expression, u"x", true, {1, 0}, u""},
        {"fewer passes win", TtlParseEntry::SearchCondition, u"x", true, {0, 1}, u""},
        {"the last divergence decides", TtlParseEntry::SelectItem, u"x y", true, {0, 0}, u""},
        {"only one reading", TtlParseEntry::SelectItem, u"x y z", true, {1, 0}, u""},
        {"error after the furthest token read", TtlParseEntry::ObjectName, u"a . )", true, {}, u")"},
        {"error at the end of the text", TtlParseEntry::ObjectName, u"a .", true, {}, u"EOF"},
        {"error at the first token when none was read", TtlParseEntry::ObjectName, u") a", true, {}, u")"},
        {"a guard on the token after next", TtlParseEntry::FromObject, u"not like x", false, {1, 1}, u""},
        {"a value guard", TtlParseEntry::FromObject, u"not like x", true, {}, u"not"},
        {"the drop filter leaves other texts alone", TtlParseEntry::FromObject, u"not x", true, {0, 2}, u""},
        {"nested brackets", TtlParseEntry::Identifier, u"((x))", true, {0, 0, 1}, u""},
    };
    // Taken once before the loop and compared after each case, so a path that is not returned is
    // reported with the name of the case that kept it.
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    for (const TCase& c : cases) {
        const TOutcome o = Run<TypeParam>(c.Entry, c.Text, c.RequireLeftOperand);
        EXPECT_EQ(o.Decisions, c.Decisions) << c.Name;
        EXPECT_EQ(o.ErrorToken, std::u16string(c.ErrorToken)) << c.Name;
        EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << c.Name << ": every way point back in its pool";
        EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << c.Name << ": every list back in its pool";
    }
}

// Builders that read the chosen path otherwise than their recogniser recorded it.
class ReadsTooMuch : public Pruned::Parser {
public:
    using Pruned::Parser::Parser;

protected:
    // For "(x)" the first Dec matches the recorded decision. The second meets the token of the
    // bracket, and that mismatch is what has to be reported.
    std::unique_ptr<TastTokenIdentifier> B_Nested() override
    {
        Dec();
        Dec(); // a token was recorded here
        return nullptr;
    }
};

class ReadsTooLittle : public Pruned::Parser {
public:
    using Pruned::Parser::Parser;

protected:
    // Reads the decision and stops, leaving the bracket's token on the path. The builder itself
    // does nothing invalid, so the error can be noticed only after it returns.
    std::unique_ptr<TastTokenIdentifier> B_Nested() override
    {
        Dec();
        return nullptr;
    }
};

// Returns the message of the failed build, "no parse" when recognition already failed, or an empty
// string when the build succeeded. The last two match neither expected message.
template <class P>
std::string BuildError(std::u16string_view text)
{
    auto scanner = CreateScannerOf<ToyScanner<Pruned>>();
    scanner->SetText(text);
    P parser(scanner.get(), nullptr);
    TtlPooledList paths;
    paths->Add(WayPointsCache().NewWayPoint(nullptr, 0));
    parser.Recognise(TtlParseEntry::Identifier, *paths);
    parser.Expect(*paths, 0);
    if (paths->Empty())
        return "no parse";
    // The path is loaded before the list is cleared, because clearing gives up the way points it
    // consists of.
    parser.LoadPath(paths->Items(0));
    paths->Clear();
    parser.NextDecision();
    try {
        parser.Build(TtlParseEntry::Identifier);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TEST(BuilderCheck, ABuilderThatReadsOtherwiseThanItsRecogniserFailsNamingTheRule)
{
    // The messages below exist only while builder checking is switched on, so the test stops here
    // if it is off.
    ASSERT_TRUE(TqbGeneratedParser::CheckBuilders());
    EXPECT_EQ(BuildError<ReadsTooMuch>(u"(x)"),
              "The builder of rule Nested read a decision where its recogniser recorded a token");
    EXPECT_EQ(BuildError<ReadsTooLittle>(u"(x)"), "The builder of rule Nested left a token of its recogniser unread");
}

} // namespace
} // namespace orvex
