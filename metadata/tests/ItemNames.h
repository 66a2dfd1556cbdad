#pragma once
// The names of a model collection's items, in the collection's order, for comparing in tests.
#include "metadata/CoreMeta.h"

#include <string>
#include <vector>

namespace orvex::test {

inline std::vector<std::string> Names(const TCoreNamedItemCollection& c)
{
    std::vector<std::string> v;
    for (TCoreNamedItem* i : c)
        v.push_back(i->Name);
    return v;
}

} // namespace orvex::test
