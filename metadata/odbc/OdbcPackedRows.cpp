// The quick query's read of packed rows (PackedColumns): each row's values fetched as one text
// and unpacked into their cells as the driver would hand them out, the columns beside it bound.
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcQueryCells.h"

#include "framework/NamedStrings.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace orvex {

namespace {

// A number's whole text read into the cell's buffer as the driver would bind it.
template <typename Number>
bool ReadNumberInto(const char* from, const char* to, TCellBuffer& buffer, std::int64_t& length)
{
    Number number{};
    const auto [stop, error] = std::from_chars(from, to, number);
    if (error != std::errc() || stop != to)
        return false;
    std::memcpy(buffer.data(), &number, sizeof number);
    length = sizeof number;
    return true;
}

// Bytes of a packed row's text a column's value may take before the row's buffer is cut: its
// longest text (a double's is 24 bytes), or a long column's bound bytes, and its length.
std::int64_t PackedValueBytes(const TFieldRec& r)
{
    const short cType = DriverCType(r);
    const std::int64_t text = cType == SQL_C_SBIGINT || cType == SQL_C_DOUBLE ? 24
                              : r.IsLong                                      ? kLongBindBytes
                                                                              : std::max<std::int64_t>(r.BufferLength, 1);
    return text + 8;
}

} // namespace

bool PackableColumn(const TFieldRec& column)
{
    switch (DriverCType(column)) {
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE:
    case SQL_C_CHAR:
        return true;
    case SQL_C_BINARY:
        return column.HexDigitsOnly;
    default:
        return false;
    }
}

std::string PackedRowText(const std::vector<TPackedValueText>& values)
{
    std::string packed;
    for (const TPackedValueText& value : values)
        packed += (packed.empty() ? "" : " || ") + std::string("COALESCE((") +
                  (value.Bytes.empty() ? "octet_length(" + value.Text + ")" : value.Bytes) + ")::text || ':' || " + value.Text +
                  ", '-')";
    return packed.empty() ? std::string("''") : packed;
}

// The result's first column holds each row's values packed (PackedColumns), the columns beside
// the packed text (BesideColumns) follow it in column order: the columns are PackedColumns, each
// packed value unpacked into its cell as the current row's, each column beside it bound as the
// described read binds it; the rows are fetched in blocks.
void TOdbcQuickQuery::StartPackedOpen()
{
    FPacked = true;
    FColumns = PackedColumns;
    FFieldDefs.clear();
    ResetCells();
    FAnyLong = false;
    FAnyUnbound = false;
    FRereadBound = false;
    FShortLong = false;
}

void TOdbcQuickQuery::OpenPacked(std::size_t resultColumns)
{
    if (PackedListed && PackedAsRecord) {
        OpenListedRange(resultColumns);
        return;
    }
    std::size_t beside = 0;
    for (std::size_t i = 0; i < PackedColumns.size(); ++i)
        beside += Beside(i);
    if (resultColumns != 1 + beside)
        throw EOdbcQueryError(GetNamedString("SOdbcPackedRowColumns",
                                             "A packed row query must give one column and the columns beside it"));
    StartPackedOpen();
    std::int64_t element = 1;
    FPackedBesideBytes = 0;
    if (FLongBindBytes.size() != FColumns.size())
        FLongBindBytes.assign(FColumns.size(), 0);
    bool unbound = false;
    int column = 1;
    FPackedCells.clear();
    FBesideCells.clear();
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TFieldRec& r = FColumns[i];
        TCell& cell = FCells[i];
        FFieldDefs.push_back(OpenFieldDef(r));
        (Beside(i) ? FBesideCells : FPackedCells).push_back(i);
        if (Beside(i)) {
            // Long values bound short, a longer one read again whole (see FetchPackedRow); where
            // the statement ran again for one (RereadsInOrder), long values read in pieces, a row
            // a fetch, as the plain read does then.
            cell.column = ++column;
            cell.bound = !(r.IsLong && FLongInPieces);
            unbound = unbound || !cell.bound;
            cell.element = !r.IsLong ? std::max<std::int64_t>(r.BufferLength, 1)
                           : FLongBindBytes[i] > 0 ? FLongBindBytes[i]
                                                   : kLongBindBytes;
            SetShape(cell, r);
            if (!cell.bound) {
                cell.buffer.resize(static_cast<std::size_t>(cell.element));
                cell.indicators.assign(1, kNotFetched);
                continue;
            }
            FPackedBesideBytes += cell.element + static_cast<std::int64_t>(sizeof(std::int64_t));
            continue;
        }
        PreparePackedCell(i);
        element += PackedValueBytes(r);
    }
    // Values longer than their share grow the buffer for the next fetches (see FetchPackedRow),
    // and for the next statements (a table read in ranges).
    FPackedElement = std::max({FPackedElement, element, FPackedWanted, PackedRowBytes + 1});
    FPackedWanted = 0;
    FRowArraySize = 1;
    if (CursorType == dbctForwardOnly && !unbound)
        FRowArraySize = static_cast<std::size_t>(std::clamp<std::int64_t>(
            BlockBytes / (FPackedElement + static_cast<std::int64_t>(sizeof(std::int64_t)) + FPackedBesideBytes), 1,
            static_cast<std::int64_t>(kMaxBlockRows)));
    UseRowArray();
    FPackedBuffer.resize(static_cast<std::size_t>(FPackedElement) * FRowArraySize);
    FPackedLengths.assign(FRowArraySize, kNotFetched);
    FStatement->BindColumn(1, SQL_C_BINARY, FPackedBuffer.data(), FPackedElement, FPackedLengths.data());
    // A block that holds fewer rows later (a longer packed text) keeps these buffers.
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        TCell& cell = FCells[i];
        if (!cell.bound)
            continue;
        cell.buffer.resize(static_cast<std::size_t>(cell.element) * FRowArraySize);
        cell.indicators.assign(FRowArraySize, kNotFetched);
        FStatement->BindColumn(cell.column, DriverCType(FColumns[i]), cell.buffer.data(), cell.element, cell.indicators.data());
    }
    FRowsFetched = 0;
    FRow = 0;
    FCutRow = SIZE_MAX;
    FBlockCut = false;
    FRowsHanded = 0;
    FEof = FColumns.empty() ? true : !FetchRow();
}

// A column's cell for values unpacked from a row's text.
void TOdbcQuickQuery::PreparePackedCell(std::size_t column)
{
    const TFieldRec& r = FColumns[column];
    TCell& cell = FCells[column];
    if (!PackableColumn(r))
        throw EOdbcQueryError(
            FormatNamedString("SOdbcNotPackable", "The values of field %s cannot be read packed", r.Name.c_str()));
    cell.bound = false;
    cell.element = IsVariableCType(DriverCType(r)) ? PackedValueBytes(r) : std::max<std::int64_t>(r.BufferLength, 1);
    cell.buffer.resize(static_cast<std::size_t>(cell.element));
    cell.indicators.assign(1, kNotFetched);
    SetShape(cell, r);
}

// PackedWholeSql's second result, each row a row value's text of the columns its first result
// described (FColumns, mapped as for a plain read); false, before any row is read, where the
// results are not the ones planned (a column not read packed, another number of them, another
// type than planned, which rows of the first result tell: the table changed since, or the
// driver's settings describe it otherwise).
bool TOdbcQuickQuery::OpenPackedWhole()
{
    if (FColumns.size() != PackedWholeColumns ||
        !std::all_of(FColumns.begin(), FColumns.end(), [](const TFieldRec& r) { return PackableColumn(r); }))
        return false;
    if (FStatement->RowCount() != 0 || !FStatement->MoreResults())
        return false;
    FWholeRows = FStatement->RowCount();
    const std::size_t resultColumns = FStatement->DescribeColumns().size();
    PackedColumns = FColumns;
    BesideColumns.clear();
    PackedAsRecord = true;
    if (PackedWholeListed)
        OpenRecordList(resultColumns);
    else
        OpenPacked(resultColumns);
    return true;
}

bool TOdbcQuickQuery::Beside(std::size_t column) const
{
    return column < BesideColumns.size() && BesideColumns[column];
}

// A packed text longer than its buffer, read again whole into FPackedWhole in one piece of its
// known length (the driver hands the last piece of a text read as binary data in pieces one byte
// short); the statement is on its row. Answers the text.
const char* TOdbcQuickQuery::ReadPackedWhole(int column, std::int64_t length)
{
    if (length < 0)
        throw EOdbcQueryError(GetNamedString("SOdbcPackedRowLength", "A packed row came without its length"));
    const SQLHSTMT statement = FStatement->Handle();
    FPackedWhole.assign(static_cast<std::size_t>(length) + 1, '\0');
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_BINARY, FPackedWhole.data(),
                                    static_cast<SQLLEN>(FPackedWhole.size()), &ind);
    odbc::Check(rc, odbc::HandleType::Stmt, statement, FConnection->WideCalls());
    if (rc != SQL_SUCCESS || ind != length)
        throw EOdbcQueryError(GetNamedString("SOdbcPackedRowLength", "A packed row came without its length"));
    return FPackedWhole.data();
}

bool TOdbcQuickQuery::FetchPackedRow()
{
    if (FRecordList)
        return NextListedRecord();
    if (FRow + 1 < FRowsFetched) {
        if (!FStatement->Valid())
            FStatement->Handle();
        ++FRow;
    } else {
        FRowsFetched = 0;
        if (FPackedWanted > FPackedElement) {
            // A larger buffer, bound between two fetches; the block holds fewer rows within BlockBytes.
            const std::size_t rows = static_cast<std::size_t>(std::clamp<std::int64_t>(
                BlockBytes / (FPackedWanted + static_cast<std::int64_t>(sizeof(std::int64_t)) + FPackedBesideBytes), 1,
                static_cast<std::int64_t>(FRowArraySize)));
            if (rows == FRowArraySize ||
                SQLSetStmtAttr(FStatement->Handle(), SQL_ATTR_ROW_ARRAY_SIZE,
                               reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(rows)), SQL_IS_UINTEGER) == SQL_SUCCESS) {
                FRowArraySize = rows;
                FPackedElement = FPackedWanted;
                FPackedBuffer.resize(static_cast<std::size_t>(FPackedElement) * FRowArraySize);
                FPackedLengths.assign(FRowArraySize, kNotFetched);
                FStatement->BindColumn(1, SQL_C_BINARY, FPackedBuffer.data(), FPackedElement, FPackedLengths.data());
            } else {
                SQLSetStmtAttr(FStatement->Handle(), SQL_ATTR_ROW_ARRAY_SIZE,
                               reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(FRowArraySize)), SQL_IS_UINTEGER);
            }
            FPackedWanted = 0;
        }
        if (!FetchBlock())
            return false;
    }
    const std::int64_t length = FPackedLengths[FRow];
    bool positioned = FRowArraySize == 1;
    if (length >= 0 && length <= FPackedElement) {
        SplitPackedRow(FPackedBuffer.data() + FRow * static_cast<std::size_t>(FPackedElement), static_cast<std::size_t>(length));
    } else {
        // Longer than the buffer (or without a length, which the reading refuses).
        const SQLHSTMT statement = FStatement->Handle();
        if (!positioned)
            odbc::Check(SQLSetPos(statement, static_cast<SQLSETPOSIROW>(FRow + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                        odbc::HandleType::Stmt, statement, FConnection->WideCalls());
        positioned = true;
        SplitPackedRow(ReadPackedWhole(1, length), static_cast<std::size_t>(length));
        std::int64_t size = FPackedElement;
        while (size < length && size < kMaxGrownBytes)
            size *= 2;
        if (size > FPackedElement && size <= BlockBytes / 2)
            FPackedWanted = std::max(FPackedWanted, size);
    }
    // The columns beside the packed text: a value longer than its buffer is read again whole
    // (after the packed text: in column order).
    for (const std::size_t i : FBesideCells) {
        TCell& cell = FCells[i];
        if (!cell.bound) {
            ReadPieces(static_cast<int>(i));
            continue;
        }
        cell.length = cell.indicators[FRow];
        cell.inPieces = false;
        if (!cell.variable || cell.length == SQL_NULL_DATA || (cell.length != SQL_NO_TOTAL && cell.length <= cell.room))
            continue;
        if (!positioned && RereadsInOrder) {
            // A driver that answers another row's value there: the statement runs again (see
            // ReadOnInPieces), a long column's buffer larger for the statements after this one.
            const TFieldRec& rec = FColumns[i];
            const std::int64_t terminator = TerminatorBytes(rec);
            if (rec.IsLong && cell.length != SQL_NO_TOTAL && cell.length + terminator <= kMaxGrownBytes) {
                std::int64_t size = cell.element;
                while (size < cell.length + terminator)
                    size *= 2;
                FLongBindBytes[i] = std::max(FLongBindBytes[i], size);
            }
            return ReadOnInPieces();
        }
        if (!positioned) {
            const SQLHSTMT statement = FStatement->Handle();
            odbc::Check(SQLSetPos(statement, static_cast<SQLSETPOSIROW>(FRow + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                        odbc::HandleType::Stmt, statement, FConnection->WideCalls());
            positioned = true;
        }
        ReadPieces(static_cast<int>(i));
    }
    ++FRowsHanded;
    FNextUnread = 0;
    return true;
}

void TOdbcQuickQuery::SplitPackedRow(const char* text, std::size_t size)
{
    if (PackedAsRecord)
        SplitRecordRow(text, size);
    else if (PackedQuoted)
        SplitQuotedRow(text, size);
    else
        UnpackRow(text, size);
}

// The current row's values from its packed text, each into its cell as the driver would hand
// it out for its C type.
void TOdbcQuickQuery::UnpackRow(const char* text, std::size_t size)
{
    const char* at = text;
    const char* const end = text + size;
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        const TFieldRec& rec = FColumns[i];
        TCell& cell = FCells[i];
        if (cell.bound) // beside the packed text
            continue;
        cell.inPieces = false;
        if (at < end && *at == '-') {
            cell.length = SQL_NULL_DATA;
            ++at;
            continue;
        }
        std::uint64_t length = 0;
        const auto [colon, lengthError] = std::from_chars(at, end, length);
        if (lengthError != std::errc() || colon == at || colon == end || *colon != ':' ||
            length > static_cast<std::uint64_t>(end - colon - 1))
            throw PackedValueMalformed(rec.Name);
        const char* value = colon + 1;
        at = value + length;
        PutPackedValue(i, value, length);
    }
    if (at != end)
        throw PackedRowExtra();
}

// A packed value's text into its column's cell as the driver would hand it out for its C type.
void TOdbcQuickQuery::PutPackedValue(std::size_t column, const char* value, std::size_t length)
{
    const TFieldRec& rec = FColumns[column];
    TCell& cell = FCells[column];
    const char* const at = value + length;
    switch (DriverCType(rec)) {
    case SQL_C_SBIGINT:
        if (!ReadNumberInto<std::int64_t>(value, at, cell.buffer, cell.length))
            throw PackedValueMalformed(rec.Name);
        break;
    case SQL_C_DOUBLE:
        // The server's shortest text: read back to the same double, as the driver's strtod does
        // (NaN and the infinities included).
        if (!ReadNumberInto<double>(value, at, cell.buffer, cell.length))
            throw PackedValueMalformed(rec.Name);
        break;
    default: {
        const std::int64_t terminator = TerminatorBytes(rec);
        const std::int64_t need = static_cast<std::int64_t>(length) + terminator;
        if (need > cell.element) {
            cell.element = need;
            cell.buffer.resize(static_cast<std::size_t>(need));
            SetShape(cell, rec);
        }
        std::memcpy(cell.buffer.data(), value, length);
        if (terminator)
            cell.buffer[length] = 0;
        cell.length = static_cast<std::int64_t>(length);
        break;
    }
    }
}

} // namespace orvex
