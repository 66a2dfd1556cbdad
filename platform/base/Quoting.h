#pragma once
// The one escape rule of enclosed text: bracketed and quoted names, single-quoted literals and
// braced connection-string values all double the closing character inside.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// The text with every `c` doubled ("it's" -> "it''s").
std::string DoubleChar(std::string_view text, char c);
// open + text + close with every `close` inside doubled ("a]b" -> "[a]]b]").
std::string EncloseDoubled(std::string_view text, char open, char close);
// Reads enclosed text from `pos` (just after the opening character) to the closing character;
// a doubled closing character stands for one. Answers false when the text ends first (pos is
// then the end); on success pos is just after the closing character.
bool ReadEnclosedDoubled(std::string_view text, std::size_t& pos, char close, std::string& value);
// Whether the whole text is one enclosed part: `open` first, then text whose `close` characters
// are doubled, then the closing `close` as the last character ("[a]]b]" yes, "[a]b]" no).
bool IsEnclosedDoubled(std::string_view text, char open, char close);

} // namespace orvex
