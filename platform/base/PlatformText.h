#pragma once
// Keyed texts for the platform layers. The keyed-text table lives in the framework, above these
// libraries, so the framework installs a hook here that answers from its table; until then (and
// in programs without the framework) every text is its built-in default.
//
// Platform texts are fmt format strings: a translation uses the same "{}" placeholders as its
// default ("{1} ... {0}" to reorder). A translation that does not fit its arguments falls back to
// the default rather than raising.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace orvex {

using TPlatformTextHook = std::string (*)(std::string_view key, std::string_view defaultText);

// The text for the key: the hook's answer when one is installed, else the default.
std::string PlatformText(std::string_view key, std::string_view defaultText);

// Installs the hook (nullptr removes it). Safe from any thread; the function must stay valid
// for the rest of the program.
void SetPlatformTextHook(TPlatformTextHook hook);
TPlatformTextHook GetPlatformTextHook();

namespace detail {
std::string FormatPlatformTextV(std::string_view key, std::string_view defaultFormat, fmt::format_args args);
}

// PlatformText of the key and default format, formatted with the arguments.
// FormatPlatformText("sRegistryBadType", "Invalid data type for '{}'", name)
template <typename... Args>
std::string FormatPlatformText(std::string_view key, fmt::format_string<const Args&...> defaultFormat,
                               const Args&... args)
{
    const fmt::string_view format = defaultFormat;
    return detail::FormatPlatformTextV(key, std::string_view(format.data(), format.size()),
                                       fmt::make_format_args(args...));
}

} // namespace orvex
