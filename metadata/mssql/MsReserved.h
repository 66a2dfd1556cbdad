#pragma once
// T-SQL reserved words and built-in functions, the reference lists of SQL editing.
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The lists in their source order (386 words, 232 function entries).
const std::vector<std::string>& MsReservedWordsSource();
const std::vector<std::string>& MsFunctionsSource();

// Reserved words in their stored order, sorted ignoring case in locale order (IDENTITY_INSERT
// before IDENTITYCOL; "GROUP BY" and "ORDER BY" are single entries).
const std::vector<std::string>& MsReservedWords();
bool IsMsReservedWord(std::string_view word);  // case ignored

// Function entries "NAME[(pattern)][|8|9]" sorted by MsFunctionKey, compared by character codes.
const std::vector<std::string>& MsFunctions();
// Text before the first "(" (the whole entry without one), upper-cased.
std::string MsFunctionKey(std::string_view entry);

struct TMsFunctionInfo {
    std::string Name;     // "CAST"
    std::string Pattern;  // "CAST(expression AS data_type [(length)])", empty for a bare name
    int MinVersion = 0;   // 0 every version, 8 from 2000, 9 from 2005
};
TMsFunctionInfo ParseMsFunctionEntry(std::string_view entry);

} // namespace orvex
