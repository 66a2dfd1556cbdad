/*
 * Describes a result's columns by asking the driver for type, size, digits and nullability alone
 * and pairing them by position with the caller's names, handing over to the statement's full
 * description when the counts differ or a call fails.
 */
#include "metadata/odbc/MariaDbDescribe.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace orvex {

std::vector<odbc::ColumnInfo> DescribeMariaDbResult(odbc::Statement& statement, const std::vector<std::string>& names)
{
    const int count = statement.ColumnCount();
    // Equal counts keep every index below inside names; with both zero, the loop is skipped and
    // the result is empty.
    if (count != static_cast<int>(names.size()))
        return statement.DescribeColumns();
    std::vector<odbc::ColumnInfo> out(names.size());
    for (int i = 1; i <= count; ++i) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // No name asked, none converted; the rest as DescribeColumn asks it.
        const SQLRETURN rc = SQLDescribeColW(statement.Handle(), static_cast<SQLUSMALLINT>(i), nullptr, 0, nullptr,
                                             &type, &size, &digits, &nullable);
        if (!SQL_SUCCEEDED(rc))
            return statement.DescribeColumns(); // which reports the driver's error
        // ODBC numbers columns from 1, the vectors from 0: column 1 takes names[0].
        odbc::ColumnInfo& info = out[static_cast<std::size_t>(i - 1)];
        info.name = names[static_cast<std::size_t>(i - 1)];
        info.sqlType = type;
        info.size = size;
        info.decimalDigits = digits;
        info.nullable = nullable;
    }
    return out;
}

} // namespace orvex
