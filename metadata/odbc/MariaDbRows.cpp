// Rows of a MariaDB table: its driver holds a whole result, so a table with one integer key is
// read in key pages, or in key ranges by several readers in consistent snapshots.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/MariaDbReadPlan.h"
#include "metadata/odbc/MySqlPagingKey.h"
#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/OdbcKeyPages.h"
#include "metadata/odbc/OdbcRanges.h"
#include "platform/base/Utf.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace orvex {

// The first key page's rows: where the key's bounds were read and hold no more keys than the
// first page's rows, one row more than those keys (the page then comes back short, which tells
// that it holds the whole table, and its count; rows added since make it full, and paging goes
// on). Otherwise the first page's own size: the rows' size is not known yet, and the catalog's
// estimate of the table's bytes lags behind a table just loaded.
std::int64_t TODBCDatabase::FirstKeyPageRows(const std::optional<std::pair<std::int64_t, std::int64_t>>& keys) const
{
    if (!keys || KeyFirstPageRows < 1)
        return KeyFirstPageRows;
    const std::uint64_t span = static_cast<std::uint64_t>(keys->second) - static_cast<std::uint64_t>(keys->first);
    return span < static_cast<std::uint64_t>(KeyFirstPageRows) ? static_cast<std::int64_t>(span) + 2 : KeyFirstPageRows;
}

// MariaDB's driver keeps a whole result in memory: a table is read a page at a time by its
// key where that yields the rows in the order a plain read would (a clustered table, read
// whole).
TDataSetPtr TODBCDatabase::CreateMariaDbRowQuery(const std::string& sql, const std::string& table,
                                                 const std::vector<std::string>& columns, const std::string& filter, int flags)
{
    if ((flags & qfStreamRows) && filter.empty()) {
        const std::optional<TMariaDbReadPlan> plan = ReadPlan(table, columns);
        std::int64_t dataBytes = plan ? plan->DataBytes : 0;
        const std::string key = plan ? plan->Key : PagingKey(table, dataBytes);
        if (!key.empty()) {
            std::optional<std::pair<std::int64_t, std::int64_t>> keys;
            if (auto query = CreateMySqlRangedQuery(table, columns, key, flags, dataBytes, keys)) {
                query->SetSql(sql);
                return query;
            }
            if (auto own = ConnectForStreaming()) {
                std::vector<TFieldType> kinds;
                std::string list = plan ? PlannedDateTimeTextList(columns, *plan, kinds)
                                        : DateTimeTextList(table, columns, kinds);
                if (!list.empty())
                    list += ", ";
                else
                    for (const auto& column : columns)
                        list += QuoteName(column) + ", ";
                const bool utf8 = TextIsUtf8(*own);
                const std::string select = "SELECT " + (list.empty() ? std::string("*, ") : list) + QuoteName(key) + " FROM " +
                                           QuoteQualifiedName(table);
                auto query = std::make_unique<TOdbcKeyPagedQuery>(select, QuoteName(key), std::move(own), utf8,
                                                                  (flags & qfTrimTrailingSpaces) != 0, KeyPageBytes,
                                                                  FirstKeyPageRows(keys), PoolHome(), FNeeds);
                query->SetDateTimeTextKinds(kinds);
                if (plan && utf8 && MariaDbNamedDescribe) { // the select names each column as asked
                    std::vector<std::string> names = columns;
                    names.push_back(key);
                    query->SetNamedColumns(std::move(names));
                }
                query->SetSql(sql);
                return query;
            }
        }
    }
    return CreateQuery(sql, flags);
}

// The paging key and the columns' types by one catalog statement (MariaDbReadPlan.h); nullopt
// where it is not asked or does not answer (the paging key's query and the describing select
// tell then).
std::optional<TMariaDbReadPlan> TODBCDatabase::ReadPlan(const std::string& table, const std::vector<std::string>& columns)
{
    // The session's names as UTF-8 both ways, so the catalog's names are the select's.
    if (!MariaDbReadPlanQuery || !FNeeds->MariaDbCatalogQueries || !MariaDbCatalogTextUtf8())
        return std::nullopt;
    try {
        if (!GetConnected())
            return std::nullopt;
        return ReadMariaDbReadPlan(Connection(), GetUsesSchemas() ? ExtractSchemaPart(table) : std::string(),
                                   GetUsesSchemas() ? ExtractObjectPart(table) : table, columns,
                                   MariaDbCatalogTextUtf8());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// DateTimeTextList's list from the plan's types in place of the driver's description.
std::string TODBCDatabase::PlannedDateTimeTextList(const std::vector<std::string>& columns,
                                                   const TMariaDbReadPlan& plan, std::vector<TFieldType>& kinds) const
{
    std::vector<odbc::ColumnInfo> described(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        described[i].name = columns[i];
        described[i].sqlType = plan.DateTimeTypes[i];
    }
    const std::vector<bool> none(columns.size(), false);
    return DateTimeTextListOf(described, none, none, kinds);
}

// The table's primary key when it is one integer column of an InnoDB table (whose rows a plain
// read hands out in key order); empty otherwise, or when the catalog cannot tell.
std::string TODBCDatabase::PagingKey(const std::string& table, std::int64_t& dataBytes)
{
    dataBytes = 0;
    try {
        if (!GetConnected())
            return {};
        return ReadMySqlPagingKey(Connection(), GetUsesSchemas() ? ExtractSchemaPart(table) : std::string(),
                                  GetUsesSchemas() ? ExtractObjectPart(table) : table, dataBytes,
                                  MariaDbCatalogTextUtf8());
    } catch (const std::exception&) {
        return {};
    }
}

// A large MariaDB table with one integer key read in key ranges by several threads, each on a
// connection of its own, each in a transaction with a consistent snapshot; nullptr when that
// is not possible (the table is read in key pages then). The snapshots are taken while a read
// lock on the table keeps its writers out, so every reader sees the table as it was then. The
// rows come in key order, as the key pages give them.
std::unique_ptr<TDataSet> TODBCDatabase::CreateMySqlRangedQuery(const std::string& table,
                                                                const std::vector<std::string>& columns,
                                                                const std::string& key, int flags,
                                                                std::int64_t dataBytes,
                                                                std::optional<std::pair<std::int64_t, std::int64_t>>& keys)
{
    // Few keys first: each reader's driver holds its whole range, and what a key's row holds is
    // unknown until a range has been read (2048 rows of 10 KiB values are 20 MB a reader); the
    // ranges grow from there towards their bytes.
    constexpr std::int64_t kFirstStep = 64;
    const int readers = RangeReaderCount();
    if (readers < 2)
        return nullptr;
    const std::string quotedTable = QuoteQualifiedName(table);
    const std::string quotedKey = QuoteName(key);
    // A table too small for ranges is told by its key's bounds on the shared connection, before
    // the readers' connections are made (a small table's read would make them for nothing).
    const auto minKeys = static_cast<std::uint64_t>(std::max<std::int64_t>(RangeMinRowids, 0));
    if (dataBytes < RangeMinCatalogBytes) {
        try {
            // On the connection's kept handle: a statement made and freed costs the driver more.
            if (!GetConnected())
                return nullptr;
            const TKeptStatementLease lease = LeaseDirectStatement(Connection());
            odbc::Statement& bounds = lease.Statement();
            bounds.ExecDirect("SELECT MIN(" + quotedKey + "), MAX(" + quotedKey + ") FROM " + quotedTable);
            std::int64_t low = 0, high = 0;
            if (!bounds.Fetch() || !bounds.GetInt64(1, low) || !bounds.GetInt64(2, high) || high < low)
                return nullptr;
            if (static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) < minKeys) {
                keys.emplace(low, high);
                return nullptr;
            }
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    std::vector<TFieldType> kinds;
    const std::string select = DateTimeTextSelect(table, columns, kinds);
    auto coordinator = ConnectForStreaming();
    if (!coordinator)
        return nullptr;
    bool locked = false;
    try {
        if (!coordinator->AutoCommit())
            coordinator->SetAutoCommit(true);
        TOdbcRangePlan plan;
        std::vector<std::unique_ptr<odbc::Connection>> connections;
        for (int i = 0; i < readers; ++i) {
            auto connection = ConnectForStreaming();
            if (!connection)
                break;
            if (!connection->AutoCommit())
                connection->SetAutoCommit(true);
            odbc::Statement(*connection).ExecDirect("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");
            connections.push_back(std::move(connection));
        }
        if (connections.size() < 2)
            return nullptr;
        // A writer that holds the table does not keep the read waiting long: it reads in key
        // pages then.
        odbc::Statement(*coordinator).ExecDirect("SET SESSION lock_wait_timeout = 2");
        odbc::Statement(*coordinator).ExecDirect("LOCK TABLES " + quotedTable + " READ");
        locked = true;
        for (auto& connection : connections)
            odbc::Statement(*connection).ExecDirect("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
        std::int64_t first = 0, last = 0;
        bool bounded = false;
        {
            odbc::Statement bounds(*coordinator);
            bounds.ExecDirect("SELECT MIN(" + quotedKey + "), MAX(" + quotedKey + ") FROM " + quotedTable);
            bounded = bounds.Fetch() && bounds.GetInt64(1, first) && bounds.GetInt64(2, last);
        }
        odbc::Statement(*coordinator).ExecDirect("UNLOCK TABLES");
        locked = false;
        // Few keys of large rows are worth ranges too: one reader would wait for the server's
        // every page in turn. Each reader gets a first range at least.
        const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
        const bool large = dataBytes >= RangeMinCatalogBytes && span >= static_cast<std::uint64_t>(kFirstStep * readers);
        if (!bounded || last < first || (span < minKeys && !large))
            return nullptr;
        for (auto& connection : connections) {
            plan.Readers.push_back(QueryOn(flags, std::move(connection)));
            plan.Readers.back()->DateTimeTextKinds = kinds;
            plan.Readers.back()->RereadsInOrder = true; // key order, in the snapshot
        }
        plan.Describe = QueryOn(flags, std::move(coordinator));
        plan.Describe->DateTimeTextKinds = kinds;
        plan.Describe->SetSql(select + " WHERE 1 = 0");
        plan.Describe->Open();
        plan.First = first;
        plan.Last = last;
        plan.FirstStep = kFirstStep;
        // Short text-like columns packed into one text a row where there are enough of them.
        std::vector<bool> beside;
        std::int64_t packedBytes = 0;
        const std::string packed = MariaDbPackedSelect(table, plan.Describe->Columns(), kinds,
                                                       *plan.Describe->GetConnection(), beside, packedBytes);
        if (!packed.empty())
            for (auto& reader : plan.Readers) {
                reader->PackedColumns = plan.Describe->Columns();
                reader->BesideColumns = beside;
                reader->PackedRowBytes = packedBytes;
                reader->PackedQuoted = true;
            }
        plan.RangeSql = [rangeSelect = packed.empty() ? select : packed, quotedKey](std::optional<std::int64_t> from,
                                                                                   std::optional<std::int64_t> to) {
            return OdbcRangeSql(rangeSelect, quotedKey, from, to) + " ORDER BY " + quotedKey;
        };
        // A statement costs this server and driver more than the others: ranges four times
        // larger read the same table in 0.87-0.92 of the time, for a few MB more. Not so for a
        // table of few large rows, where a statement's cost is small beside its rows' and each
        // reader's driver holds its whole range.
        return std::make_unique<TOdbcRangedQuery>(std::move(plan), span < minKeys ? RangeBytes : 4 * RangeBytes,
                                                  RangeAheadBytes);
    } catch (const std::exception&) {
        if (locked && coordinator) {
            try {
                odbc::Statement(*coordinator).ExecDirect("UNLOCK TABLES");
            } catch (...) {
            }
        }
        return nullptr; // read in key pages
    }
}

} // namespace orvex
