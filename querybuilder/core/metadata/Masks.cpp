/*
 * Turns a wildcard mask into a flat list of items, each flagged when a multi-character wildcard
 * stands before it, and tests texts against that list without backtracking. The constructor does
 * all the parsing and Matches just reads the list, so one TMask can serve many texts.
 * MaskToLikePattern works apart from the matcher and rewrites mask text with % and _ into the text
 * of a LIKE pattern.
 */
#include "querybuilder/core/metadata/Masks.h"

#include "platform/base/Exception.h"

#include <unicode/uchar.h>

#include <algorithm>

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
            // Wildcards inside the delimiters are plain characters here. A run without its closing
            // delimiter goes on to the end of the mask.
            for (++i; i < mask.size() && mask[i] != closing; ++i)
                add(false, mask[i]);
        } else {
            add(false, ch);
        }
    }
    // The terminator takes over a pending wildcard: "a%" gives the item a and then a terminator
    // with StarBefore set, which lets the rest of the text be consumed.
    add(false, 0);
    if (stars > kMaxStars)
        throw Exception("Invalid Mask");
}

bool TMask::Matches(std::u16string_view text, bool caseSensitive) const
{
    auto same = [caseSensitive](char16_t a, char16_t b) {
        return a == b || (!caseSensitive && u_toupper(a) == u_toupper(b));
    };
    // All ways through the mask at once, one character at a time: time is text times mask, however
    // many wildcards the mask has. at[i]: some way stands before item i (and before its wildcard).
    const std::size_t count = FItems.size();
    std::vector<char> at(count, 0), next(count, 0);
    at[0] = 1;
    bool any = true;
    for (std::size_t pos = 0; pos < text.size() && any; ++pos) {
        std::fill(next.begin(), next.end(), 0);
        any = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (at[i] == 0)
                continue;
            const TItem& it = FItems[i];
            if (it.StarBefore)
                next[i] = any = true; // the wildcard takes the character
            if (it.Char == 0 && !it.AnyChar)
                continue; // the end of the mask takes no character
            // Index i + 1 exists because the last item is the terminator, and that one was skipped
            // just above.
            if (it.AnyChar || same(text[pos], it.Char))
                next[i + 1] = any = true;
        }
        at.swap(next);
    }
    // An empty text skips the loop, so it matches just when the terminator is the first item, as
    // with the masks "" and "%".
    return any && at[count - 1] != 0;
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
