/*
 * Fills the output in two passes: the first settles columns by their descriptor type and sets the
 * others aside, the second describes those whole.
 */
#include "metadata/odbc/PostgreSqlDescribe.h"

#include <sql.h>
#include <sqlext.h>

namespace orvex {

std::vector<odbc::ColumnInfo> DescribePostgreSqlResult(odbc::Statement& statement, const std::vector<bool>& alike,
                                                       std::vector<int>* describedWhole)
{
    const int count = statement.ColumnCount();
    std::vector<odbc::ColumnInfo> out(static_cast<std::size_t>(count));
    std::vector<int> whole;
    for (int i = 1; i <= count; ++i) {
        const auto at = static_cast<std::size_t>(i - 1);
        // A vector shorter than the result leaves the columns past its end unmarked; an empty one
        // sends every column to the second pass.
        const auto type = at < alike.size() && alike[at] ? statement.ColumnAttribute(i, SQL_DESC_TYPE) : std::nullopt;
        if (!type || *type == SQL_DATETIME || *type == SQL_INTERVAL) {
            whole.push_back(i);
            continue;
        }
        out[at] = statement.DescribeColumn(i, false);
        // Must follow the assignment above, which replaces the whole entry, type included.
        out[at].sqlType = static_cast<short>(*type);
    }
    for (const int i : whole)
        out[static_cast<std::size_t>(i - 1)] = statement.DescribeColumn(i);
    if (describedWhole)
        *describedWhole = std::move(whole);
    return out;
}

} // namespace orvex
