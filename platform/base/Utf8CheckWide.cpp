#include "platform/base/Utf8CheckWide.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvex {

#if defined(__x86_64__)
// All of it for processors that have AVX2 (the build assumes SSE2 only): called only there.
#pragma GCC push_options
#pragma GCC target("avx2")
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

inline __m256i Table(unsigned char a0, unsigned char a1, unsigned char a2, unsigned char a3,
                                                     unsigned char a4, unsigned char a5, unsigned char a6, unsigned char a7,
                                                     unsigned char a8, unsigned char a9, unsigned char a10, unsigned char a11,
                                                     unsigned char a12, unsigned char a13, unsigned char a14, unsigned char a15)
{
    return _mm256_setr_epi8(static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
                            static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
                            static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
                            static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14), static_cast<char>(a15),
                            static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
                            static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
                            static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
                            static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14), static_cast<char>(a15));
}

struct TWideCheck {
    // Written out: a constructor the compiler makes would not be built for AVX2.
    TWideCheck() : Error(_mm256_setzero_si256()), Previous(Error), Unfinished(Error) {}

    __m256i Error;
    __m256i Previous;   // the block before (zeros: ASCII)
    __m256i Unfinished; // the block before ends inside a sequence

    // The bytes of input shifted by n, the last n of the block before in front.
    template <int n>
    static __m256i Before(__m256i input, __m256i previous)
    {
        return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
    }

    void Add(__m256i input)
    {
        const __m256i low4 = _mm256_set1_epi8(0x0F);
        if (_mm256_movemask_epi8(input) == 0) {
            // ASCII: right unless the block before ends inside a sequence.
            Error = _mm256_or_si256(Error, Unfinished);
            Previous = input;
            Unfinished = _mm256_setzero_si256();
            return;
        }
        const __m256i prev1 = Before<1>(input, Previous);
        const __m256i byte1High = _mm256_shuffle_epi8(
            Table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts,
                  kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                  kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
            _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low4));
        const unsigned char large = kCarry | kTooLarge | kTooLarge1000;
        const __m256i byte1Low = _mm256_shuffle_epi8(
            Table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
                  large, large, large, large, large, large, large, large, large | kSurrogate, large, large),
            _mm256_and_si256(prev1, low4));
        const unsigned char cont = kTooLong | kOverlong2 | kTwoConts;
        const __m256i byte2High = _mm256_shuffle_epi8(
            Table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                  cont | kOverlong3 | kTooLarge1000 | kOverlong4, cont | kOverlong3 | kTooLarge, cont | kSurrogate | kTooLarge,
                  cont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort),
            _mm256_and_si256(_mm256_srli_epi16(input, 4), low4));
        const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
        // Two continuations in a row are right where a three-byte lead stands two before or a
        // four-byte lead three before, and only there.
        const __m256i prev2 = Before<2>(input, Previous);
        const __m256i prev3 = Before<3>(input, Previous);
        const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
        const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
        const __m256i needed = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
        Error = _mm256_or_si256(Error, _mm256_xor_si256(needed, special));
        // A lead among the last three bytes whose sequence does not end in this block.
        const __m256i most = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                              static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
        Unfinished = _mm256_subs_epu8(input, most);
        Previous = input;
    }
};

} // namespace

bool IsWellFormedUtf8Wide(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    TWideCheck check;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        check.Add(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
        if ((i & 1023) == 992 && !_mm256_testz_si256(check.Error, check.Error))
            return false; // a long text need not be read to its end
    }
    // The rest as a block filled up with NULs (ASCII), and after it a block of NULs: a sequence cut
    // short at the end fails there as before ASCII.
    if (i < n) {
        alignas(32) unsigned char last[32] = {};
        std::memcpy(last, s + i, n - i);
        check.Add(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
    }
    check.Add(_mm256_setzero_si256());
    return _mm256_testz_si256(check.Error, check.Error) != 0;
}
#pragma GCC pop_options
#else
bool IsWellFormedUtf8Wide(std::string_view) { return false; }
#endif

} // namespace orvex
