#pragma once
// What a MariaDB table's key-page read must know before its first page, asked in one catalog
// statement: the paging key (as ReadMySqlPagingKey finds it) and the types of the columns read,
// which tell the dates, times and timestamps read as the server's text. Beside the paging key's
// own query and the describing select ("SELECT <columns> ... WHERE 1 = 0", described by the
// driver), which cost the driver a statement run and a name conversion a column: about 170,000
// instructions a table where this costs about 70,000.
#include "metadata/odbc/OdbcKeptStatements.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

struct TMariaDbReadPlan {
    std::string Key;             // empty: no paging key
    std::int64_t DataBytes = 0;  // the catalog's estimate (0: not known)
    // By column asked for, in order: the SQL type the driver describes it with where that is a
    // date, a time or a timestamp (SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP);
    // SQL_UNKNOWN_TYPE for every other type.
    std::vector<short> DateTimeTypes;
};

// The plan of schema.table (schema empty: the current database) for reading columns, on the
// statement kept for the connection; nullopt where the catalog does not name each column asked
// for exactly (the describing select then tells, or fails as it does). Throws what the statement
// throws. utf8: as ReadMySqlPagingKey's.
std::optional<TMariaDbReadPlan> ReadMariaDbReadPlan(const odbc::Connection& connection, const std::string& schema,
                                                    const std::string& table, const std::vector<std::string>& columns,
                                                    bool utf8 = false);

} // namespace orvex
