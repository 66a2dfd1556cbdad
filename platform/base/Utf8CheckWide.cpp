#include "platform/base/Utf8CheckWide.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvex {

#if defined(__x86_64__)
namespace {

// Each pair of neighbouring bytes is judged by three table look-ups (the high half of the first
// byte, its low half, the high half of the second), whose bits name the faults the pair may show;
// a fault is there where all three agree. The bits:
constexpr unsigned char kTooShort = 1 << 0;     // a lead not followed by a continuation
constexpr unsigned char kTooLong = 1 << 1;      // ASCII followed by a continuation
constexpr unsigned char kOverlong3 = 1 << 2;    // E0 followed by 80..9F
constexpr unsigned char kTooLarge = 1 << 3;     // F4 followed by 90..BF, F5..FF
constexpr unsigned char kSurrogate = 1 << 4;    // ED followed by A0..BF
constexpr unsigned char kOverlong2 = 1 << 5;    // C0, C1
constexpr unsigned char kTooLarge1000 = 1 << 6; // F5..FF followed by 80..8F
constexpr unsigned char kOverlong4 = 1 << 6;    // F0 followed by 80..8F
constexpr unsigned char kTwoConts = 1 << 7;     // two continuations: right only as a 3rd or 4th byte
constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoConts;
constexpr unsigned char kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr unsigned char kCont = kTooLong | kOverlong2 | kTwoConts;

// A table of sixteen entries, twice: the look-up works in each half of the register alone.
using TTable = std::array<unsigned char, 32>;
constexpr TTable Twice(const std::array<unsigned char, 16>& entries)
{
    TTable table{};
    for (std::size_t i = 0; i < 32; ++i)
        table[i] = entries[i % 16];
    return table;
}

alignas(32) constexpr TTable kByte1High = Twice({kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                                                 kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts,
                                                 kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                                                 kTooShort | kTooLarge | kTooLarge1000 | kOverlong4});
alignas(32) constexpr TTable kByte1Low = Twice({kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                                                kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                                                kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge});
alignas(32) constexpr TTable kByte2High = Twice({kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                                 kTooShort, kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
                                                 kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
                                                 kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort});
// A lead among a block's last three bytes whose sequence goes on past the block: the byte is
// above these (F0 and up three before the end, E0 two before, C0 last).
alignas(32) constexpr TTable kMostAtEnd = [] {
    TTable table{};
    for (std::size_t i = 0; i < 32; ++i)
        table[i] = i == 29 ? 0xF0 - 1 : i == 30 ? 0xE0 - 1 : i == 31 ? 0xC0 - 1 : 0xFF;
    return table;
}();
alignas(32) constexpr unsigned char kZeros[32] = {};

} // namespace

__attribute__((target("avx2"))) bool IsWellFormedUtf8Wide(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const __m256i byte1High = _mm256_load_si256(reinterpret_cast<const __m256i*>(kByte1High.data()));
    const __m256i byte1Low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kByte1Low.data()));
    const __m256i byte2High = _mm256_load_si256(reinterpret_cast<const __m256i*>(kByte2High.data()));
    const __m256i mostAtEnd = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMostAtEnd.data()));
    const __m256i low4 = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
    __m256i error = zero;
    __m256i previous = zero;   // the block before (zeros: ASCII)
    __m256i unfinished = zero; // the block before ends inside a sequence
    // The rest after the whole blocks as a block filled up with NULs (ASCII), and after it a block
    // of NULs: a sequence cut short at the end fails there as before ASCII.
    alignas(32) unsigned char last[32] = {};
    const std::size_t whole = n / 32 * 32;
    if (whole < n)
        std::memcpy(last, s + whole, n - whole);
    const std::size_t blocks = n / 32 + (whole < n ? 1 : 0) + 1;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t at = 32 * b;
        const unsigned char* const bytes = at + 32 <= n ? s + at : at < n ? last : kZeros;
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        if (_mm256_movemask_epi8(input) == 0) {
            // ASCII: right unless the block before ends inside a sequence.
            error = _mm256_or_si256(error, unfinished);
            previous = input;
            unfinished = zero;
            continue;
        }
        // The bytes shifted by one, two and three, the last of the block before in front.
        const __m256i joined = _mm256_permute2x128_si256(previous, input, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(input, joined, 15);
        const __m256i prev2 = _mm256_alignr_epi8(input, joined, 14);
        const __m256i prev3 = _mm256_alignr_epi8(input, joined, 13);
        const __m256i special = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low4)),
                             _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, low4))),
            _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(input, 4), low4)));
        // Two continuations in a row are right where a three-byte lead stands two before or a
        // four-byte lead three before, and only there.
        const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
        const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
        const __m256i needed = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
        error = _mm256_or_si256(error, _mm256_xor_si256(needed, special));
        unfinished = _mm256_subs_epu8(input, mostAtEnd);
        previous = input;
        if ((b & 31) == 31 && !_mm256_testz_si256(error, error))
            return false; // a long text need not be read to its end
    }
    return _mm256_testz_si256(error, error) != 0;
}
#else
bool IsWellFormedUtf8Wide(std::string_view) { return false; }
#endif

} // namespace orvex
