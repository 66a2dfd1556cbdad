// Written-back SQL keeps what was typed, in every dialect: flat operator chains of any length
// parse and write back or are refused with the depth error, on a thread of 1 MB stack; line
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

namespace orvex {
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

TEST(FlatChains, LongSumsAndProductsParseAndWriteBackOrAreRefusedOnASmallStack)
{
    // The operators each dialect reads; the postfix forms of PostgreSQL fold the same way.
    struct TLink {
        const char16_t* First;
        const char16_t* Link;
        int Terms;
    };
    const TLink links[] = {{u"1", u" + 1", 100000}, {u"2", u" * 2", 100000}, {u"9", u" - 1", 5000},
                           {u"8", u" / 2", 5000},   {u"'a'", u" || 'a'", 5000}, {u"a", u"::int", 5000},
                           {u"a", u"[1]", 5000},    {u"a", u" is null", 5000}};
    for (const char* dialect : kDialects) {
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
            EXPECT_TRUE(r.Ok || TooDeep(r)) << r.Error;
        }
        // Chains inside the first operands of chains, bracket in bracket: each is short, together
        // they are deep.
        std::u16string nested = u"1";
        for (int level = 0; level < 20; ++level)
            nested = u"(" + nested + Chain(u"", u" + 1", 600) + u")";
        TqbParseResult r;
        ASSERT_TRUE(test::OnStackOf(1024 * 1024, [&] { r = ParseText(Request(dialect), u"select " + nested + u" from t"); }));
        EXPECT_TRUE(r.Ok || TooDeep(r)) << dialect << ": " << r.Error;
    }
}

TEST(FlatChains, AChainPastTheLimitNamesTheOperatorWhereItGrewTooDeep)
{
    const TqbParseResult r = ParseText(Request("sql92", TtlParseEntry::Expression), Chain(u"1", u"+1", 100000));
    ASSERT_FALSE(r.Ok);
    EXPECT_TRUE(TooDeep(r)) << r.Error;
    EXPECT_EQ(r.ErrorToken, "+");
    EXPECT_EQ(r.ErrorLine, 1);
    EXPECT_GT(r.ErrorColumn, 1000);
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
} // namespace orvex
