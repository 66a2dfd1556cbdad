#include "engine/TableOrder.h"

namespace orvex {

// The order of repeated passes over the tables in collection order, each pass taking every
// table whose references are all taken (those taken earlier in the same pass included), found
// without the passes: a table is taken in the first pass in which each table it references was
// taken before it, that is in the pass of the latest of them, or in the next one where that one
// stands after it in the collection. Tables never taken (cycles and those depending on them)
// follow in collection order.
std::vector<int> SortTablesByDependency(const std::vector<std::vector<int>>& references)
{
    const int count = static_cast<int>(references.size());
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    // Distinct references of each table, itself aside; and who references each table.
    std::vector<int> waiting(at(count), 0);
    std::vector<int> userStart(at(count) + 1, 0);
    std::vector<int> seenBy(at(count), -1);
    for (int i = 0; i < count; ++i)
        for (const int j : references[at(i)])
            if (j >= 0 && j < count && j != i && seenBy[at(j)] != i) {
                seenBy[at(j)] = i;
                ++waiting[at(i)];
                ++userStart[at(j) + 1];
            }
    for (int j = 0; j < count; ++j)
        userStart[at(j) + 1] += userStart[at(j)];
    std::vector<int> users(at(userStart[at(count)]));
    {
        std::vector<int> filled(userStart.begin(), userStart.end() - 1);
        seenBy.assign(at(count), -1);
        for (int i = 0; i < count; ++i)
            for (const int j : references[at(i)])
                if (j >= 0 && j < count && j != i && seenBy[at(j)] != i) {
                    seenBy[at(j)] = i;
                    users[at(filled[at(j)]++)] = i;
                }
    }

    // Each table's pass, as its references are taken (any order of taking gives the same passes).
    std::vector<int> pass(at(count), 0);
    std::vector<int> ready;
    ready.reserve(at(count));
    for (int i = 0; i < count; ++i)
        if (waiting[at(i)] == 0)
            ready.push_back(i);
    for (std::size_t r = 0; r < ready.size(); ++r) {
        const int j = ready[r];
        for (int u = userStart[at(j)]; u < userStart[at(j) + 1]; ++u) {
            const int i = users[at(u)];
            const int p = pass[at(j)] + (j > i ? 1 : 0);
            if (p > pass[at(i)])
                pass[at(i)] = p;
            if (--waiting[at(i)] == 0)
                ready.push_back(i);
        }
    }

    // By pass, then collection order; then the tables never taken.
    std::vector<int> passStart(at(count) + 1, 0);
    for (int i = 0; i < count; ++i)
        if (waiting[at(i)] == 0)
            ++passStart[at(pass[at(i)]) + 1];
    for (int p = 0; p < count; ++p)
        passStart[at(p) + 1] += passStart[at(p)];
    std::vector<int> result(at(count));
    int rest = static_cast<int>(ready.size());
    for (int i = 0; i < count; ++i) {
        if (waiting[at(i)] == 0)
            result[at(passStart[at(pass[at(i)])]++)] = i;
        else
            result[at(rest++)] = i;
    }
    return result;
}

std::vector<int> SortTablesByDependency(int count, const std::function<bool(int other, int table)>& dependsOn)
{
    std::vector<std::vector<int>> references(static_cast<std::size_t>(count < 0 ? 0 : count));
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            if (j != i && dependsOn(j, i))
                references[static_cast<std::size_t>(i)].push_back(j);
    return SortTablesByDependency(references);
}

} // namespace orvex
