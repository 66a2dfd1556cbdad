#pragma once
// The query builder's own texts and the small UTF-16 helpers the core shares.
// Library texts are looked up by their "tlQB..." key; until a language is chosen the lookup
// answers the default text given at the call.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvex {

// Answers true and sets text when the key has a text of the chosen language.
using TtlQBTextLookup = std::function<bool(std::string_view key, std::u16string& text)>;

// The localiser installs its lookup here; an empty lookup restores the defaults. Thread-safe.
void SetQBTextLookup(TtlQBTextLookup lookup);
std::u16string QBText(std::string_view key, std::u16string_view defaultText);

// Fills the %s and %d specifiers of format from args in order; "%%" gives one "%".
// The arguments are inserted as they stand: a "%" inside them is never read as a specifier.
std::u16string QBFormat(std::u16string_view format, std::initializer_list<std::u16string_view> args);

// Unicode case mapping (ICU simple mappings, one code point to one) for keywords and identifier keys.
std::u16string QBUpper(std::u16string_view text);
std::u16string QBLower(std::u16string_view text);

std::u16string QBIntText(long long value);
std::u16string U16(std::string_view utf8);
std::string U8(std::u16string_view text);

} // namespace orvex
