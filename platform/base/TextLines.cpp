/*
 * Cuts a text at its line breaks in one pass, copying each line without its break.
 */
#include "platform/base/TextLines.h"

namespace orvex {

std::vector<std::string> SplitTextLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // Steps over the LF of a CR LF, which would otherwise add an empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // False after a final break: "a" and LF give one line, not two.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

} // namespace orvex
