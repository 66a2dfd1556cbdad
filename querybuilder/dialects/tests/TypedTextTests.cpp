// Written-back SQL keeps what was typed, in every dialect: chains of one operator of any length
// parse and write back on a thread of 1 MB stack, in reads linear in their length, and real
// nesting past the limit is refused saying how deep; line
// breaks inside literals and quoted names stay as typed; a prefixed literal is never read as a
// name with a string alias; DB2 refuses what its server refuses; the universal dialect quotes the
// names the server it writes for reserves.
#include "platform/base/Utf.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/tests/DeepTexts.h"
#include "querybuilder/dialects/universal/ReservedWords.h"
#include "querybuilder/dialects/universal/UniversalSyntaxProvider.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex::typed_text_tests {
namespace {

const char* const kDialects[] = {"sql92",    "access", "postgresql", "mysql",     "mssql",
                                 "universal", "oracle", "db2",        "interbase", "firebird"};

std::u16string Chain(std::u16string_view first, std::u16string_view link, int count)
{
    std::u16string text(first);
    text.reserve(first.size() + link.size() * static_cast<std::size_t>(count));
    for (int i = 1; i < count; ++i)
        text += link;
    return text;
}

TqbParseRequest Request(const char* dialect, TtlParseEntry entry = TtlParseEntry::SelectStatement)
{
    TqbParseRequest request;
    request.Dialect = dialect;
    request.Entry = entry;
    return request;
}

bool TooDeep(const TqbParseResult& r)
{
    return r.Error.find("nested too deeply") != std::string::npos;
}

// One test per dialect: each parses a hundred thousand terms, so together they would be one long
// test.
class FlatChainsInDialect : public ::testing::TestWithParam<const char*> {};

TEST_P(FlatChainsInDialect, ChainsOfOneOperatorParseAndWriteBackWhateverTheirLengthOnASmallStack)
{
    // The operators each dialect reads. A chain of binary operators is no nesting: a hundred
    // thousand terms parse, dump and write back on a thread of 1 MB stack. The postfix forms of
    // PostgreSQL do nest (each wraps the operand before it) and may be refused as too deep.
    struct TLink {
        const char16_t* First;
        const char16_t* Link;
        int Terms;
        bool Binary;
    };
    const TLink links[] = {{u"1", u" + 1", 100000, true},    {u"2", u" * 2", 5000, true},
                           {u"9", u" - 1", 5000, true},      {u"8", u" / 2", 5000, true},
                           {u"'a'", u" || 'a'", 5000, true}, {u"a", u"::int", 5000, false},
                           {u"a", u"[1]", 5000, false},      {u"a", u" is null", 5000, false}};
    const char* dialect = GetParam();
    for (const TLink& link : links) {
        SCOPED_TRACE(std::string(dialect) + " " + Utf16ToUtf8(link.Link));
        const std::u16string shortText = u"select " + Chain(link.First, link.Link, 300) + u" from t";
        TqbParseResult parsed;
        const std::string fault = RoundTripFault(Request(dialect), shortText, &parsed);
        if (!parsed.Ok)
            continue; // not an operator of this dialect
        EXPECT_EQ(fault, "");
        const std::u16string text = u"select " + Chain(link.First, link.Link, link.Terms) + u" from t";
        TqbParseResult r;
        ASSERT_TRUE(test::OnStackOf(1024 * 1024, [&] { r = ParseText(Request(dialect), text); }));
        if (!link.Binary) {
            EXPECT_TRUE(r.Ok || TooDeep(r)) << r.Error;
            continue;
        }
        ASSERT_TRUE(r.Ok) << r.Error;
        // Written back whole: every operator, once.
        const std::string op = Utf16ToUtf8(link.Link).substr(0, Utf16ToUtf8(link.Link).find_last_of(' ') + 1);
        std::size_t ops = 0;
        for (std::size_t at = 0; (at = r.FastSQL.find(op, at)) != std::string::npos; at += op.size())
            ++ops;
        EXPECT_EQ(ops + 1, static_cast<std::size_t>(link.Terms)) << r.FastSQL.substr(0, 200);
    }
    // Chains inside the first operands of chains, bracket in bracket: each is short, together
    // they are long.
    std::u16string nested = u"1";
    for (int level = 0; level < 20; ++level)
        nested = u"(" + nested + Chain(u"", u" + 1", 600) + u")";
    TqbParseResult r;
    ASSERT_TRUE(test::OnStackOf(1024 * 1024, [&] { r = ParseText(Request(dialect), u"select " + nested + u" from t"); }));
    EXPECT_TRUE(r.Ok) << dialect << ": " << r.Error;
}

INSTANTIATE_TEST_SUITE_P(Dialects, FlatChainsInDialect, ::testing::ValuesIn(kDialects),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(FlatChains, AChainTwiceAsLongCostsTwiceTheReadsInEveryDialect)
{
    // The tokens all paths read while recognising a chain: linear in its length, so the time is.
    for (const char* dialect : kDialects) {
        SCOPED_TRACE(dialect);
        const TqbDialect* d = FindDialect(dialect);
        ASSERT_NE(d, nullptr);
        std::unique_ptr<TtlBaseSyntaxProvider> provider = d->Class->Create();
        auto reads = [&](int terms) {
            TtlBaseSQLContext context;
            context.SetSyntaxProvider(provider.get());
            const std::u16string text = u"select " + Chain(u"a", u" + 1 * b", terms) + u" from t where " +
                                        Chain(u"a = 1", u" and b = 2 or c = 3", terms);
            std::unique_ptr<TtlBaseScanner> scanner = provider->CreateScanner();
            scanner->SetText(text);
            std::unique_ptr<TtlBaseParser> parser = provider->CreateParser(scanner.get(), &context);
            TtlPooledList paths;
            paths->Add(WayPointsCache().NewWayPoint(nullptr, 0));
            parser->Recognise(TtlParseEntry::SelectStatement, *paths);
            parser->Expect(*paths, 0);
            EXPECT_EQ(paths->Count(), 1);
            return static_cast<double>(parser->TokenReads);
        };
        const double ratio = reads(4000) / reads(2000);
        EXPECT_GT(ratio, 1.9);
        EXPECT_LT(ratio, 2.1);
    }
}

TEST(FlatChains, RealNestingPastTheLimitIsRefusedSayingHowDeep)
{
    // Brackets: the message says how many are open where the parser gave up.
    const std::u16string brackets = u"select " + std::u16string(30000, u'(') + u"1" + std::u16string(30000, u')');
    // Signs: each one wraps the operand after it.
    const std::u16string signs = u"select " + test::Repeated(u"- ", 30000) + u"1";
    for (const char* dialect : kDialects) {
        SCOPED_TRACE(dialect);
        TqbParseResult r;
        ASSERT_TRUE(test::OnStackOf(1024 * 1024, [&] { r = ParseText(Request(dialect), brackets); }));
        ASSERT_FALSE(r.Ok);
        EXPECT_TRUE(TooDeep(r)) << r.Error;
        const std::size_t at = r.Error.find(" brackets deep");
        ASSERT_NE(at, std::string::npos) << r.Error;
        const std::size_t digits = r.Error.find_last_not_of("0123456789", at - 1) + 1;
        const int deep = std::stoi(r.Error.substr(digits, at - digits));
        EXPECT_GT(deep, 10);
        EXPECT_EQ(r.ErrorToken, "(");
        EXPECT_EQ(r.ErrorColumn, 8 + deep) << "the bracket after the last one counted";

        ASSERT_TRUE(test::OnStackOf(1024 * 1024, [&] { r = ParseText(Request(dialect), signs); }));
        if (!r.Ok) {
            EXPECT_TRUE(TooDeep(r)) << r.Error;
            EXPECT_NE(r.Error.find(" levels deep"), std::string::npos) << r.Error;
        }
    }
}

TEST(TypedJoins, OuterJoinsWithAndWithoutOuterReadBackAsWrittenInEveryDialect)
{
    // A dialect that writes OUTER in every outer join (the universal one) reads its own text back
    // to the same joins; a dialect that writes it as typed keeps it or leaves it out.
    for (const char* dialect : kDialects) {
        for (const char* side : {"left", "right", "full"}) {
            for (const char* outer : {"", " outer"}) {
                const std::string text = std::string("select a.x from a ") + side + outer +
                                         " join b on a.x = b.x inner join c on c.y = b.y " + side + outer +
                                         " join d on d.z = c.z";
                SCOPED_TRACE(std::string(dialect) + ": " + text);
                TqbParseResult r;
                EXPECT_EQ(RoundTripFault(Request(dialect), Utf8ToUtf16(text), &r), "");
                if (std::string_view(dialect) == "universal") {
                    ASSERT_TRUE(r.Ok) << r.Error;
                    EXPECT_NE(r.FastSQL.find(" Outer Join "), std::string::npos) << r.FastSQL;
                }
            }
        }
    }
}

TEST(TypedNames, EmptyQuotedNamesAreRefusedAndNamesWithNulsAreWrittenAsTyped)
{
    for (const char* dialect : kDialects) {
        const std::string name = dialect;
        const bool brackets = name == "access" || name == "mssql" || name == "universal";
        const std::string open = name == "mysql" ? "`" : brackets ? "[" : "\"";
        const std::string close = name == "mysql" ? "`" : brackets ? "]" : "\"";
        const std::string inside[] = {"", std::string("a\0b", 3), std::string("\xff\0x", 3), std::string("\0", 1)};
        for (const std::string& body : inside) {
            const std::string quoted = open + body + close;
            for (const std::string& text : {"select " + quoted + " from t", "select a from t where x = " + quoted,
                                            "select * from " + quoted}) {
                SCOPED_TRACE(name + ": " + text);
                TqbParseResult r;
                EXPECT_EQ(RoundTripFault(Request(dialect), Utf8ToUtf16(text), &r), "");
                if (body.empty()) {
                    // Refused as the servers refuse it: written, the name would be nothing.
                    EXPECT_FALSE(r.Ok) << r.FastSQL;
                    EXPECT_NE(r.Error.find("cannot be empty"), std::string::npos) << r.Error;
                }
            }
        }
    }
}

TEST(TypedLiterals, LineBreaksInsideStringsAndQuotedNamesAreWrittenAsTyped)
{
    for (const char* dialect : kDialects) {
        const std::string name = dialect;
        // The quotes of a name in each dialect.
        const bool brackets = name == "access" || name == "mssql" || name == "universal";
        const std::string open = name == "mysql" ? "`" : brackets ? "[" : "\"";
        const std::string close = name == "mysql" ? "`" : brackets ? "]" : "\"";
        for (const char* lineBreak : {"\n", "\r\n", "\r", "\n\r"}) {
            for (const std::string& literal : {"'x" + std::string(lineBreak) + "y'",
                                              open + "x" + lineBreak + "y" + close}) {
                const std::string text = "select a, " + literal + " from t";
                SCOPED_TRACE(name + ": " + text);
                TqbParseResult r;
                EXPECT_EQ(RoundTripFault(Request(dialect), Utf8ToUtf16(text), &r), "");
                ASSERT_TRUE(r.Ok) << r.Error;
                EXPECT_NE(r.FastSQL.find(literal), std::string::npos) << r.FastSQL;
                EXPECT_NE(r.SQL.find(literal), std::string::npos) << r.SQL;
            }
        }
    }
}

TEST(TypedLiterals, APrefixedLiteralIsNeverReadAsANameWithAnAlias)
{
    // The prefixed literals the servers of each dialect know: a dialect either refuses one or
    // reads one literal, written as typed; the select item has no alias.
    const std::pair<const char*, std::vector<const char*>> literals[] = {
        {"sql92", {"X'41'", "b'0101'", "N'hi'", "n'hi'", "_utf8'a'"}},
        {"universal", {"X'41'", "b'0101'", "N'hi'", "E'a\\b'", "_utf8'a'"}},
        {"mysql", {"X'41'", "x'41'", "b'0101'", "B'01'", "N'hi'", "n'hi'", "0b0101", "0x41", "_utf8'a'"}},
        {"postgresql", {"X'1F'", "B'0101'", "N'hi'", "E'a\\b'", "U&'x'"}},
        {"mssql", {"N'hi'", "0x41"}},
        {"oracle", {"N'hi'", "n'hi'"}},
        {"db2", {"X'41'", "N'hi'", "G'hi'"}},
        {"firebird", {"X'41'"}}};
    for (const auto& [dialect, forms] : literals) {
        for (const char* literal : forms) {
            const std::string text = std::string("select ") + literal + " from t";
            const TqbParseResult r = ParseText(Request(dialect), Utf8ToUtf16(text));
            if (!r.Ok)
                continue;
            EXPECT_EQ(r.Dump.find("Alias"), std::string::npos) << dialect << ": " << text << "\n  " << r.Dump;
            EXPECT_NE(r.FastSQL.find(literal), std::string::npos) << dialect << ": " << text << "\n  " << r.FastSQL;
        }
    }
    // MySQL reads them all.
    for (const char* literal : {"X'41'", "b'0101'", "N'hi'", "0b0101"})
        EXPECT_TRUE(ParseText(Request("mysql"), Utf8ToUtf16(std::string("select ") + literal)).Ok) << literal;
}

TEST(TypedNames, ANameThatOnlyLooksLikeABuiltInFunctionIsWrittenAsTyped)
{
    // The collation names are compared with passes over NUL, zero-width characters and the soft
    // hyphen, and does not tell a ligature from its letters; none of these names is UPPER or FIELD.
    const std::string names[] = {std::string("upp\0er", 7), std::string("to\0\0_char", 9), "upp\u200Ber",
                                 "upp\u00ADer", "\uFB01eld"};
    for (const char* dialect : kDialects) {
        for (const std::string& name : names) {
            const std::string text = "select " + name + "(a, 1) from t";
            SCOPED_TRACE(std::string(dialect) + ": " + text);
            TqbParseResult r;
            const std::string fault = RoundTripFault(Request(dialect), Utf8ToUtf16(text), &r);
            if (!r.Ok)
                continue; // not a name in this dialect
            EXPECT_EQ(fault, "");
            EXPECT_NE(r.FastSQL.find(name), std::string::npos) << r.FastSQL;
        }
    }
    // A listed name typed in another case still takes the listed spelling where a dialect has one.
    for (const char* dialect : {"sql92", "mysql", "mssql", "universal", "oracle"})
        EXPECT_EQ(ParseText(Request(dialect), u"select UPPER(a), upper(b) from t").FastSQL,
                  "Select Upper(a), Upper(b) From t")
            << dialect;
}

TEST(DB2Refusals, AnUnterminatedCommentAndAClauseWordAsCorrelationNameAreRefused)
{
    struct TCase {
        const char* Text;
        const char* Token;
    };
    const TCase cases[] = {{"select a from t where b = 1 /* and c = 2", "/* and c = 2"},
                           {"select a from t /* where", "/* where"},
                           {"select a from t where", "EOF"},
                           {"select a from t group", "EOF"},
                           {"select a from t order", "EOF"},
                           {"select a from t inner", "EOF"}};
    for (const TCase& c : cases) {
        const TqbParseResult r = ParseText(Request("db2"), Utf8ToUtf16(c.Text));
        EXPECT_FALSE(r.Ok) << c.Text << "\n  " << r.Dump;
        EXPECT_EQ(r.ErrorToken, c.Token) << c.Text;
    }
    // Still names where nothing of the statement follows them, and after AS.
    for (const char* text : {"select a from t x", "select a from t as where", "select where from t",
                             "select a from t /* x */ where b = 1"})
        EXPECT_TRUE(ParseText(Request("db2"), Utf8ToUtf16(text)).Ok) << text;
}

TEST(UniversalQuoting, NamesTheServerReservesStayQuoted)
{
    // The preferred server is SQL Server: its words and the standard's are reserved there.
    const TqbParseResult r =
        ParseText(Request("universal"), u"select \"if\", \"next\", \"user\", \"name\", \"Key\" from \"select\"");
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.FastSQL, "Select [if], [next], [user], name, [Key] From [select]");
    for (const char16_t* word : {u"if", u"next", u"user", u"KEY"})
        EXPECT_TRUE(IsReservedOnServer(TtlUniversalSyntaxServerType::ustMSSQL, word)) << Utf16ToUtf8(word);
    EXPECT_TRUE(IsReservedOnServer(TtlUniversalSyntaxServerType::ustSQLite, u"If"));
    EXPECT_TRUE(IsReservedOnServer(TtlUniversalSyntaxServerType::ustPostgreSQL, u"user"));
    EXPECT_FALSE(IsReservedOnServer(TtlUniversalSyntaxServerType::ustPostgreSQL, u"if"));
    EXPECT_TRUE(IsReservedOnServer(TtlUniversalSyntaxServerType::ustMySQL, u"if"));
    EXPECT_TRUE(IsReservedOnServer(TtlUniversalSyntaxServerType::ustUnknown, u"rownum"));
    EXPECT_FALSE(IsReservedOnServer(TtlUniversalSyntaxServerType::ustUnknown, u"n\u00e4me"));
}

TEST(UniversalQuoting, EachServerHasItsReservedWords)
{
    using T = TtlUniversalSyntaxServerType;
    const std::pair<T, std::size_t> counts[] = {
        {T::ustMSSQL, 308},     {T::ustSybase, 308}, {T::ustMSAccess, 283}, {T::ustMySQL, 262},
        {T::ustOracle, 109},    {T::ustPostgreSQL, 101}, {T::ustFirebird, 169}, {T::ustInterbase, 169},
        {T::ustDB2, 482},       {T::ustInformix, 267}, {T::ustSQLite, 147}};
    for (const auto& [server, count] : counts)
        EXPECT_EQ(ReservedWordCount(server), count) << static_cast<int>(server);
}

} // namespace
} // namespace orvex::typed_text_tests
