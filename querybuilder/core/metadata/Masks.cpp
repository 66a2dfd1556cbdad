#include "querybuilder/core/metadata/Masks.h"

#include "platform/base/Exception.h"

#include <unicode/uchar.h>

namespace orvex {

TMask::TMask(std::u16string_view mask, char16_t multiWildcard, char16_t singleWildcard)
{
    FItems.reserve(mask.size() + 1);
    bool star = false;
    int stars = 0;
    auto add = [&](bool anyChar, char16_t ch) {
        FItems.push_back(TItem{star, anyChar, ch});
        if (star)
            ++stars;
        star = false;
    };
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char16_t ch = mask[i];
        if (ch == multiWildcard) {
            star = true;
        } else if (ch == singleWildcard) {
            if (!star) // "%_" is "%"
                add(true, 0);
        } else if (ch == u'"' || ch == u'[') {
            const char16_t closing = ch == u'"' ? u'"' : u']';
            for (++i; i < mask.size() && mask[i] != closing; ++i)
                add(false, mask[i]);
        } else {
            add(false, ch);
        }
    }
    add(false, 0);
    if (stars > kMaxStars)
        throw Exception("Invalid Mask");
}

bool TMask::Matches(std::u16string_view text, bool caseSensitive) const
{
    auto same = [caseSensitive](char16_t a, char16_t b) {
        return a == b || (!caseSensitive && u_toupper(a) == u_toupper(b));
    };
    struct TResume {
        std::size_t Pos;
        std::size_t Item;
    };
    // Resume points are pushed for strictly later items than those below them, so at most one
    // per star item is ever on the stack.
    TResume stack[kMaxStars + 1];
    int depth = 0;
    std::size_t pos = 0, item = 0;
    while (true) {
        bool ok = true;
        for (; item < FItems.size(); ++item, ++pos) {
            const TItem& it = FItems[item];
            if (it.StarBefore) {
                while (pos < text.size() && !(it.Char != 0 && same(text[pos], it.Char)))
                    ++pos;
                if (pos < text.size() && depth <= kMaxStars)
                    stack[depth++] = TResume{pos + 1, item};
            }
            if (it.AnyChar) {
                if (pos >= text.size()) {
                    ok = false;
                    break;
                }
            } else if (it.Char == 0) {
                if (pos != text.size()) {
                    ok = false;
                    break;
                }
            } else if (pos >= text.size() || !same(text[pos], it.Char)) {
                ok = false;
                break;
            }
        }
        if (ok)
            return true;
        if (depth == 0)
            return false;
        --depth;
        pos = stack[depth].Pos;
        item = stack[depth].Item;
    }
}

bool MatchesMask(std::u16string_view text, std::u16string_view mask, bool caseSensitive, char16_t multiWildcard,
                 char16_t singleWildcard)
{
    return TMask(mask, multiWildcard, singleWildcard).Matches(text, caseSensitive);
}

std::u16string MaskToLikePattern(std::u16string_view mask, std::u16string_view multiWildcard,
                                 std::u16string_view singleWildcard)
{
    std::u16string out;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char16_t ch = mask[i];
        if (ch == u'%') {
            out += multiWildcard;
        } else if (ch == u'_') {
            out += singleWildcard;
        } else if (ch == u'"' || ch == u'[') {
            const char16_t closing = ch == u'"' ? u'"' : u']';
            for (++i; i < mask.size() && mask[i] != closing; ++i)
                out += mask[i];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace orvex
