// The way-point runtime: path order, replay, errors, pools, path merging and the limits.
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

namespace orvex::test {
namespace {

// Provider is declared before Context, so it is destroyed after it; the context is given only a
// pointer to the provider, and that pointer must stay valid for the context's whole life.
struct ParserDialect {
    MiniSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    ParserDialect()
    {
        // This first use happens in the constructor so that a PoolBalance declared after the
        // dialect already counts the list the context keeps. Without it, the first parse in a test
        // would look like a leak.
        Context.SetSyntaxProvider(&Provider);
        // The context keeps a parser (and its path list) for identifier tests from now on.
        Context.IsPlainIdentifier(u"x");
    }
};

// Wraps inner in depth pairs of brackets: Nested(2) gives "((a))", and the length is 2 * depth
// plus the length of inner. The depth must not be negative, because the cast would turn it into a
// huge count.
std::u16string Nested(int depth, std::u16string_view inner = u"a")
{
    return std::u16string(static_cast<std::size_t>(depth), u'(') + std::u16string(inner) +
           std::u16string(static_cast<std::size_t>(depth), u')');
}

// Writes the tree back through the plain builder of the node's own context, so spacing is
// normalised while the case of keywords is kept: "a,b , c" comes back as "a, b, c".
std::u16string Sql(TastNode& node)
{
    return NodeToSQLText(node, node.Context()->SQLBuilderPlain());
}

// Every way point and list taken for a parse is back in its pool afterwards.
class PoolBalance {
public:
    // The counts are a baseline, not zero, because contexts that are still alive may hold lists.
    // Construct it after the objects whose holdings should be ignored, and call Check while they
    // still exist.
    PoolBalance() : FWayPoints(WayPointsCache().LiveCount()), FLists(WayPointListsCache().LiveCount()) {}
    void Check(const char* what) const
    {
        EXPECT_EQ(WayPointsCache().LiveCount(), FWayPoints) << what;
        EXPECT_EQ(WayPointListsCache().LiveCount(), FLists) << what;
    }

private:
    long long FWayPoints, FLists;
};

TEST(WayPointParserTest, WorkedExampleReplaysItsDecisions)
{
    ParserDialect d;
    auto tree = d.Context.ParseSelectStatement(u"SELECT a, b");
    ASSERT_TRUE(tree);
    // One number per decision, in grammar order: 0 for no DISTINCT, 1 for another list item, 0 for
    // the end of the list.
    EXPECT_EQ(MiniParser::Replayed(), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(Sql(*tree), u"SELECT a, b");
    tree = d.Context.ParseSelectStatement(u"select distinct a,b , c");
    // DISTINCT is taken, two more items follow, then the list stops. Only this parse's four
    // decisions are expected, although the test itself clears nothing in between.
    EXPECT_EQ(MiniParser::Replayed(), (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(Sql(*tree), u"select distinct a, b, c");
}

TEST(WayPointParserTest, RecognitionFollowsTheRuntimesPathOrder)
{
    ParserDialect d;
    auto scanner = d.Provider.CreateScanner();
    scanner->SetText(u"SELECT a, b");
    auto parser = d.Provider.CreateParser(scanner.get(), &d.Context);
    TtlWayPoint* root = WayPointsCache().NewWayPoint(nullptr, 0);
    // The test holds its own reference so that the root outlives its place in the list and can
    // still be compared at the end.
    root->AddRef();
    {
        TtlPooledList paths;
        paths->Add(root);
        parser->RecogniseSelectStatement(*paths);
        // One path per number of iterations, fewer first.
        ASSERT_EQ(paths->Count(), 2);
        // TokenIndex is the last token a path has matched. Counting from SELECT as 0, the path
        // without iterations stops at "a" (1), and the path with one iteration stops at "b" (3).
        EXPECT_EQ(paths->Items(0)->TokenIndex, 1);
        EXPECT_EQ(paths->Items(1)->TokenIndex, 3);
        EXPECT_EQ(parser->Furthest, 3);
        // Requiring the end of the text drops the shorter path, whose next token is the comma.
        // Only the path that matched "b" survives.
        parser->Expect(*paths, mkEOF);
        ASSERT_EQ(paths->Count(), 1);
        parser->LoadPath(paths->Items(0));
        ASSERT_EQ(parser->Path().Count(), 4) << "root, no DISTINCT, one more item, stop";
        EXPECT_EQ(parser->Path().Items(0), root);
    }
    // The parser has loaded a path that starts at the root, so it goes first and the test's
    // reference is given up last.
    parser.reset();
    root->Release();
}

TEST(WayPointParserTest, AFailedParseNamesTheUnexpectedToken)
{
    struct Case {
        const char16_t* Text;
        const char16_t* Token;
        int32_t Position, Line, Column;
    };
    const Case cases[] = {
        {u"select", u"EOF", 6, 1, 7},      // after the last real token
        {u"", u"EOF", 0, 1, 1},            // empty text
        {u"from a", u"from", 0, 1, 1},     // the very first token
        {u"select a,\r\n  ,", u",", 13, 2, 3},
        {u"select a b", u"b", 9, 1, 10},
    };
    ParserDialect d;
    for (const Case& c : cases) {
        PoolBalance balance;
        try {
            d.Context.ParseSelectStatement(c.Text);
            // ADD_FAILURE lets the loop go on to the remaining texts, whereas FAIL would leave the
            // test.
            ADD_FAILURE() << U8(c.Text);
        } catch (const EtlSQLError& e) {
            EXPECT_EQ(e.ErrToken, c.Token) << U8(c.Text);
            EXPECT_EQ(e.ErrTokenPos.Position, c.Position) << U8(c.Text);
            EXPECT_EQ(e.ErrTokenPos.Line, c.Line) << U8(c.Text);
            EXPECT_EQ(e.ErrTokenPos.Column, c.Column) << U8(c.Text);
        }
        balance.Check("after a failed parse");
    }
    try {
        d.Context.ParseSelectStatement(u"select");
        FAIL();
    } catch (const EtlSQLError& e) {
        EXPECT_EQ(e.WideMessage(), u"Invalid SELECT statement.\r\n Unexpected token \"EOF\" at line 1, pos 7");
        EXPECT_STREQ(e.what(), "Invalid SELECT statement.\r\n Unexpected token \"EOF\" at line 1, pos 7");
    }
}

TEST(WayPointParserTest, ErrorMessagesKeepTheGivenTextLiterally)
{
    // The column comes before the line in this initialiser, the reverse of the Case struct above:
    // 4 is the position, 5 the column and 2 the line. The percent signs would be mangled if any
    // text were used as a format string.
    TtlToken token{mkIdent, 4, 5, 2, u"x%s"};
    const EtlSQLError withToken(u"100% %d %s done", &token);
    EXPECT_EQ(withToken.WideMessage(), u"100% %d %s done\r\n Unexpected token \"x%s\" at line 2, pos 5");
    EXPECT_EQ(withToken.ErrTokenPos.Position, 4);
    // With only a token text there is no place to report: position and column are -1, the line is
    // 0, and the message leaves out the "at line" part.
    const EtlSQLError noToken = EtlSQLError::CreateNoToken(u"50% of %s", u"t%d");
    EXPECT_EQ(noToken.WideMessage(), u"50% of %s\r\n Unexpected token \"t%d\"");
    EXPECT_EQ(noToken.ErrToken, u"t%d");
    EXPECT_EQ(noToken.ErrTokenPos.Position, -1);
    EXPECT_EQ(noToken.ErrTokenPos.Column, -1);
    EXPECT_EQ(noToken.ErrTokenPos.Line, 0);
    const EtlSQLError bare(u"plain %", nullptr);
    EXPECT_EQ(bare.WideMessage(), u"plain %");
    EXPECT_EQ(bare.ErrToken, u"");
}

TEST(WayPointParserTest, TheFirstCompleteReadingWinsAndAmbiguityOnABracketIsResolved)
{
    ParserDialect d;
    struct Case {
        const char16_t* Text;
        std::vector<int32_t> Decisions;
        const char16_t* Written;
    };
    // Expression decisions: term alternative, [bracket: reading], repetition 1/0.
    const Case cases[] = {
        {u"a", {0, 0}, u"a"},
        {u"(a)", {3, 0, 0, 0, 0}, u"(a)"},                  // the first of the three readings
        {u"(select x)", {4, 0, 0, 0}, u"(select x)"},     // the other bracket alternative
        {u"1 + 'q' + b", {1, 1, 2, 1, 0, 0}, u"1 + 'q' + b"},
    };
    for (const Case& c : cases) {
        MiniParser::Replayed().clear();
        auto node = d.Context.ParseExpression(c.Text);
        ASSERT_TRUE(node) << U8(c.Text);
        EXPECT_EQ(MiniParser::Replayed(), c.Decisions) << U8(c.Text);
        EXPECT_EQ(Sql(*node), c.Written);
    }
}

TEST(WayPointParserTest, PathMergingChangesNeitherTheChosenPathNorTheErrorToken)
{
    const std::u16string texts[] = {Nested(5), Nested(3, u"a + (b + (c)) + 1"), u"(a) + ((b)",
                                    u"((a) + b))", Nested(4, u"select x"), u"((a) b)"};
    std::vector<std::vector<int32_t>> decisions[2];
    std::vector<std::u16string> errors[2];
    for (int merge = 0; merge < 2; ++merge) {
        ParserDialect d;
        d.Provider.MergeEnabled = merge == 1;
        for (const auto& text : texts) {
            MiniParser::Replayed().clear();
            try {
                d.Context.ParseExpression(text);
                errors[merge].push_back(u"");
            } catch (const EtlSQLError& e) {
                errors[merge].push_back(e.WideMessage());
            }
            // Recorded after failures too, so both runs hold one entry per text and can be
            // compared index by index.
            decisions[merge].push_back(MiniParser::Replayed());
        }
    }
    EXPECT_EQ(decisions[0], decisions[1]);
    EXPECT_EQ(errors[0], errors[1]);
    // Texts 2 and 3 have unbalanced brackets. Checking that they really failed keeps the
    // comparison above from passing on empty messages alone.
    EXPECT_NE(errors[1][2], u"");
    EXPECT_NE(errors[1][3], u"");
}

TEST(WayPointParserTest, ExponentialReadingsAreMergedAndTooManyLivePathsRaise)
{
    const std::u16string deep = Nested(14);
    {
        ParserDialect d;
        PoolBalance balance;
        auto node = d.Context.ParseExpression(deep);
        ASSERT_TRUE(node);
        EXPECT_EQ(Sql(*node), deep);
        // The tree is still alive here, so this also shows that a finished tree holds no way
        // points.
        balance.Check("merged parse");
    }
    ParserDialect d;
    // Each bracket has three readings, so 14 levels give 4,782,969 paths when none are merged.
    d.Provider.MergeEnabled = false; // 3^14 paths
    PoolBalance balance;
    try {
        d.Context.ParseExpression(deep);
        FAIL() << "parsed without merging";
    } catch (const EtlSQLError& e) {
        // Only the 37 characters of the fixed sentence are compared; whatever follows it is left
        // open.
        EXPECT_EQ(e.WideMessage().substr(0, 37), u"The statement is too complex to parse");
    }
    balance.Check("after the live-path limit");
}

TEST(WayPointParserTest, DeepNestingRaisesTheDepthErrorInsteadOfOverflowing)
{
    ParserDialect d;
    auto ok = d.Context.ParseExpression(Nested(1000));
    ASSERT_TRUE(ok);
    // 1000 opening brackets, one "a" and 1000 closing brackets.
    EXPECT_EQ(Sql(*ok).size(), 2001u);
    PoolBalance balance;
    try {
        d.Context.ParseExpression(Nested(10000));
        FAIL();
    } catch (const EtlSQLError& e) {
        EXPECT_EQ(e.WideMessage().substr(0, 43), u"The statement is nested too deeply to parse");
        EXPECT_EQ(e.ErrToken, u"(");
        EXPECT_GT(e.ErrTokenPos.Position, 1000);
    }
    balance.Check("after the depth error");
}

TEST(WayPointParserTest, LongChainsAreReleasedWithoutRecursion)
{
    // A list of 200,000 items makes a path of as many way points; it is given back on a thread
    // with a small stack.
    std::u16string text = u"select a";
    for (int i = 0; i < 200000; ++i)
        text += u",b";
    std::size_t written = 0;
    // The context, the parse and the tree all live inside this lambda, so their release also runs
    // on the small stack. Nothing here catches an exception, so a parse error would end the
    // process.
    auto run = [&] {
        ParserDialect d;
        auto node = d.Context.ParseSelectStatement(text);
        written = node ? Sql(*node).size() : 0;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Releasing 200,000 linked way points by recursion would need over 3 MB even at 16 bytes a
    // call, far more than these 256 KB. std::thread offers no way to set a stack size, hence
    // pthread.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // It captures nothing, so it converts to the plain function pointer pthread_create needs. run
    // is passed by address and stays valid because the thread is joined before the test returns.
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<decltype(run)*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // "select a" is 8 characters and each ",b" is written as ", b", giving 600,008 in all.
    EXPECT_EQ(written, 8u + 200000u * 3u);
}

TEST(WayPointParserTest, PoolsGiveBackWhatWasTakenAndNeverTakeAWayPointTwice)
{
    ParserDialect d;
    PoolBalance balance;
    for (const char16_t* text : {u"select a, b", u"select", u"select a,"})
        try {
            d.Context.ParseSelectStatement(text);
        } catch (const EtlSQLError&) {
        }
    balance.Check("after parses");

    TtlWayPoint* parent = WayPointsCache().NewWayPoint(nullptr, 0);
    parent->AddRef();
    TtlWayPoint* child = WayPointsCache().NewWayPoint(parent, 1);
    child->AddRef();
    parent->Release(); // the child still holds it
    // Taken while both way points are still in use. Releasing the child then frees the child and,
    // through its reference, the parent, hence two more.
    const std::size_t free = WayPointsCache().FreeCount();
    child->Release();
    EXPECT_EQ(WayPointsCache().FreeCount(), free + 2);
    EXPECT_EQ(child->Parent, nullptr) << "detached before it went into the pool";
    // A way point stored twice in the pool could be handed to two owners; two takes in a row must
    // give different objects.
    TtlWayPoint* a = WayPointsCache().NewWayPoint(nullptr, 0);
    TtlWayPoint* b = WayPointsCache().NewWayPoint(nullptr, 0);
    EXPECT_NE(a, b);
    a->AddRef();
    b->AddRef();
    a->Release();
    b->Release();

    TtlWayPointsList* list = WayPointListsCache().GetList();
    WayPointListsCache().ReturnList(list);
    const std::size_t freeLists = WayPointListsCache().FreeCount();
    // The second return is deliberate and must leave the free count unchanged.
    WayPointListsCache().ReturnList(list);
    EXPECT_EQ(WayPointListsCache().FreeCount(), freeLists) << "a list given back twice is kept once";
    balance.Check("after the pool checks");
}

TEST(WayPointParserTest, TwoThreadsParseWithTheSharedPools)
{
    // Each thread has its own dialect and its own failure counter, so the counters need no lock
    // and are read only after the joins. Depths run from 1 to 7, and the seed shifts them: the
    // threads start at 1 and 4.
    auto work = [](int seed, int* failures) {
        ParserDialect d;
        for (int i = 0; i < 300; ++i) {
            try {
                auto node = d.Context.ParseExpression(Nested(1 + (i + seed) % 7, u"a + b"));
                if (!node)
                    ++*failures;
            } catch (const std::exception&) {
                ++*failures;
            }
            try {
                d.Context.ParseSelectStatement(u"select a,");
                ++*failures;
            } catch (const EtlSQLError&) {
            }
        }
    };
    // Taken before either thread creates a dialect and checked after both are gone, so the lists
    // their contexts keep do not count.
    PoolBalance balance;
    int failures[2] = {0, 0};
    std::thread t1(work, 0, &failures[0]);
    std::thread t2(work, 3, &failures[1]);
    t1.join();
    t2.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    balance.Check("after both threads");
}

TEST(WayPointParserTest, ParserOptionsEnableGrammarConditions)
{
    ParserDialect d;
    EXPECT_TRUE(d.Context.ParseSearchCondition(u"a = b", true, false));
    EXPECT_FALSE(d.Context.ParseSearchCondition(u"= b", true, false)) << "no path: nil";
    // With the first flag off, a condition that lacks its left side is accepted as a fragment;
    // with it on, the same text gave a null result, not an exception.
    auto fragment = d.Context.ParseSearchCondition(u"= b", false, false);
    ASSERT_TRUE(fragment);
    EXPECT_EQ(Sql(*fragment), u"= b");
    EXPECT_FALSE(d.Context.ParseSelectItem(u"a as"));
    try {
        // Unlike the two entries above, this one raises on incomplete text. The text has 3
        // characters, so EOF is at column 4.
        d.Context.ParseExpression(u"a +");
        FAIL();
    } catch (const EtlSQLError& e) {
        EXPECT_EQ(e.WideMessage(), u"Bad expression\r\n Unexpected token \"EOF\" at line 1, pos 4");
    }
}

// A dialect whose select-item builder hands back an expression.
class WrongRootParser : public MiniParser {
public:
    using MiniParser::MiniParser;
    std::unique_ptr<TastNode> BuildSelectItem() override
    {
        // The base builder still runs and its item becomes the body, so the path is replayed as
        // usual and only the class of the root is wrong.
        auto root = NewNode<MiniExpression>(Context());
        root->SetBody(MiniParser::BuildSelectItem());
        return root;
    }
};

class WrongRootProvider : public MiniSyntaxProvider {
public:
    TtlParserClass GetParserClass() const override { return &CreateParserOf<WrongRootParser>; }
};

TEST(WayPointParserTest, EntriesHandBackTheirOwnClassesOrRaise)
{
    ParserDialect d;
    // The declared pointer types are part of the test: an entry returning a more general class
    // would not compile here.
    std::unique_ptr<TSQLSelectStatement> statement = d.Context.ParseSelectStatement(u"select a");
    std::unique_ptr<TSQLExpressionItem> expression = d.Context.ParseExpression(u"a + 1");
    std::unique_ptr<TSQLExpressionItem> condition = d.Context.ParseSearchCondition(u"a = 1", true, false);
    std::unique_ptr<TSQLSelectItem> item = d.Context.ParseSelectItem(u"a as b");
    ASSERT_TRUE(statement && expression && condition && item);
    EXPECT_EQ(Sql(*item), u"a as b");

    WrongRootProvider wrong;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&wrong);
    context.IsPlainIdentifier(u"x"); // its cached parser keeps a list from now on
    PoolBalance balance;
    try {
        context.ParseSelectItem(u"a");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The dialect's parser built a MiniExpression where a TSQLSelectItem was expected");
    }
    balance.Check("after the refused root");
}

} // namespace
} // namespace orvex::test
