#pragma once
// The quick writer of a whole number's decimal text, for the integer literals of every row: the
// digit count from the number's bit width, then the digits two at a time from a table, from the
// end. Beside the reference writer, std::to_chars, whose text it gives for every value.
#include <bit>
#include <cstdint>
#include <cstring>

namespace orvex {

namespace integer_text {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr std::uint64_t kPowersOfTen[20] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull, 1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
    1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
    10000000000000000000ull};

// Digits of v (1 for 0): bits * log10(2) (1233 / 4096) is the count or one more than it.
inline int DecimalDigits(std::uint64_t v)
{
    const int estimate = (std::bit_width(v | 1) * 1233) >> 12;
    return estimate + ((v | 1) >= kPowersOfTen[estimate]);
}

} // namespace integer_text

// The text std::to_chars writes for i (base 10), at p, which has room for 20 characters;
// answers its end. Inline: it is called for every integer of every row.
inline char* PutIntegerText(std::int64_t i, char* p)
{
    using namespace integer_text;
    std::uint64_t v = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    if (i < 0)
        *p++ = '-';
    char* const end = p + DecimalDigits(v);
    char* q = end;
    while (v > 0xFFFFFFFFu) {
        const std::uint64_t pair = v % 100;
        v /= 100;
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * pair, 2);
    }
    // The rest in 32 bits, whose division by 100 is cheaper.
    auto w = static_cast<std::uint32_t>(v);
    while (w >= 100) {
        const std::uint32_t pair = w % 100;
        w /= 100;
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * pair, 2);
    }
    if (w >= 10)
        std::memcpy(q - 2, kDigitPairs + 2 * w, 2);
    else
        q[-1] = static_cast<char>('0' + w);
    return end;
}

} // namespace orvex
