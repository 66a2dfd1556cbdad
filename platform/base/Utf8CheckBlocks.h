#pragma once
// The UTF-8 check's judgement of thirty-two bytes at a time, for the loops that judge texts as they
// read them (IsWellFormedUtf8Wide, and writers that copy a text in the same pass). Only where
// CpuHasAvx2() answers true.
#if defined(__x86_64__)
#include <array>
#include <cstddef>

#include <immintrin.h>

namespace orvex::utf8_blocks {

// Each pair of neighbouring bytes is judged by three table look-ups (the high half of the first
// byte, its low half, the high half of the second), whose bits name the faults the pair may show;
// a fault is there where all three agree. The bits:
inline constexpr unsigned char kTooShort = 1 << 0;     // a lead not followed by a continuation
inline constexpr unsigned char kTooLong = 1 << 1;      // ASCII followed by a continuation
inline constexpr unsigned char kOverlong3 = 1 << 2;    // E0 followed by 80..9F
inline constexpr unsigned char kTooLarge = 1 << 3;     // F4 followed by 90..BF, F5..FF
inline constexpr unsigned char kSurrogate = 1 << 4;    // ED followed by A0..BF
inline constexpr unsigned char kOverlong2 = 1 << 5;    // C0, C1
inline constexpr unsigned char kTooLarge1000 = 1 << 6; // F5..FF followed by 80..8F
inline constexpr unsigned char kOverlong4 = 1 << 6;    // F0 followed by 80..8F
inline constexpr unsigned char kTwoConts = 1 << 7;     // two continuations: right only as a 3rd or 4th byte
inline constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoConts;
inline constexpr unsigned char kLarge = kCarry | kTooLarge | kTooLarge1000;
inline constexpr unsigned char kCont = kTooLong | kOverlong2 | kTwoConts;

// A table of sixteen entries, twice: the look-up works in each half of the register alone.
using TTable = std::array<unsigned char, 32>;
constexpr TTable Twice(const std::array<unsigned char, 16>& entries)
{
    TTable table{};
    for (std::size_t i = 0; i < 32; ++i)
        table[i] = entries[i % 16];
    return table;
}

alignas(32) inline constexpr TTable kByte1High = Twice({kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                                                 kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts,
                                                 kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                                                 kTooShort | kTooLarge | kTooLarge1000 | kOverlong4});
alignas(32) inline constexpr TTable kByte1Low = Twice({kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                                                kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                                                kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge});
alignas(32) inline constexpr TTable kByte2High = Twice({kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                                 kTooShort, kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
                                                 kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
                                                 kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort});
// A lead among a block's last three bytes whose sequence goes on past the block: the byte is
// above these (F0 and up three before the end, E0 two before, C0 last).
alignas(32) inline constexpr TTable kMostAtEnd = [] {
    TTable table{};
    for (std::size_t i = 0; i < 32; ++i)
        table[i] = i == 29 ? 0xF0 - 1 : i == 30 ? 0xE0 - 1 : i == 31 ? 0xC0 - 1 : 0xFF;
    return table;
}();


// The state carried from block to block: a fault seen anywhere stays in error. The blocks are
// fed in order; after the last, End() (the text ends: a sequence cut short there is a fault).
struct TUtf8Blocks {
    __m256i error, previous, unfinished, byte1High, byte1Low, byte2High, mostAtEnd;

    __attribute__((target("avx2"), always_inline)) inline void Start()
    {
        byte1High = _mm256_load_si256(reinterpret_cast<const __m256i*>(kByte1High.data()));
        byte1Low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kByte1Low.data()));
        byte2High = _mm256_load_si256(reinterpret_cast<const __m256i*>(kByte2High.data()));
        mostAtEnd = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMostAtEnd.data()));
        error = previous = unfinished = _mm256_setzero_si256(); // the block before: ASCII
    }

    __attribute__((target("avx2"), always_inline)) inline void Take(__m256i input)
    {
        if (_mm256_movemask_epi8(input) == 0) {
            // ASCII: right unless the block before ends inside a sequence.
            error = _mm256_or_si256(error, unfinished);
            previous = input;
            unfinished = _mm256_setzero_si256();
            return;
        }
        const __m256i low4 = _mm256_set1_epi8(0x0F);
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
    }

    __attribute__((target("avx2"), always_inline)) inline bool Faulty() const { return !_mm256_testz_si256(error, error); }

    // The text has ended (as if a block of ASCII followed): whether it was well-formed.
    __attribute__((target("avx2"), always_inline)) inline bool End() const
    {
        return _mm256_testz_si256(_mm256_or_si256(error, unfinished), _mm256_or_si256(error, unfinished)) != 0;
    }
};

} // namespace orvex::utf8_blocks
#endif
