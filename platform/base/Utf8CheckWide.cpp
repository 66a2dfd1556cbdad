#include "platform/base/Utf8CheckWide.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include "platform/base/Utf8CheckBlocks.h"

#include <immintrin.h>
#endif

namespace orvex {

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool IsWellFormedUtf8Wide(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    utf8_blocks::TUtf8Blocks check;
    check.Start();
    // The rest after the whole blocks as a block filled up with NULs (ASCII); End() then stands
    // for a block of NULs after it: a sequence cut short at the end fails there as before ASCII.
    alignas(32) unsigned char last[32] = {};
    const std::size_t whole = n / 32 * 32;
    if (whole < n)
        std::memcpy(last, s + whole, n - whole);
    for (std::size_t at = 0, b = 0; at < n; at += 32, ++b) {
        check.Take(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 <= n ? s + at : last)));
        if ((b & 31) == 31 && check.Faulty())
            return false; // a long text need not be read to its end
    }
    return check.End();
}
#else
bool IsWellFormedUtf8Wide(std::string_view) { return false; }
#endif

} // namespace orvex
