// Rows of a PostgreSQL table: dates, money and bytea read as the server's own text, large tables
// read in block ranges in one exported snapshot, each row packed into one text (a row value's
// text, or the length-prefixed packing) where that reads the same values.
#include "metadata/odbc/OdbcConnectionPool.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcRanges.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/PostgreSqlListedRanges.h"
#include "platform/base/Utf.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace orvex {

namespace {

// The fewest blocks of a table whose values' bytes are asked (below, a table is read whole or
// holds too few rows for ranges to pay).
constexpr std::int64_t kFewestBlocksByBytes = 4;

// The bytes a read of the table's long values hands out (texts, and binary data as hex digits,
// twice its bytes), by each value's stored header: octet_length does not expand a compressed
// or out-of-line value. -1: none of them, or not told.
std::int64_t LongValueBytes(const TCoreDatabase& database, const odbc::Connection& connection, const std::string& quotedTable,
                            const std::vector<std::pair<std::string, std::string>>& serverTypes)
{
    std::string sum;
    for (const auto& [name, type] : serverTypes) {
        const bool binary = type == "bytea";
        if (!binary && type != "text" && type != "varchar" && type != "bpchar")
            continue;
        sum += (sum.empty() ? "" : " + ") + std::string(binary ? "2 * " : "") + "coalesce(sum(octet_length(" + database.QuoteName(name) + ")), 0)";
    }
    if (sum.empty())
        return -1;
    try {
        odbc::Statement statement(connection);
        statement.ExecDirect("SELECT (" + sum + ")::bigint FROM " + quotedTable);
        std::int64_t bytes = -1;
        return statement.Fetch() && statement.GetInt64(1, bytes) ? bytes : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

TDataSetPtr TODBCDatabase::CreatePostgreSqlRowQuery(const std::string& sql, const std::string& table,
                                                    const std::vector<std::string>& columns, const std::string& filter, int flags)
{
    std::vector<TFieldType> kinds;
    std::vector<bool> describedAlike;
    std::vector<std::pair<std::string, std::string>> serverTypes;
    const auto fromBatches = [&] {
        return OwnCatalogQueries && GetConnected() ? PostgreSqlCatalog().ResultColumnsFromBatches() : 0;
    };
    const std::size_t batchedBefore = fromBatches();
    std::string select = DateTimeTextSelect(table, columns, kinds, &describedAlike, &serverTypes);
    // Result columns taken from a batch are of an earlier moment: they stand only for a read
    // whole and packed, whose first statement checks the types planned (and which plans again
    // where they changed); any other read plans with the columns asked now.
    bool planOfBatch = fromBatches() != batchedBefore;
    const auto planNow = [&] {
        select = DateTimeTextSelect(table, columns, kinds, &describedAlike, &serverTypes);
        planOfBatch = false;
    };
    if (planOfBatch && (!filter.empty() || !(flags & qfStreamRows) || !PostgreSqlWholeReadPacked ||
                        (kinds.empty() && sql != select) ||
                        PostgreSqlWholePackedSelect(table, select, serverTypes, kinds).empty()))
        planNow();
    std::int64_t rows = -1;   // the catalog's estimate of the table's rows (-1: not known)
    std::int64_t blocks = -1; // the table's storage blocks (-1: not known)
    bool ownBlocks = false;   // a select of it reads its blocks alone
    if ((flags & qfStreamRows) && filter.empty()) {
        // Told by the shared connection, before a connection of the table's read is taken.
        if (const auto size = PostgreSqlCatalog().RelationSize(QuoteQualifiedName(table))) {
            blocks = size->Blocks;
            rows = size->Rows;
            ownBlocks = size->OwnBlocksOnly;
        }
        // Long texts and BLOBs are kept compressed in a table's blocks or out of line: a table of
        // fewer blocks than ranges are taken from may hold megabytes of them, which one connection
        // reads in turns with the server (each fetch waits while it expands and encodes the next
        // rows). Such a table is read in ranges where its long values come to RangeMinBytes.
        std::int64_t minBlocks = RangeMinBlocks;
        if (blocks >= kFewestBlocksByBytes && blocks < RangeMinBlocks && RangeMinBytes > 0 && RangeReaderCount() >= 2 && FConnection &&
            LongValueBytes(*this, *FConnection, QuoteQualifiedName(table), serverTypes) >= RangeMinBytes)
            minBlocks = kFewestBlocksByBytes;
        if (planOfBatch && !(ownBlocks && blocks >= 0 && blocks <= WholeReadMaxBlocks && blocks < minBlocks))
            planNow();
        if (auto query = CreatePostgreSqlRangedQuery(table, select, kinds, flags, blocks, minBlocks)) {
            query->SetSql(sql);
            return query;
        }
    }
    // The dates' texts need the select's casts; otherwise the caller's statement as it is.
    std::string text = kinds.empty() ? sql : filter.empty() ? select : select + " WHERE " + filter;
    TDataSetPtr query;
    bool whole = false;
    // A table of a block or so holds no more than the driver's round trip would: read in one
    // round trip without a server cursor (its declaring, fetching, closing and the transaction
    // around them), its row count learnt from the result instead of a count of its own.
    if (ownBlocks && blocks >= 0 && blocks <= WholeReadMaxBlocks) {
        static const std::string kWholeResult = "UseDeclareFetch=0;";
        if (auto own = ConnectForStreaming(kWholeResult)) {
            query = QueryOn(flags, std::move(own), true, kWholeResult);
            query->SetSql(text);
            whole = true;
        }
    }
    if (planOfBatch && !whole) {
        planNow();
        text = kinds.empty() ? sql : filter.empty() ? select : select + " WHERE " + filter;
    }
    // Binary data comes as hex digits, twice its bytes, and a value may be large: the driver's
    // round trip (the streaming connection's 256 rows, held twice while the driver copies them)
    // takes fewer rows of such a table, unless the table is one round trip's anyway (fewer
    // would only add round trips).
    constexpr std::int64_t kStreamedRows = 256, kFewerStreamedRows = 64;
    if (!query && (flags & qfStreamRows) && (rows < 0 || rows > kStreamedRows) &&
        std::find(kinds.begin(), kinds.end(), ftBlob) != kinds.end()) {
        static const std::string kFewerRows = "Fetch=" + std::to_string(kFewerStreamedRows) + ";";
        if (auto own = ConnectForStreaming(kFewerRows)) {
            query = QueryOn(flags, std::move(own), true, kFewerRows);
            query->SetSql(text);
        }
    }
    if (!query)
        query = CreateQuery(text, flags);
    if (auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get())) {
        if (!kinds.empty())
            quick->DateTimeTextKinds = kinds;
        quick->ResultArrivesWhole = whole;
        // The select's own columns: described without the driver's read of the table's catalog
        // rows (a round trip, and for a small table as much of the server as its rows).
        if (text == select || !kinds.empty())
            quick->DescribedWithoutCatalog = std::move(describedAlike);
        // Streamed, the driver holds a round trip's rows itself: a block as large again of long
        // values (4 MiB of 10 KiB BLOBs) adds only memory.
        if (flags & qfStreamRows)
            quick->BlockBytes = std::min(quick->BlockBytes, kOdbcRangeBlockBytes);
        // Held whole, the driver stores and converts every value of the result on its own (most
        // of a small table's reading): each row as one text instead, the plain select's columns
        // described by that select without rows, sent in the same round trip.
        if (whole && text == select && PostgreSqlWholeReadPacked) {
            const std::string packed = PostgreSqlWholePackedSelect(table, select, serverTypes, kinds);
            if (!packed.empty()) {
                if (planOfBatch)
                    quick->PlannedTypesChanged = [this, table, columns](TOdbcQuickQuery& changed) {
                        std::vector<TFieldType> kindsNow;
                        std::vector<bool> alikeNow;
                        changed.SetSql(DateTimeTextSelect(table, columns, kindsNow, &alikeNow, nullptr));
                        changed.DateTimeTextKinds = std::move(kindsNow);
                        changed.DescribedWithoutCatalog = std::move(alikeNow);
                    };
                quick->PackedWholeSql = packed;
                quick->PackedWholeColumns = serverTypes.size();
                quick->PackedWholeListed = PostgreSqlWholeReadListed;
                quick->PackedWholeGivesBack = PostgreSqlWholeReadListed && PostgreSqlWholeReadGivesBack;
            }
        }
    }
    return query;
}

// The server's own types a whole read plans with, by their internal names, and their type oids,
// fixed in every server version (the server's catalog is built with them).
std::span<const TPostgreSqlTypeOid> PostgreSqlWholeReadTypes()
{
    static constexpr TPostgreSqlTypeOid kTypes[] = {
        {"int2", 21},      {"int4", 23},      {"int8", 20},   {"float4", 700},    {"float8", 701},       {"text", 25},
        {"varchar", 1043}, {"bpchar", 1042}, {"date", 1082}, {"timestamp", 1114}, {"timestamptz", 1184}, {"bytea", 17},
    };
    return kTypes;
}

// Types whose output text in a row value's text is what the driver hands out for the plain
// select's column (numbers it reads from that text, texts it passes on as sent), fixed-width
// characters with their padding; dates and binary data go in as select casts them (kinds).
// Booleans, exact numbers, money and the rest leave the table to the plain select. The types are
// the catalog's when the read was planned: the describing select (select's own list) gives the
// rows only where a column's type is no longer that (then read plainly); both statements run in
// one transaction, in which the first one's lock keeps the table's columns as they are. The
// types are told by their oids, in one array: the driver scans the statement's text a character
// at a time before sending it (some 250 instructions each), the names took twice the text.
std::string TODBCDatabase::PostgreSqlWholePackedSelect(const std::string& table, const std::string& select,
                                                       const std::vector<std::pair<std::string, std::string>>& serverTypes,
                                                       const std::vector<TFieldType>& kinds)
{
    static const char* const kTypes[] = {"int2", "int4", "int8", "float4", "float8", "text", "varchar", "bpchar"};
    if (serverTypes.size() < 2) // one value a row: nothing to gain
        return {};
    std::vector<std::string> values;
    std::string typesRead, typesPlanned;
    for (std::size_t i = 0; i < serverTypes.size(); ++i) {
        const auto& [name, type] = serverTypes[i];
        const TFieldType kind = i < kinds.size() ? kinds[i] : ftUnknown;
        const bool known = std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
        if (kind == ftBlob && type == "bytea")
            values.push_back("encode(" + QuoteName(name) + ", 'hex')");
        else if ((kind == ftDate && type == "date") ||
                 (kind == ftDateTime && (type == "timestamp" || type == "timestamptz")) || (kind == ftUnknown && known))
            values.push_back(QuoteName(name));
        else
            return {};
        const auto types = PostgreSqlWholeReadTypes();
        const auto oid = std::find_if(types.begin(), types.end(), [&](const TPostgreSqlTypeOid& t) { return type == t.Name; });
        if (oid == types.end())
            return {};
        if (!typesRead.empty()) {
            typesRead += ',';
            typesPlanned += ',';
        }
        typesRead.append("pg_typeof(").append(QuoteName(name)).append(")");
        typesPlanned += std::to_string(oid->Oid);
    }
    const std::string otherTypes = "ARRAY[" + typesRead + "]::oid[]<>'{" + typesPlanned + "}'";
    // A driver set to turn line feeds into CR LF hands texts out otherwise.
    if (!FLineFeedsAsSent) {
        try {
            odbc::Statement probe(*FConnection);
            probe.ExecDirect("SELECT chr(10)");
            std::string lineFeed;
            FLineFeedsAsSent = probe.Fetch() && probe.GetText(1, lineFeed) && lineFeed == "\n";
        } catch (const odbc::EOdbcError&) {
            FLineFeedsAsSent = false;
        }
    }
    if (!*FLineFeedsAsSent)
        return {};
    // Listed, the rows' texts are joined in the order of the table's scan, the plain select's
    // (a table of a block or so is never scanned in parallel).
    if (PostgreSqlWholeReadListed)
        return select + " WHERE " + otherTypes + "; SELECT count(*), string_agg(" + RecordRowText(values) + ", ',') FROM " +
               QuoteQualifiedName(table);
    return select + " WHERE " + otherTypes + "; SELECT " + RecordRowText(values) + " FROM " + QuoteQualifiedName(table);
}

// A large PostgreSQL table read in ranges of its storage blocks by several threads, each on a
// connection of its own, all in one exported snapshot (repeatable read, read only); nullptr when
// that is not sound or not worth it (the table is read in one piece then). Block ranges taken in
// order give the rows in storage order, the order of a plain read. Needs the server's scan of a
// block range (14 on); the readers hold each range's result whole, which the range bounds.
std::unique_ptr<TDataSet> TODBCDatabase::CreatePostgreSqlRangedQuery(const std::string& table, const std::string& select,
                                                                     const std::vector<TFieldType>& kinds, int flags,
                                                                     std::int64_t blocks, std::int64_t minBlocks)
{
    // One block first: what a block holds once its values are read is unknown until a range has
    // been read (compressed or out-of-line values can make a block hold megabytes), and each
    // reader's driver holds its whole range; the ranges grow from there towards RangeBytes.
    constexpr std::int64_t kFirstStep = 1;
    // A table of fewer blocks read in ranges for its large values: what it gains is the server
    // expanding and encoding values while the client receives others, which two connections give;
    // a third costs its log-in (measured: the same wall, more CPU).
    const int readers = minBlocks < RangeMinBlocks ? std::min(RangeReaderCount(), 2) : RangeReaderCount();
    if (readers < 2 || !GetConnected())
        return nullptr;
    // Its connections kept for the next ranged read, beside the source's others.
    FPool->KeepAtLeast(static_cast<std::size_t>(readers) + 2);
    // Transaction-level rollback on errors: the driver's statement-level one sets a savepoint
    // before each statement, and a snapshot is only taken over before any statement.
    static const std::string kRangeAttributes = "UseDeclareFetch=0;Protocol=7.4-1;";
    const std::string connectionString = BuildConnectionString() + kRangeAttributes;
    // An earlier ranged read's connections, kept by the pool as it ended (its snapshot rolled
    // back there), serve the next one before a log-in; one the server has ended since is
    // replaced by a log-in.
    const std::string keptKey = StreamingKey(kRangeAttributes);
    auto connect = [&] {
        auto connection = std::make_unique<odbc::Connection>();
        connection->SetLoginTimeout(ConnectionTimeout);
        connection->Connect(connectionString);
        PinSessionSettings(*connection);
        return connection;
    };
    // kept: a connection from the pool, or nullptr; in the snapshot's transaction on return.
    auto beginOn = [&connect](std::unique_ptr<odbc::Connection> kept, const std::string& snapshot) {
        for (bool fresh = !kept;; fresh = true) {
            try {
                if (fresh)
                    kept = connect();
                odbc::Statement(*kept).ExecDirect("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
                if (!snapshot.empty())
                    odbc::Statement(*kept).ExecDirect("SET TRANSACTION SNAPSHOT '" + snapshot + "'");
                return kept;
            } catch (const std::exception&) {
                if (fresh)
                    throw;
            }
        }
    };
    // A table too small for ranges is told before a connection of the snapshot's is made (each
    // log-in costs the password exchange's hashing). Not told: asked again below, in the snapshot.
    if (blocks >= 0 && blocks < minBlocks)
        return nullptr;
    // A connection not used here goes back to the pool for a later read (which rolls back its
    // transaction).
    const TOdbcQuickQuery::TGiveBack keepForLater = PoolHome(kRangeAttributes);
    try {
        auto coordinator = beginOn(FPool->Take(keptKey), {});
        // Kept for a later read where this one is not made.
        struct TKeep {
            const TOdbcQuickQuery::TGiveBack& KeepForLater;
            std::unique_ptr<odbc::Connection>& Connection;
            ~TKeep()
            {
                try {
                    if (Connection)
                        KeepForLater(std::move(Connection), true);
                } catch (...) {
                    // Closed as it goes.
                }
            }
        } keep{keepForLater, coordinator};
        std::string snapshot, kind;
        std::int64_t version = 0, blocks = 0;
        {
            odbc::Statement facts(*coordinator);
            // A table with child tables: a select of it reads theirs too, which its own block
            // ranges do not bound (the last, open range would hold a larger child's rows whole).
            facts.Prepare("SELECT pg_export_snapshot(), current_setting('server_version_num')::int, "
                          "CASE WHEN c.relhassubclass THEN 'parent' ELSE c.relkind::text END, "
                          "pg_relation_size(c.oid) / current_setting('block_size')::int FROM pg_class c "
                          "WHERE c.oid = to_regclass(?)");
            facts.BindParameters({TVariant(QuoteQualifiedName(table))});
            facts.Execute();
            if (!facts.Fetch() || !facts.GetText(1, snapshot) || !facts.GetInt64(2, version) || !facts.GetText(3, kind) ||
                !facts.GetInt64(4, blocks))
                return nullptr;
        }
        // The snapshot's name goes into SQL text: only what the server makes of it.
        const bool nameSound = !snapshot.empty() && std::all_of(snapshot.begin(), snapshot.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-';
        });
        if (version < 140000 || kind != "r" || blocks < minBlocks || !nameSound)
            return nullptr;
        // A third reader takes time off the wall only where the table's rows outweigh its log-in.
        const int reading = readers > 2 && (RangeThirdReaderMinBlocks < 0 || blocks < RangeThirdReaderMinBlocks) ? 2 : readers;
        TOdbcRangePlan plan;
        // The connection holding the snapshot reads ranges too: a log-in fewer, each costing the
        // password exchange's hashing.
        for (int i = 0; i + 1 < reading; ++i) {
            try {
                plan.Readers.push_back(QueryOn(flags, beginOn(FPool->Take(keptKey), snapshot), true, kRangeAttributes));
                plan.Readers.back()->DateTimeTextKinds = kinds;
            } catch (const std::exception&) {
                break; // fewer readers, or one piece
            }
        }
        if (plan.Readers.empty())
            return nullptr;
        {
            // Owned by the describing query below, which outlives the readers.
            auto reader = std::make_unique<TOdbcQuickQuery>();
            PrepareQuery(*reader, flags);
            reader->Name = "ODBCDataSet";
            reader->TextAsUtf8 = TextIsUtf8(*coordinator);
            reader->SetConnection(coordinator.get(), FNeeds);
            reader->DateTimeTextKinds = kinds;
            plan.Readers.push_back(std::move(reader));
        }
        plan.Describe = QueryOn(flags, std::move(coordinator), true, kRangeAttributes);
        plan.Describe->DateTimeTextKinds = kinds;
        plan.Describe->SetSql(select + " WHERE false");
        plan.Describe->Open();
        plan.First = 0;
        plan.Last = blocks - 1;
        plan.FirstStep = kFirstStep;
        // Each row as one packed text where that gives the same values: the driver's work per
        // value (most of its reading) is then once a row.
        std::vector<bool> beside;
        bool record = PostgreSqlRowValueTextMaxBytes >= 0;
        bool listed = PostgreSqlRangesListed;
        const std::string packed = PostgreSqlPackedSelect(table, select, plan.Describe->Columns(), kinds,
                                                          *plan.Describe->GetConnection(), record, beside, listed);
        if (!packed.empty())
            for (auto& reader : plan.Readers) {
                reader->PackedColumns = plan.Describe->Columns();
                reader->BesideColumns = beside;
                reader->PackedAsRecord = record;
                reader->PackedListed = listed;
            }
        plan.RangeSql = [rangeSelect = packed.empty() ? select : packed](std::optional<std::int64_t> from,
                                                                         std::optional<std::int64_t> to) {
            return OdbcRangeSql(rangeSelect, "ctid", from, to, "'(", ",0)'::tid");
        };
        // Counted by a reader in the snapshot: the rows the read hands out, without a log-in.
        plan.CountSql = "SELECT COUNT(*) FROM " + QuoteQualifiedName(table);
        const odbc::Connection* held = plan.Describe->GetConnection();
        plan.Finish = [held] { odbc::Statement(*held).ExecDirect("COMMIT"); };
        return std::make_unique<TOdbcRangedQuery>(std::move(plan), RangeBytes, RangeAheadBytes);
    } catch (const std::exception&) {
        return nullptr; // read in one piece
    }
}

// The select of a table's rows each packed into one text (TOdbcQuickQuery::PackedColumns) of the
// values of select's columns, which the readers describe as columns; a column whose server text
// is not exactly what the driver hands out for it follows the packed text as a column of its own,
// read as described (beside: true for it). Packed are integers, floats and texts (the driver
// reads numbers from that text and passes texts on as sent, where it changes no line ends), exact
// numbers read as decimal text (the driver hands out the server's text of them), and the dates
// and binary data select casts to text. Booleans, fixed-width characters (whose padding a cast to
// text drops), exact numbers read as integers (a NaN has no integer), money (its text is not the
// number select casts it to) and the rest go beside. Empty where fewer than two columns would be
// packed (nothing gained), or where the driver changes texts it hands out. record: each row as a
// row value's text (RecordRowText), which writes each value by its type's output function, as
// the driver receives it read alone: fixed-width characters keep their padding there, so they
// go in it too, and so do Booleans the driver hands out as the text of 1 and 0 (as that number);
// left true where the table's texts are short enough for it
// (PostgreSqlRowValueTextMaxBytes), else the packing. listed: asked for, left true where the
// select is one row of the rows' row value texts joined, every column in them
// (PostgreSqlListedRowsSelect).
std::string TODBCDatabase::PostgreSqlPackedSelect(const std::string& table, const std::string& select,
                                                  const std::vector<TFieldRec>& columns, const std::vector<TFieldType>& kinds,
                                                  const odbc::Connection& connection, bool& record, std::vector<bool>& beside,
                                                  bool& listed) const
{
    const bool listWanted = std::exchange(listed, false);
    static const char* const kPlainTypes[] = {"int2", "int4", "int8", "float4", "float8", "text", "varchar"};
    static const char* const kPaddedTypes[] = {"bpchar", "char"};
    beside.assign(columns.size(), false);
    try {
        odbc::Statement statement(connection);
        statement.ExecDirect(select + " WHERE false");
        if (statement.DescribeColumns().size() != columns.size() || columns.empty())
            return {};
        std::vector<TPackedValueText> texts(columns.size());
        std::vector<std::string> besideTexts(columns.size()); // as select reads the column
        std::vector<bool> textual(columns.size(), false);     // texts and binary data, of any length
        std::string decimalTypes; // the server's own names of the types the driver calls numeric
        std::vector<std::size_t> decimalColumns;
        // Booleans the driver hands out as text go in a row value's text as the whole number of
        // their truth where that is the driver's own text of true and false, which its settings
        // change: asked of the driver once.
        std::optional<bool> truthDigits;
        const auto truthAsDigits = [&] {
            if (!truthDigits) {
                odbc::Statement truths(connection);
                truths.ExecDirect("SELECT true, false");
                std::string yes, no;
                truthDigits = truths.Fetch() && truths.GetText(1, yes) && truths.GetText(2, no) && yes == "1" && no == "0";
            }
            return *truthDigits;
        };
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const TFieldType kind = i < kinds.size() ? kinds[i] : ftUnknown;
            const std::string type = AsciiLower(statement.ColumnTypeName(static_cast<int>(i) + 1));
            const std::string name = QuoteName(columns[i].Name);
            const bool decimalText = type == "numeric" && columns[i].CType == SQL_C_CHAR;
            textual[i] = kind == ftBlob || (kind == ftUnknown && (type == "text" || type == "varchar" || type == "bpchar" ||
                                                                  type == "char"));
            if (decimalText) {
                decimalTypes += (decimalTypes.empty() ? "" : " || ',' || ") + std::string("pg_typeof(s.") + name + ")::text";
                decimalColumns.push_back(i);
            }
            const bool truth = record && kind == ftUnknown && type == "bool" && columns[i].CType == SQL_C_CHAR && truthAsDigits();
            const bool plain =
                kind == ftUnknown &&
                (decimalText || std::find(std::begin(kPlainTypes), std::end(kPlainTypes), type) != std::end(kPlainTypes) ||
                 (record && std::find(std::begin(kPaddedTypes), std::end(kPaddedTypes), type) != std::end(kPaddedTypes)) || truth);
            if (!PackableColumn(columns[i]) || (!plain && kind != ftDate && kind != ftDateTime && kind != ftBlob)) {
                // select reads such a column as it is (it casts only dates, binary data and money).
                if (kind != ftUnknown)
                    return {};
                beside[i] = true;
                besideTexts[i] = name;
                continue;
            }
            // A text as it is, binary data's hex digits counted from its bytes: not made twice.
            if (record)
                texts[i] = {kind == ftBlob ? "encode(" + name + ", 'hex')" : truth ? name + "::int" : name, ""};
            else if (kind == ftBlob)
                texts[i] = {"encode(" + name + ", 'hex')", "2 * octet_length(" + name + ")"};
            else if (kind == ftUnknown && (type == "text" || type == "varchar"))
                texts[i] = {name, ""};
            else
                texts[i] = {name + "::text", ""};
        }
        // A driver set to turn line feeds into CR LF would hand texts out otherwise.
        odbc::Statement probe(connection);
        probe.ExecDirect("SELECT chr(10)");
        std::string lineFeed;
        if (!probe.Fetch() || !probe.GetText(1, lineFeed) || lineFeed != "\n")
            return {};
        // The packed text reads the table's own columns, which select may cast to numeric (money
        // is): only columns that are numeric in the table are read packed, money beside it as
        // select casts it (a domain over numeric leaves the packed read).
        if (!decimalTypes.empty()) {
            odbc::Statement types(connection);
            types.ExecDirect("SELECT " + decimalTypes + " FROM (SELECT * FROM " + QuoteQualifiedName(table) +
                             " WHERE false) AS s RIGHT JOIN (VALUES (1)) AS one(x) ON true");
            std::string names;
            if (!types.Fetch() || !types.GetText(1, names))
                return {};
            std::size_t k = 0;
            for (std::size_t at = 0; at <= names.size(); ++k) {
                const std::size_t comma = std::min(names.find(',', at), names.size());
                const std::string_view typeName = std::string_view(names).substr(at, comma - at);
                at = comma + 1;
                if (k >= decimalColumns.size())
                    return {};
                if (typeName == "numeric")
                    continue;
                if (typeName != "money")
                    return {};
                const std::size_t i = decimalColumns[k];
                beside[i] = true;
                besideTexts[i] = QuoteName(columns[i].Name) + "::numeric";
            }
            if (k != decimalColumns.size())
                return {};
        }
        std::vector<TPackedValueText> packed;
        std::string besideList;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (beside[i])
                besideList += ", " + besideTexts[i];
            else
                packed.push_back(texts[i]);
        }
        if (packed.size() < 2) {
            beside.assign(columns.size(), false);
            return {};
        }
        if (record) {
            // The bytes of text a value in the table's first rows (texts and binary data's hex
            // digits; numbers and dates are short).
            std::string textBytes;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (beside[i] || !textual[i])
                    continue;
                const bool blob = i < kinds.size() && kinds[i] == ftBlob;
                textBytes += (textBytes.empty() ? "" : " + ") + std::string("coalesce(") + (blob ? "2 * " : "") +
                             "octet_length(s." + QuoteName(columns[i].Name) + (blob ? "" : "::text") + "), 0)";
            }
            if (!textBytes.empty()) {
                odbc::Statement sample(connection);
                sample.ExecDirect("SELECT coalesce(sum(" + textBytes + "), 0)::bigint, count(*) FROM (SELECT * FROM " +
                                  QuoteQualifiedName(table) + " LIMIT 200) AS s");
                std::int64_t bytes = 0, rows = 0;
                if (!sample.Fetch() || !sample.GetInt64(1, bytes) || !sample.GetInt64(2, rows))
                    return {};
                if (bytes / (std::max<std::int64_t>(rows, 1) * static_cast<std::int64_t>(packed.size())) >
                    PostgreSqlRowValueTextMaxBytes) {
                    // Packed with lengths: fixed-width characters go beside then.
                    record = false;
                    return PostgreSqlPackedSelect(table, select, columns, kinds, connection, record, beside, listed);
                }
            }
        }
        if (record) {
            std::vector<std::string> values;
            for (const TPackedValueText& value : packed)
                values.push_back(value.Text);
            if (listWanted && besideList.empty()) {
                listed = true;
                return PostgreSqlListedRowsSelect(RecordRowText(values), QuoteQualifiedName(table));
            }
            return "SELECT " + RecordRowText(values) + besideList + " FROM " + QuoteQualifiedName(table);
        }
        return "SELECT " + PackedRowText(packed) + besideList + " FROM " + QuoteQualifiedName(table);
    } catch (const std::exception&) {
        beside.assign(columns.size(), false);
        return {};
    }
}

} // namespace orvex
