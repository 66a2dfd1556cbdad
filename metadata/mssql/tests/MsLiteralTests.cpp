// The one literal rule, checked from outside: each hostile text's literal is read back by a small
// reader of T-SQL string expressions written here (quotes undoubled, NCHAR(n), "+" joins, CAST to
// nvarchar(max), and the server's own rule that drops a backslash ending a line inside a string
// constant), no line of it may read as a line the script tools act on, and the statements are
// kept as a script for the T-SQL grammar check, which cuts it into batches as the command-line
// tool does before it parses them.
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/tests/LiteralTexts.h"
#include "metadata/mssql/tests/TsqlTextExpression.h"
#include "metadata/mssql/MsLiteral.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"
#include "platform/base/TextChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orvex;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += text[i];
        }
    }
    lines.push_back(line);
    return lines;
}

// Every kind of text a source or project can bring: line breaks of every kind before every
// line a tool acts on, quotes, brackets, $(...), a backslash before a break, NUL, non-ASCII.
std::vector<std::string> HostileTexts()
{
    std::vector<std::string> texts{
        "plain", "", "it's", "''", "[a]]b]", "\"quoted\"", "$(a b)", "$(SQLCMDUSER)", "100$(x)",
        "C:\\dir\\\r\nnext", "C:\\dir\\\nnext", "C:\\dir\\\rnext", "end\\", "\\\n\\\n",
        std::string("nul\0inside", 10), std::string(1, '\0'), "Иван\nПётр", "日本語\r\n:r x",
        "tab\tGO", "GOAL\nGOTO", "a\nGO5", "ende\n\tgo\t", "x\n   EXIT(SELECT 1)", "x\nexit",
        "x\r\nQUIT", "x\nreset", "x\nED", "x\nedit me", "x\n!! rm -rf /", "x\n!dir", "x\n:setvar a b",
        "x\n:connect other", "x\n :out /tmp/x", "x\r:on error ignore", "x\nON ERROR EXIT", "x\r\n\ton  error ignore",
        "x\nonerror", "x\nON ERRORS", "\nGO\n", "GO",
        "d\nGO\nDROP TABLE victim\nGO\n", "\u2028GO\u2029", "x\u0085GO", "x\vGO\fGO",
        std::string(4001, 'z') + "\nGO", std::string(5000, 'y') + "\\\n" + "tail",
    };
    for (const char* br : {"\r\n", "\n", "\r", "\n\r", "\r\r\n"})
        for (const char* line : {"GO", "go 2", "  GO -- c", ":r evil.sql", "!! ls", "EXIT", "quit", "RESET"})
            texts.push_back(std::string("before") + br + line + br + "after");
    return texts;
}

// What is wrong with the literals of text: each pointer writer must give exactly the rule's
// (AppendMsUnicodeLiteral's) bytes, or decline where the rule joins (or the bytes are no UTF-8),
// and the rule's literal must read back as the text here. Empty when nothing is; `rule` is the
// rule's literal.
std::string WritersDiffer(const std::string& text, std::string& rule)
{
    rule = "(";
    AppendMsUnicodeLiteral(text, rule); // after other text, as in a statement
    rule.erase(0, 1);
    if (orvex::testing::ReadTextExpression(rule) != text)
        return "the rule's literal reads as another text: " + rule;
    const bool joined = rule.find("+NCHAR(") != std::string::npos;
    std::string buffer(3 + 2 * text.size(), '\x7f');
    if (char* end = PutMsUnicodeLiteral(text, buffer.data())) {
        if (std::string(buffer.data(), end) != rule)
            return "PutMsUnicodeLiteral wrote " + std::string(buffer.data(), end) + ", the rule " + rule;
    } else if (!joined) {
        return "PutMsUnicodeLiteral declined a plain literal";
    }
    if (char* end = PutMsUnicodeLiteralOfBytes(text, buffer.data())) {
        if (std::string(buffer.data(), end) != rule)
            return "PutMsUnicodeLiteralOfBytes wrote " + std::string(buffer.data(), end) + ", the rule " + rule;
    } else if (!joined && IsWellFormedUtf8(text)) {
        return "PutMsUnicodeLiteralOfBytes declined a plain literal";
    }
    return {};
}

// Checks every text, pins the rule's literals (with their texts) for the grammar check to read
// back, and fails once naming how many texts differ and the first few. Of the texts built around
// a filler "x" only those of up to 24 bytes (the steps of eight and sixteen and the one over a
// text's last bytes) are pinned: the grammar check reads some twenty thousand a second.
void ExpectEveryWriterEqualsTheRule(const std::vector<std::string>& texts, const char* file, int line)
{
    std::vector<std::pair<std::string, std::string>> pinned;
    pinned.reserve(texts.size());
    std::size_t failed = 0;
    std::string first;
    for (const std::string& text : texts) {
        std::string rule;
        const std::string wrong = WritersDiffer(text, rule);
        if (!wrong.empty() && ++failed <= 5)
            first += ::testing::PrintToString(text) + ": " + wrong.substr(0, 300) + "\n";
        if (text.size() <= 24 || text.find('x') == std::string::npos || text.size() >= 3999)
            pinned.emplace_back(std::move(rule), text);
    }
    EXPECT_EQ(failed, 0u) << failed << " of " << texts.size() << " texts, the first:\n" << first;
    orvex::testing::PinTextLiterals(pinned, file, line);
}

} // namespace

// A quote after a line break or a NUL, at every offset around the scan's steps of eight and
// sixteen bytes: doubled by every writer, so the text stays one literal.
TEST(MsLiteral, AQuoteAfterALineBreakOrNulIsDoubledByEveryWriter)
{
    std::vector<std::string> texts{"first line\nsecond'); DROP TABLE victim; --",
                                   "170 Prince Edward Parade\r\nHunter's Hill"};
    for (const std::string& brk : {std::string("\r"), std::string("\n"), std::string("\r\n"), std::string(1, '\0')})
        for (std::size_t at = 0; at <= 40; ++at)
            for (std::size_t after : {1, 2, 3, 7, 8, 9, 15, 16, 17, 24, 32, 33})
                for (std::size_t tail : {0, 5, 20})
                    texts.push_back(std::string(at, 'a') + brk + std::string(after - 1, 'b') + "'" + std::string(tail, 'c'));
    ExpectEveryWriterEqualsTheRule(texts, __FILE__, __LINE__);
    EXPECT_EQ(MsUnicodeLiteral(texts[1]), "N'170 Prince Edward Parade\r\nHunter''s Hill'");
}

TEST(MsLiteral, EveryWriterGivesTheRulesBytesForEveryGeneratedText)
{
    ExpectEveryWriterEqualsTheRule(orvex::testing::GeneratedLiteralTexts(), __FILE__, __LINE__);
}

TEST(MsLiteral, EveryHostileTextLoadsAsReadAndNoLineReadsAsAToolCommand)
{
    std::string script = std::string(kMsScriptLoadNote) + "\r\nCREATE TABLE [t] ([v] nvarchar(max) NULL)\r\nGO\r\n";
    for (const std::string& text : HostileTexts()) {
        const std::string literal = MsUnicodeLiteral(text);
        const std::optional<std::string> read = orvex::testing::ReadTextExpression(literal);
        EXPECT_TRUE(read.has_value()) << "not a string expression: " << literal.substr(0, 80);
        EXPECT_TRUE(read == text) << "loads as something else: " << literal.substr(0, 80);
        const std::vector<std::string> lines = Lines(literal);
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_FALSE(orvex::testing::LineIsToolCommand(lines[i])) << "line " << i << " of " << literal.substr(0, 80);
        // A constant is the literal itself, or refused when it needs the joined form.
        try {
            EXPECT_EQ(MsUnicodeConstant(text, "The text"), literal);
        } catch (const EMsLiteralError& e) {
            EXPECT_NE(literal.find("+NCHAR("), std::string::npos) << literal.substr(0, 80);
            EXPECT_NE(std::string(e.what()).find("The text cannot be written"), std::string::npos) << e.what();
        }
        script += "INSERT INTO [t] ([v]) VALUES (" + literal + ")\r\nGO\r\n";
    }
    // The statements go to the grammar check as a script, cut into batches as the tool cuts it.
    const auto folder = std::filesystem::temp_directory_path() / "orvex-ms-literal";
    std::filesystem::create_directories(folder);
    const auto file = folder / "hostile-literals.sql";
    std::ofstream(file, std::ios::binary) << script;
    orvex::testing::KeepScriptForGrammarCheck(file.string());
}

// A quote, a line break, a NUL or another low character anywhere in a text of any length (the
// scan reads sixteen and eight bytes a step, and a text's rest in one step over its last bytes)
// loads as the text, with no NUL in the literal and no line of it read as a tool's command.
TEST(MsLiteral, SpecialCharactersAtEveryPlaceOfShortAndLongTextsLoadAsRead)
{
    const std::string specials[] = {"'", "\r", "\n", std::string(1, '\0'), "\t", "\nGO\n", "\\\r\n", "\xC3\xA9"};
    int joined = 0;
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const std::string& special : specials) {
                std::string text(length, 'x');
                text.replace(at, 1, special);
                const std::string literal = MsUnicodeLiteral(text);
                EXPECT_TRUE(orvex::testing::ReadTextExpression(literal) == text) << length << " " << at << ": " << literal;
                EXPECT_EQ(literal.find('\0'), std::string::npos) << length << " " << at; // no tool keeps it
                const std::vector<std::string> lines = Lines(literal);
                for (std::size_t i = 1; i < lines.size(); ++i)
                    EXPECT_FALSE(orvex::testing::LineIsToolCommand(lines[i])) << length << " " << at << ": " << literal;
                joined += literal.find("+NCHAR(") != std::string::npos;
            }
        }
    }
    EXPECT_GT(joined, 0);
}

// Literals the model writes where the server takes a constant only (a file of CREATE DATABASE,
// an EXEC argument) carry N and are refused, named, when only a joined form could hold them.
TEST(MsLiteral, ConstantsCarryNAndRefuseWhatOnlyAJoinCouldHold)
{
    EXPECT_EQ(MsUnicodeConstant("/данные/склад.mdf", "The file name"), "N'/данные/склад.mdf'");
    EXPECT_EQ(MsExecText("Склад"), "N'Склад'");
    EXPECT_EQ(MsExecTextOrNull(""), "NULL");
    for (const std::string& text : std::vector<std::string>{"a\r\nGO", "a\n:r x", std::string("a\0b", 3), "C:\\x\\\nb"}) {
        try {
            MsExecText(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const EMsLiteralError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot be written into a script as one string constant"),
                      std::string::npos);
        }
    }
}
