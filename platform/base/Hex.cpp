#include "platform/base/Hex.h"

#include "platform/base/Cores.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvex {

namespace {

struct THexDigits {
    signed char value[256];
    constexpr THexDigits() : value{}
    {
        for (int c = 0; c < 256; ++c)
            value[c] = -1;
        for (int c = '0'; c <= '9'; ++c)
            value[c] = static_cast<signed char>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c)
            value[c] = static_cast<signed char>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c)
            value[c] = static_cast<signed char>(c - 'a' + 10);
    }
};
constexpr THexDigits kHexDigits;

#if defined(__x86_64__)
// Thirty-two bytes a step on processors that have AVX2 (the build itself assumes SSE2 only):
// the same digit rules as below, the pairs joined by a multiply-add.
// The values of 32 digits; valid keeps 0xFF only where a character is a hex digit.
__attribute__((target("avx2"), always_inline)) inline __m256i HexValues(__m256i c, __m256i& valid)
{
    const __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
    valid = _mm256_and_si256(valid, _mm256_or_si256(isDigit, isLetter));
    return _mm256_or_si256(_mm256_and_si256(isDigit, digit),
                           _mm256_and_si256(isLetter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
}

// Answers the bytes done, or -1 at a character that is no hex digit.
__attribute__((target("avx2"))) std::ptrdiff_t DecodeHexWide(const unsigned char* s, std::size_t size, unsigned char* out)
{
    const __m256i weights = _mm256_set1_epi16(0x0110); // high digit times 16 plus low digit
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        __m256i valid = _mm256_set1_epi8(-1);
        const __m256i a = HexValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i)), valid);
        const __m256i b = HexValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i + 32)), valid);
        if (_mm256_movemask_epi8(valid) != -1)
            return -1;
        // packus joins within each half: the quarters come out as a0 b0 a1 b1.
        const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return static_cast<std::ptrdiff_t>(i);
}

// Answers the characters done, or -1 where one of them is no hex digit (the steps before it and
// its own may then be changed). A letter is recognised with its case bit set ('A' | 0x20 is 'a';
// no other character becomes a letter so), a digit as it is.
__attribute__((target("avx2"), always_inline)) inline __m256i UpperHexStep(__m256i c, __m256i& valid)
{
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(c, caseBit), _mm256_set1_epi8('a'));
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
    valid = _mm256_and_si256(
        valid, _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit), isLetter));
    return _mm256_andnot_si256(_mm256_and_si256(isLetter, caseBit), c);
}

__attribute__((target("avx2"))) std::ptrdiff_t UpperHexDigitsWide(const unsigned char* s, std::size_t size,
                                                                   unsigned char* out)
{
    __m256i valid = _mm256_set1_epi8(-1);
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const __m256i a = UpperHexStep(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), valid);
        const __m256i b = UpperHexStep(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32)), valid);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), b);
    }
    if (i + 32 <= size) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            UpperHexStep(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), valid));
        i += 32;
    }
    return _mm256_movemask_epi8(valid) == -1 ? static_cast<std::ptrdiff_t>(i) : -1;
}
#endif

} // namespace

int HexDigitValue(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

bool DecodeHex(std::string_view hex, unsigned char* out)
{
    const std::size_t size = hex.size() / 2;
    const auto* s = reinterpret_cast<const unsigned char*>(hex.data());
    std::size_t i = 0;
#if defined(__x86_64__)
    if (size >= 32 && CpuHasAvx2()) {
        const std::ptrdiff_t done = DecodeHexWide(s, size, out);
        if (done < 0)
            return false;
        i = static_cast<std::size_t>(done);
    }
#endif
#if defined(__SSE2__)
    // Sixteen bytes a step: a digit's value is c - '0' where that is below 10, else
    // (c | 0x20) - 'a' + 10 where that is below 16; unsigned comparisons as signed ones of
    // values moved by 0x80.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80)), zero = _mm_set1_epi8('0'),
                  lowerA = _mm_set1_epi8('a'), caseBit = _mm_set1_epi8(0x20), ten = _mm_set1_epi8(10),
                  digitsEnd = _mm_set1_epi8(static_cast<char>(0x80 + 10)),
                  lettersEnd = _mm_set1_epi8(static_cast<char>(0x80 + 6)), low = _mm_set1_epi16(0x00FF);
    auto values = [&](__m128i c, int& valid) {
        const __m128i digit = _mm_sub_epi8(c, zero);
        const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, caseBit), lowerA);
        const __m128i isDigit = _mm_cmplt_epi8(_mm_xor_si128(digit, bias), digitsEnd);
        const __m128i isLetter = _mm_cmplt_epi8(_mm_xor_si128(letter, bias), lettersEnd);
        valid &= _mm_movemask_epi8(_mm_or_si128(isDigit, isLetter));
        return _mm_or_si128(_mm_and_si128(isDigit, digit), _mm_and_si128(isLetter, _mm_add_epi8(letter, ten)));
    };
    // Each 16-bit lane holds a byte's high digit (low half) and low digit (high half).
    auto pairs = [&](__m128i v) { return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)), low); };
    for (; i + 16 <= size; i += 16) {
        int valid = 0xFFFF;
        const __m128i a = values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i)), valid);
        const __m128i b = values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i + 16)), valid);
        if (valid != 0xFFFF)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(pairs(a), pairs(b)));
    }
#endif
    for (; i < size; ++i) {
        const int high = kHexDigits.value[s[2 * i]], low = kHexDigits.value[s[2 * i + 1]];
        if ((high | low) < 0)
            return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

bool UpperHexDigits(char* digits, std::size_t size)
{
    return CopyUpperHexDigits(digits, size, digits);
}

bool CopyUpperHexDigits(const char* digits, std::size_t size, char* to)
{
    const auto* s = reinterpret_cast<const unsigned char*>(digits);
    auto* out = reinterpret_cast<unsigned char*>(to);
    std::size_t i = 0;
#if defined(__x86_64__)
    if (size >= 32 && CpuHasAvx2()) {
        const std::ptrdiff_t done = UpperHexDigitsWide(s, size, out);
        if (done < 0)
            return false;
        i = static_cast<std::size_t>(done);
    }
#endif
#if defined(__SSE2__)
    // Sixteen characters a step: a character is a digit, an upper-case or a lower-case letter
    // where its distance from '0', 'A' or 'a' (unsigned) is within 9, 5 or 5.
    const __m128i zero = _mm_set1_epi8('0'), upperA = _mm_set1_epi8('A'), lowerA = _mm_set1_epi8('a'),
                  nine = _mm_set1_epi8(9), five = _mm_set1_epi8(5), caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= size; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i digit = _mm_sub_epi8(c, zero), upper = _mm_sub_epi8(c, upperA), lower = _mm_sub_epi8(c, lowerA);
        const __m128i isLower = _mm_cmpeq_epi8(_mm_min_epu8(lower, five), lower);
        const __m128i valid = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit),
                                                        _mm_cmpeq_epi8(_mm_min_epu8(upper, five), upper)),
                                           isLower);
        if (_mm_movemask_epi8(valid) != 0xFFFF)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(c, _mm_and_si128(isLower, caseBit)));
    }
#endif
    for (; i < size; ++i) {
        const unsigned char c = s[i];
        if (kHexDigits.value[c] < 0)
            return false;
        out[i] = c >= 'a' ? static_cast<unsigned char>(c - 0x20) : c;
    }
    return true;
}

} // namespace orvex
