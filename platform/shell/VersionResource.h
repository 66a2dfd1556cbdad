#pragma once
// The program's version facts, fixed when it is built.
#include <string>
#include <string_view>

namespace orvex {

// "FileVersion" (four numbers, "1.0.0.0"), "ProductVersion" (the project version) or
// "BuildDate" ("yyyy-mm-dd"); empty for any other name.
std::string GetVersionResourceString(std::string_view name);

struct TBuildDate {
    int Year;
    int Month;
    int Day;
};
TBuildDate GetBuildDate();

} // namespace orvex
