// What the UTF-16LE fuzz targets compare against, and how they report a difference.
#pragma once

#include "platform/base/Utf.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace orvex::fuzz {

// Stops the run with the input and both texts on standard error.
[[noreturn]] inline void Utf16Fault(const char* what, std::string_view input, std::string_view expected, std::string_view got)
{
    std::fprintf(stderr, "%s\ninput (%zu bytes): ", what, input.size());
    std::fwrite(input.data(), 1, input.size(), stderr);
    std::fprintf(stderr, "\nexpected (%zu bytes): ", expected.size());
    std::fwrite(expected.data(), 1, expected.size(), stderr);
    std::fprintf(stderr, "\ngot (%zu bytes): ", got.size());
    std::fwrite(got.data(), 1, got.size(), stderr);
    std::fputc('\n', stderr);
    __builtin_trap();
}

// UTF-16LE one decoding step at a time, ill-formed bytes as U+FFFD.
inline std::string Utf16StepByStep(std::string_view text)
{
    std::string out;
    auto put = [&out](char32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        if (!DecodeUtf8(text, i, cp))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

} // namespace orvex::fuzz
