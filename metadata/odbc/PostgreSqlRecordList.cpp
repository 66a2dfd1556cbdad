// The quick query's read of a small PostgreSQL table whose rows come as one value
// (PackedWholeListed): their count and their row value texts joined by commas, fetched once, then
// split row by row as the row-a-text read splits each row (NextListedRecord, beside SplitRecordRow
// in OdbcRecordRows.cpp). The driver's work for each row it receives (a result of its own from the
// client library, stored, converted and freed) is then done once a table.
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcQueryCells.h"

#include "framework/NamedStrings.h"

#include <sql.h>
#include <sqlext.h>

namespace orvex {

namespace {

// Room the rows' text is fetched into at first (not zero-filled: the driver writes what it
// hands); a longer one is read again whole.
constexpr std::size_t kListBytes = 64 * 1024;

} // namespace

// PackedColumns (the plain select's columns) read from a result of two columns and one row.
void TOdbcQuickQuery::OpenRecordList(std::size_t resultColumns)
{
    if (resultColumns != 2)
        throw EOdbcQueryError(GetNamedString("SOdbcRecordListColumns",
                                             "A query of rows as one text must give their count and their text"));
    StartPackedOpen();
    FRecordList = true;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        FFieldDefs.push_back(OpenFieldDef(FColumns[i]));
        PreparePackedCell(i);
    }
    FRowArraySize = 1;
    FRowsFetched = 0;
    FRow = 0;
    FCutRow = SIZE_MAX;
    FBlockCut = false;
    FRowsHanded = 0;
    if (FPackedBuffer.size() < kListBytes)
        FPackedBuffer.resize(kListBytes);
    FPackedLengths.assign(2, kNotFetched);
    FStatement->BindColumn(1, SQL_C_SBIGINT, &FListCount, sizeof FListCount, &FPackedLengths[0]);
    FStatement->BindColumn(2, SQL_C_BINARY, FPackedBuffer.data(), static_cast<std::int64_t>(FPackedBuffer.size()),
                           &FPackedLengths[1]);
    const auto miscounted = [] {
        return EOdbcQueryError(GetNamedString("SOdbcRecordListCount", "The rows' text does not hold the rows counted"));
    };
    if (!FStatement->Fetch() || FPackedLengths[0] == SQL_NULL_DATA || FListCount < 0)
        throw miscounted();
    const std::int64_t length = FPackedLengths[1];
    const char* text = FPackedBuffer.data();
    if (length == SQL_NULL_DATA) {
        FListAt = FListEnd = text;
    } else if (length >= 0 && length <= static_cast<std::int64_t>(FPackedBuffer.size())) {
        FListAt = text;
        FListEnd = text + length;
    } else {
        // Longer than the buffer: read again whole.
        FListAt = ReadPackedWhole(2, length);
        FListEnd = FListAt + length;
    }
    // Every row is at hand: the driver's copy goes at once.
    FStatement->CloseCursor();
    FWholeRows = FListCount;
    FEof = !NextListedRecord();
    // ... and the connection too, as closing would leave it: a table's rows are written long
    // after the next tables were opened ahead, each of which took a connection of its own.
    if (PackedWholeGivesBack && FOwnConnection && FGiveBack) {
        FStatement.reset();
        if (FOwnConnection->Connected() && !FOwnConnection->AutoCommit())
            FOwnConnection->Commit();
        ReleaseOwnConnection();
        FRowsHeldWhole = true;
    }
}

} // namespace orvex
