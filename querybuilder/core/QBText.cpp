/*
 * Supplies message texts through a replaceable lookup, fills their placeholders, and converts case
 * and encoding. A caller passes a key with a default text to QBText, then may hand the result to
 * QBFormat with arguments already turned into text, numbers through QBIntText. The installed
 * lookup is the only shared state, and one mutex guards it.
 */
#include "querybuilder/core/QBText.h"

#include "platform/base/Utf.h"

#include <mutex>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace orvex {

namespace {
std::mutex& LookupLock()
{
    static std::mutex lock;
    return lock;
}
TtlQBTextLookup& Lookup()
{
    static TtlQBTextLookup lookup;
    return lookup;
}

} // namespace

void SetQBTextLookup(TtlQBTextLookup lookup)
{
    std::lock_guard guard(LookupLock());
    Lookup() = std::move(lookup);
}

std::u16string QBText(std::string_view key, std::u16string_view defaultText)
{
    // Copied under the lock but called after its release, so a lookup that itself calls QBText or
    // SetQBTextLookup does not deadlock.
    TtlQBTextLookup lookup;
    {
        std::lock_guard guard(LookupLock());
        lookup = Lookup();
    }
    std::u16string text;
    if (lookup && lookup(key, text))
        return text;
    return std::u16string(defaultText);
}

// Arguments are used strictly in order and never rescanned: "%s: %d%%" with "a" and "5" gives "a:
// 5%". Once they run out, later placeholders stay in the output as written; surplus arguments are
// ignored.
std::u16string QBFormat(std::u16string_view format, std::initializer_list<std::u16string_view> args)
{
    std::u16string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c == u'%' && i + 1 < format.size()) {
            const char16_t conversion = format[i + 1];
            if (conversion == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if ((conversion == u's' || conversion == u'd') && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {
// Code point by code point (simple mappings), so a text keeps its length: "ß" stays "ß" and a
// name never turns into another spelling when it is folded.
template <UChar32 (*Map)(UChar32)>
std::u16string MapSimple(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Advances i by one or two units; an unpaired surrogate comes back as its own value and is
        // copied through the BMP branch.
        U16_NEXT(text.data(), i, length, c);
        const UChar32 m = Map(c);
        if (U_IS_BMP(m)) {
            out += static_cast<char16_t>(m);
        } else {
            out += static_cast<char16_t>(U16_LEAD(m));
            out += static_cast<char16_t>(U16_TRAIL(m));
        }
    }
    return out;
}
} // namespace

std::u16string QBUpper(std::u16string_view text)
{
    return MapSimple<u_toupper>(text);
}

std::u16string QBLower(std::u16string_view text)
{
    return MapSimple<u_tolower>(text);
}

std::u16string QBIntText(long long value)
{
    return U16(std::to_string(value));
}

std::u16string U16(std::string_view utf8)
{
    return Utf8ToUtf16(utf8);
}

std::string U8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

} // namespace orvex
