#include "metadata/odbc/PostgreSqlTableCatalog.h"
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/PostgreSqlRowTexts.h"

#include "platform/base/Variant.h"
#include "platform/odbc/Odbc.h"

#include <cstddef>
#include <cstdint>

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

} // namespace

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
            TPostgreSqlColumnRows::TRow row;
            if (!st.GetInt64(1, part) || !st.GetText(3, text) || !SplitRecordText(text, row) ||
                row.size() != (part == 0   ? kColumnCells
                               : part == 1 ? kStatisticsCells
                               : part == 2 ? kPrimaryKeyCells
                                           : 1u)) {
                lease = TKeptStatementLease();
                return std::nullopt;
            }
            if (part == 0) {
                answer.Columns.push_back(std::move(row));
            } else if (part == 1) {
                statistics.push_back(std::move(row));
            } else if (part == 2) {
                primaryKeys.push_back(std::move(row));
            } else {
                answer.MayHaveForeignKeys = row[0] != "0";
                toldForeignKeys = true;
            }
        }
        lease = TKeptStatementLease();
        if (!toldForeignKeys)
            return std::nullopt;
        answer.Statistics = TPostgreSqlColumnRows(std::move(statistics));
        answer.PrimaryKeys = TPostgreSqlColumnRows(std::move(primaryKeys));
        return answer;
    } catch (const odbc::EOdbcError&) {
        lease = TKeptStatementLease();
        return std::nullopt;
    }
}

} // namespace orvex
