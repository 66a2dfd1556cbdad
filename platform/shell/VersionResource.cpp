/*
 * Hands out version facts that build macros supply as string constants, either as text by name or
 * as a build date split into numbers.
 */
#include "platform/shell/VersionResource.h"

#include <charconv>

namespace orvex {

std::string GetVersionResourceString(std::string_view name)
{
    if (name == "FileVersion")
        return ORVEX_FILE_VERSION;
    if (name == "ProductVersion")
        return ORVEX_PRODUCT_VERSION;
    if (name == "BuildDate")
        return ORVEX_BUILD_DATE;
    return {};
}

TBuildDate GetBuildDate()
{
    const std::string_view text = ORVEX_BUILD_DATE; // yyyy-mm-dd
    TBuildDate date{0, 0, 0};
    // Digits are taken by fixed position, stepping over the dashes at 4 and 7, so the macro must
    // hold at least ten characters. A leading zero is harmless: 07 gives 7.
    std::from_chars(text.data(), text.data() + 4, date.Year);
    std::from_chars(text.data() + 5, text.data() + 7, date.Month);
    std::from_chars(text.data() + 8, text.data() + 10, date.Day);
    return date;
}

} // namespace orvex
