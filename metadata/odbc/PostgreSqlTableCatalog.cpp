#include "metadata/odbc/PostgreSqlTableCatalog.h"
#include "metadata/odbc/MySqlForeignKeys.h"
#include "metadata/odbc/PostgreSqlCatalog.h"

#include "platform/base/Variant.h"
#include "platform/odbc/Odbc.h"

#include <cstdint>

namespace orvex {

namespace {

// Cells of each part's rows: the widest (the index list's) sets the statement's.
constexpr int kColumnCells = 8, kStatisticsCells = 13, kPrimaryKeyCells = 6, kCells = kStatisticsCells;

// One query's rows as a part of the statement: its cells as text, numbered in the query's own
// order (the window numbers the rows as the ordered subquery gives them).
std::string Part(int part, const char* sql, int cells)
{
    std::string text = "SELECT " + std::to_string(part) + " AS part, row_number() OVER () AS seq";
    std::string names;
    for (int c = 1; c <= kCells; ++c) {
        text += c <= cells ? ", q.c" + std::to_string(c) + "::text" : std::string(", NULL::text");
        if (c <= cells)
            names += (c > 1 ? ", c" : "c") + std::to_string(c);
    }
    return text + " FROM (" + sql + ") AS q(" + names + ")";
}

// The four queries' texts as they are asked one by one, so that each part is that query's answer.
// Parameters: the column list's, the index list's and the key's (table, schema), then the
// foreign-key look-up's (table, schema, schema).
const char* TableCatalogSql()
{
    static const std::string sql = [] {
        std::string text = Part(0, PostgreSqlColumnsSql(), kColumnCells) + " UNION ALL " +
                           Part(1, PostgreSqlStatisticsSql(), kStatisticsCells) + " UNION ALL " +
                           Part(2, PostgreSqlPrimaryKeySql(), kPrimaryKeyCells) +
                           " UNION ALL SELECT 3, 1, CASE WHEN EXISTS (" + PostgreSqlAnyForeignKeySql() +
                           ") THEN '1' ELSE '0' END";
        for (int c = 2; c <= kCells; ++c)
            text += ", NULL::text";
        return text + " ORDER BY 1, 2";
    }();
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
        while (st.Fetch()) {
            if (!st.GetInt64(1, part))
                return std::nullopt;
            const int cells = part == 0   ? kColumnCells
                              : part == 1 ? kStatisticsCells
                              : part == 2 ? kPrimaryKeyCells
                                          : 1;
            TPostgreSqlColumnRows::TRow row;
            row.reserve(static_cast<std::size_t>(cells));
            for (int c = 1; c <= cells; ++c)
                row.push_back(st.Text(2 + c));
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
