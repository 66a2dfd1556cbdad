#pragma once
// Generated test texts: each special text inserted at, and put in place of, each position of
// each base text; the bases themselves among them.
#include <set>
#include <string>
#include <vector>

namespace orvex::testing {

inline std::set<std::string> PlacedCharacterTexts(const std::vector<std::string>& bases,
                                                  const std::vector<std::string>& specials)
{
    std::set<std::string> texts;
    for (const std::string& base : bases) {
        texts.insert(base);
        for (std::size_t at = 0; at <= base.size(); ++at)
            for (const std::string& c : specials) {
                texts.insert(base.substr(0, at) + c + base.substr(at));
                if (at < base.size())
                    texts.insert(base.substr(0, at) + c + base.substr(at + 1));
            }
    }
    return texts;
}

} // namespace orvex::testing
