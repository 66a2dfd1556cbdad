// The rows of a PostgreSQL block range as one row of the server's making. Each row the driver
// receives costs it a result of its own from the client library, stored, converted and freed
// (about 3,400 instructions a row of two integers, more than the runner's own work on it); joined
// on the server, that is paid once a range. A range is one block range read by a plain scan in
// block order, so the aggregate takes the rows in the order the plain select hands them out.
#include "metadata/odbc/PostgreSqlListedRanges.h"
#include "metadata/odbc/OdbcQuery.h"

namespace orvex {

std::string PostgreSqlListedRowsSelect(const std::string& rowText, const std::string& quotedTable)
{
    return "SELECT count(*), string_agg(" + rowText + ", ',') FROM " + quotedTable;
}

// A range's rows as OpenRecordList reads them. A text longer than the bound buffer is converted
// by the driver twice (for the buffer, then read again whole): the buffer is kept as large as the
// longest text so far and half again (FPackedWanted), the ranges being of about one size.
void TOdbcQuickQuery::OpenListedRange(std::size_t resultColumns)
{
    constexpr std::int64_t kMostListedBytes = std::int64_t{8} << 20; // a longer one is read again whole
    if (FPackedWanted > static_cast<std::int64_t>(FPackedBuffer.size()))
        FPackedBuffer.resize(static_cast<std::size_t>(FPackedWanted));
    OpenRecordList(resultColumns);
    const std::int64_t length = FPackedLengths[1];
    if (length > static_cast<std::int64_t>(FPackedBuffer.size()) && length <= kMostListedBytes)
        FPackedWanted = length + length / 2;
}

} // namespace orvex
