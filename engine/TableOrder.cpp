#include "engine/TableOrder.h"

#include <algorithm>

namespace orvex {

std::vector<int> SortTablesByDependency(int count, const std::function<bool(int other, int table)>& dependsOn)
{
    // One work list per table: the table itself first, then the tables it references.
    std::vector<std::vector<int>> work;
    work.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::vector<int> list{i};
        for (int j = 0; j < count; ++j) {
            if (j != i && dependsOn(j, i))
                list.push_back(j);
        }
        work.push_back(std::move(list));
    }

    std::vector<int> result;
    result.reserve(count);
    bool took = true;
    while (took) {
        took = false;
        std::size_t k = 0;
        while (k < work.size()) {
            if (work[k].size() != 1) {
                ++k;
                continue;
            }
            const int table = work[k].front();
            result.push_back(table);
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(k));
            for (auto& list : work)
                list.erase(std::remove(list.begin() + 1, list.end(), table), list.end());
            took = true;
            // The pass goes on with the list that now stands at this place.
        }
    }
    for (const auto& list : work)
        result.push_back(list.front());
    return result;
}

} // namespace orvex
