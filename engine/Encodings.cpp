/*
 * Translates between encoding numbers, the names a project uses, the single-byte charsets and the
 * names iconv knows. The number is the link: values below etFirstSingleByte index the Unicode
 * names directly, and the others index the charset tables after etFirstSingleByte is subtracted.
 * The tables must therefore keep the order of the enums.
 */
#include "engine/Encodings.h"

#include "framework/NamedStrings.h"
#include "framework/Classes.h"
#include "platform/base/Utf.h"

namespace orvex {

namespace {

// Indexed by the charset value: type 26 is charset 26 - 9 = 17, "Latin1".
constexpr std::string_view CharsetNames[SingleByteCharsetCount] = {
    "Armscii8", "ASCII",   "cp1250", "cp1251", "cp1256", "cp1257", "cp850",  "cp852",
    "cp866",    "Dec8",    "Geostd8", "Greek", "Hebrew", "Hp8",    "Keybcs2", "Koi8r",
    "Koi8u",    "Latin1",  "Latin2", "Latin5", "Latin7", "Macce",  "Macroman", "Swe7",
};

constexpr std::string_view UnicodeNames[etFirstSingleByte] = {
    "", "UTF-8", "UTF-16BE", "UTF-16LE", "UCS-4BE", "UCS-4LE", "UCS-4-2143", "UCS-4-3412", "UCS-2",
};

} // namespace

std::string_view SingleByteCharsetName(TSingleByteCharset charset)
{
    return charset < SingleByteCharsetCount ? CharsetNames[charset] : std::string_view();
}

std::string EncodingTypeToName(int type)
{
    if (type >= 0 && type < etFirstSingleByte)
        return std::string(UnicodeNames[type]);
    if (type >= etFirstSingleByte && type <= etLastSingleByte)
        return std::string(CharsetNames[type - etFirstSingleByte]);
    return {};
}

TSingleByteCharset EncodingTypeToCharset(int type)
{
    if (type < etFirstSingleByte || type > etLastSingleByte)
        throw EEncodingError(GetNamedString("SEncodingToCharsetError", "Cannot convert TEncodingType value to TSingleByteCharset"));
    return static_cast<TSingleByteCharset>(type - etFirstSingleByte);
}

TEncodingType NameToEncodingType(std::string_view name)
{
    for (int t = 0; t < EncodingTypeCount; ++t) {
        if (SameTextAscii(EncodingTypeToName(t), name))
            return static_cast<TEncodingType>(t);
    }
    throw EEncodingError(FormatNamedString("SUnknownEncodingName", "Unknown encoding name %s", name));
}

// Type 0 is left out, so the name at position p belongs to type p + 1.
void GetEncodingNames(std::vector<std::string>& names)
{
    names.clear();
    names.reserve(EncodingTypeCount - 1);
    for (int t = 1; t < EncodingTypeCount; ++t)
        names.push_back(EncodingTypeToName(t));
}

void GetEncodingNames(TStringList& names)
{
    std::vector<std::string> list;
    GetEncodingNames(list);
    names.Clear();
    for (auto& n : list)
        names.Add(std::move(n));
}

std::u16string WidenBytes(std::string_view bytes)
{
    std::u16string out(bytes.size(), u'\0');
    // The step through unsigned char matters where char is signed: byte 0xE9 must become 0x00E9,
    // not 0xFFE9.
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
    return out;
}

std::string EncodingTypeToIconvName(TEncodingType type)
{
    static const char* const kSingleByte[] = {
        "ARMSCII-8", "ASCII", "CP1250", "CP1251", "CP1256", "CP1257", "CP850", "CP852",
        "CP866", "DEC-MCS", "GEORGIAN-PS", "ISO-8859-7", "ISO-8859-8", "HP-ROMAN8", "KEYBCS2", "KOI8-R",
        "KOI8-U", "ISO-8859-1", "ISO-8859-2", "ISO-8859-9", "ISO-8859-13", "MAC-CENTRALEUROPE", "MACINTOSH",
        "SEN_850200_B",
    };
    // Checks the number of entries only; their order has to be kept in step with
    // TSingleByteCharset by hand.
    static_assert(std::size(kSingleByte) == etLastSingleByte - etFirstSingleByte + 1);
    if (type >= etFirstSingleByte && type <= etLastSingleByte)
        return kSingleByte[type - etFirstSingleByte];
    if (type == etNone || type == etUTF8)
        return {};
    // Types 2 to 8 are left here, and their project names serve as iconv names too.
    return EncodingTypeToName(type);
}

} // namespace orvex
