/*
 * Both entry points run one template, so narrow and UTF-16 buffers are trimmed alike.
 */
#include "platform/odbc/TrimBlanks.h"

namespace orvex {

namespace {
template <typename Char>
void TrimTrailing(Char* buffer, int length)
{
    // A zero also stops the walk: "a \0" with length 3 keeps its space.
    for (int i = length - 1; i >= 0 && buffer[i] == Char(32); --i)
        buffer[i] = Char(0);
}
} // namespace

void TrimTrailingBlanksA(char* buffer, int length) { TrimTrailing(buffer, length); }

void TrimTrailingBlanksW(char16_t* buffer, int length) { TrimTrailing(buffer, length); }

} // namespace orvex
