#include "platform/base/Utf16ConvertWide.h"

#include "platform/base/Utf.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvex {

#if defined(__x86_64__)
namespace {

// For each set of eight 16-bit lanes to keep (bit k: lane k), the byte order that moves them to
// the front, in order, and how many they are.
struct TPackTables {
    alignas(16) std::array<std::array<unsigned char, 16>, 256> Order{};
    std::array<unsigned char, 256> Count{};
};

constexpr TPackTables MakePackTables()
{
    TPackTables tables;
    for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned kept = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if ((keep >> lane) & 1) {
                tables.Order[keep][2 * kept] = static_cast<unsigned char>(2 * lane);
                tables.Order[keep][2 * kept + 1] = static_cast<unsigned char>(2 * lane + 1);
                ++kept;
            }
        for (unsigned k = 2 * kept; k < 16; ++k)
            tables.Order[keep][k] = 0x80; // zero
        tables.Count[keep] = static_cast<unsigned char>(kept);
    }
    return tables;
}

constexpr TPackTables kPack = MakePackTables();

inline char* PutUnit(char* p, std::uint32_t unit)
{
    p[0] = static_cast<char>(unit & 0xFF);
    p[1] = static_cast<char>(unit >> 8);
    return p + 2;
}

// One decoding step at text[i], as the reference makes it: what DecodeUtf8 refuses is U+FFFD
// for its first byte, code points past U+FFFF a surrogate pair.
inline char* StepOne(std::string_view text, std::size_t& i, char* p)
{
    char32_t cp;
    if (!DecodeUtf8(text, i, cp))
        cp = 0xFFFD;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        p = PutUnit(p, 0xD800 + (cp >> 10));
        return PutUnit(p, 0xDC00 + (cp & 0x3FF));
    }
    return PutUnit(p, cp);
}

// Each byte's kind by its high half: a continuation (80..BF), a lead of two or three bytes
// (C0..EF), of three (E0..EF), or F0..FF. Twice: the look-up works in each half of the register.
constexpr unsigned char kCont = 0x80, kLead = 0x40, kLead3 = 0x20, kFour = 0x10;
alignas(32) constexpr std::array<unsigned char, 32> kKindOfHigh = [] {
    std::array<unsigned char, 32> table{};
    for (unsigned k = 0; k < 32; ++k) {
        const unsigned high = k % 16;
        table[k] = high >= 8 && high < 12 ? kCont : high < 14 && high >= 12 ? kLead : high == 14 ? kLead | kLead3 : high == 15 ? kFour : 0;
    }
    return table;
}();
// The bytes that need a closer look: C0 and C1 (overlong), E0 and ED (overlong or surrogate after
// them), F0..FF. A byte is one where its high half's bits and its low half's meet. The windows
// that take four-byte forms look at F0..FF themselves (kRareHighFours).
alignas(32) constexpr std::array<unsigned char, 32> kRareHigh = [] {
    std::array<unsigned char, 32> table{};
    for (unsigned k = 0; k < 32; ++k)
        table[k] = k % 16 == 12 ? 1 : k % 16 == 14 ? 2 : k % 16 == 15 ? 4 : 0;
    return table;
}();
alignas(32) constexpr std::array<unsigned char, 32> kRareHighFours = [] {
    std::array<unsigned char, 32> table = kRareHigh;
    table[15] = table[31] = 0;
    return table;
}();
alignas(32) constexpr std::array<unsigned char, 32> kRareLow = [] {
    std::array<unsigned char, 32> table{};
    for (unsigned k = 0; k < 32; ++k)
        table[k] = static_cast<unsigned char>(4 | (k % 16 <= 1 ? 1 : 0) | (k % 16 == 0 || k % 16 == 13 ? 2 : 0));
    return table;
}();

// The top bits of the 32 bytes.
__attribute__((target("avx2"))) inline std::uint32_t Mask(__m256i m)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}

// The 16-bit lanes whose bits are set in the low sixteen of `bits`, as a mask of all ones there.
__attribute__((target("avx2"))) inline __m256i Lanes(std::uint32_t bits)
{
    const __m256i laneBits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384,
                                               static_cast<short>(0x8000));
    const __m256i b = _mm256_set1_epi16(static_cast<short>(bits & 0xFFFF));
    return _mm256_cmpeq_epi16(_mm256_and_si256(b, laneBits), laneBits);
}

struct TWindow {
    std::size_t Bytes;   // read, whole characters
    std::size_t Written; // bytes written
    std::uint32_t Past;  // the window's continuation bytes past its sixteen (bit 0: the 17th)
    bool Stopped;        // a character the window does not take stands at Bytes
    bool Refused;        // and it takes a decoding step (else it starts the next window)
};

// Where a window with a fault, or a rare byte, stops: the first start that is not ASCII or a
// well-formed two- or three-byte form (Fours: or four-byte form), or a continuation no lead
// claims; the window's width (`inside` holds its bytes) when there is none. With Fours a
// four-byte form in the window's last two bytes stops it too: its second unit would fall past the
// window's sixteen lanes. Masks as in WindowOf (`claimed` holds the four-byte leads' claims too).
template <bool Fours>
__attribute__((target("avx2"), noinline)) unsigned FirstRefused(const unsigned char* s, std::uint32_t cont, std::uint32_t leads,
                                                                std::uint32_t lead3, std::uint32_t claimed, std::uint32_t carried,
                                                                std::uint32_t inside)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const std::uint32_t high = Mask(x);
    // The bytes above C1 and above 9F (signed, so among 80..FF only: masked by the top bits)
    const std::uint32_t fromC2 = high & Mask(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(static_cast<char>(0xC1))));
    const std::uint32_t fromA0 = cont & Mask(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(static_cast<char>(0x9F))));
    const std::uint32_t e0 = Mask(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xE0))));
    const std::uint32_t ed = Mask(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xED))));
    const std::uint32_t four = high & ~cont & ~leads; // F0..FF
    const std::uint32_t missing = claimed & ~cont;
    // C0, C1; a lead whose continuation is missing; E0 before 80..9F (overlong) and ED before
    // A0..BF (a surrogate); continuations no lead claims.
    std::uint32_t refused = (leads & ~fromC2) | (leads & (missing >> 1)) | (lead3 & (missing >> 2)) | (e0 & ~(fromA0 >> 1)) |
                            (ed & (fromA0 >> 1)) | (cont & ~(claimed | carried));
    if constexpr (Fours) {
        // F5..FF; a four-byte lead whose continuation is missing; F0 before 80..8F (overlong)
        // and F4 before 90..BF (past U+10FFFF); a four-byte lead in the last two bytes.
        const std::uint32_t from90 = cont & Mask(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(static_cast<char>(0x8F))));
        const std::uint32_t f0 = Mask(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xF0))));
        const std::uint32_t f4 = Mask(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xF4))));
        const std::uint32_t fromF5 = four & Mask(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(static_cast<char>(0xF4))));
        refused |= fromF5 | (four & ((missing >> 1) | (missing >> 2) | (missing >> 3))) | (f0 & ~(from90 >> 1)) |
                   (f4 & (from90 >> 1)) | (four & 0xC000u);
    } else {
        refused |= four; // F0..FF: a decoding step each
    }
    return static_cast<unsigned>(__builtin_ctz((refused & inside) | (inside + 1)));
}

// The characters that start in the sixteen bytes at s (of which `limit` are the text's; 32 may
// be read), when each is well-formed (a four-byte form not in the last two bytes): all of them,
// their last continuation bytes up to two bytes past the sixteen. Otherwise those before the
// first other one (any fault, a four-byte form at the window's end), which the caller takes a
// decoding step for. A four-byte form is two units: its lead's lane holds the first, its third
// byte's lane the second.
// `carried`: the continuation bytes at the window's start that the window before took (its
// Past). At most 32 bytes are written at p. Without Fours every F0..FF byte is refused (its
// window stops there): a text's windows are made so until its first four-byte form (see
// ConvertWindows).
template <bool Fours>
__attribute__((target("avx2"))) inline TWindow WindowOf(const unsigned char* s, std::size_t limit, std::uint32_t carried, char* p)
{
    // Each byte's kind, as masks over the 32 bytes read (bit k: byte k).
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i highHalf = _mm256_and_si256(_mm256_srli_epi16(x, 4), low4);
    const __m256i kind = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(kKindOfHigh.data())), highHalf);
    const auto& rareHigh = Fours ? kRareHighFours : kRareHigh;
    const __m256i rare = _mm256_and_si256(_mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(rareHigh.data())), highHalf),
                                          _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(kRareLow.data())),
                                                              _mm256_and_si256(x, low4)));
    const std::uint32_t cont = Mask(kind);
    const std::uint32_t leads = Mask(_mm256_add_epi8(kind, kind));
    const std::uint32_t lead3 = Mask(_mm256_slli_epi16(kind, 2));
    const unsigned width = limit < 16 ? static_cast<unsigned>(limit) : 16;
    const std::uint32_t inside = (1u << width) - 1;
    // The continuations the window's leads need, up to two past it.
    std::uint32_t claimed = ((leads & inside) << 1) | ((lead3 & inside) << 2);
    // F0..FF in the window: a four-byte form's three continuations are claimed; F0 before
    // 80..8F, F4 before 90..BF, F5..FF and a four-byte lead in the last two bytes are looked at
    // closely.
    std::uint32_t four = 0, fourDoubt = 0;
    if constexpr (Fours)
        four = Mask(_mm256_slli_epi16(kind, 3)) & inside;
    if (Fours && four != 0) {
        claimed |= (four << 1) | (four << 2) | (four << 3);
        const __m128i bytes = _mm256_castsi256_si128(x);
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
        // The bytes before 80..8F (signed: at most 8F among those with the top bit).
        const std::uint32_t before80 =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpgt_epi8(next, _mm_set1_epi8(static_cast<char>(0x8F))), next)));
        const std::uint32_t f0 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xF0)))));
        const std::uint32_t f4 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xF4)))));
        const std::uint32_t fromF5 =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xF4)))));
        fourDoubt = four & ((f0 & before80) | (f4 & ~before80) | fromF5);
    }
    // A stray or missing continuation, or a rare byte: looked at closely.
    const std::uint32_t doubt = ((cont ^ (claimed | carried)) & inside) | (claimed & ~cont) |
                                (~Mask(_mm256_cmpeq_epi8(rare, _mm256_setzero_si256())) & inside) | fourDoubt;
    TWindow window;
    std::uint32_t keep = ~cont & inside;
    unsigned at = width;
    window.Refused = false;
    if (doubt != 0) [[unlikely]] {
        at = FirstRefused<Fours>(s, cont, leads, lead3, claimed, carried, inside);
        window.Refused = at < width;
    } else if (Fours && (four & 0xC000u) != 0) {
        at = static_cast<unsigned>(__builtin_ctz(four & 0xC000u)); // the next window starts at it
    }
    if (Fours && four != 0) {
        four &= (1u << at) - 1; // each whole before at: its third byte's lane too
        keep |= four << 2;
    }
    if (at < width) [[unlikely]] {
        keep &= (1u << at) - 1;
        window.Bytes = at;
        window.Past = 0;
        window.Stopped = true;
    } else {
        // The last character may end one or two bytes past the window.
        window.Past = claimed >> width;
        window.Bytes = width + (window.Past & 1) + ((window.Past >> 1) & 1);
        window.Stopped = false;
    }

    // Each byte's unit as if a character started there: ASCII itself, a two- or three-byte
    // form from the bytes after it. The continuations' lanes are dropped below.
    const __m256i b0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    const __m256i b1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1)));
    const __m256i b2 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2)));
    const __m256i low6 = _mm256_set1_epi16(0x3F);
    const __m256i t1 = _mm256_and_si256(b1, low6), t2 = _mm256_and_si256(b2, low6);
    const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6), t1);
    const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(t1, 6)), t2);
    __m256i unit = _mm256_blendv_epi8(b0, two, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0x7F)));
    unit = _mm256_blendv_epi8(unit, three, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF)));
    if (Fours && four != 0) {
        // A four-byte lead's lane: the high surrogate of its bytes' code point; the lane of its
        // third byte: the low surrogate of that byte and the fourth.
        const __m256i high = _mm256_add_epi16(
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x07)), 8), _mm256_slli_epi16(t1, 2)),
                            _mm256_srli_epi16(t2, 4)),
            _mm256_set1_epi16(static_cast<short>(0xD7C0)));
        const __m256i low = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x0F)), 6), t1),
                                            _mm256_set1_epi16(static_cast<short>(0xDC00)));
        unit = _mm256_blendv_epi8(unit, high, Lanes(four));
        unit = _mm256_blendv_epi8(unit, low, Lanes(four << 2));
    }

    // The kept lanes of each half moved to its front; the halves written one after the other.
    const unsigned low = keep & 0xFF, upper = (keep >> 8) & 0xFF;
    const __m256i order =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kPack.Order[low].data()))),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.Order[upper].data())), 1);
    const __m256i packed = _mm256_shuffle_epi8(unit, order);
    char* q = p;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(packed));
    q += 2 * kPack.Count[low];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_extracti128_si256(packed, 1));
    q += 2 * kPack.Count[upper];
    window.Written = static_cast<std::size_t>(q - p);
    return window;
}

// The windows over a text, with or without the four-byte forms' steps. Without them (the loop
// that every text starts in) a text is handed to the loop with them at its first four-byte lead:
// two loops, so that texts without such letters keep the window their letters need alone.
template <bool Fours>
__attribute__((target("avx2"), noinline)) std::size_t ConvertWindows(std::string_view utf8, char* out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    char* p = out;
    // Each window writes at most 32 bytes: with 32 bytes of text left there are 64 of room. The
    // windows follow each other sixteen bytes apart, a character's continuation bytes past one
    // window skipped by the next (so no window waits for the one before to know where it
    // starts); after a refused byte they start again behind its decoding step, and a four-byte
    // form in a window's last two bytes starts the next window.
    std::uint32_t carried = 0;
    while (n - i >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_movemask_epi8(bytes) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
            i += 32;
            p += 64;
            continue;
        }
        const TWindow window = WindowOf<Fours>(s + i, n - i, carried, p);
        p += window.Written;
        if (window.Stopped) [[unlikely]] {
            i += window.Bytes;
            carried = 0;
            if constexpr (!Fours) {
                // A four-byte lead (or F0..F4 at least): the rest goes to the windows that take them.
                if (s[i] >= 0xF0 && s[i] <= 0xF4)
                    return static_cast<std::size_t>(p - out) + ConvertWindows<true>(utf8.substr(i), p);
            }
            if (window.Refused)
                p = StepOne(utf8, i, p);
        } else {
            i += 16;
            carried = window.Past;
        }
    }
    i += (carried & 1) + ((carried >> 1) & 1);
    if (i == n)
        return static_cast<std::size_t>(p - out);
    // The rest, fewer than 32 bytes, through a copy followed by NULs (ASCII: a sequence cut short
    // at the text's end is refused there), into a buffer of room enough; the decoding steps read
    // the text itself.
    alignas(32) unsigned char rest[64] = {};
    char written[128];
    const std::size_t from = i;
    std::memcpy(rest, s + from, n - from);
    char* q = written;
    while (i < n) {
        const TWindow window = WindowOf<Fours>(rest + (i - from), n - i, 0, q);
        i += window.Bytes;
        q += window.Written;
        if (window.Refused)
            q = StepOne(utf8, i, q);
    }
    std::memcpy(p, written, static_cast<std::size_t>(q - written));
    return static_cast<std::size_t>(p + (q - written) - out);
}

} // namespace

std::size_t ConvertUtf16LEWide(std::string_view utf8, char* out) { return ConvertWindows<false>(utf8, out); }
#else
std::size_t ConvertUtf16LEWide(std::string_view utf8, char* out) { return ConvertUtf16LE(utf8, out); }
#endif

} // namespace orvex
