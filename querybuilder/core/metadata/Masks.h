#pragma once
// Masks with SQL LIKE wildcards: the exact matcher the metadata filter tests objects with, and
// the conversion of a mask into the pattern of a LIKE condition.
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TMask {
public:
    // Raises "Invalid Mask" when more than kMaxStars items follow a multi-character wildcard.
    TMask(std::u16string_view mask, char16_t multiWildcard = u'%', char16_t singleWildcard = u'_');
    // The whole text must match.
    bool Matches(std::u16string_view text, bool caseSensitive) const;

    static constexpr int kMaxStars = 30;

private:
    struct TItem {
        bool StarBefore;
        bool AnyChar;
        char16_t Char; // 0: the terminator
    };
    std::vector<TItem> FItems;
};

bool MatchesMask(std::u16string_view text, std::u16string_view mask, bool caseSensitive,
                 char16_t multiWildcard = u'%', char16_t singleWildcard = u'_');

// "%" and "_" become the given wildcard texts; runs in [ ] or " " are copied without their
// delimiters; everything else is copied.
std::u16string MaskToLikePattern(std::u16string_view mask, std::u16string_view multiWildcard,
                                 std::u16string_view singleWildcard);

} // namespace orvex
