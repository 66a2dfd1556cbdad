#include "metadata/odbc/PostgreSqlColumns.h"
#include "metadata/odbc/OdbcTableBatches.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/PostgreSqlTableCatalog.h"

#include "platform/base/Variant.h"
#include "platform/odbc/Odbc.h"

#include <algorithm>

namespace orvex {

namespace {

// Cells of the driver's rows (from 0) that are the catalog's own, the same for any column of a
// kind: the schema, the table, the column's name, its default's text, its place among the
// table's columns, its attribute number and the table's oid.
constexpr std::size_t kSchema = 1, kTable = 2, kName = 3, kDefault = 12, kOrdinal = 16, kNumber = 21,
                      kTableOid = 22;

// What the driver's own column query reads of each column (its name, place, default's text and
// table aside) makes the column's kind; the driver's cells but those above follow from it and the
// connection's settings. The default counts by whether it is a sequence's (the driver's
// auto-numbering); the type's name, which a rename changes under the same oid, comes last (it may
// hold spaces). Rows as the driver orders them for one table. Beside them the type name and
// modifier of a column whose size the driver's report does not give (UndeclaredSizes): the
// server's own types, not another schema's of the same name; and whether the column is of a
// domain (its type is then found under the domains by a query of its own, which costs more).
constexpr const char* kColumnsSql =
    "SELECT a.attname, concat_ws(' ', a.atttypid, a.atttypmod, "
    "CASE t.typtype WHEN 'd' THEN t.typbasetype ELSE 0 END, t.typtypmod, a.attnotnull, a.attlen, "
    "'i' || a.attidentity::text, CASE WHEN d.adbin IS NULL THEN 'n' "
    "WHEN pg_catalog.pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%' THEN 's' ELSE 'd' END, "
    "c.relkind, c.relhasrules, c.relhassubclass, t.typname), "
    "pg_catalog.pg_get_expr(d.adbin, d.adrelid), a.attnum, c.oid, "
    "CASE WHEN t.typnamespace = 'pg_catalog'::regnamespace AND ("
    "(a.atttypmod = -1 AND t.typname IN ('varchar', 'bpchar', 'numeric')) OR "
    "(a.atttypmod > 0 AND t.typname IN ('bit', 'varbit'))) THEN t.typname END, a.atttypmod, "
    "CASE WHEN t.typtype = 'd' THEN 1 ELSE 0 END "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
    "LEFT JOIN pg_catalog.pg_attrdef d ON a.atthasdef AND d.adrelid = a.attrelid AND d.adnum = a.attnum "
    "WHERE c.relname = ? AND n.nspname = ? ORDER BY a.attnum";

} // namespace

const char* PostgreSqlColumnsSql() { return kColumnsSql; }

std::optional<std::string> TPostgreSqlColumnRows::Text(int column) const
{
    const TRow& row = FRows[FAt];
    if (column < 1 || static_cast<std::size_t>(column) > row.size())
        return std::nullopt;
    return row[column - 1];
}

std::optional<std::int64_t> TPostgreSqlColumnRows::Int(int column) const
{
    return CatalogCellInt(Text(column));
}

struct TPostgreSqlColumnList::TBatches : TTableBatches<TPostgreSqlTableName, TPostgreSqlTableCatalog> {
    using TTableBatches::TTableBatches;
    TKeptStatementLease Statement;
};

TPostgreSqlColumnList::TPostgreSqlColumnList(const odbc::Connection& connection) : FConnection(connection) {}

TPostgreSqlColumnList::~TPostgreSqlColumnList() = default;

void TPostgreSqlColumnList::ExpectTables(std::vector<std::pair<std::string, std::string>> tables)
{
    FBatches.reset();
    std::erase_if(tables, [](const auto& name) { return name.first.empty(); });
    if (!tables.empty())
        FBatches = std::make_unique<TBatches>(std::move(tables));
}

std::optional<TPostgreSqlColumnRows> TPostgreSqlColumnList::Columns(const std::string& schema, const std::string& table,
                                                                   bool together)
{
    return ReadColumns(schema, table, together, true);
}

std::optional<TPostgreSqlColumnRows> TPostgreSqlColumnList::ReadColumns(const std::string& schema,
                                                                       const std::string& table, bool together,
                                                                       bool fromBatch)
{
    FUndeclared.reset();
    FKeptStatistics.reset();
    FKeptPrimaryKeys.reset();
    FKeptForeignKeys.reset();
    if (schema.empty())
        return std::nullopt;
    std::vector<TOwnColumn> own;
    std::vector<TUndeclaredSize> undeclared;
    bool domains = false;
    // One row of our column query, from its statement or from the rows asked together.
    auto take = [&](auto& st) {
        TOwnColumn column;
        column.Name = st.Text(1);
        column.Kind = st.Text(2).value_or(std::string());
        column.Default = st.Text(3);
        column.Number = st.Text(4);
        column.TableOid = st.Text(5);
        if (std::optional<std::string> type = st.Text(6))
            if (std::optional<std::int64_t> modifier = st.Int(7); column.Name && modifier)
                undeclared.push_back({*column.Name, *type, *modifier});
        domains = domains || st.Int(8) == 1;
        own.push_back(std::move(column));
    };
    std::optional<TPostgreSqlTableCatalog> asked;
    if (together && fromBatch && FBatches)
        asked = FBatches->Take({schema, table}, BatchTables, FBatchesAsked, [&](const auto& batch) {
            return ReadPostgreSqlTableCatalogs(FConnection, FBatches->Statement, batch);
        });
    fromBatch = asked.has_value();
    if (together && !asked)
        asked = ReadPostgreSqlTableCatalog(FConnection, FTogether, schema, table);
    if (asked) {
        TPostgreSqlColumnRows rows(std::move(asked->Columns));
        while (rows.Fetch())
            take(rows);
        FKeptStatistics = std::move(asked->Statistics);
        FKeptPrimaryKeys = std::move(asked->PrimaryKeys);
        FKeptForeignKeys = asked->MayHaveForeignKeys;
        FKeptOf = {schema, table};
        FKeptAt = std::chrono::steady_clock::now();
    } else {
        try {
            FQuery = TKeptStatementLease();
            FQuery = LeaseKeptStatement(FConnection, kColumnsSql);
            odbc::Statement& st = FQuery.Statement();
            st.BindParameters({TVariant(table), TVariant(schema)});
            st.Execute();
            while (st.Fetch())
                take(st);
            FQuery = TKeptStatementLease();
        } catch (const odbc::EOdbcError&) {
            FQuery = TKeptStatementLease();
            return std::nullopt;
        }
    }
    if (!domains) {
        FUndeclared = std::move(undeclared);
        FUndeclaredOf = {schema, table};
    }
    std::vector<TPostgreSqlColumnRows::TRow> rows;
    rows.reserve(own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        auto kind = FKinds.find(own[i].Kind);
        if (kind == FKinds.end() || !kind->second) {
            bool agreed = false;
            TPostgreSqlColumnRows driver = AskDriver(schema, table, own, agreed);
            // The driver's rows are of now: where they are not the batch's columns the table
            // changed since, and is asked again by itself, so that its four answers are of one
            // moment.
            if (fromBatch && !agreed)
                return ReadColumns(schema, table, together, false);
            FBatchAnswers += fromBatch ? 1 : 0;
            return driver;
        }
        TPostgreSqlColumnRows::TRow row = *kind->second;
        row[kSchema] = schema;
        row[kTable] = table;
        row[kName] = own[i].Name;
        row[kDefault] = own[i].Default;
        row[kOrdinal] = std::to_string(i + 1);
        row[kNumber] = own[i].Number;
        row[kTableOid] = own[i].TableOid;
        rows.push_back(std::move(row));
    }
    FBatchAnswers += fromBatch ? 1 : 0;
    return TPostgreSqlColumnRows(std::move(rows));
}

bool TPostgreSqlColumnList::KeptFor(const std::string& schema, const std::string& table) const
{
    return FKeptOf.first == schema && FKeptOf.second == table &&
           std::chrono::steady_clock::now() - FKeptAt <= KeptAnswersFor;
}

template <class T>
std::optional<T> TPostgreSqlColumnList::TakeKept(std::optional<T>& slot, const std::string& schema,
                                                 const std::string& table) const
{
    std::optional<T> kept;
    kept.swap(slot);
    return kept && KeptFor(schema, table) ? kept : std::nullopt;
}

std::optional<TPostgreSqlColumnRows> TPostgreSqlColumnList::TakeStatistics(const std::string& schema,
                                                                           const std::string& table)
{
    return TakeKept(FKeptStatistics, schema, table);
}

std::optional<TPostgreSqlColumnRows> TPostgreSqlColumnList::TakePrimaryKeys(const std::string& schema,
                                                                            const std::string& table)
{
    return TakeKept(FKeptPrimaryKeys, schema, table);
}

std::optional<bool> TPostgreSqlColumnList::TakeMayHaveForeignKeys(const std::string& schema, const std::string& table)
{
    return TakeKept(FKeptForeignKeys, schema, table);
}

std::optional<std::vector<TPostgreSqlColumnList::TUndeclaredSize>>
TPostgreSqlColumnList::UndeclaredSizes(const std::string& schema, const std::string& table)
{
    std::optional<std::vector<TUndeclaredSize>> undeclared;
    if (FUndeclared && FUndeclaredOf == std::pair(schema, table))
        undeclared.swap(FUndeclared);
    FUndeclared.reset();
    return undeclared;
}

TPostgreSqlColumnRows TPostgreSqlColumnList::AskDriver(const std::string& schema, const std::string& table,
                                                       const std::vector<TOwnColumn>& own, bool& agreed)
{
    agreed = false;
    ++FDriverAnswers;
    odbc::Statement st(FConnection);
    st.Columns(std::nullopt, EscapePostgreSqlPattern(schema), EscapePostgreSqlPattern(table), std::nullopt);
    const int count = st.ColumnCount();
    std::vector<TPostgreSqlColumnRows::TRow> rows;
    while (st.Fetch()) {
        TPostgreSqlColumnRows::TRow row;
        row.reserve(static_cast<std::size_t>(count));
        for (int c = 1; c <= count; ++c)
            row.push_back(st.Text(c));
        rows.push_back(std::move(row));
    }
    // A pattern may match other tables too: the table's own rows, which must be our query's
    // columns in order, each cell of ours as the driver gives it, for anything to be learnt.
    if (count <= static_cast<int>(kTableOid))
        return TPostgreSqlColumnRows(std::move(rows));
    std::vector<const TPostgreSqlColumnRows::TRow*> mine;
    for (const auto& row : rows)
        if (row[kSchema] == schema && row[kTable] == table)
            mine.push_back(&row);
    if (mine.size() != own.size())
        return TPostgreSqlColumnRows(std::move(rows));
    for (std::size_t i = 0; i < own.size(); ++i) {
        const auto& row = *mine[i];
        if (row[kName] != own[i].Name || row[kDefault] != own[i].Default || row[kNumber] != own[i].Number ||
            row[kTableOid] != own[i].TableOid)
            return TPostgreSqlColumnRows(std::move(rows));
    }
    agreed = true;
    for (std::size_t i = 0; i < own.size(); ++i) {
        TPostgreSqlColumnRows::TRow learnt = *mine[i];
        for (std::size_t c : {kSchema, kTable, kName, kDefault, kOrdinal, kNumber, kTableOid})
            learnt[c].reset();
        auto [kind, added] = FKinds.emplace(own[i].Kind, learnt);
        // Two columns of one kind answered differently: the kind does not tell the answer.
        if (!added && kind->second && *kind->second != learnt)
            kind->second.reset();
    }
    return TPostgreSqlColumnRows(std::move(rows));
}

} // namespace orvex
