// The script's text: any bytes through the UTF-16LE converter of the script file, and through the
// block comment's pieces. The converter's output (the whole input, and every piece of up to
// seventeen bytes, where short texts take their own path) is decoding one step at a time, within
// twice the input's length; the pieces' comment is the comment formatted whole. A difference
// stops the run with both texts on standard error.
#include "fuzz/FuzzTargets.h"
#include "fuzz/FuzzUtf16Reference.h"

#include "engine/BlockCommentText.h"
#include "engine/MsEngine.h"
#include "framework/NamedStrings.h"
#include "platform/base/Utf.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace orvex::fuzz {

namespace {

void CheckConversion(std::string_view text)
{
    constexpr std::size_t kGuard = 32;
    std::string out(2 * text.size() + kGuard, '\x5A');
    const std::size_t written = ConvertUtf16LE(text, out.data());
    const std::string expected = Utf16StepByStep(text);
    if (written > 2 * text.size() || out.compare(0, written, expected) != 0 || written != expected.size())
        Utf16Fault("the converter's text differs from decoding step by step", text, expected, out.substr(0, written));
    if (out.compare(2 * text.size(), kGuard, std::string(kGuard, '\x5A')) != 0)
        Utf16Fault("the converter wrote beyond twice the text's length", text, "", out);
}

} // namespace

void FuzzScriptText(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckConversion(input);
    if (size <= 4096)
        for (std::size_t at = 0; at < size; ++at)
            for (std::size_t length = 1; length <= 17 && at + length <= size; ++length)
                CheckConversion(input.substr(at, length));

    // The comment: a format, a NUL, a table's name; the row numbers from the input's length.
    const std::size_t nul = input.find('\0');
    const std::string_view format = input.substr(0, nul);
    const std::string_view name = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    TBlockCommentText pieces;
    pieces.Prepare(format, name);
    if (!pieces.Ready())
        return;
    for (const std::int64_t first : {std::int64_t{1}, static_cast<std::int64_t>(size) * 977 + 1}) {
        const std::int64_t last = first + static_cast<std::int64_t>(size % 1000);
        std::string got;
        pieces.Append(first, last, got);
        const std::string expected = "\r\n" + SqlCommentText(FormatText(format, name, first, last));
        if (got != expected)
            Utf16Fault("the block comment's pieces differ from the comment formatted whole", input, expected, got);
    }
}

} // namespace orvex::fuzz
