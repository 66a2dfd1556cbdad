#pragma once
// The tables a copy's planning is about to read (TCoreDatabase::WillReadTables), asked of the
// catalog a batch at a time: when one of them is read, it and the next ones not yet asked are
// asked in one statement, and each table's answer is then taken from that once. PostgreSQL's
// and MariaDB's catalogs keep their tables this way (PostgreSqlColumns.h, MariaDbTableCatalog.h).
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace orvex {

template <class TName, class TAnswer>
class TTableBatches {
public:
    explicit TTableBatches(std::vector<TName> tables) : FExpected(std::move(tables)), FAsked(FExpected.size(), false)
    {
        for (std::size_t i = 0; i < FExpected.size(); ++i)
            if (!FPlaces.emplace(FExpected[i], i).second) // a table named twice is asked once, with its first place's batch
                FAsked[i] = true;
    }

    // The table's answer from its batch, taken once. Where its batch is not asked yet: the table
    // and the next batchTables - 1 tables not yet asked, by ask(batch), which gives the answers by
    // name or nullopt where it failed. nullopt for a table not expected, taken already, alone in
    // its batch or whose batch failed: the caller asks it by itself. batchesAsked counts the
    // batches asked.
    template <class TAsk>
    std::optional<TAnswer> Take(const TName& name, std::size_t batchTables, std::size_t& batchesAsked, TAsk&& ask)
    {
        if (auto answer = FAnswers.find(name); answer != FAnswers.end()) {
            TAnswer taken = std::move(answer->second);
            FAnswers.erase(answer);
            return taken;
        }
        const auto place = FPlaces.find(name);
        if (place == FPlaces.end() || FAsked[place->second])
            return std::nullopt;
        std::vector<TName> batch;
        for (std::size_t i = place->second; i < FExpected.size() && batch.size() < std::max<std::size_t>(batchTables, 1);
             ++i)
            if (!FAsked[i]) {
                FAsked[i] = true;
                batch.push_back(FExpected[i]);
            }
        if (batch.size() < 2)
            return std::nullopt; // asked by its own statement
        ++batchesAsked;
        std::optional<std::map<TName, TAnswer>> answers = ask(batch);
        if (!answers)
            return std::nullopt;
        FAnswers.merge(*answers);
        return Take(name, batchTables, batchesAsked, ask);
    }

private:
    std::vector<TName> FExpected;
    // Each expected table's place in FExpected (its first), and whether its batch was asked.
    std::map<TName, std::size_t> FPlaces;
    std::vector<bool> FAsked;
    std::map<TName, TAnswer> FAnswers;
};

} // namespace orvex
