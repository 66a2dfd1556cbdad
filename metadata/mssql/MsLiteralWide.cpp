#include "metadata/mssql/MsLiteralWide.h"

#include "metadata/mssql/MsLiteral.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include "platform/base/Utf8CheckBlocks.h"

#include <immintrin.h>
#endif

namespace orvex {

#if defined(__x86_64__)
namespace {

// Copies size bytes from `from` to p, a second quote after each quote (bit k of quotes: byte k
// is one); answers the end.
char* CopyDoublingQuotes(const unsigned char* from, std::size_t size, std::uint32_t quotes, char* p)
{
    std::size_t done = 0;
    for (; quotes != 0; quotes &= quotes - 1) {
        const std::size_t upTo = static_cast<std::size_t>(__builtin_ctz(quotes)) + 1;
        std::memcpy(p, from + done, upTo - done);
        p += upTo - done;
        *p++ = '\'';
        done = upTo;
    }
    std::memcpy(p, from + done, size - done);
    return p + (size - done);
}

// The NULs and line breaks of a block (bit k: byte k is one).
__attribute__((target("avx2"), always_inline)) inline std::uint32_t BreaksOf(__m256i v)
{
    const __m256i breaks = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                                           _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                                                           _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(breaks));
}

} // namespace

__attribute__((target("avx2"))) char* PutMsUnicodeLiteralOfBytesWide(std::string_view text, char* p)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    char* const begin = p;
    const __m256i quote = _mm256_set1_epi8('\'');
    utf8_blocks::TUtf8Blocks check;
    check.Start();
    *p++ = 'N';
    *p++ = '\'';
    // Each block: its breaks send the text to the reference writer (nothing written is kept);
    // else it is judged and copied, whole, with its quotes doubled after it where it has any.
    // The room (3 + 2 * n) takes a whole block's store: at most n - 32 bytes and as many quotes
    // were written before it.
    const std::size_t whole = n / 32 * 32;
    for (std::size_t at = 0; at < whole; at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at));
        if (BreaksOf(v) != 0)
            return PutMsUnicodeLiteralOfBytes(text, begin);
        check.Take(v);
        const auto quotes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quote)));
        if (quotes == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
            p += 32;
        } else {
            p = CopyDoublingQuotes(s + at, 32, quotes, p);
        }
    }
    if (whole < n) {
        // The rest as a block filled up with NULs (ASCII to the check), its own lanes alone looked at.
        const std::size_t rest = n - whole;
        alignas(32) unsigned char last[32] = {};
        std::memcpy(last, s + whole, rest);
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
        const std::uint32_t lanes = (std::uint32_t{1} << rest) - 1;
        if ((BreaksOf(v) & lanes) != 0)
            return PutMsUnicodeLiteralOfBytes(text, begin);
        check.Take(v);
        p = CopyDoublingQuotes(last, rest, static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quote))), p);
    }
    if (!check.End())
        return nullptr;
    *p++ = '\'';
    return p;
}
#else
char* PutMsUnicodeLiteralOfBytesWide(std::string_view text, char* p) { return PutMsUnicodeLiteralOfBytes(text, p); }
#endif

} // namespace orvex
