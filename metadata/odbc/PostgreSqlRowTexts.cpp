#include "metadata/odbc/PostgreSqlRowTexts.h"
#include "metadata/odbc/OdbcQuery.h"

#include "platform/base/Variant.h"
#include "platform/odbc/Odbc.h"

namespace orvex {

// The ordered subquery is kept apart by the planner (a subquery with ORDER BY is not pulled up
// into the outer select), whose scan of it keeps its order.
std::string PostgreSqlRowTextSql(const char* sql, std::size_t cells, const std::string& before)
{
    std::string values, names;
    for (std::size_t c = 1; c <= cells; ++c) {
        values += (c > 1 ? ", q.c" : "q.c") + std::to_string(c);
        names += (c > 1 ? ", c" : "c") + std::to_string(c);
    }
    return "SELECT " + before + "ROW(" + values + ")::text FROM (" + sql + ") AS q(" + names + ")";
}

std::optional<std::vector<std::vector<std::optional<std::string>>>>
ReadPostgreSqlRowTexts(const odbc::Connection& connection, TKeptStatementLease& lease, const char* rowTextSql,
                       const std::vector<TVariant>& parameters, std::size_t cells)
{
    try {
        lease = TKeptStatementLease(); // the last table's rows closed, the statement given back
        lease = LeaseKeptStatement(connection, rowTextSql);
        odbc::Statement& st = lease.Statement();
        st.BindParameters(parameters);
        st.Execute();
        std::vector<std::vector<std::optional<std::string>>> rows;
        std::string text;
        while (st.Fetch()) {
            std::vector<std::optional<std::string>> row;
            if (!st.GetText(1, text) || !SplitRecordText(text, row) || row.size() != cells) {
                lease = TKeptStatementLease();
                return std::nullopt;
            }
            rows.push_back(std::move(row));
        }
        lease = TKeptStatementLease();
        return rows;
    } catch (const odbc::EOdbcError&) {
        lease = TKeptStatementLease();
        return std::nullopt;
    }
}

} // namespace orvex
