#pragma once
// A statement a test pins exactly is kept for the T-SQL grammar check, which parses every kept
// text with a grammar of its own after the tests ran: a pinned text can pin a fault. Only whole
// statements (or scripts of them) go through EXPECT_SQL; a text searched for as a substring or a
// clause compared alone does not.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvex::testing {

void PinSql(const std::string& text, const char* file, int line);
void PinSql(const std::vector<std::string>& texts, const char* file, int line);

template <class T>
const T& PinnedSql(const T& expected, const char* file, int line)
{
    if constexpr (std::is_convertible_v<const T&, std::vector<std::string>> && !std::is_convertible_v<const T&, std::string>)
        PinSql(std::vector<std::string>(expected), file, line);
    else
        PinSql(std::string(expected), file, line);
    return expected;
}

// Text literals (N'...' or a joined expression) with the texts they must stand for: the grammar
// check reads each back through the grammar's own lexer and compares it with its text.
void PinTextLiterals(const std::vector<std::pair<std::string, std::string>>& literalsAndTexts, const char* file, int line);

// A script file an end-to-end run wrote (UTF-8, or UTF-16 with its byte-order mark): the grammar
// check parses it batch by batch.
void KeepScriptForGrammarCheck(const std::string& path);

} // namespace orvex::testing

// EXPECT_EQ of a written statement (or a list of them) with the text the test pins; the pinned
// text is kept for the grammar check. Messages stream as with EXPECT_EQ.
#define EXPECT_SQL(actual, ...)                                                                                       \
    if (const auto orvex_pinned_ = ::orvex::testing::PinnedSql((__VA_ARGS__), __FILE__, __LINE__); false) {          \
    } else                                                                                                            \
        EXPECT_EQ((actual), orvex_pinned_)
