// The case tables and round-trip corpora of the dialects: querybuilder/dialects/<d>/<d>.cases
// and <d>.corpus. A case row is tab-separated: entry, options, text, expected. Texts take the
// escapes \r \n \t \\. Expected is a tree dump "(...)", "error TOKEN LINE:COLUMN", "sql TEXT"
// (the fast builder's text, with the same escapes) or, for the entry "tokens", the token lines joined by " | ".
#include "platform/base/Utf.h"
#include "querybuilder/core/Parser.h"
#include "querybuilder/dialects/Dialects.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvex::case_table_tests {
namespace {

// A backslash takes the character after it along: r, n and t turn into control characters, and any
// other character stands for itself, so two backslashes give one. A backslash that ends the text
// has nothing to take and is kept as it is.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Empty parts between separators are kept, but an empty part after the last separator is not,
// because getline has nothing left to read there. "a,,b" split at the comma gives three parts,
// "a," gives one and an empty line gives none. A case row with nothing after its third tab
// therefore comes out as three fields and fails the field count in RunCases.
std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, sep))
        out.push_back(part);
    return out;
}

TtlParseEntry EntryOf(const std::string& name)
{
    // The index of a name is cast straight to TtlParseEntry, so this list must keep the order of
    // the enumerators' values. A name added here also needs the loop bound of 7 raised.
    static const char* const names[] = {"select", "object-name", "expression", "select-item",
                                        "condition", "from-object", "identifier"};
    for (int i = 0; i < 7; ++i)
        if (name == names[i])
            return static_cast<TtlParseEntry>(i);
    // The failure is recorded without stopping, so the row still runs, read as a whole SELECT
    // statement.
    ADD_FAILURE() << "unknown entry " << name;
    return TtlParseEntry::SelectStatement;
}

// "a\nb\n" becomes "a | b": Split drops the empty part after the last line break, so no separator
// is left hanging at the end.
std::string Joined(std::string lines)
{
    std::string out;
    for (const std::string& l : Split(lines, '\n'))
        out += (out.empty() ? "" : " | ") + l;
    return out;
}

// The function returns void because the ASSERT macros leave it with a plain return. A missing file
// or a malformed row ends the whole table, while a row that merely gives the wrong result is
// reported and the next one still runs.
void RunCases(const std::string& dialect)
{
    const std::string path = std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/" + dialect + "/" + dialect + ".cases";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    int lineNo = 0, count = 0;
    while (std::getline(in, line)) {
        // Counted before comments and blank lines are skipped, so the number in a failure message
        // is the line in the file.
        ++lineNo;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = Split(line, '\t');
        ASSERT_EQ(f.size(), 4u) << path << ":" << lineNo << ": four tab-separated fields";
        ++count;
        const std::string where = path + ":" + std::to_string(lineNo) + ": " + f[2];
        const std::u16string text = Utf8ToUtf16(Unescape(f[2]));
        if (f[0] == "tokens") {
            // For token rows the options field is compared as a whole with "exact" and is not
            // split into words. The expected text is compared as it stands in the file, without
            // unescaping.
            EXPECT_EQ(Joined(TokenLines(*FindDialect(dialect), text, f[1] == "exact")), f[3]) << where;
            continue;
        }
        TqbParseRequest request;
        request.Dialect = dialect;
        request.Entry = EntryOf(f[0]);
        // Options are separated by spaces and may be combined. "version=" is eight characters
        // long, so for "version=9" the part handed to stoi is "9".
        for (const std::string& o : Split(f[1], ' ')) {
            if (o == "criteria")
                request.Criteria = true;
            else if (o == "condition-operand")
                request.ConditionOperand = true;
            else if (o == "deny-into")
                request.DenyInto = true;
            else if (o.rfind("version=", 0) == 0)
                request.Version = std::stoi(o.substr(8));
        }
        const TqbParseResult r = ParseText(request, text);
        // rfind with position 0 can match only at the start, so this is a prefix test. An expected
        // value such as "error = 3:11" is compared whole: token, line and column must all agree.
        if (f[3].rfind("error ", 0) == 0) {
            EXPECT_FALSE(r.Ok) << where << "\n  parsed as " << r.Dump;
            EXPECT_EQ("error " + r.ErrorToken + " " + std::to_string(r.ErrorLine) + ":" + std::to_string(r.ErrorColumn),
                      f[3])
                << where << "\n  " << r.Error;
        } else if (f[3].rfind("sql ", 0) == 0) {
            EXPECT_TRUE(r.Ok) << where << "\n  " << r.Error;
            // The prefix stays on both sides of the comparison. Only this kind of expected value
            // is unescaped, as the builder's text may hold line breaks that a one-line row has to
            // spell out.
            EXPECT_EQ("sql " + r.FastSQL, Unescape(f[3])) << where;
        } else {
            EXPECT_TRUE(r.Ok) << where << "\n  " << r.Error;
            EXPECT_EQ(r.Dump, f[3]) << where;
        }
    }
    // A table holding nothing but comments would otherwise pass without testing anything.
    EXPECT_GT(count, 0);
}

// Each query parses, is written back by both builders, re-parses to the same dump, and the
// re-parsed tree writes the same text. Where the dialect brackets names it could leave plain
// (requoting), the dumps are compared without the quoted marks.
void RunCorpus(const std::string& dialect)
{
    const std::string path = std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/" + dialect + "/" + dialect + ".corpus";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string all, line;
    // Lines starting with # are dropped before the text is split, so a semicolon in a comment cuts
    // nothing. The line break is put back because a query may span several lines.
    while (std::getline(in, line))
        if (line.empty() || line[0] != '#')
            all += line + "\n";
    int count = 0;
    // The split knows nothing of SQL: a semicolon inside a literal or a quoted name would cut the
    // query in two, so corpus queries must do without one.
    for (std::string query : Split(all, ';')) {
        while (!query.empty() && (query.front() == '\n' || query.front() == ' '))
            query.erase(0, 1);
        // Skips what is left after the last semicolon, usually just a line break, and keeps it out
        // of the count.
        if (query.find_first_not_of(" \n") == std::string::npos)
            continue;
        ++count;
        TqbParseRequest request;
        request.Dialect = dialect;
        TqbParseResult first;
        const std::string fault = RoundTripFault(request, Utf8ToUtf16(query), &first);
        // Checked before the fault, so a query that does not parse at all shows the parser's own
        // error. It also ends the corpus there, whereas a round-trip fault lets the next query
        // run.
        ASSERT_TRUE(first.Ok) << query << "\n  " << first.Error;
        EXPECT_EQ(fault, "") << query;
    }
    EXPECT_GT(count, 0);
}

// Each dialect has this pair of tests. The one string passed serves as folder name, file name and
// the dialect name given to the parse request, so the three must agree.
TEST(PostgreSQLDialect, CaseTable)
{
    RunCases("postgresql");
}

TEST(PostgreSQLDialect, RoundTripCorpus)
{
    RunCorpus("postgresql");
}

TEST(SQL92Dialect, CaseTable)
{
    RunCases("sql92");
}

TEST(SQL92Dialect, RoundTripCorpus)
{
    RunCorpus("sql92");
}

TEST(MySQLDialect, CaseTable)
{
    RunCases("mysql");
}

TEST(MySQLDialect, RoundTripCorpus)
{
    RunCorpus("mysql");
}

TEST(MSSQLDialect, CaseTable)
{
    RunCases("mssql");
}

TEST(MSSQLDialect, RoundTripCorpus)
{
    RunCorpus("mssql");
}

TEST(OracleDialect, CaseTable)
{
    RunCases("oracle");
}

TEST(OracleDialect, RoundTripCorpus)
{
    RunCorpus("oracle");
}

TEST(DB2Dialect, CaseTable)
{
    RunCases("db2");
}

TEST(DB2Dialect, RoundTripCorpus)
{
    RunCorpus("db2");
}

TEST(InterbaseDialect, CaseTable)
{
    RunCases("interbase");
}

TEST(InterbaseDialect, RoundTripCorpus)
{
    RunCorpus("interbase");
}

TEST(FirebirdDialect, CaseTable)
{
    RunCases("firebird");
}

TEST(FirebirdDialect, RoundTripCorpus)
{
    RunCorpus("firebird");
}

TEST(UniversalDialect, CaseTable)
{
    RunCases("universal");
}

TEST(UniversalDialect, RoundTripCorpus)
{
    RunCorpus("universal");
}

TEST(AccessDialect, CaseTable)
{
    RunCases("access");
}

TEST(AccessDialect, RoundTripCorpus)
{
    RunCorpus("access");
}

} // namespace
} // namespace orvex::case_table_tests
