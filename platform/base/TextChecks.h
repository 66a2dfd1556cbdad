#pragma once
// Checks of texts that come from outside (files, catalogs) before they reach statements, scripts
// or messages: well-formed UTF-8, and characters that break lines.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// The byte offset of the first sequence that is not well-formed UTF-8 (stray or missing
// continuation bytes, overlong forms, surrogates, values past U+10FFFF); npos when there is none.
std::size_t FindInvalidUtf8(std::string_view text);
// Whether the text is well-formed UTF-8 (FindInvalidUtf8 finds nothing), answered faster for
// texts that are mostly ASCII.
bool IsWellFormedUtf8(std::string_view text);
// The byte offset of the first character that breaks a line or controls a terminal: C0 and C1
// controls, DEL, and the line and paragraph separators U+2028 / U+2029; npos when there is none.
// Ill-formed bytes are not counted here (FindInvalidUtf8 finds them).
std::size_t FindControlChar(std::string_view text);
// The text for a message: each control character written as \r, \n, \t or \xNN (\u{NNNN}
// beyond ASCII), so a name that breaks lines shows on one line.
std::string ShowControlChars(std::string_view text);

} // namespace orvex
