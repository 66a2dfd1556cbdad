#pragma once
// Reading T-SQL text: comments stripped, and words and parentheses found outside quoted
// strings, bracketed names and comments. The one scanner of T-SQL text of the model.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// The text without its "--" and "/* */" comments; quoted strings ('...', "...") and bracketed
// names keep whatever they hold. A "--" comment that fills a whole line goes with its line
// break; one after other text leaves the line break. A "/*" without "*/" removes the rest.
std::string StripSqlComments(std::string_view text);

// 0-based position of the first occurrence of word at or after `from` outside '...', "...",
// [...], "--" and "/* */" comments; npos when none. With wholeWord the characters around it
// must be word boundaries (blank, tab, line breaks, quotes, brackets, parentheses, ",", "-",
// "/", ";"). ignoreCase compares ASCII letters without case. The scan starts at `from`: a
// position inside a quote or comment must not be given.
std::size_t FindSqlKeyword(std::string_view text, std::string_view word, bool wholeWord, bool ignoreCase,
                           std::size_t from = 0);

// 0-based position of a whole word (exact case) outside '...' strings and comments; npos when
// none. Here double quotes and brackets are plain characters, a "--" comment ends at CR LF,
// and "." counts as a word boundary as well (a name inside a definition, "dbo.v1" included).
std::size_t FindSqlWordOutsideStrings(std::string_view text, std::string_view word);

// 0-based position of the ")" at which the parenthesis depth, counted outside quotes
// ('...', "...", [...]) and comments ("--" to CR LF, "/* */"), drops to 0 or below; npos when none.
std::size_t FindClosingParen(std::string_view text);

} // namespace orvex
