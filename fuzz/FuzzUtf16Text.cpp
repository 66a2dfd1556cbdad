// UTF-8 to UTF-16LE: the sixteen-byte steps (where the processor has AVX2) and ConvertUtf16LE,
// which hands them texts beyond ASCII, against one decoding step at a time and against iconv's
// reading (each byte it refuses as U+FFFD, taken up again after it). The input is converted
// whole and from each of its first 32 bytes on (so the steps fall elsewhere in it), read from
// memory of exactly its size and written within twice its length. A difference stops the run with
// both texts on standard error.
#include "fuzz/FuzzTargets.h"
#include "fuzz/FuzzUtf16Reference.h"

#include "platform/base/Cores.h"
#include "platform/base/Utf.h"
#include "platform/base/Utf16ConvertWide.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <iconv.h>

namespace orvex::fuzz {

namespace {

// The C library's reading: where it refuses a byte (the start of a sequence it does not take,
// or one cut short at the end), U+FFFD, and the conversion taken up again at the next byte.
std::string IconvReading(std::string_view text)
{
    static const iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        Utf16Fault("iconv cannot convert UTF-8 to UTF-16LE", text, "", "");
    std::string copy(text);
    std::string out(4 * text.size() + 4, '\0');
    char* in = copy.data();
    std::size_t inLeft = copy.size(), outLeft = out.size();
    char* at = out.data();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            Utf16Fault("iconv failed otherwise than on a byte it refuses", text, "", "");
        std::memcpy(at, "\xFD\xFF", 2);
        at += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out.size() - outLeft);
    return out;
}

void CheckConversion(std::string_view text, bool wide)
{
    constexpr std::size_t kGuard = 32;
    const std::string expected = Utf16StepByStep(text);
    const auto in = std::make_unique<char[]>(text.size());
    std::memcpy(in.get(), text.data(), text.size());
    for (int way = wide ? 0 : 1; way < 2; ++way) {
        std::string out(2 * text.size() + 2 * kGuard, '\x5A');
        char* const at = out.data() + kGuard;
        const std::string_view input(in.get(), text.size());
        const std::size_t written = way == 0 ? ConvertUtf16LEWide(input, at) : ConvertUtf16LE(input, at);
        const char* const name = way == 0 ? "the wide steps" : "ConvertUtf16LE";
        if (written > 2 * text.size() || std::string_view(at, written) != expected)
            Utf16Fault(name, text, expected, std::string_view(at, written > 2 * text.size() ? 0 : written));
        if (out.compare(0, kGuard, std::string(kGuard, '\x5A')) != 0 ||
            out.compare(kGuard + 2 * text.size(), kGuard, std::string(kGuard, '\x5A')) != 0)
            Utf16Fault("a converter wrote outside twice the text's length", text, "", out);
    }
}

} // namespace

void FuzzUtf16Text(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool wide = CpuHasAvx2();
    const std::string expected = Utf16StepByStep(input);
    const std::string read = IconvReading(input);
    if (read != expected)
        Utf16Fault("iconv reads otherwise than one decoding step at a time", input, expected, read);
    for (std::size_t from = 0; from < 32 && from <= size; ++from)
        CheckConversion(input.substr(from), wide);
}

} // namespace orvex::fuzz
