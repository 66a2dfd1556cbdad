#pragma once
// What the quick query's own files share (OdbcQuery.cpp, the packed rows of OdbcPackedRows.cpp,
// the captured values of OdbcCapturedValues.cpp): a column's cell, what its length holds besides
// a value's, the C type a value is read as. Not for use outside metadata/odbc.
#include "framework/NamedStrings.h"
#include "metadata/odbc/OdbcQuery.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvex {

constexpr std::int64_t kNotFetched = -1001;
constexpr std::int64_t kNotHexText = -1002; // a HexText value the driver gave in another form

// Texts raised by the dataset.
inline std::string TooLongText(const std::string& field)
{
    return FormatNamedString("SOdbcFetchedDataTooLong", "Fetched data is too long for field %s", field);
}
inline EOdbcQueryError PackedValueMalformed(const std::string& field)
{
    return EOdbcQueryError(FormatNamedString("SOdbcPackedRowMalformed", "The packed value of field %s is malformed", field));
}
inline EOdbcQueryError PackedRowExtra()
{
    return EOdbcQueryError(GetNamedString("SOdbcPackedRowExtra", "A packed row holds more than its values"));
}
inline std::string NotHexText(const std::string& field)
{
    return FormatNamedString("SOdbcBinaryNotHexText", "The driver gave the binary value of field %s not as hex text",
                             field);
}

// A cell's element storage: the driver or an unpacked row writes every value before it is read,
// so it grows without copying or zero-filling what it held, and keeps its room from statement
// to statement (a table is read in many ranges by one query).
class TCellBuffer {
public:
    unsigned char* data() { return FBytes.get(); }
    const unsigned char* data() const { return FBytes.get(); }
    unsigned char& operator[](std::size_t index) { return FBytes[index]; }
    // Room for size bytes; what it held is given up when it grows (the driver writes a whole
    // element of a fixed-size C type, and the length it tells of a variable one).
    void resize(std::size_t size)
    {
        if (size > FRoom) {
            FBytes.reset();
            FBytes = std::make_unique_for_overwrite<unsigned char[]>(size);
            FRoom = size;
        }
    }

private:
    std::unique_ptr<unsigned char[]> FBytes;
    std::size_t FRoom = 0;
};

// One column's buffers. A bound column has one element per row of the block and an indicator
// per row; `length` is the current row's. A value read in pieces (long or unbound columns, and
// bound ones longer than their buffer) lands in `wide`, `narrow` or `bytes` instead; their
// capacity carries over from row to row.
struct TOdbcQuickQuery::TCell {
    // What the capture reads for every value comes first.
    TCellBuffer buffer;
    std::int64_t element = 0; // bytes per row in buffer
    std::int64_t length = kNotFetched;
    // Set with element (see SetShape): a value of a variable-length C type longer than room was
    // cut by its buffer.
    std::int64_t room = 0;
    bool variable = false;
    bool bound = false;
    bool inPieces = false;
    std::vector<std::int64_t> indicators;
    std::int64_t wanted = 0;  // element bytes to bind from the next fetch on (0: as it is)
    int column = 0;           // the result column it is read from (0: a packed row's text)
    std::u16string wide;
    std::string narrow; // UTF-8 from the driver
    std::string bytes;  // binary data (a string, so a capture can take it over)
};

// Kinds of captured ODBC values.
enum : int { kCapturedData = 0, kCapturedPieces = 1, kCapturedTooLong = 2 };

// A captured value other than a whole one in a buffer: NULL, not read, read in pieces, cut (a
// template: the cell type is the query's own). row: the current row of the block.
template <class Cell>
inline void CaptureUncommon(Cell& cell, const TFieldRec& rec, std::size_t row, TCapturedValue& value, bool take)
{
    if (cell.length == SQL_NULL_DATA || cell.length == kNotFetched || cell.length == kNotHexText) {
        value.Bytes.clear();
    } else if (cell.inPieces) {
        value.Kind = kCapturedPieces;
        if (rec.CType == SQL_C_WCHAR)
            value.Bytes.assign(reinterpret_cast<const char*>(cell.wide.data()), cell.wide.size() * 2);
        else if (take) {
            // The cell keeps the row's old storage for the next value.
            value.Bytes.swap(rec.CType == SQL_C_CHAR ? cell.narrow : cell.bytes);
            cell.length = kNotFetched;
            cell.inPieces = false;
        } else if (rec.CType == SQL_C_CHAR)
            value.Bytes.assign(cell.narrow);
        else
            value.Bytes.assign(cell.bytes);
    } else if (cell.variable && (cell.length == SQL_NO_TOTAL || cell.length > cell.room)) {
        value.Kind = kCapturedTooLong;
        value.Bytes.clear();
    } else {
        const std::size_t at = (cell.bound ? row : 0) * static_cast<std::size_t>(cell.element);
        // Fixed-size C types: the whole element (the driver's length may be anything).
        const std::size_t size = cell.variable ? static_cast<std::size_t>(cell.length) : static_cast<std::size_t>(cell.element);
        value.Bytes.assign(reinterpret_cast<const char*>(cell.buffer.data() + at), size);
    }
}

// A whole bound value of row `row` of the block, `length` its indicator, copied into a captured
// value (the common case of a capture: neither NULL, nor in pieces, nor cut by its buffer). A
// recycled value holds the column's last one: one of the same size is overwritten in place
// (numbers of eight bytes, the most common, without a call).
template <class Cell>
inline bool CaptureWholeValue(const Cell& cell, std::size_t row, std::int64_t length, TCapturedValue& value)
{
    if (length < 0 || (cell.variable && length > cell.room))
        return false;
    const std::size_t at = (cell.bound ? row : 0) * static_cast<std::size_t>(cell.element);
    // Fixed-size C types: the whole element (the driver's length may be anything).
    const std::size_t size = cell.variable ? static_cast<std::size_t>(length) : static_cast<std::size_t>(cell.element);
    const char* from = reinterpret_cast<const char*>(cell.buffer.data() + at);
    value.Length = length;
    value.Kind = kCapturedData;
    if (value.Bytes.size() == size) {
        if (size == 8)
            std::memcpy(value.Bytes.data(), from, 8);
        else
            std::memcpy(value.Bytes.data(), from, size);
    } else {
        value.Bytes.assign(from, size);
    }
    return true;
}

// Long columns bound beside the others get a buffer this size: most values fit, and a longer one
// is read again in pieces (some drivers fill a whole buffer with padding, so it stays small).
constexpr std::int64_t kLongBindBytes = 512;
// Rows per block within the limits below (and BlockBytes).
constexpr std::size_t kMaxBlockRows = 500;
// A bound buffer that values outgrow grows up to this size (per row), so that a column of
// longer values is not read twice row after row; longer values are still read again.
constexpr std::int64_t kMaxGrownBytes = 64 * 1024;

inline bool IsVariableCType(short cType) { return cType == SQL_C_WCHAR || cType == SQL_C_CHAR || cType == SQL_C_BINARY; }

// The C type the driver is asked for: binary data read as hex text comes as characters; hex
// digits a statement casts a value to as the text's bytes, which PostgreSQL's driver copies where
// it converts characters one by one (at about forty instructions each).
inline short DriverCType(const TFieldRec& rec)
{
    return rec.HexDigitsOnly ? SQL_C_BINARY : rec.HexText ? SQL_C_CHAR : rec.CType;
}

// Bytes the terminator takes in the column's buffer.
inline std::int64_t TerminatorBytes(const TFieldRec& rec)
{
    const short cType = DriverCType(rec);
    return cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
}

// What the capture and the checks after a fetch read of a cell for each value, worked out once
// for its buffer (a template: the cell type is the query's own).
template <class Cell>
void SetShape(Cell& cell, const TFieldRec& rec)
{
    cell.variable = IsVariableCType(rec.CType);
    cell.room = cell.element - TerminatorBytes(rec);
}

// The hex digits of a binary value read as hex text: within the driver's X'..', or the text
// itself where the statement gives the digits alone; false for a text of another form.
inline bool HexTextDigits(const TFieldRec& rec, std::string_view text, std::string_view& digits)
{
    if (rec.HexDigitsOnly) {
        digits = text;
        return text.size() % 2 == 0;
    }
    if (text.size() < 3 || text[0] != 'X' || text[1] != '\'' || text.back() != '\'' || text.size() % 2 == 0)
        return false;
    digits = text.substr(2, text.size() - 3);
    return true;
}

template <typename T>
T& Slot(TVariant& out)
{
    if (T* held = std::get_if<T>(&out))
        return *held;
    return out.emplace<T>();
}

inline bool FixedWidthText(const TFieldRec& rec)
{
    return rec.FieldType == ftString || rec.FieldType == ftFixedChar || rec.FieldType == ftWideString ||
           rec.FieldType == ftFixedWideChar;
}

// The field a column of an open result is.
inline TFieldDef OpenFieldDef(const TFieldRec& r)
{
    TFieldDef def;
    def.Name = r.Name;
    def.DataType = r.FieldType;
    switch (r.FieldType) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftBytes: case ftVarBytes:
        def.Size = static_cast<std::int64_t>(r.ColumnSize);
        break;
    case ftGuid:
        def.Size = 38;
        break;
    default:
        def.Size = 0;
        break;
    }
    def.Precision = r.DecimalDigits;
    return def;
}

} // namespace orvex
