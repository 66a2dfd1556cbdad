#pragma once
// Text crosses the edges (ODBC wide calls, UTF-16 files, Qt) through these; inside it is UTF-8.
#include <string>
#include <string_view>

namespace orvex {

// Ill-formed input is replaced by U+FFFD, never dropped silently.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// ASCII-only case helpers (identifiers, keywords, attribute names).
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
// The text without leading and trailing blanks (spaces and tabs).
std::string_view TrimBlanks(std::string_view text);

} // namespace orvex
