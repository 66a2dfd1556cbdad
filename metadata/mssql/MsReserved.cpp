/*
 * Derives lookups from the two source lists: an upper-cased, sorted copy for the reserved word
 * test and a key-sorted copy of the function entries. Each copy is built once, on first use;
 * function entries are split into name, pattern and version on request.
 */
#include "metadata/mssql/MsReserved.h"

#include "platform/base/Utf.h"

#include <algorithm>

namespace orvex {

const std::vector<std::string>& MsReservedWords()
{
    // The source holds the list in its stored (locale) order: IDENTITY_INSERT before IDENTITYCOL.
    return MsReservedWordsSource();
}

bool IsMsReservedWord(std::string_view word)
{
    // binary_search needs byte order, which the stored order is not: in bytes '_' (0x5F) follows
    // 'C' (0x43), so IDENTITYCOL precedes IDENTITY_INSERT.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> upper;
        for (const std::string& w : MsReservedWordsSource())
            upper.push_back(AsciiUpper(w));
        std::sort(upper.begin(), upper.end());
        return upper;
    }();
    return std::binary_search(keys.begin(), keys.end(), AsciiUpper(word));
}

std::string MsFunctionKey(std::string_view entry)
{
    const auto paren = entry.find('(');
    return AsciiUpper(paren == std::string_view::npos ? entry : entry.substr(0, paren));
}

const std::vector<std::string>& MsFunctions()
{
    static const std::vector<std::string> sorted = [] {
        auto entries = MsFunctionsSource();
        std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
            return MsFunctionKey(a) < MsFunctionKey(b);
        });
        return entries;
    }();
    return sorted;
}

TMsFunctionInfo ParseMsFunctionEntry(std::string_view entry)
{
    TMsFunctionInfo info;
    const auto bar = entry.rfind('|');
    // Only a final "|8" or "|9" counts as a version: "F(a|b)|9" gives name F, pattern F(a|b) and
    // 9; any other bar stays in the text.
    if (bar != std::string_view::npos && bar + 2 == entry.size() && (entry[bar + 1] == '8' || entry[bar + 1] == '9')) {
        info.MinVersion = entry[bar + 1] - '0';
        entry = entry.substr(0, bar);
    }
    const auto paren = entry.find('(');
    if (paren == std::string_view::npos) {
        info.Name = std::string(entry);
    } else {
        info.Name = std::string(entry.substr(0, paren));
        info.Pattern = std::string(entry);
    }
    return info;
}

} // namespace orvex
