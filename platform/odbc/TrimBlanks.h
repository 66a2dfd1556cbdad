#pragma once
// Trailing-blank trimming of fixed-width text buffers, in place: trailing spaces (code 32 only)
// become code 0, walking back from position length - 1; a length of 0 or less changes nothing.
#include <cstddef>

namespace orvex {

void TrimTrailingBlanksA(char* buffer, int length);
void TrimTrailingBlanksW(char16_t* buffer, int length);

} // namespace orvex
