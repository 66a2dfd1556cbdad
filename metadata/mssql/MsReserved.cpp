#include "metadata/mssql/MsReserved.h"

#include "platform/base/Utf.h"

#include <algorithm>

namespace orvex {

const std::vector<std::string>& MsReservedWords()
{
    static const std::vector<std::string> sorted = [] {
        auto words = MsReservedWordsSource();
        std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
            return AsciiUpper(a) < AsciiUpper(b);
        });
        return words;
    }();
    return sorted;
}

bool IsMsReservedWord(std::string_view word)
{
    const std::string key = AsciiUpper(word);
    const auto& words = MsReservedWords();
    const auto it = std::lower_bound(words.begin(), words.end(), key,
                                     [](const std::string& a, const std::string& k) { return AsciiUpper(a) < k; });
    return it != words.end() && AsciiUpper(*it) == key;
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
