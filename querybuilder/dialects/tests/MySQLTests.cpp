// The MySQL provider (version texts, flags, lists, Assign), the ANSI-quotes scanner, the node
// writers and extenders, the properties editor and deep texts.
#include "platform/base/Utf.h"
#include "querybuilder/dialects/tests/DeepTexts.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/mysql/MySQLNodes.h"
#include "querybuilder/dialects/mysql/MySQLQueryProperties.h"
#include "querybuilder/dialects/mysql/MySQLSyntaxProvider.h"
#include "querybuilder/dialects/mysql/generated/MySQLGrammar.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <set>

namespace orvex::mysql_tests {
namespace {

std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// Writes the tree with the fast builder, whose output for the statements here is one line, so
// expected texts can be compared as plain strings.
std::string Fast(TastNode& node)
{
    TSQLBuilderFast fast;
    return Utf8(NodeToSQLText(node, fast));
}

// Provider stands before Context and Tree after it, so the tree is destroyed first and the
// provider last, after the context that points to it.
struct MySQLContext : ::testing::Test {
    TtlMYSQLSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    std::unique_ptr<TastNode> Tree;
    MySQLContext() { Context.SetSyntaxProvider(&Provider); }
    // Parses under the provider's current settings and keeps the tree in the fixture. The returned
    // reference points into Tree, so the next call to Block invalidates it. The text must parse
    // and hold a select block, as the pointer is not checked.
    TSQLSubQuerySelectExpression& Block(std::u16string_view text)
    {
        Tree = Context.ParseSelectStatement(text);
        return *FirstSelectBlock(Tree.get());
    }
};

TEST(MySQLProvider, VersionTextsConvertBothWaysAndGateTheFlags)
{
    TtlMYSQLSyntaxProvider provider;
    EXPECT_EQ(provider.ServerVersionNumber(), 50200);
    EXPECT_EQ(Utf8(provider.GetServerVersion()), "5.02");
    // The number is major * 10000 + minor * 100 + patch, where a single digit counts as tens: in
    // 4.1.22 the 1 reads as 10, giving 40000 + 1000 + 22 = 41022, while in 4.01 the 01 reads as 1,
    // giving 40100. Writing back drops the trailing zero again, so 5.1.30 becomes 51030 and
    // returns as 5.1.3, which still reads as 51030. Text after the digits, such as -MariaDB, is
    // ignored.
    struct {
        const char16_t* Text;
        int Number;
        const char* Back;
        bool Unions, Derived, DerivedInSubQueries;
    } const cases[] = {
        {u"4.1.22-community-nt", 41022, "4.1.22", true, true, true},
        {u"4.0.18", 40018, "4.0.18", true, false, false},
        {u"4.01", 40100, "4.01", true, false, true},
        {u"3.23.58", 32358, "3.23.58", false, false, false},
        {u"5", 50000, "5.0", true, true, true},
        {u"5.1.30", 51030, "5.1.3", true, true, true},
        {u"5.0.45", 50045, "5.0.45", true, true, true},
        {u"10.11.6-MariaDB", 101160, "10.11.6", true, true, true},
    };
    for (const auto& c : cases) {
        // One provider goes through all rows, so the flags must follow the version each time it
        // changes. 32358 has no unions and 40018 has them; 40100 is the row where the two
        // derived-table flags differ.
        provider.SetServerVersion(c.Text);
        EXPECT_EQ(provider.ServerVersionNumber(), c.Number) << Utf8(c.Text);
        EXPECT_EQ(Utf8(provider.GetServerVersion()), c.Back) << Utf8(c.Text);
        EXPECT_EQ(provider.IsSupportUnions(), c.Unions) << Utf8(c.Text);
        EXPECT_EQ(provider.IsSupportUnionsInSubQueries(), c.Unions) << Utf8(c.Text);
        EXPECT_EQ(provider.IsSupportDerivedTables(), c.Derived) << Utf8(c.Text);
        EXPECT_EQ(provider.IsSupportDerivedTablesInSubQueries(), c.DerivedInSubQueries) << Utf8(c.Text);
        // Every text the conversion writes reads back as the same number.
        TtlMYSQLSyntaxProvider again;
        again.SetServerVersion(provider.GetServerVersion());
        EXPECT_EQ(again.ServerVersionNumber(), c.Number) << Utf8(c.Text);
    }
    try {
        provider.SetServerVersion(u"abc");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "abc is invalid version value");
    }
    // 101160 is the last row of the table: the text is checked before the stored number is
    // touched.
    EXPECT_EQ(provider.ServerVersionNumber(), 101160) << "kept after the error";

    int notices = 0;
    // A TtlMethod pairs a data pointer with a function, and the function gets that pointer as its
    // first argument. Here it is the address of notices, which each call raises by one.
    const TtlMethod counter{&notices, [](void* count, void*) { ++*static_cast<int*>(count); }};
    const int hint = provider.ChangedEvent().Add(counter);
    provider.SetServerVersion(u"5.1");
    // Setting the version it already has raises no event, so two calls give one notice.
    provider.SetServerVersion(u"5.1");
    EXPECT_EQ(notices, 1);
    // notices is declared after provider and dies before it, so the handler is taken off while its
    // target still exists. Remove needs both the hint that Add returned and the method itself.
    provider.ChangedEvent().Remove(hint, counter);
}

TEST(MySQLProvider, AnswersItsListsQuotesAndTypes)
{
    TtlMYSQLSyntaxProvider provider;
    EXPECT_EQ(provider.GetIdentCaseSens(), TtlIdentCaseSensitivity::icsNonSensitive);
    EXPECT_FALSE(provider.DenyIntoClause());
    EXPECT_TRUE(provider.AutoCalcServerVersion);
    EXPECT_FALSE(provider.AnsiQuotes);
    EXPECT_FALSE(provider.TryToSelectLinksViaDriver);
    EXPECT_EQ(Utf8(provider.GetDescription()), "MySQL");
    EXPECT_EQ(Utf8(provider.GetIdentQuoteBegin() + provider.GetIdentQuoteEnd()), "``");
    EXPECT_FALSE(provider.IsSupportSchemas());
    EXPECT_FALSE(provider.IsInnerKeywordRequired());
    EXPECT_FALSE(provider.IsSupportUnionBrackets());
    EXPECT_TRUE(provider.IsConditionSelectable());
    EXPECT_TRUE(provider.IsSupportConditionsAsValues());
    // The probe asks for column descriptions without rows: the condition is false and the limit is
    // 0. An empty field list turns into *, and a given list is used as it is.
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"", u"t")), "select * from t a where 0<>0 limit 0");
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"x, y", u"d.t")), "select x, y from d.t a where 0<>0 limit 0");
    std::vector<std::u16string> operators;
    provider.GetComparisonOperators(operators);
    // Compared as a vector, so the order of the operators is fixed as well as their presence.
    EXPECT_EQ(operators, (std::vector<std::u16string>{u"=", u"<=>", u"<", u"<=", u">", u">=", u"<>", u"!="}));

    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLQualifiedNamesList names(&context, true);
    provider.GetBuiltinFunctionNames(names);
    // The same list is passed to the four calls in turn and has the exact count after each, 156,
    // 10, 5 and 1, so every call replaces what the one before left there.
    ASSERT_EQ(names.Count(), 156);
    std::set<std::string> builtins;
    for (int i = 0; i < names.Count(); ++i)
        builtins.insert(Utf8(names.Items(i)->GetPartsText()));
    // The set compares case exactly, so this pins the spelling SubStr, and the next line rules out
    // the near miss SibStr.
    EXPECT_EQ(builtins.count("SubStr"), 1u);
    EXPECT_EQ(builtins.count("SibStr"), 0u);
    provider.GetDialectAggregateNames(names);
    ASSERT_EQ(names.Count(), 10);
    EXPECT_EQ(Utf8(names.Items(2)->GetPartsText()), "Bit_XOr");
    provider.GetStandardAggregateNames(names);
    EXPECT_EQ(names.Count(), 5);
    provider.GetStarAggregateNames(names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(Utf8(names.Items(0)->GetPartsText()), "Count");

    // The type name is matched without regard to case, and the binary types count as character
    // types here.
    for (const char16_t* type : {u"VarChar", u"char", u"BINARY", u"varbinary"})
        EXPECT_FALSE(provider.IsNonCharacterType(type)) << Utf8(type);
    // The match is on the bare type name: varchar(10), with its length, is not recognised as a
    // character type, and neither is text.
    for (const char16_t* type : {u"text", u"int", u"varchar(10)"})
        EXPECT_TRUE(provider.IsNonCharacterType(type)) << Utf8(type);

    // Names are back-quoted with inner back-quotes doubled; no database part, no prefix.
    EXPECT_EQ(Utf8(MySQLShowColumnsSQL(u"my`d'b", u"t`a'b")), "show columns from `my``d'b`.`t``a'b`");
    EXPECT_EQ(Utf8(MySQLShowColumnsSQL(u"", u"t")), "show columns from `t`");
}

// The source is given values that differ from the defaults of a new provider, so a setting that
// Assign left out would show in the target.
TEST(MySQLProvider, AssignCopiesQuotesAndVersionButNotTheDriverFallback)
{
    TtlMYSQLSyntaxProvider source;
    source.SetServerVersion(u"4.1.22");
    source.AutoCalcServerVersion = false;
    source.AnsiQuotes = true;
    source.TryToSelectLinksViaDriver = true;
    source.SetDenyIntoClause(true);
    TtlMYSQLSyntaxProvider target;
    target.Assign(source);
    EXPECT_EQ(target.ServerVersionNumber(), 41022);
    EXPECT_FALSE(target.AutoCalcServerVersion);
    EXPECT_TRUE(target.AnsiQuotes);
    // The source has this set to true, so false shows that the target kept its own value.
    EXPECT_FALSE(target.TryToSelectLinksViaDriver);
    EXPECT_TRUE(target.DenyIntoClause());

    TtlSQL92SyntaxProvider other;
    TtlMYSQLSyntaxProvider untouched;
    // A provider of another dialect is accepted without an error, and the MySQL version stays at
    // its default of 50200.
    untouched.Assign(other);
    EXPECT_EQ(untouched.ServerVersionNumber(), 50200);
}

// Lists the tokens as "kind text" joined by " | ", including the closing end-of-text token.
// AnsiQuotes is set before CreateScanner, so the scanner is made for that mode.
std::string AnsiTokens(std::u16string_view text)
{
    TtlMYSQLSyntaxProvider provider;
    provider.AnsiQuotes = true;
    std::unique_ptr<TtlBaseScanner> scanner = provider.CreateScanner();
    scanner->SetText(text);
    std::string out;
    for (int i = 0; i < scanner->GetTokenCount(); ++i) {
        const TtlToken& t = scanner->GetToken(i);
        out += (i ? " | " : "") + std::string(mysql::MySQLKindName(t.Kind)) + " " + Utf8(t.Text);
    }
    return out;
}

TEST(MySQLProvider, AnsiQuotesReadDoubleQuotedTextAsANameWrittenWithBackQuotes)
{
    // A token keeps its source text, doubled quotes included. The parameter markers ?, @ and :
    // take a quoted name into the same token. An unclosed quote makes one unrecognised token of
    // the rest. In 5--3 the two dashes are two minus signs, because MySQL starts a comment with --
    // only when white space or a control character follows.
    struct {
        const char16_t* Text;
        const char* Tokens;
    } const cases[] = {
        {u"\"a\"\"b\" 'c'", "double-quoted-identifier \"a\"\"b\" | string 'c' | end-of-text EOF"},
        {u"?\"p q\" @\"x\" :`y`", "question-parameter ?\"p q\" | at-parameter @\"x\" | colon-parameter :`y` | end-of-text EOF"},
        {u"\"open", "unrecognised \"open | end-of-text EOF"},
        {u"'It\\'s' 5--3", "string 'It\\'s' | integer 5 | - - | - - | integer 3 | end-of-text EOF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiTokens(c.Text), c.Tokens) << Utf8(c.Text);

    TtlMYSQLSyntaxProvider provider;
    provider.AnsiQuotes = true;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::unique_ptr<TastNode> tree = context.ParseSelectStatement(u"SELECT \"a\"\"b\" FROM \"d\".\"t\" WHERE \"c\" = 'x'");
    ASSERT_NE(tree, nullptr);
    // The doubled quote is reduced to one in the name, and `a"b` needs back-quotes because of it.
    // The plain names d, t and c are written bare although they were typed in quotes.
    EXPECT_EQ(Fast(*tree), "Select `a\"b` From d.t Where c = 'x'");
    // The same text in the default mode holds strings.
    provider.AnsiQuotes = false;
    // The context still uses the same provider, so changing the flag takes effect with the next
    // parse and needs no new context.
    tree = context.ParseSelectStatement(u"SELECT \"a\" FROM t");
    EXPECT_EQ(Fast(*tree), "Select \"a\" From t");
}

// Every token row of the case table reads the same in both scanners where no double quote stands.
TEST(MySQLProvider, BothScannersReadTheCaseTableTokensAlike)
{
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/mysql/mysql.cases");
    ASSERT_TRUE(in);
    // Renders a token with its kind, text, position, line and column, so the scanners must agree
    // on where a token stands and not just on what it is. Each call makes a new provider, and
    // nothing carries over between modes.
    auto tokens = [](bool ansi, std::u16string_view text) {
        TtlMYSQLSyntaxProvider provider;
        provider.AnsiQuotes = ansi;
        std::unique_ptr<TtlBaseScanner> scanner = provider.CreateScanner();
        scanner->SetText(text);
        std::string out;
        for (int i = 0; i < scanner->GetTokenCount(); ++i) {
            const TtlToken& t = scanner->GetToken(i);
            out += fmt::format("{} {} {} {}:{}|", t.Kind, Utf8(t.Text), t.Position, t.Line, t.Column);
        }
        return out;
    };
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        // rfind with start 0 matches at the beginning of the line and nowhere else. The prefix is
        // eight characters long, "tokens" and two tabs, which is the 8 used below.
        if (line.rfind("tokens\t\t", 0) != 0)
            continue;
        // Takes the field up to the next tab: in "tokens, tab, tab, a b, tab" the closing tab is
        // at 11, so 11 - 8 = 3 characters are taken. With no further tab, npos - 8 is still larger
        // than any line, and substr stops at the end.
        const std::string escaped = line.substr(8, line.find('\t', 8) - 8);
        // A double quote opens a string in one mode and a name in the other, so such rows are
        // expected to differ.
        if (escaped.find('"') != std::string::npos)
            continue;
        std::string text;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            char c = escaped[i];
            if (c == '\\' && i + 1 < escaped.size()) {
                // The escaped character is consumed together with its backslash, so \\n yields a
                // backslash and the letter n, not a line break. Characters other than n, r and t
                // stand for themselves, and a lone backslash at the end is kept.
                c = escaped[++i];
                c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            }
            text += c;
        }
        ++rows;
        EXPECT_EQ(tokens(true, Utf8ToUtf16(text)), tokens(false, Utf8ToUtf16(text))) << text;
    }
    // Only rows that were really compared are counted, so a changed file layout that matches no
    // row cannot pass unnoticed.
    EXPECT_GT(rows, 10);
}

// Keywords come out in a fixed spelling, while literals and user names keep their source text.
TEST_F(MySQLContext, WritersKeepOptionOrderIntoFormsRollupAndLiterals)
{
    // Options are written in a fixed order whatever order they were typed in. FIELDS and LINES
    // without any option disappear. The two LIMIT forms stay apart: 5, 10 puts the offset first,
    // and 10 OFFSET 5 puts it last.
    struct {
        const char16_t* Text;
        const char* Written;
    } const cases[] = {
        {u"SELECT SQL_CALC_FOUND_ROWS HIGH_PRIORITY SQL_NO_CACHE SQL_CACHE a FROM t",
         "Select High_Priority SQL_Cache SQL_No_Cache SQL_Calc_Found_Rows a From t"},
        {u"SELECT DISTINCTROW STRAIGHT_JOIN SQL_SMALL_RESULT SQL_BIG_RESULT SQL_BUFFER_RESULT a",
         "Select DistinctRow Straight_Join SQL_Small_Result SQL_Big_Result SQL_Buffer_Result a"},
        {u"SELECT a INTO OUTFILE '/tmp/x.txt' FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '#' LINES TERMINATED BY '\\n' FROM t",
         "Select a Into Outfile '/tmp/x.txt' Fields Terminated By ',' Optionally Enclosed By '#' Lines Terminated By "
         "'\\n' From t"},
        {u"SELECT a INTO OUTFILE 'f' FIELDS ESCAPED BY '\\\\' LINES STARTING BY '>' FROM t",
         "Select a Into Outfile 'f' Fields Escaped By '\\\\' Lines Starting By '>' From t"},
        {u"SELECT a INTO OUTFILE 'f' FIELDS LINES", "Select a Into Outfile 'f'"},
        {u"SELECT a INTO DUMPFILE 'it''s' FROM t", "Select a Into Dumpfile 'it''s' From t"},
        {u"SELECT a, count(*) FROM t GROUP BY a WITH ROLLUP LIMIT 5, 10 FOR UPDATE",
         "Select a, Count(*) From t Group By a With Rollup Limit 5, 10 For Update"},
        {u"SELECT a FROM t LIMIT 10 OFFSET 5 PROCEDURE analyse() LOCK IN SHARE MODE",
         "Select a From t Limit 10 Offset 5 Procedure analyse() Lock In Share Mode"},
        {u"SELECT a FROM t WHERE s = _latin1'a' COLLATE latin1_bin OR s = 'b' COLLATE utf8_bin OR s = _utf8\"c\"",
         "Select a From t Where s = _latin1'a' Collate latin1_bin Or s = 'b' Collate utf8_bin Or s = _utf8\"c\""},
    };
    for (const auto& c : cases) {
        // Block is called for the Tree it fills; the checks below work on the whole statement.
        TSQLSubQuerySelectExpression& block = Block(c.Text);
        EXPECT_EQ(Fast(*Tree), c.Written) << Utf8(c.Text);
        // A clone keeps options, INTO, LIMIT, PROCEDURE, lock and rollup.
        std::unique_ptr<TastNode> clone = Tree->Clone(&Context);
        EXPECT_EQ(Fast(*clone), c.Written);
        // The dump compares the nodes themselves, so a clone that merely writes the same text from
        // a different tree would fail here.
        EXPECT_EQ(DumpTree(clone.get()), DumpTree(Tree.get()));
        (void)block;
    }

    // Made under another provider the tree has no place for them.
    TtlSQL92SyntaxProvider other;
    TtlBaseSQLContext otherContext;
    otherContext.SetSyntaxProvider(&other);
    std::unique_ptr<TastNode> plain = otherContext.ParseSelectStatement(u"SELECT a FROM x");
    // The extender carries the MySQL parts of a select block. A tree parsed by the SQL-92 provider
    // has none, and asking for it throws instead of returning null.
    EXPECT_THROW(RequireExtender<TMYSQLSubQuerySelectExpressionExtender>(*FirstSelectBlock(plain.get())), Exception);
}

// The editor object is a plain set of fields: Load fills them from a block, the test changes some
// as a user would, and Save writes them back into the block. The written statement then shows both
// the change and what had to stay.
TEST_F(MySQLContext, TheEditorLoadsValidatesAndSavesTheBlock)
{
    // Options and cache bits.
    TMySQLQueryProperties p;
    p.Load(Block(u"SELECT SQL_NO_CACHE SQL_CALC_FOUND_ROWS a FROM t"));
    // Two flags describe the cache choice: CacheOption says that one is present, and NoCache says
    // which of the two it is.
    EXPECT_TRUE(p.CacheOption);
    EXPECT_TRUE(p.NoCache);
    EXPECT_TRUE(p.CalcFoundRows);
    EXPECT_TRUE(p.CalcFoundRowsEnabled);
    EXPECT_FALSE(p.Into);
    EXPECT_TRUE(p.IntoShown);
    p.HighPriority = true;
    // Save goes to the block that was loaded, reached again through Tree. High_Priority lands in
    // front because the writer orders the options, not the editor.
    p.Save(*FirstSelectBlock(Tree.get()));
    EXPECT_EQ(Fast(*Tree), "Select High_Priority SQL_No_Cache SQL_Calc_Found_Rows a From t");

    // An old server disables the box, which keeps its state.
    Provider.SetServerVersion(u"4.0");
    TMySQLQueryProperties old;
    old.Load(Block(u"SELECT SQL_CALC_FOUND_ROWS a"));
    // Disabled does not mean cleared: 4.0 reads as 40000, the option cannot be changed there, yet
    // Save keeps the one already in the statement. The provider stays at this version for the rest
    // of the test.
    EXPECT_FALSE(old.CalcFoundRowsEnabled);
    old.Save(*FirstSelectBlock(Tree.get()));
    EXPECT_EQ(Fast(*Tree), "Select SQL_Calc_Found_Rows a");

    // The INTO page: texts lose only their enclosing quotes and come back unchanged.
    TMySQLQueryProperties into;
    into.Load(Block(u"SELECT a INTO OUTFILE 'it''s.txt' LINES TERMINATED BY '\\r\\n' FROM t"));
    EXPECT_TRUE(into.Into);
    EXPECT_FALSE(into.DumpFile);
    EXPECT_TRUE(into.OutfileOptionsEnabled());
    // The text is the inside of the literal as SQL spells it, so the doubled quote remains doubled
    // and nothing is decoded.
    EXPECT_EQ(Utf8(into.FileName), "it''s.txt");
    EXPECT_FALSE(into.FieldsTerminated);
    EXPECT_EQ(Utf8(into.FieldsTerminatedText), "") << "the form's default text is replaced";
    // The statement has no ESCAPED BY, yet this text is not empty: it holds two backslashes, which
    // is how a MySQL string literal spells one.
    EXPECT_EQ(Utf8(into.FieldsEscapedText), "\\\\");
    EXPECT_EQ(Utf8(into.LinesTerminatedText), "\\r\\n");
    // The flag decides whether the clause is written and the text supplies its value, so both are
    // set. The text is a backslash and the letter t, again as SQL spells it, and goes between the
    // quotes unchanged.
    into.FieldsTerminated = true;
    into.FieldsTerminatedText = u"\\t";
    into.Save(*FirstSelectBlock(Tree.get()));
    EXPECT_EQ(Fast(*Tree), "Select a Into Outfile 'it''s.txt' Fields Terminated By '\\t' Lines Terminated By '\\r\\n' "
                           "From t");
    TMySQLQueryProperties dump;
    dump.Load(Block(u"SELECT a INTO DUMPFILE 'x.bin'"));
    EXPECT_TRUE(dump.DumpFile);
    // DUMPFILE takes no FIELDS or LINES clauses, so their options are disabled for it.
    EXPECT_FALSE(dump.OutfileOptionsEnabled());
    EXPECT_EQ(Utf8(dump.FileName), "x.bin");

    // A stray quote or a trailing backslash would break the statement: refused, nothing saved.
    for (const char16_t* bad : {u"a'b", u"c:\\dir\\", u"x' into dumpfile 'y"}) {
        TMySQLQueryProperties b;
        b.Load(Block(u"SELECT a INTO OUTFILE 'ok' FROM t"));
        b.FileName = bad;
        EXPECT_THROW(b.Validate(*FirstSelectBlock(Tree.get())), EtlSQLError) << Utf8(bad);
        EXPECT_THROW(b.Save(*FirstSelectBlock(Tree.get())), EtlSQLError) << Utf8(bad);
        // The check comes before any change to the block, so a refused Save leaves the statement
        // as it was.
        EXPECT_EQ(Fast(*Tree), "Select a Into Outfile 'ok' From t");
    }

    // LIMIT: the comma form is kept, a new limit with offset takes the OFFSET form, and only
    // non-negative whole numbers pass (stored normalised).
    TMySQLQueryProperties limit;
    limit.Load(Block(u"SELECT a FROM t LIMIT 5, 10"));
    EXPECT_TRUE(limit.Limit);
    EXPECT_TRUE(limit.Offset);
    // In the comma form the offset comes first, so LIMIT 5, 10 loads as limit 10 and offset 5.
    EXPECT_EQ(Utf8(limit.LimitText), "10");
    EXPECT_EQ(Utf8(limit.OffsetText), "5");
    // The text is stored as a number, so 007 is written as 7.
    limit.OffsetText = u"007";
    limit.Save(*FirstSelectBlock(Tree.get()));
    EXPECT_EQ(Fast(*Tree), "Select a From t Limit 7, 10");
    TMySQLQueryProperties fresh;
    fresh.Load(Block(u"SELECT a FROM t"));
    // Both flags are needed, as this block had no LIMIT and the editor starts with neither set.
    fresh.Limit = fresh.Offset = true;
    fresh.LimitText = u"3";
    fresh.OffsetText = u"4";
    fresh.Lock = fresh.InShareMode = true;
    fresh.Save(*FirstSelectBlock(Tree.get()));
    EXPECT_EQ(Fast(*Tree), "Select a From t Limit 3 Offset 4 Lock In Share Mode");
    // Refused are a sign, an empty text, a fraction, a space between digits, and 2147483648, which
    // is one more than the largest signed 32-bit number.
    for (const char16_t* bad : {u"-1", u"", u"1.5", u"2147483648", u"1 0"}) {
        TMySQLQueryProperties b;
        b.Load(Block(u"SELECT a FROM t LIMIT 1"));
        b.LimitText = bad;
        EXPECT_THROW(b.Save(*FirstSelectBlock(Tree.get())), EtlSQLError) << Utf8(bad);
        EXPECT_EQ(Fast(*Tree), "Select a From t Limit 1");
    }

    // Rollup and the lock clause.
    TMySQLQueryProperties rollup;
    rollup.Load(Block(u"SELECT a FROM t GROUP BY a WITH ROLLUP FOR UPDATE"));
    EXPECT_TRUE(rollup.WithRollup);
    EXPECT_TRUE(rollup.Lock);
    // FOR UPDATE loads as a lock that is not in share mode; LOCK IN SHARE MODE is the same flag
    // with InShareMode set.
    EXPECT_FALSE(rollup.InShareMode);
    // Clearing the flag removes WITH ROLLUP alone, and the GROUP BY list stays.
    rollup.WithRollup = false;
    rollup.Lock = false;
    rollup.Save(*FirstSelectBlock(Tree.get()));
    EXPECT_EQ(Fast(*Tree), "Select a From t Group By a");

    // With INTO denied the page is hidden and OK removes the clause.
    Provider.SetDenyIntoClause(false);
    TSQLSubQuerySelectExpression& block = Block(u"SELECT a INTO DUMPFILE 'f' FROM t");
    Provider.SetDenyIntoClause(true);
    TMySQLQueryProperties denied;
    denied.Load(block);
    EXPECT_FALSE(denied.IntoShown);
    denied.Save(block);
    EXPECT_EQ(Fast(*Tree), "Select a From t");
}

TEST_F(MySQLContext, IntoUnderTheDenySettingAndHugeLimitsFailNamingTheirToken)
{
    Provider.SetDenyIntoClause(true);
    try {
        Context.ParseSelectStatement(u"SELECT a INTO DUMPFILE 'f' FROM t");
        ADD_FAILURE() << "INTO accepted";
    } catch (const EtlSQLError& e) {
        EXPECT_NE(Utf8(e.WideMessage()).find("Invalid SELECT statement."), std::string::npos) << Utf8(e.WideMessage());
        // The error carries the token that caused it, so a caller can point at INTO and not just
        // at the statement.
        EXPECT_EQ(Utf8(e.ErrToken), "INTO");
    }
    Provider.SetDenyIntoClause(false);
    // The same text parses once the setting is off, which shows that the setting alone caused the
    // error above.
    EXPECT_NE(Context.ParseSelectStatement(u"SELECT a INTO DUMPFILE 'f' FROM t"), nullptr);
    try {
        // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold. The
        // error names this second number and not the 5 before it.
        Context.ParseSelectStatement(u"SELECT a FROM t LIMIT 5, 4294967296");
        ADD_FAILURE() << "limit accepted";
    } catch (const EtlSQLError& e) {
        EXPECT_NE(Utf8(e.WideMessage()).find("Number out of range"), std::string::npos) << Utf8(e.WideMessage());
        EXPECT_EQ(Utf8(e.ErrToken), "4294967296");
    }
}

using test::Repeated;

// Fixes the provider type, so the tests below pass just a text and get the highest number of parse
// paths alive at one time.
int PeakLivePaths(std::u16string_view text)
{
    return test::PeakLivePaths<TtlMYSQLSyntaxProvider>(text);
}

// Depth 2 gives x = ((1)).
std::u16string Brackets(int depth)
{
    return u"x = " + Repeated(u"(", depth) + u"1" + Repeated(u")", depth);
}

// Depth 1 gives x in (select a from t where a in (1)), and each further level puts another
// subquery in place of the (1).
std::u16string SubQueries(int depth)
{
    return u"x in " + Repeated(u"(select a from t where a in ", depth) + u"(1)" + Repeated(u")", depth);
}

TEST(MySQLParsing, DeepTextsParseWithoutGrowingLivePathsOrFailWithTheDepthError)
{
    // The pools are shared by the whole process, so the counts taken here are the baseline for the
    // end of the test, not zero.
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Dialect = "mysql";
    // The generated texts are bare conditions, so parsing starts at the search condition and not
    // at a statement.
    request.Entry = TtlParseEntry::SearchCondition;
    // A depth of 1000 must still parse, while 10000 below must end in an error and not exhaust the
    // stack.
    for (int depth : {10, 1000}) {
        EXPECT_TRUE(ParseText(request, Brackets(depth)).Ok) << depth;
        EXPECT_TRUE(ParseText(request, SubQueries(depth)).Ok) << depth;
    }
    for (const std::u16string& deep : {Brackets(10000), SubQueries(10000)}) {
        const TqbParseResult r = ParseText(request, deep);
        ASSERT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find("nested too deeply"), std::string::npos) << r.Error;
    }
    const int peak = PeakLivePaths(Brackets(10));
    // Without this, the comparisons below would also hold if nothing were counted and every peak
    // were 0.
    EXPECT_GT(peak, 0);
    EXPECT_EQ(PeakLivePaths(Brackets(100)), peak);
    // The peak is the same at depths 10, 100 and 1000: nesting costs depth but no additional
    // parallel paths.
    EXPECT_EQ(PeakLivePaths(Brackets(1000)), peak);
    EXPECT_EQ(PeakLivePaths(SubQueries(100)), PeakLivePaths(SubQueries(10)));

    // The texts below are whole statements, so the entry point changes.
    request.Entry = TtlParseEntry::SelectStatement;
    for (const char16_t* bad : {u"select * from t where a = (1", u"select a from t limit 99999999999",
                                u"select a /*! b */", u"select 'abc\\'", u"select a into outfile"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    // Failed parses count here too: one that stops halfway must give back its way points and lists
    // just as a finished one does.
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

} // namespace
} // namespace orvex::mysql_tests
