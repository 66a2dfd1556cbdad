#include "metadata/odbc/MariaDbTableCatalog.h"
#include "metadata/odbc/MariaDbCatalog.h"
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/OdbcQuery.h"

#include "platform/base/Variant.h"
#include "platform/odbc/Odbc.h"

#include <sql.h>

#include <mutex>
#include <string_view>
#include <utility>

namespace orvex {

namespace {

using TRow = TPostgreSqlColumnRows::TRow;

// Each query: its text, its cells, the cell that names the table, and the cells its own ORDER BY
// sorts by (1 first), in that order.
struct TPart {
    const char* (*Sql)();
    std::size_t Cells;
    std::size_t NameCell;
    std::vector<std::size_t> Order;
    std::vector<TRow> TMariaDbTableCatalog::*Rows;
};

const TPart kParts[] = {
    {MariaDbColumnsSql, 20, 3, {1, 3, 17}, &TMariaDbTableCatalog::Columns},
    {MariaDbStatisticsSql, 13, 3, {4, 6, 8}, &TMariaDbTableCatalog::Statistics},
    {MariaDbPrimaryKeysSql, 6, 3, {1, 3, 5}, &TMariaDbTableCatalog::PrimaryKeys},
    {MySqlForeignKeysSql, 14, 7, {3, 12, 9}, &TMariaDbTableCatalog::ForeignKeys},
};

// The query's text for `tables` names: each comparison of the name with its parameter ("=
// BINARY ?", "= ?", the only parameters the queries hold) made one with a list of that many
// parameters, compared alike; the query's rows each as one text of its cells quoted by the server
// (its QUOTE, the bare word NULL for NULL, commas between), sorted as the query sorts them. The
// query is a named subquery whose columns are numbered, so that its select list and its sort
// stay its own. Empty where a parameter stands elsewhere.
std::string BatchSql(const TPart& part, std::size_t tables)
{
    const std::string_view sql = part.Sql();
    std::string text = "WITH q (";
    for (std::size_t c = 1; c <= part.Cells; ++c)
        text += (c > 1 ? ", c" : "c") + std::to_string(c);
    text += ") AS (";
    for (std::size_t at = 0; at < sql.size(); ++at) {
        if (sql[at] != '?') {
            text += sql[at];
            continue;
        }
        const std::string_view before = sql.substr(0, at);
        const bool binary = before.ends_with("= BINARY ");
        if (!binary && !before.ends_with("= "))
            return {};
        text.resize(text.size() - (binary ? 9 : 2));
        text += "IN (";
        for (std::size_t i = 0; i < tables; ++i)
            text += std::string(i > 0 ? ", " : "") + (binary ? "BINARY ?" : "?");
        text += ")";
    }
    text += ") SELECT CONVERT(CONCAT_WS(',', ";
    for (std::size_t c = 1; c <= part.Cells; ++c)
        text += (c > 1 ? ", QUOTE(c" : "QUOTE(c") + std::to_string(c) + ")";
    text += ") USING utf8mb4) FROM q ORDER BY ";
    for (std::size_t i = 0; i < part.Order.size(); ++i)
        text += (i > 0 ? ", c" : "c") + std::to_string(part.Order[i]);
    return text;
}

// The texts by part and number of tables, each kept at one address while the program runs (the
// kept statements know a text by its address).
const char* BatchSqlFor(std::size_t part, std::size_t tables)
{
    static std::mutex lock;
    static std::map<std::pair<std::size_t, std::size_t>, std::string> texts;
    const std::lock_guard<std::mutex> held(lock);
    auto [text, added] = texts.try_emplace({part, tables});
    if (added)
        text->second = BatchSql(kParts[part], tables);
    return text->second.c_str();
}

} // namespace

std::optional<std::map<std::string, TMariaDbTableCatalog>>
ReadMariaDbTableCatalogs(const odbc::Connection& connection, const std::vector<std::string>& tables)
{
    std::map<std::string, TMariaDbTableCatalog> answers;
    for (const std::string& table : tables)
        answers.try_emplace(table);
    if (tables.empty())
        return answers;
    try {
        std::string text;
        TRow row;
        for (std::size_t p = 0; p < std::size(kParts); ++p) {
            const TPart& part = kParts[p];
            const char* sql = BatchSqlFor(p, tables.size());
            if (!*sql)
                return std::nullopt;
            const TKeptStatementLease lease = LeaseKeptStatement(connection, sql);
            odbc::Statement& st = lease.Statement();
            std::vector<TVariant> names;
            for (std::size_t marker = std::string_view(part.Sql()).find('?'); marker != std::string_view::npos;
                 marker = std::string_view(part.Sql()).find('?', marker + 1))
                for (const std::string& table : tables)
                    names.emplace_back(table);
            st.BindParameters(names, SQL_VARCHAR, true);
            st.Execute();
            while (st.Fetch()) {
                if (!st.GetCharData(1, text) || !SplitQuotedText(text, row) || row.size() != part.Cells)
                    return std::nullopt;
                const std::optional<std::string>& name = row[part.NameCell - 1];
                const auto answer = name ? answers.find(*name) : answers.end();
                if (answer == answers.end())
                    return std::nullopt;
                (answer->second.*part.Rows).push_back(std::move(row));
                row = TRow();
            }
        }
    } catch (const odbc::EOdbcError&) {
        return std::nullopt;
    }
    return answers;
}

void TMariaDbTableCatalogs::ExpectTables(std::vector<std::string> tables)
{
    FBatches.reset();
    FKeptStatistics.reset();
    FKeptPrimaryKeys.reset();
    FKeptForeignKeys.reset();
    if (!tables.empty())
        FBatches = std::make_unique<TTableBatches<std::string, TMariaDbTableCatalog>>(std::move(tables));
}

std::optional<TPostgreSqlColumnRows> TMariaDbTableCatalogs::Columns(const std::string& table)
{
    FKeptStatistics.reset();
    FKeptPrimaryKeys.reset();
    FKeptForeignKeys.reset();
    if (!FBatches)
        return std::nullopt;
    std::optional<TMariaDbTableCatalog> answer =
        FBatches->Take(table, BatchTables, FBatchesAsked,
                       [this](const std::vector<std::string>& batch) { return ReadMariaDbTableCatalogs(FConnection, batch); });
    if (!answer)
        return std::nullopt;
    ++FBatchAnswers;
    FKeptStatistics = TPostgreSqlColumnRows(std::move(answer->Statistics));
    FKeptPrimaryKeys = TPostgreSqlColumnRows(std::move(answer->PrimaryKeys));
    FKeptForeignKeys = TPostgreSqlColumnRows(std::move(answer->ForeignKeys));
    FKeptOf = table;
    FKeptAt = std::chrono::steady_clock::now();
    return TPostgreSqlColumnRows(std::move(answer->Columns));
}

std::optional<TPostgreSqlColumnRows> TMariaDbTableCatalogs::TakeKept(std::optional<TPostgreSqlColumnRows>& slot,
                                                                    const std::string& table)
{
    std::optional<TPostgreSqlColumnRows> kept;
    kept.swap(slot);
    if (!kept || FKeptOf != table || std::chrono::steady_clock::now() - FKeptAt > KeptAnswersFor)
        return std::nullopt;
    return kept;
}

std::optional<TPostgreSqlColumnRows> TMariaDbTableCatalogs::TakeStatistics(const std::string& table)
{
    return TakeKept(FKeptStatistics, table);
}

std::optional<TPostgreSqlColumnRows> TMariaDbTableCatalogs::TakePrimaryKeys(const std::string& table)
{
    return TakeKept(FKeptPrimaryKeys, table);
}

std::optional<TPostgreSqlColumnRows> TMariaDbTableCatalogs::TakeForeignKeys(const std::string& table)
{
    return TakeKept(FKeptForeignKeys, table);
}

} // namespace orvex
