#pragma once
// Text encodings a project may name as its source charset, and widening of 8-bit text.
#include "platform/base/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(EEncodingError, Exception);

// 0 none, 1 UTF-8, 2 UTF-16BE, 3 UTF-16LE, 4 UCS-4BE, 5 UCS-4LE, 6 UCS-4-2143, 7 UCS-4-3412,
// 8 UCS-2, 9..32 the single-byte character sets 0..23 in TSingleByteCharset order.
enum TEncodingType : std::uint8_t {
    etNone = 0,
    etUTF8,
    etUTF16BE,
    etUTF16LE,
    etUCS4BE,
    etUCS4LE,
    etUCS4_2143,
    etUCS4_3412,
    etUCS2,
    etFirstSingleByte = 9,
    etLastSingleByte = 32,
};

enum TSingleByteCharset : std::uint8_t {
    sbcArmscii8,
    sbcASCII,
    sbcCp1250,
    sbcCp1251,
    sbcCp1256,
    sbcCp1257,
    sbcCp850,
    sbcCp852,
    sbcCp866,
    sbcDec8,
    sbcGeostd8,
    sbcGreek,
    sbcHebrew,
    sbcHp8,
    sbcKeybcs2,
    sbcKoi8r,
    sbcKoi8u,
    sbcLatin1,
    sbcLatin2,
    sbcLatin5,
    sbcLatin7,
    sbcMacce,
    sbcMacroman,
    sbcSwe7,
};
inline constexpr int SingleByteCharsetCount = 24;
inline constexpr int EncodingTypeCount = 33;

// "Armscii8" ... "Swe7".
std::string_view SingleByteCharsetName(TSingleByteCharset charset);

// 0 an empty text, 1..8 the Unicode names, 9..32 the charset name; other values an empty text.
std::string EncodingTypeToName(int type);
// 9..32 give charsets 0..23; any other value raises EEncodingError.
TSingleByteCharset EncodingTypeToCharset(int type);
// The first type whose name equals the name without regard to case (an empty name gives
// etNone); raises EEncodingError "Unknown encoding name %s" otherwise.
TEncodingType NameToEncodingType(std::string_view name);
// The iconv name of an encoding (empty for none and UTF-8, the texts' own form).
std::string EncodingTypeToIconvName(TEncodingType type);
// The names of types 1..32 in order (the source-charset choice).
void GetEncodingNames(std::vector<std::string>& names);

class TStringList;
// The same names into a string list (the list is replaced).
void GetEncodingNames(TStringList& names);

// ISO 8859-1 reading: every byte becomes the UTF-16 character of the same code.
std::u16string WidenBytes(std::string_view bytes);

} // namespace orvex
