// A block of fetched rows captured in one pass: what CaptureRow and Next do row after row, for a
// block whose values all arrive in their bound buffers, without each row's checks and calls.
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcQueryCells.h"

#include <algorithm>

namespace orvex {

std::size_t TOdbcQuickQuery::CaptureBlockRows(std::vector<TCapturedRow>& rows, std::size_t at, std::size_t most,
                                              std::size_t room, std::size_t& bytes)
{
    if (!FOpen || FEof || FPacked || FAnyUnbound || (FRereadBound && FBlockCut) || most == 0)
        return 0;
    // The block's first row with a cut value is read on in pieces once it is current: the rows
    // before it only.
    // A block of the current row alone (a driver that fetches one row at a time) is CaptureRow's.
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(FRowsFetched), FCutRow);
    if (FRow + 1 >= end)
        return 0;
    for (const TCell& cell : FCells)
        if (!cell.bound || cell.inPieces)
            return 0;
    // A statement its connection has closed raises, as the row's capture would.
    if (!FStatement->Valid())
        FStatement->Handle();
    const std::size_t count = FCells.size();
    TCell* const cells = FCells.data();
    std::size_t taken = 0, held = 0;
    for (std::size_t row = FRow;; ++row) {
        if (rows.size() <= at + taken)
            rows.emplace_back();
        TCapturedRow& captured = rows[at + taken];
        captured.resize(count);
        TCapturedValue* const values = captured.data();
        std::size_t rowBytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            TCell& cell = cells[i];
            TCapturedValue& value = values[i];
            // The row made current, as Next makes it.
            cell.length = cell.indicators[row];
            if (!CaptureWholeValue(cell, row, cell.length, value)) {
                value.Length = cell.length;
                value.Kind = kCapturedData;
                CaptureUncommon(cell, FColumns[i], row, value, false);
            }
            rowBytes += value.Bytes.size() + sizeof(TCapturedValue);
        }
        held += rowBytes;
        ++taken;
        FRow = row;
        if (taken == most || held >= room || row + 1 == end)
            break;
    }
    // Each row after the first was made current here, not by Next.
    FRowsHanded += taken - 1;
    bytes += held;
    return taken;
}

} // namespace orvex
