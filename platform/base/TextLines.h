#pragma once
// The one line splitter of texts that hold scripts, editor contents or settings files.
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// Lines of a text as a string list reads them: CR LF, LF or CR end a line; a last line
// without a break counts; an empty text has no lines.
std::vector<std::string> SplitTextLines(std::string_view text);

} // namespace orvex
