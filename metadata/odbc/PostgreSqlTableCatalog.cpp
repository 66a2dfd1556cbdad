#include "metadata/odbc/PostgreSqlTableCatalog.h"
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/PostgreSqlRowTexts.h"

#include "platform/base/Variant.h"
#include "platform/odbc/Odbc.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvex {

namespace {

// Cells of each part's rows.
constexpr std::size_t kColumnCells = 8, kStatisticsCells = 13, kPrimaryKeyCells = 6;

// One query's rows as a part of the statement, numbered in the query's own order (the window
// numbers the rows as the ordered subquery gives them). Each row comes as one row value's text
// of its cells, each cell the text the query alone gives: the driver converts one cell a row
// instead of each (its conversion of a cell cost about as much as the query's run).
std::string Part(int part, const char* sql, std::size_t cells)
{
    return PostgreSqlRowTextSql(sql, cells, std::to_string(part) + " AS part, row_number() OVER () AS seq, ");
}

// The four queries' texts as they are asked one by one, so that each part is that query's answer.
// Parameters: the column list's, the index list's and the key's (table, schema), then the
// foreign-key look-up's (table, schema, schema).
const char* TableCatalogSql()
{
    static const std::string sql = Part(0, PostgreSqlColumnsSql(), kColumnCells) + " UNION ALL " +
                                   Part(1, PostgreSqlStatisticsSql(), kStatisticsCells) + " UNION ALL " +
                                   Part(2, PostgreSqlPrimaryKeySql(), kPrimaryKeyCells) +
                                   " UNION ALL SELECT 3, 1, ROW(CASE WHEN EXISTS (" + PostgreSqlAnyForeignKeySql() +
                                   ") THEN '1' ELSE '0' END)::text ORDER BY 1, 2";
    return sql.c_str();
}

// The fold run by the server for each table of the two arrays bound (schemas, names, in the
// caller's order): one statement and plan for all of them, each table's rows as its own fold
// gives them, table after table. A row is its part's digit and its text in one value (the driver's
// conversion of a cell costs more than the row's split): a table's rows end with its part 3.
const char* TableCatalogsSql()
{
    static const std::string sql =
        "SELECT CAST(f.part AS text) || f.row FROM unnest(CAST(? AS text[]), CAST(? AS text[])) WITH ORDINALITY "
        "AS l(s, t, i) CROSS JOIN LATERAL (" +
        PostgreSqlTextWithArguments(TableCatalogSql(), {"l.t", "l.s", "l.t", "l.s", "l.t", "l.s", "l.t", "l.s", "l.s"}) +
        ") AS f(part, seq, row) ORDER BY l.i, f.part, f.seq";
    return sql.c_str();
}

// A fold's row (its part and its text) added to a table's answer; false where it does not read
// as that part's cells.
bool AddPart(std::int64_t part, std::string_view text, TPostgreSqlTableCatalog& answer,
             std::vector<TPostgreSqlColumnRows::TRow>& statistics, std::vector<TPostgreSqlColumnRows::TRow>& primaryKeys,
             bool& toldForeignKeys)
{
    TPostgreSqlColumnRows::TRow row;
    if (!SplitRecordText(text, row) || row.size() != (part == 0   ? kColumnCells
                                                      : part == 1 ? kStatisticsCells
                                                      : part == 2 ? kPrimaryKeyCells
                                                                  : 1u))
        return false;
    if (part == 0) {
        answer.Columns.push_back(std::move(row));
    } else if (part == 1) {
        statistics.push_back(std::move(row));
    } else if (part == 2) {
        primaryKeys.push_back(std::move(row));
    } else if (part == 3) {
        answer.MayHaveForeignKeys = row[0] != "0";
        toldForeignKeys = true;
    } else {
        return false;
    }
    return true;
}

// A table's answer once its rows are read: false where the foreign-key part was missing.
bool FinishAnswer(TPostgreSqlTableCatalog& answer, std::vector<TPostgreSqlColumnRows::TRow>& statistics,
                  std::vector<TPostgreSqlColumnRows::TRow>& primaryKeys, bool toldForeignKeys)
{
    answer.Statistics = TPostgreSqlColumnRows(std::move(statistics));
    answer.PrimaryKeys = TPostgreSqlColumnRows(std::move(primaryKeys));
    statistics.clear();
    primaryKeys.clear();
    return toldForeignKeys;
}

} // namespace

std::string PostgreSqlTextWithArguments(const std::string& sql, const std::vector<const char*>& arguments)
{
    std::string text;
    std::size_t used = 0;
    for (char ch : sql) {
        if (ch != '?') {
            text += ch;
        } else if (used < arguments.size()) {
            text += arguments[used++];
        } else {
            return {};
        }
    }
    return used == arguments.size() ? text : std::string();
}

std::optional<TPostgreSqlTableCatalog> ReadPostgreSqlTableCatalog(const odbc::Connection& connection,
                                                                  TKeptStatementLease& lease, const std::string& schema,
                                                                  const std::string& table)
{
    if (schema.empty())
        return std::nullopt;
    try {
        lease = TKeptStatementLease(); // the last table's rows closed, the statement given back
        lease = LeaseKeptStatement(connection, TableCatalogSql());
        odbc::Statement& st = lease.Statement();
        const TVariant t(table), s(schema);
        st.BindParameters({t, s, t, s, t, s, t, s, s});
        st.Execute();
        TPostgreSqlTableCatalog answer;
        std::vector<TPostgreSqlColumnRows::TRow> statistics, primaryKeys;
        bool toldForeignKeys = false;
        std::int64_t part = -1;
        std::string text;
        while (st.Fetch()) {
            if (!st.GetInt64(1, part) || !st.GetText(3, text) ||
                !AddPart(part, text, answer, statistics, primaryKeys, toldForeignKeys)) {
                lease = TKeptStatementLease();
                return std::nullopt;
            }
        }
        lease = TKeptStatementLease();
        if (!FinishAnswer(answer, statistics, primaryKeys, toldForeignKeys))
            return std::nullopt;
        return answer;
    } catch (const odbc::EOdbcError&) {
        lease = TKeptStatementLease();
        return std::nullopt;
    }
}

std::optional<std::map<TPostgreSqlTableName, TPostgreSqlTableCatalog>>
ReadPostgreSqlTableCatalogs(const odbc::Connection& connection, TKeptStatementLease& lease,
                            const std::vector<TPostgreSqlTableName>& tables)
{
    std::vector<std::string> schemas, names;
    for (const auto& [schema, table] : tables) {
        if (schema.empty())
            return std::nullopt;
        schemas.push_back(schema);
        names.push_back(table);
    }
    std::map<TPostgreSqlTableName, TPostgreSqlTableCatalog> answers;
    if (tables.empty())
        return answers;
    try {
        lease = TKeptStatementLease();
        lease = LeaseKeptStatement(connection, TableCatalogsSql());
        odbc::Statement& st = lease.Statement();
        st.BindParameters({TVariant(PostgreSqlTextArray(schemas)), TVariant(PostgreSqlTextArray(names))});
        st.Execute();
        // Rows come table by table in the list's order, each table's last its part 3.
        std::size_t at = 0;
        TPostgreSqlTableCatalog answer;
        std::vector<TPostgreSqlColumnRows::TRow> statistics, primaryKeys;
        bool toldForeignKeys = false, failed = false;
        std::string text;
        while (!failed && st.Fetch()) {
            failed = at >= tables.size() || !st.GetText(1, text) || text.empty() || text[0] < '0' || text[0] > '3' ||
                     !AddPart(text[0] - '0', std::string_view(text).substr(1), answer, statistics, primaryKeys,
                              toldForeignKeys);
            if (!failed && toldForeignKeys) {
                FinishAnswer(answer, statistics, primaryKeys, toldForeignKeys);
                answers.insert_or_assign(tables[at++], std::move(answer));
                answer = TPostgreSqlTableCatalog();
                toldForeignKeys = false;
            }
        }
        lease = TKeptStatementLease();
        if (failed || at != tables.size())
            return std::nullopt;
        return answers;
    } catch (const odbc::EOdbcError&) {
        lease = TKeptStatementLease();
        return std::nullopt;
    }
}

std::string PostgreSqlTextArray(const std::vector<std::string>& names)
{
    std::string text = "{";
    for (const std::string& name : names) {
        if (text.size() > 1)
            text += ',';
        text += '"';
        for (char ch : name) {
            if (ch == '"' || ch == '\\')
                text += '\\';
            text += ch;
        }
        text += '"';
    }
    return text + "}";
}

} // namespace orvex
