#pragma once
// The UTF-8 check for texts beyond ASCII, thirty-two bytes a step: beside IsWellFormedUtf8, which
// hands it such texts on processors that have AVX2.
#include <string_view>

namespace orvex {

// Whether the text is well-formed UTF-8, as IsWellFormedUtf8 judges it (shortest forms, no
// surrogates, at most U+10FFFF). Only where CpuHasAvx2() answers true.
bool IsWellFormedUtf8Wide(std::string_view text);

} // namespace orvex
