#include "platform/base/PlatformText.h"

#include <atomic>

namespace orvex {

namespace {
std::atomic<TPlatformTextHook> Hook{nullptr};
}

std::string PlatformText(std::string_view key, std::string_view defaultText)
{
    if (TPlatformTextHook hook = Hook.load(std::memory_order_acquire))
        return hook(key, defaultText);
    return std::string(defaultText);
}

void SetPlatformTextHook(TPlatformTextHook hook)
{
    Hook.store(hook, std::memory_order_release);
}

TPlatformTextHook GetPlatformTextHook()
{
    return Hook.load(std::memory_order_acquire);
}

namespace detail {

std::string FormatPlatformTextV(std::string_view key, std::string_view defaultFormat, fmt::format_args args)
{
    const std::string format = PlatformText(key, defaultFormat);
    // A translation without any placeholder where the default has some was written for another
    // format style ("%s"); it would drop the arguments without a word.
    const bool dropsArguments = format.find('{') == std::string::npos &&
                                defaultFormat.find('{') != std::string_view::npos;
    if (format != defaultFormat && !dropsArguments) {
        try {
            return fmt::vformat(format, args);
        } catch (const fmt::format_error&) {
            // A broken translation must not hide the message it stands for.
        }
    }
    return fmt::vformat(defaultFormat, args);
}

} // namespace detail

} // namespace orvex
