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
    // before it only. The current row alone (a driver that fetches one row at a time, a block's
    // last row) is CaptureRow's.
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(FRowsFetched), FCutRow);
    if (FRow + 1 >= end)
        return 0;
    for (const TCell& cell : FCells)
        if (!cell.bound || cell.inPieces)
            return 0;
    // A statement its connection has closed raises, as the row's capture would.
    if (FStatement && !FStatement->Valid())
        FStatement->Handle();
    const std::size_t count = FCells.size();
    TCell* const cells = FCells.data();
    // Room for every row it may take, made once: the loop below then asks nothing of the vector.
    const std::size_t last = std::min(end - FRow, most);
    if (rows.size() < at + last)
        rows.resize(at + last);
    TCapturedRow* const into = rows.data() + at;
    std::size_t taken = 0, held = 0;
    for (std::size_t row = FRow;; ++row) {
        TCapturedRow& captured = into[taken];
        if (captured.size() != count)
            captured.resize(count);
        TCapturedValue* const values = captured.data();
        std::size_t rowBytes = 0; // CapturedRowBytes, summed as the values are taken
        for (std::size_t i = 0; i < count; ++i) {
            TCell& cell = cells[i];
            TCapturedValue& value = values[i];
            const std::int64_t length = cell.indicators[row];
            if (!CaptureWholeValue(cell, row, length, value)) {
                cell.length = length; // as Next makes the row current: CaptureUncommon reads it
                value.Length = length;
                value.Kind = kCapturedData;
                CaptureUncommon(cell, FColumns[i], row, value, false);
            }
            rowBytes += CapturedValueBytes(value);
        }
        held += rowBytes;
        ++taken;
        if (taken == last || held >= room)
            break;
    }
    // The last row taken is current, as Next would have made it.
    FRow += taken - 1;
    for (TCell& cell : FCells)
        cell.length = cell.indicators[FRow];
    // Each row after the first was made current here, not by Next.
    FRowsHanded += taken - 1;
    bytes += held;
    return taken;
}

} // namespace orvex
