#pragma once
// Hex text back into bytes: drivers and SQL functions hand BLOBs out as hex digits.
#include <cstddef>
#include <string_view>

namespace orvex {

// The value of one hex digit (either case), -1 for any other character.
int HexDigitValue(char c);
// hex.size() / 2 bytes into out, two digits a byte (either case); hex.size() must be even.
// False at a character that is no hex digit (out is then partly written).
bool DecodeHex(std::string_view hex, unsigned char* out);
// Hex digits of either case made upper case in place; false where a character is no hex digit
// (the digits may then be partly changed).
bool UpperHexDigits(char* digits, std::size_t size);
// The same, the upper-case digits written to `to` (size characters; it may be digits itself):
// one pass where a copy and an upper-casing in place would be two.
bool CopyUpperHexDigits(const char* digits, std::size_t size, char* to);

} // namespace orvex
