#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/PostgreSqlDescribe.h"
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/PostgreSqlRowTexts.h"

#include "platform/odbc/Odbc.h"

#include <sql.h>

#include <algorithm>

namespace orvex {

namespace {

// The driver's own query of the key, its names bound instead of written in: the key's index
// columns (ia) by their position in the index, each the table's column (ta) it stands for.
constexpr const char* kPrimaryKeySql =
    "SELECT current_database() AS TABLE_CAT, n.nspname AS TABLE_SCHEM, tc.relname AS TABLE_NAME, "
    "ta.attname AS COLUMN_NAME, ia.attnum AS KEY_SEQ, ic.relname AS PK_NAME "
    "FROM pg_catalog.pg_attribute ta, pg_catalog.pg_attribute ia, pg_catalog.pg_class tc, pg_catalog.pg_index i, "
    "pg_catalog.pg_namespace n, pg_catalog.pg_class ic "
    "WHERE tc.relname = ? AND n.nspname = ? AND tc.oid = i.indrelid AND n.oid = tc.relnamespace "
    "AND i.indisprimary AND ia.attrelid = i.indexrelid AND ta.attrelid = i.indrelid "
    "AND ta.attnum = i.indkey[ia.attnum - 1] AND NOT ta.attisdropped AND NOT ia.attisdropped "
    "AND ic.oid = i.indexrelid ORDER BY ia.attnum";

// The driver reads the table's indexes in this order and names each index column from the
// table's column list; an expression column (0 in indkey) it asks of pg_get_indexdef. Its type:
// clustered (1) for the index the table was last clustered on, hashed (2) for a hash index,
// other (3) otherwise; descending where the column's option says so.
constexpr const char* kStatisticsSql =
    "SELECT current_database() AS TABLE_CAT, n.nspname AS TABLE_SCHEM, d.relname AS TABLE_NAME, "
    "CASE WHEN i.indisunique THEN 0 ELSE 1 END AS NON_UNIQUE, n.nspname AS INDEX_QUALIFIER, "
    "c.relname AS INDEX_NAME, "
    "CASE WHEN i.indisclustered THEN 1 WHEN a.amname = 'hash' THEN 2 ELSE 3 END AS TYPE, "
    "k.n AS ORDINAL_POSITION, "
    "CASE WHEN k.attnum = 0 THEN pg_catalog.pg_get_indexdef(i.indexrelid, k.n::int, true) "
    "ELSE ta.attname::text END AS COLUMN_NAME, "
    "CASE WHEN (i.indoption[k.n - 1] & 1) <> 0 THEN 'D' ELSE 'A' END AS ASC_OR_DESC, "
    "CAST(NULL AS integer) AS CARDINALITY, CAST(NULL AS integer) AS PAGES, "
    "CAST(NULL AS text) AS FILTER_CONDITION "
    "FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid "
    "JOIN pg_catalog.pg_class d ON d.oid = i.indrelid JOIN pg_catalog.pg_namespace n ON n.oid = d.relnamespace "
    "JOIN pg_catalog.pg_am a ON a.oid = c.relam "
    "CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, n) "
    "LEFT JOIN pg_catalog.pg_attribute ta ON ta.attrelid = d.oid AND ta.attnum = k.attnum "
    "WHERE d.relname = ? AND n.nspname = ? "
    "ORDER BY i.indisprimary DESC, i.indisunique, n.nspname, c.relname, k.n";

// Bit strings of a declared length: their text is that many characters, which the driver does
// not report for bit varying. The server's own types only: a type of another schema may bear
// one of their names (a domain named numeric over numeric(5, 2), an enum named varchar). A
// domain's column by the type under its domains and the modifier the nearest of them gives (the
// driver reports a domain over varchar without a length as 255 long).
constexpr const char* kUndeclaredSizesSql =
    "WITH RECURSIVE b(attname, typid, typmod) AS ("
    "SELECT a.attname, a.atttypid, a.atttypmod FROM pg_catalog.pg_attribute a "
    "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped "
    "UNION ALL SELECT b.attname, t.typbasetype, CASE WHEN b.typmod = -1 THEN t.typtypmod ELSE b.typmod END "
    "FROM b JOIN pg_catalog.pg_type t ON t.oid = b.typid WHERE t.typtype = 'd') "
    "SELECT b.attname, t.typname, b.typmod FROM b JOIN pg_catalog.pg_type t ON t.oid = b.typid "
    "WHERE t.typtype <> 'd' AND t.typnamespace = 'pg_catalog'::regnamespace AND "
    "((b.typmod = -1 AND t.typname IN ('varchar', 'bpchar', 'numeric')) OR "
    "(b.typmod > 0 AND t.typname IN ('bit', 'varbit')))";

// A select of a table also reads its child tables' rows, and its out-of-line values from its
// TOAST table: its own blocks then do not bound what it reads.
#define ORVEX_PG_RELATION_SIZE                                                                     \
    "pg_relation_size(c.oid) / current_setting('block_size')::int, c.reltuples::bigint, "         \
    "CASE WHEN c.relkind IN ('r', 'm') AND NOT c.relhassubclass AND "                              \
    "(c.reltoastrelid = 0 OR pg_relation_size(c.reltoastrelid) = 0) THEN 1 ELSE 0 END "

// A result column's type as the server describes it (and the driver from that): the server's
// own types by name, an empty name for a type of another schema, NULL for a domain; beside it
// the table's size (RelationSize), the same in every row; then 1 for a column the driver
// describes alike from the result alone and from the table's catalog rows: the server's types of
// a fixed size, and texts and exact numbers of a declared one. Others it sizes from the rows it
// holds or by its settings where it has not read the catalog rows (arrays, numeric without digits,
// texts without a length, json, bit strings, geometry, ranges, and time with time zone, which it
// does not know: measured); 2 for text, which it sizes alike or not by its settings
// (TextsDescribedAlike).
// The size is worked out once in a subquery the planner keeps apart (OFFSET 0): in the select
// list of the join it was asked of the storage manager again for every column (most of the
// query's time on a small table).
constexpr const char* kResultColumnsSql =
    "SELECT a.attname, CASE WHEN t.typtype = 'd' THEN NULL "
    "WHEN t.typnamespace = 'pg_catalog'::regnamespace THEN t.typname::text ELSE '' END, s.blocks, s.tuples, s.own"
    ", CASE WHEN t.typnamespace = 'pg_catalog'::regnamespace AND (t.typname IN ('bool', 'int2', 'int4', "
    "'int8', 'oid', 'float4', 'float8', 'money', 'date', 'time', 'timestamp', 'timestamptz', "
    "'interval', 'uuid', 'name', 'char') OR (a.atttypmod >= 0 AND t.typname IN ('varchar', 'bpchar', 'numeric'))) "
    "THEN 1 WHEN t.typnamespace = 'pg_catalog'::regnamespace AND t.typname = 'text' THEN 2 ELSE 0 END "
    "FROM (SELECT c.oid, " ORVEX_PG_RELATION_SIZE "FROM pg_catalog.pg_class c WHERE c.oid = to_regclass(?) OFFSET 0) "
    "AS s(oid, blocks, tuples, own) JOIN pg_catalog.pg_attribute a ON a.attrelid = s.oid "
    "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
    "WHERE a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";

// The same with each domain by its base type, through domains over domains (read only for a table
// that has a domain column: the recursion costs the server more).
constexpr const char* kResultColumnsOfDomainsSql =
    "WITH RECURSIVE b(attnum, attname, typid) AS ("
    "SELECT a.attnum, a.attname, a.atttypid FROM pg_catalog.pg_attribute a "
    "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped "
    "UNION ALL SELECT b.attnum, b.attname, t.typbasetype FROM b JOIN pg_catalog.pg_type t ON t.oid = b.typid "
    "WHERE t.typtype = 'd') "
    "SELECT b.attname, CASE WHEN t.typnamespace = 'pg_catalog'::regnamespace THEN t.typname::text ELSE '' END "
    "FROM b JOIN pg_catalog.pg_type t ON t.oid = b.typid WHERE t.typtype <> 'd' ORDER BY b.attnum";

// kResultColumnsSql's six cells.
constexpr std::size_t kResultColumnCells = kPostgreSqlResultColumnCells;

// kResultColumnsSql with each row as one row value's text.
const char* ResultColumnTextsSql()
{
    static const std::string sql = PostgreSqlRowTextSql(kResultColumnsSql, kResultColumnCells);
    return sql.c_str();
}

constexpr const char* kRelationSizeSql =
    "SELECT " ORVEX_PG_RELATION_SIZE "FROM pg_class c WHERE c.oid = to_regclass(?)";

#undef ORVEX_PG_RELATION_SIZE

// The size in the row of a statement at columns first.. (RelationSize's three).
TPostgreSqlCatalogQueries::TRelationSize SizeInRow(odbc::Statement& st, int first)
{
    TPostgreSqlCatalogQueries::TRelationSize size;
    std::int64_t own = 0;
    if (!st.GetInt64(first, size.Blocks))
        return {}; // no storage of its own
    if (!st.GetInt64(first + 1, size.Rows))
        size.Rows = -1;
    size.OwnBlocksOnly = st.GetInt64(first + 2, own) && own == 1;
    return size;
}

// The same of a row's cells from first.. (from 0); nullopt where a number is not one.
std::optional<TPostgreSqlCatalogQueries::TRelationSize>
SizeInCells(const std::vector<std::optional<std::string>>& row, std::size_t first)
{
    TPostgreSqlCatalogQueries::TRelationSize size;
    if (!row[first])
        return size; // no storage of its own
    const auto blocks = CatalogCellInt(row[first]), rows = CatalogCellInt(row[first + 1]),
               own = CatalogCellInt(row[first + 2]);
    if (!blocks || (row[first + 1] && !rows) || (row[first + 2] && !own))
        return std::nullopt;
    size.Blocks = *blocks;
    size.Rows = rows ? *rows : -1;
    size.OwnBlocksOnly = own && *own == 1;
    return size;
}

} // namespace

const char* PostgreSqlPrimaryKeySql() { return kPrimaryKeySql; }
const char* PostgreSqlResultColumnsSql() { return kResultColumnsSql; }
const char* PostgreSqlStatisticsSql() { return kStatisticsSql; }

std::string EscapePostgreSqlPattern(const std::string& name)
{
    // The driver passes backslashes of a pattern on in ways that differ by their number: such
    // a name is left a plain pattern (the caller keeps the rows of that name).
    if (name.find('\\') != std::string::npos)
        return name;
    std::string pattern;
    pattern.reserve(name.size() + 8);
    for (char ch : name) {
        if (ch == '_' || ch == '%')
            pattern += '\\';
        pattern += ch;
    }
    return pattern;
}

TPostgreSqlCatalogQueries::TPostgreSqlCatalogQueries(const odbc::Connection& connection)
    : FConnection(connection), FColumnList(connection), FResultColumnBatches(connection)
{
}

void TPostgreSqlCatalogQueries::ExpectResultColumns(const std::vector<TPostgreSqlResultColumnBatches::TSpellings>& tables,
                                                    std::int64_t maxBlocks)
{
    FResultColumnBatches.Expect(tables);
    FBatchMaxBlocks = maxBlocks;
}

TPostgreSqlCatalogQueries::~TPostgreSqlCatalogQueries() = default;

odbc::Statement* TPostgreSqlCatalogQueries::PrimaryKeys(const std::string& schema, const std::string& table)
{
    if (schema.empty())
        return nullptr;
    return Run(FPrimaryKeys, kPrimaryKeySql, {TVariant(table), TVariant(schema)});
}

odbc::Statement* TPostgreSqlCatalogQueries::Statistics(const std::string& schema, const std::string& table)
{
    if (schema.empty())
        return nullptr;
    return Run(FStatistics, kStatisticsSql, {TVariant(table), TVariant(schema)});
}

bool TPostgreSqlCatalogQueries::MayHaveForeignKeys(const std::string& schema, const std::string& table)
{
    if (std::optional<bool> told = FColumnList.TakeMayHaveForeignKeys(schema, table))
        return *told;
    const TVariant inSchema = schema.empty() ? TVariant() : TVariant(schema);
    odbc::Statement* st = Run(FForeignKeys, PostgreSqlAnyForeignKeySql(), {TVariant(table), inSchema, inSchema});
    if (!st)
        return true;
    try {
        return st->Fetch();
    } catch (const odbc::EOdbcError&) {
        return true;
    }
}

odbc::Statement* TPostgreSqlCatalogQueries::UndeclaredSizes(const std::string& quotedName)
{
    return Run(FUndeclaredSizes, kUndeclaredSizesSql, {TVariant(quotedName)});
}

std::optional<TPostgreSqlCatalogQueries::TRelationSize> TPostgreSqlCatalogQueries::RelationSize(const std::string& quotedName)
{
    if (FLearntSize && FSizedName == quotedName) {
        const TRelationSize size = *FLearntSize;
        FLearntSize.reset();
        return size;
    }
    FLearntSize.reset();
    odbc::Statement* st = Run(FRelationSize, kRelationSizeSql, {TVariant(quotedName)});
    if (!st)
        return std::nullopt;
    try {
        if (!st->Fetch())
            return TRelationSize{}; // no such table
        return SizeInRow(*st, 1);
    } catch (const odbc::EOdbcError&) {
        return std::nullopt;
    }
}

std::optional<std::vector<TPostgreSqlCatalogQueries::TResultColumn>>
TPostgreSqlCatalogQueries::ResultColumns(const std::string& quotedName, const std::vector<std::string>& columns)
{
    FLearntSize.reset();
    const bool textsAlike = TextsDescribedAlike(); // asked before the query's rows are open
    std::optional<TRelationSize> size;
    std::vector<TResultColumn> all;
    bool domains = false;
    using TKind = TResultColumn::TKind;
    // A column by its type's name (nullopt: a domain's, read again by base type).
    const auto add = [&](std::string name, const std::optional<std::string>& type, bool describedAlike,
                         bool ofDomains) {
        if (!type) {
            domains = true;
            all.push_back({std::move(name), TKind::Other, false, {}});
            return;
        }
        const TKind kind = *type == "date"                                    ? TKind::Date
                           : *type == "timestamp" || *type == "timestamptz" ? TKind::Timestamp
                           : *type == "bytea"                               ? TKind::Bytea
                           : *type == "money"                               ? TKind::Money
                                                                            : TKind::Other;
        all.push_back({std::move(name), kind, describedAlike, ofDomains ? std::string() : *type});
    };
    // The first query's rows as row texts where they read as its own cells do (else the query is
    // asked itself).
    bool readAsTexts = false;
    if (ResultColumnsAsRowTexts) {
        // A batch's rows only for a table read whole by a read that checks its columns' types
        // (the batch is of an earlier moment); a domain's column is asked by itself.
        std::optional<TPostgreSqlRowCells> rows = FResultColumnBatches.Take(quotedName);
        if (rows) {
            const bool batched = FBatchMaxBlocks >= 0 && !rows->empty() &&
                                 std::all_of(rows->begin(), rows->end(), [&](const auto& row) {
                                     const auto size = SizeInCells(row, 2);
                                     return row[0] && row[1] && CatalogCellInt(row[5]) && size && size->OwnBlocksOnly &&
                                            size->Blocks <= FBatchMaxBlocks;
                                 });
            if (!batched)
                rows.reset();
            else
                ++FFromBatches;
        }
        if (!rows)
            rows = ReadPostgreSqlRowTexts(FConnection, FResultColumnTexts, ResultColumnTextsSql(), {TVariant(quotedName)},
                                          kResultColumnCells);
        if (rows) {
            readAsTexts = std::all_of(rows->begin(), rows->end(), [](const auto& row) {
                return row[0] && CatalogCellInt(row[5]) && SizeInCells(row, 2);
            });
            if (readAsTexts) {
                if (!rows->empty())
                    size = SizeInCells(rows->front(), 2);
                for (auto& row : *rows) {
                    const std::int64_t sized = *CatalogCellInt(row[5]);
                    add(std::move(*row[0]), row[1], sized == 1 || (sized == 2 && textsAlike), false);
                }
            }
        }
    }
    for (const bool ofDomains : {false, true}) {
        if (ofDomains && !domains)
            break;
        if (!ofDomains && readAsTexts)
            continue;
        odbc::Statement* st = ofDomains ? Run(FResultColumnsOfDomains, kResultColumnsOfDomainsSql, {TVariant(quotedName)})
                                        : Run(FResultColumns, kResultColumnsSql, {TVariant(quotedName)});
        if (!st)
            return std::nullopt;
        // The first query's answer of each column: described alike without the catalog rows
        // (false for a domain's column).
        std::vector<bool> alike;
        if (ofDomains)
            for (const TResultColumn& column : all)
                alike.push_back(column.DescribedAlike);
        all.clear();
        try {
            std::string name, type;
            std::int64_t sized = 0;
            while (st->Fetch()) {
                if (!st->GetText(1, name))
                    return std::nullopt;
                if (!ofDomains && !size)
                    size = SizeInRow(*st, 3);
                const bool describedAlike =
                    ofDomains ? all.size() < alike.size() && alike[all.size()]
                              : st->GetInt64(6, sized) && (sized == 1 || (sized == 2 && textsAlike));
                add(name, st->GetText(2, type) ? std::optional<std::string>(type) : std::nullopt, describedAlike,
                    ofDomains);
            }
        } catch (const odbc::EOdbcError&) {
            return std::nullopt;
        }
    }
    if (size) {
        FSizedName = quotedName;
        FLearntSize = size;
    }
    if (columns.empty())
        return all;
    std::vector<TResultColumn> chosen;
    for (const std::string& column : columns) {
        auto it = std::find_if(all.begin(), all.end(), [&](const TResultColumn& c) { return c.Name == column; });
        if (it == all.end())
            return std::nullopt;
        chosen.push_back(*it);
    }
    return chosen;
}

// A text column of the catalog described without the catalog rows and then by SQLDescribeCol
// whole (which reads them, once a connection), in a result with a row and in one without: the
// driver sizes a text alike either way unless its settings size texts otherwise where it has not
// read the catalog rows (UnknownSizes: measured, by the rows held or not).
bool TPostgreSqlCatalogQueries::TextsDescribedAlike()
{
    if (!FTextsAlike) {
        FTextsAlike = false;
        try {
            bool alike = true;
            for (const char* sql : {"SELECT prosrc FROM pg_catalog.pg_proc WHERE oid = 'pg_catalog.now()'::regprocedure",
                                    "SELECT prosrc FROM pg_catalog.pg_proc WHERE false"}) {
                odbc::Statement st(FConnection);
                st.ExecDirect(sql);
                const std::vector<odbc::ColumnInfo> light = DescribePostgreSqlResult(st, {true});
                const odbc::ColumnInfo whole = st.DescribeColumn(1);
                alike = alike && light.size() == 1 && light[0].nullable == SQL_NULLABLE_UNKNOWN &&
                        light[0].name == whole.name && light[0].sqlType == whole.sqlType &&
                        light[0].size == whole.size && light[0].decimalDigits == whole.decimalDigits;
            }
            FTextsAlike = alike;
        } catch (const odbc::EOdbcError&) {
            // Not alike, then: described whole.
        }
    }
    return *FTextsAlike;
}

odbc::Statement* TPostgreSqlCatalogQueries::Run(TKeptStatementLease& lease, const char* sql,
                                                const std::vector<TVariant>& parameters)
{
    try {
        lease = TKeptStatementLease(); // the last table's rows closed, the statement given back
        lease = LeaseKeptStatement(FConnection, sql);
        lease.Statement().BindParameters(parameters);
        lease.Statement().Execute();
        return &lease.Statement();
    } catch (const odbc::EOdbcError&) {
        lease = TKeptStatementLease();
        return nullptr;
    }
}

} // namespace orvex
