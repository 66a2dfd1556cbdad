#include "metadata/mysql/MyCharset.h"

#include "platform/base/Exception.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>

namespace orvex {

struct TCharset::TConverter {
    UConverter* Handle = nullptr;
    ~TConverter()
    {
        if (Handle)
            ucnv_close(Handle);
    }
};

namespace {

UConverter* OpenCodePage(unsigned codePage)
{
    UErrorCode status = U_ZERO_ERROR;
    if (codePage == kUtf8CodePage)
        return ucnv_open("UTF-8", &status);
    for (const char* prefix : {"windows-", "cp", "ibm-"}) {
        status = U_ZERO_ERROR;
        const std::string name = prefix + std::to_string(codePage);
        UConverter* c = ucnv_open(name.c_str(), &status);
        if (U_SUCCESS(status) && c)
            return c;
    }
    return nullptr;
}

std::uint8_t FixedClass(unsigned b)
{
    if (b <= 8 || (b >= 14 && b <= 31))
        return kMyControl;
    if (b >= 9 && b <= 13)
        return kMySpace | kMyControl;
    if (b == 32)
        return kMySpace | kMyBlank;
    if (b >= '0' && b <= '9')
        return kMyDigit | kMyHex;
    if (b >= 'A' && b <= 'F')
        return kMyUpper | kMyHex;
    if (b >= 'G' && b <= 'Z')
        return kMyUpper;
    if (b >= 'a' && b <= 'f')
        return kMyLower | kMyHex;
    if (b >= 'g' && b <= 'z')
        return kMyLower;
    return kMyPunct;  // the remaining printable bytes and 127
}

} // namespace

TCharset::TCharset() : FConverter(std::make_unique<TConverter>())
{
    for (unsigned b = 0; b < 128; ++b)
        CharClass[b] = FixedClass(b);
    SetCodePage(kUtf8CodePage);
}

TCharset::~TCharset() = default;

void TCharset::SetCodePage(unsigned codePage)
{
    UConverter* handle = OpenCodePage(codePage);
    if (!handle)
        throw Exception::Fmt("code page {} is not available", codePage);
    if (FConverter->Handle)
        ucnv_close(FConverter->Handle);
    FConverter->Handle = handle;
    FCodePage = codePage;
    for (unsigned b = 128; b < 256; ++b) {
        if (codePage == kUtf8CodePage) {
            // Lead and continuation bytes of a multi-byte letter: both case bits, so either case
            // mapping hands the text to the Unicode rules.
            CharClass[b] = kMyUpper | kMyLower;
            continue;
        }
        const std::u16string w = ToWide(std::string(1, static_cast<char>(b)));
        const UChar32 c = w.size() == 1 ? w[0] : 0;
        if (c && u_isalpha(c))
            CharClass[b] = u_isupper(c) ? kMyUpper : kMyLower;
        else
            CharClass[b] = kMyPunct;
    }
}

std::u16string TCharset::ToWide(std::string_view text) const
{
    if (text.empty())
        return {};
    std::u16string out(text.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(FConverter->Handle);
    const int32_t n = ucnv_toUChars(FConverter->Handle, reinterpret_cast<UChar*>(out.data()),
        static_cast<int32_t>(out.size()), text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string TCharset::FromWide(std::u16string_view text) const
{
    if (text.empty())
        return {};
    std::string out(text.size() * 5 + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(FConverter->Handle);
    const int32_t n = ucnv_fromUChars(FConverter->Handle, out.data(), static_cast<int32_t>(out.size()),
        reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool TCharset::IsAlpha(char16_t c) const
{
    if (c >= 128)
        return u_isalpha(c);
    return CharClass[c] & (kMyUpper | kMyLower);
}

bool TCharset::IsUpper(char16_t c) const
{
    if (c >= 128)
        return u_isupper(c);
    return CharClass[c] & kMyUpper;
}

namespace {

std::u16string MapCase(std::u16string_view w, bool upper)
{
    std::u16string out(w.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const auto* src = reinterpret_cast<const UChar*>(w.data());
    auto* dst = reinterpret_cast<UChar*>(out.data());
    const int32_t n = upper
        ? u_strToUpper(dst, static_cast<int32_t>(out.size()), src, static_cast<int32_t>(w.size()), "", &status)
        : u_strToLower(dst, static_cast<int32_t>(out.size()), src, static_cast<int32_t>(w.size()), "", &status);
    if (U_FAILURE(status))
        return std::u16string(w);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace

std::string TCharset::UpperCase(std::string_view text) const
{
    std::string out(text);
    for (char& ch : out) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (!(CharClass[b] & kMyLower))
            continue;
        if (b >= 128)
            return FromWide(MapCase(ToWide(text), true));
        ch = static_cast<char>(b - 32);
    }
    return out;
}

std::string TCharset::LowerCase(std::string_view text) const
{
    std::string out(text);
    for (char& ch : out) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (!(CharClass[b] & kMyUpper))
            continue;
        if (b >= 128)
            return FromWide(MapCase(ToWide(text), false));
        ch = static_cast<char>(b + 32);
    }
    return out;
}

} // namespace orvex
