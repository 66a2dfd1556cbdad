#include "metadata/odbc/PostgreSqlResultColumnBatch.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/PostgreSqlRowTexts.h"
#include "metadata/odbc/PostgreSqlTableCatalog.h"

#include "platform/base/Variant.h"
#include "platform/odbc/Odbc.h"

#include <set>

namespace orvex {

namespace {

// The result columns' query run by the server for each name of the bound array, in the array's
// order: a row a name, its place and the query's rows' texts (each a row value's text of its
// cells) one after the other in the query's own order (numbered as the ordered subquery gives
// them), in one value: the driver fetches and converts one cell a table.
const char* ResultColumnBatchSql()
{
    static const std::string sql =
        "SELECT CAST(l.i AS text) || coalesce((SELECT string_agg(f.row, '' ORDER BY f.seq) FROM (" +
        PostgreSqlRowTextSql(PostgreSqlTextWithArguments(PostgreSqlResultColumnsSql(), {"l.n"}).c_str(),
                             kPostgreSqlResultColumnCells, "row_number() OVER () AS seq, ") +
        ") AS f(seq, row)), '') FROM unnest(CAST(? AS text[])) WITH ORDINALITY AS l(n, i) ORDER BY l.i";
    return sql.c_str();
}

} // namespace

std::optional<std::map<std::string, TPostgreSqlRowCells>>
ReadPostgreSqlResultColumnBatch(const odbc::Connection& connection, TKeptStatementLease& lease,
                                const std::vector<std::string>& quotedNames)
{
    std::map<std::string, TPostgreSqlRowCells> answers;
    if (quotedNames.empty())
        return answers;
    // A name of nothing has no rows; a name given twice takes its first place's.
    std::vector<bool> first(quotedNames.size());
    for (std::size_t i = 0; i < quotedNames.size(); ++i)
        first[i] = answers.try_emplace(quotedNames[i]).second;
    try {
        lease = TKeptStatementLease(); // the last batch's rows closed, the statement given back
        lease = LeaseKeptStatement(connection, ResultColumnBatchSql());
        odbc::Statement& st = lease.Statement();
        st.BindParameters({TVariant(PostgreSqlTextArray(quotedNames))});
        st.Execute();
        std::string text;
        bool failed = false;
        std::size_t rows = 0;
        while (!failed && st.Fetch()) {
            // The name's place (from 1), then its rows' texts.
            std::size_t place = 0, at = 0;
            failed = !st.GetText(1, text);
            for (; !failed && at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
                place = place * 10 + static_cast<std::size_t>(text[at] - '0');
            failed = failed || place != ++rows;
            if (!failed) {
                TPostgreSqlRowCells again; // a name's later place: its first place's rows stand
                failed = !SplitRecordTexts(std::string_view(text).substr(at), kPostgreSqlResultColumnCells,
                                           first[place - 1] ? answers[quotedNames[place - 1]] : again);
            }
        }
        lease = TKeptStatementLease();
        if (failed || rows != quotedNames.size())
            return std::nullopt;
        return answers;
    } catch (const odbc::EOdbcError&) {
        lease = TKeptStatementLease();
        return std::nullopt;
    }
}

void TPostgreSqlResultColumnBatches::Expect(const std::vector<TSpellings>& tables)
{
    FList.clear();
    FPlace.clear();
    FSpelling = 0;
    FFirstNotTaken = 0;
    FKept.clear();
    FSize = BatchSize;
    FLastSize = FTakenFresh = 0;
    for (const TSpellings& table : tables) {
        if (!FPlace.emplace(table.Qualified, FList.size()).second)
            continue; // a table listed twice is opened once
        TEntry entry;
        entry.Names[0] = table.Qualified;
        if (FPlace.emplace(table.Bare, FList.size()).second)
            entry.Names[1] = table.Bare;
        FList.push_back(std::move(entry));
    }
}

const std::string& TPostgreSqlResultColumnBatches::NameOf(const TEntry& entry) const
{
    return entry.Names[FSpelling].empty() ? entry.Names[0] : entry.Names[FSpelling];
}

std::optional<TPostgreSqlRowCells> TPostgreSqlResultColumnBatches::Take(const std::string& quotedName)
{
    const auto place = FPlace.find(quotedName);
    if (place == FPlace.end() || FList[place->second].Taken)
        return std::nullopt;
    TEntry& entry = FList[place->second];
    entry.Taken = true;
    while (FFirstNotTaken < FList.size() && FList[FFirstNotTaken].Taken)
        ++FFirstNotTaken;
    // The copy names its tables the other way: the next batches ask them so.
    if (quotedName != NameOf(entry)) {
        FSpelling = quotedName == entry.Names[1] ? 1 : 0;
        FKept.clear();
    }
    const auto kept = FKept.find(quotedName);
    if (kept != FKept.end()) {
        if (std::chrono::steady_clock::now() - FKeptAt <= KeptAnswersFor) {
            TPostgreSqlRowCells rows = std::move(kept->second);
            FKept.erase(kept);
            ++FTakenFresh;
            return rows;
        }
        // Stale after that many tables (a slow copy): the next batches ask as many, so that what
        // is asked is used.
        FSize = std::max<std::size_t>(2, FTakenFresh);
    } else if (FKept.empty() && FTakenFresh == FLastSize) {
        FSize = std::min(BatchSize, FSize * 2); // the last batch used whole
    }
    // The table and the next ones not taken, from the first not taken (the copy's order may
    // differ from the list's here and there).
    FKept.clear();
    FTakenFresh = 1;
    FSize = std::min(std::max<std::size_t>(FSize, 2), BatchSize);
    std::vector<std::string> batch{quotedName};
    std::set<std::string> inBatch{quotedName};
    for (std::size_t i = FFirstNotTaken; i < FList.size() && batch.size() < FSize; ++i)
        if (!FList[i].Taken && inBatch.insert(NameOf(FList[i])).second)
            batch.push_back(NameOf(FList[i]));
    if (batch.size() < 2)
        return std::nullopt; // alone: asked by its own statement
    FLastSize = batch.size();
    auto answers = ReadPostgreSqlResultColumnBatch(FConnection, FLease, batch);
    ++FBatchesAsked;
    if (!answers)
        return std::nullopt;
    FKeptAt = std::chrono::steady_clock::now();
    TPostgreSqlRowCells rows = std::move((*answers)[quotedName]);
    answers->erase(quotedName);
    FKept = std::move(*answers);
    return rows;
}

} // namespace orvex
