#pragma once
// Reading T-SQL text: comments stripped and keywords found outside quoted strings, bracketed
// names and comments.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// The text without its "--" and "/* */" comments; quoted strings ('...', "...") and bracketed
// names keep whatever they hold. A "--" comment that fills a whole line goes with its line
// break; one after other text leaves the line break. A "/*" without "*/" removes the rest.
std::string StripSqlComments(std::string_view text);

// 0-based position of the first occurrence of word outside '...', "...", [...], "--" and
// "/* */" comments; npos when none. With wholeWord the characters around it must be word
// boundaries (blank, tab, line breaks, quotes, brackets, parentheses, ",", "-", "/", ";").
// ignoreCase compares ASCII letters without case.
std::size_t FindSqlKeyword(std::string_view text, std::string_view word, bool wholeWord, bool ignoreCase);

} // namespace orvex
