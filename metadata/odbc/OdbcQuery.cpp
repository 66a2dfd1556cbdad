#include "metadata/odbc/OdbcQuery.h"

#include "framework/NamedStrings.h"
#include "metadata/DateTimeText.h"
#include "platform/base/Hex.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Utf.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <cstring>


namespace orvex {

namespace {

constexpr std::int64_t kNotFetched = -1001;
constexpr std::int64_t kNotHexText = -1002; // a HexText value the driver gave in another form
constexpr std::uint64_t kLongLimit = 65535;

// Texts raised by the dataset.
std::string ForwardOnlyText() { return GetNamedString("SOdbcForwardOnlyCursor", "Forward only cursor!"); }
std::string TooLongText(const std::string& field)
{
    return FormatNamedString("SOdbcFetchedDataTooLong", "Fetched data is too long for field %s", field);
}
std::string NotOpenText() { return GetNamedString("SOdbcDataSetNotOpen", "Dataset is not open"); }
std::string NoFieldText(int index) { return FormatNamedString("SOdbcFieldIndexOutOfRange", "Field index %d out of range", index); }
std::string NoConnectionText() { return GetNamedString("SOdbcNotConnected", "The ODBC connection is not open"); }
std::string NotHexText(const std::string& field)
{
    return FormatNamedString("SOdbcBinaryNotHexText", "The driver gave the binary value of field %s not as hex text",
                             field);
}
std::string InvalidDecimalText(const std::string& text)
{
    return FormatNamedString("SOdbcInvalidDecimalValue", "Invalid decimal value \"%s\"", text);
}


// Wide buffer in bytes for a column of `size` characters: a character may take two UTF-16
// units (surrogate pairs), plus the terminator.
std::int64_t WideBufferBytes(std::uint64_t size) { return static_cast<std::int64_t>((size * 2 + 1) * sizeof(SQLWCHAR)); }

void CharacterRule(TFieldRec& r, TFieldType type)
{
    r.CType = SQL_C_WCHAR;
    if (r.ColumnSize == 0 || r.ColumnSize > kLongLimit) {
        r.IsLong = true;
        r.FieldType = ftMemo;
        r.BufferLength = 0;
    } else {
        r.FieldType = type;
        r.BufferLength = WideBufferBytes(r.ColumnSize);
    }
}

void WideRule(TFieldRec& r, TFieldType type)
{
    r.CType = SQL_C_WCHAR;
    if (r.ColumnSize == 0 || r.ColumnSize > kLongLimit) {
        r.IsLong = true;
        r.FieldType = ftWideMemo;
        r.BufferLength = 0;
    } else {
        r.FieldType = type;
        r.BufferLength = WideBufferBytes(r.ColumnSize);
    }
}

void LongData(TFieldRec& r, TFieldType type)
{
    r.IsLong = true;
    r.BufferLength = 0;
    r.FieldType = type;
    r.CType = (type == ftMemo || type == ftFmtMemo || type == ftWideMemo) ? SQL_C_WCHAR : SQL_C_BINARY;
}

void Fixed(TFieldRec& r, short cType, std::int64_t bytes, TFieldType type)
{
    r.CType = cType;
    r.BufferLength = bytes;
    r.FieldType = type;
}

bool FamilyRule(TFieldRec& r, TOdbcDriverFamily family)
{
    switch (family) {
    case TOdbcDriverFamily::PostgreSql:
        // bytea reported as (var)binary: its bytes, whole (as text they would arrive escaped).
        if (r.SqlType == SQL_VARBINARY || r.SqlType == SQL_BINARY) {
            LongData(r, ftBlob);
            return true;
        }
        return false;
    case TOdbcDriverFamily::Db2:
        if (r.SqlType == -370 || r.SqlType == -350 || r.SqlType == -98) {
            LongData(r, ftBlob);
            return true;
        }
        if (r.SqlType == -99 || r.SqlType == -97) {
            LongData(r, ftMemo);
            return true;
        }
        if (r.SqlType == -96) {
            CharacterRule(r, ftString);
            return true;
        }
        if (r.SqlType == -95) {
            CharacterRule(r, ftFixedChar);
            return true;
        }
        return false;
    case TOdbcDriverFamily::Oracle:
        if (r.SqlType == 802) {
            LongData(r, ftBlob);
            return true;
        }
        return false;
    case TOdbcDriverFamily::Informix:
        if (r.SqlType == -114) {
            Fixed(r, SQL_C_SBIGINT, 8, ftLargeint);
            return true;
        }
        return false;
    case TOdbcDriverFamily::SqlServer:
        if (r.SqlType == -155 || r.SqlType == -154) {
            Fixed(r, SQL_C_BINARY, static_cast<std::int64_t>(std::max<std::uint64_t>(r.ColumnSize, 1)), ftBytes);
            return true;
        }
        if (r.SqlType == -152) {
            LongData(r, ftBlob);
            return true;
        }
        return false;
    case TOdbcDriverFamily::Sqlite:
        // SQLite enforces no declared length: a VARCHAR(40) or BLOB value can be of any size.
        switch (r.SqlType) {
        case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
            LongData(r, ftMemo);
            return true;
        case SQL_BINARY: case SQL_VARBINARY:
            LongData(r, ftBlob);
            return true;
        default:
            return false;
        }
    case TOdbcDriverFamily::MySql:
    case TOdbcDriverFamily::None:
        return false;
    }
    return false;
}

} // namespace

namespace {

// SQLite keeps text as UTF-8 and its driver hands it out as is for SQL_C_CHAR: long text read
// that way skips a conversion to wide characters and back on both sides of the driver.
TFieldRec NarrowSqliteText(TFieldRec r, TOdbcDriverFamily family)
{
    if (family == TOdbcDriverFamily::Sqlite && r.IsLong && r.CType == SQL_C_WCHAR)
        r.CType = SQL_C_CHAR;
    return r;
}

TFieldRec MapColumn(const odbc::ColumnInfo& column, TOdbcDriverFamily family);

} // namespace

TFieldRec MapOdbcColumn(const odbc::ColumnInfo& column, TOdbcDriverFamily family)
{
    return NarrowSqliteText(MapColumn(column, family), family);
}

namespace {

// Dates these drivers hand out as text keep what the structure loses or turns into NULL: zero
// dates, years beyond 9999, infinity, BC, and the offset of a time zone.
bool DateTimeAsText(TOdbcDriverFamily family)
{
    return family == TOdbcDriverFamily::MySql || family == TOdbcDriverFamily::PostgreSql;
}

constexpr std::int64_t kDateTimeTextBytes = 64;

TFieldRec MapColumn(const odbc::ColumnInfo& column, TOdbcDriverFamily family)
{
    TFieldRec r;
    r.Name = column.name;
    r.SqlType = column.sqlType;
    r.ColumnSize = column.size;
    r.DecimalDigits = column.decimalDigits;
    r.Nullable = column.nullable;
    if (FamilyRule(r, family))
        return r;
    switch (r.SqlType) {
    case SQL_CHAR:
        CharacterRule(r, ftFixedChar);
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // Exact: small whole numbers as integers, everything else as decimal text.
        if (r.DecimalDigits == 0 && r.ColumnSize <= 9 && r.ColumnSize > 0)
            Fixed(r, SQL_C_SBIGINT, 8, ftInteger);
        else
            Fixed(r, SQL_C_CHAR, static_cast<std::int64_t>(std::max<std::uint64_t>(r.ColumnSize, 38) + 4), ftFMTBcd);
        break;
    case SQL_INTEGER:
        Fixed(r, SQL_C_SBIGINT, 8, ftInteger);
        break;
    case SQL_SMALLINT:
    case SQL_TINYINT:
        Fixed(r, SQL_C_SBIGINT, 8, ftSmallint);
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        Fixed(r, SQL_C_DOUBLE, 8, ftFloat);
        break;
    case SQL_DATETIME: // 9, SQL_DATE in ODBC 2
    case SQL_TYPE_DATE:
        if (DateTimeAsText(family))
            Fixed(r, SQL_C_CHAR, kDateTimeTextBytes, ftDate);
        else
            Fixed(r, SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT), ftDate);
        break;
    case SQL_INTERVAL: // 10, SQL_TIME in ODBC 2
    case SQL_TYPE_TIME:
        // As text: a time beyond a day (MariaDB's "838:59:59") or with a fraction reaches the
        // check whole, where the structure would lose it or fail the fetch of the whole block.
        Fixed(r, SQL_C_CHAR, kDateTimeTextBytes, ftTime);
        break;
    case SQL_TIMESTAMP: // 11
    case SQL_TYPE_TIMESTAMP:
        if (DateTimeAsText(family))
            Fixed(r, SQL_C_CHAR, kDateTimeTextBytes, ftDateTime);
        else
            Fixed(r, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT), ftDateTime);
        break;
    case SQL_VARCHAR:
        CharacterRule(r, ftString);
        break;
    case SQL_BIGINT:
        // As text: an unsigned BIGINT above the signed range stays exact (as TDecimal).
        Fixed(r, SQL_C_CHAR, 24, ftLargeint);
        break;
    case SQL_GUID:
        Fixed(r, SQL_C_CHAR, 38 + 1, ftGuid);
        break;
    case SQL_WLONGVARCHAR:
        LongData(r, ftWideMemo);
        break;
    case SQL_WVARCHAR:
        WideRule(r, ftWideString);
        break;
    case SQL_WCHAR:
        WideRule(r, ftFixedWideChar);
        break;
    case SQL_BIT:
        Fixed(r, SQL_C_LONG, 4, ftBoolean);
        break;
    case SQL_LONGVARBINARY:
        LongData(r, ftBlob);
        break;
    case SQL_VARBINARY:
    case SQL_BINARY:
        if (r.ColumnSize == 0 || r.ColumnSize > kLongLimit)
            LongData(r, ftBlob);
        else
            Fixed(r, SQL_C_BINARY, static_cast<std::int64_t>(r.ColumnSize),
                  r.SqlType == SQL_VARBINARY ? ftVarBytes : ftBytes);
        break;
    case SQL_LONGVARCHAR:
        LongData(r, ftMemo);
        break;
    default:
        if (r.SqlType >= SQL_INTERVAL_YEAR && r.SqlType <= SQL_INTERVAL_MINUTE_TO_SECOND) {
            // Interval values keep every field as text (a single number would lose them).
            CharacterRule(r, ftString);
            if (!r.IsLong && r.BufferLength < WideBufferBytes(64))
                r.BufferLength = WideBufferBytes(64);
        } else {
            CharacterRule(r, ftFixedChar);
        }
        break;
    }
    return r;
}

} // namespace

std::string NormalizeDecimalText(const std::string& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\0'))
        --e;
    std::string s = text.substr(b, e - b);
    bool negative = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    std::string intPart, fracPart;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        intPart += s[i++];
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            fracPart += s[i++];
    }
    long exponent = 0;
    const bool hasExponent = i < s.size() && (s[i] == 'e' || s[i] == 'E');
    if (hasExponent) {
        ++i;
        bool expNeg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            expNeg = s[i++] == '-';
        std::string digits;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            digits += s[i++];
        if (digits.empty() || digits.size() > 6)
            throw EOdbcQueryError(InvalidDecimalText(text));
        exponent = std::stol(digits) * (expNeg ? -1 : 1);
    }
    if (i != s.size() || (intPart.empty() && fracPart.empty()))
        throw EOdbcQueryError(InvalidDecimalText(text));
    // Shift the point by the exponent.
    std::string digits = intPart + fracPart;
    long point = static_cast<long>(intPart.size()) + exponent;
    if (point < 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    } else if (point > static_cast<long>(digits.size())) {
        digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
    }
    std::string whole = digits.substr(0, static_cast<std::size_t>(point));
    std::string frac = digits.substr(static_cast<std::size_t>(point));
    // Exponent form comes from floating-point text: its trailing zeros carry no scale.
    if (hasExponent)
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();
    std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? "0" : whole.substr(nz);
    std::string out = whole;
    if (!frac.empty())
        out += "." + frac;
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    return (negative && !zero ? "-" : "") + out;
}

// One column's buffers. A bound column has one element per row of the block and an indicator
// per row; `length` is the current row's. A value read in pieces (long or unbound columns, and
// bound ones longer than their buffer) lands in `wide`, `narrow` or `bytes` instead; their
// capacity carries over from row to row.
namespace {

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

} // namespace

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

namespace {

// Long columns bound beside the others get a buffer this size: most values fit, and a longer one
// is read again in pieces (some drivers fill a whole buffer with padding, so it stays small).
constexpr std::int64_t kLongBindBytes = 512;
// Rows per block within the limits below (and BlockBytes).
constexpr std::size_t kMaxBlockRows = 500;
// A bound buffer that values outgrow grows up to this size (per row), so that a column of
// longer values is not read twice row after row; longer values are still read again.
constexpr std::int64_t kMaxGrownBytes = 64 * 1024;
// SQLite's driver measures the rest of its text at every piece read as characters, which costs
// the square of a long value's length: a hex text longer than this (its length known from the
// bound read) is read as binary data instead, decoded by the driver.
constexpr std::int64_t kMaxHexTextPieces = 1024 * 1024;

bool IsVariableCType(short cType) { return cType == SQL_C_WCHAR || cType == SQL_C_CHAR || cType == SQL_C_BINARY; }

// The C type the driver is asked for: binary data read as hex text comes as characters; hex
// digits a statement casts a value to as the text's bytes, which PostgreSQL's driver copies where
// it converts characters one by one (at about forty instructions each).
short DriverCType(const TFieldRec& rec)
{
    return rec.HexDigitsOnly ? SQL_C_BINARY : rec.HexText ? SQL_C_CHAR : rec.CType;
}

// Bytes the terminator takes in the column's buffer.
std::int64_t TerminatorBytes(const TFieldRec& rec)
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
bool HexTextDigits(const TFieldRec& rec, std::string_view text, std::string_view& digits)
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

// A binary value's hex text into its bytes; false for a text of another form.
bool HexTextToBytes(const TFieldRec& rec, std::string_view text, TBytes& bytes)
{
    std::string_view digits;
    if (!HexTextDigits(rec, text, digits))
        return false;
    bytes.resize(digits.size() / 2);
    return DecodeHex(digits, bytes.data());
}

std::size_t CountUtf8Characters(const char* data, std::size_t size)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i)
        n += (static_cast<unsigned char>(data[i]) & 0xC0) != 0x80;
    return n;
}

template <typename T>
T& Slot(TVariant& out)
{
    if (T* held = std::get_if<T>(&out))
        return *held;
    return out.emplace<T>();
}

} // namespace

TOdbcQuickQuery::TOdbcQuickQuery() = default;

TOdbcQuickQuery::~TOdbcQuickQuery()
{
    try {
        Close();
    } catch (const std::exception&) {
        // Closing frees the statement handle in any case.
    }
    ReleaseOwnConnection();
}

void TOdbcQuickQuery::ReleaseOwnConnection()
{
    FStatement.reset();
    if (auto giveBack = std::exchange(FGiveBack, nullptr); giveBack && FOwnConnection) {
        SetConnection(nullptr);
        giveBack(std::move(FOwnConnection));
    }
    FOwnConnection.reset();
}

void TOdbcQuickQuery::SetConnection(const odbc::Connection* connection, TOdbcSourceNeedsPtr needs)
{
    FConnection = connection;
    FConnectionLifetime = connection ? connection->Lifetime() : std::weak_ptr<const void>();
    FNeeds = std::move(needs);
}

const TOdbcSourceNeeds& TOdbcQuickQuery::Needs()
{
    if (!FNeeds)
        FNeeds = std::make_shared<const TOdbcSourceNeeds>(ReadOdbcSourceNeeds(*FConnection));
    return *FNeeds;
}

const odbc::Connection* TOdbcQuickQuery::GetConnection() const
{
    return FConnectionLifetime.expired() ? nullptr : FConnection;
}

void TOdbcQuickQuery::AdoptConnection(std::unique_ptr<odbc::Connection> connection, TOdbcSourceNeedsPtr needs,
                                      TGiveBack giveBack)
{
    if (FOpen)
        Close();
    ReleaseOwnConnection();
    FOwnConnection = std::move(connection);
    FGiveBack = std::move(giveBack);
    SetConnection(FOwnConnection.get(), std::move(needs));
}

void TOdbcQuickQuery::CheckOpen() const
{
    if (!FOpen)
        throw EOdbcQueryError(NotOpenText());
}

void TOdbcQuickQuery::CheckIndex(int index) const
{
    if (index < 0 || index >= static_cast<int>(FColumns.size()))
        throw EOdbcQueryError(NoFieldText(index));
}

bool TOdbcQuickQuery::IsBound(int index) const
{
    CheckIndex(index);
    return FCells[static_cast<std::size_t>(index)].bound;
}

void TOdbcQuickQuery::ReadAsDateTimeText(TFieldRec& r, std::size_t column) const
{
    if (column >= DateTimeTextKinds.size() || DateTimeTextKinds[column] == ftUnknown)
        return;
    if (DateTimeTextKinds[column] == ftBlob) {
        LongData(r, ftBlob);
        r.HexText = r.HexDigitsOnly = true;
        return;
    }
    r.IsLong = false;
    Fixed(r, SQL_C_CHAR, kDateTimeTextBytes, DateTimeTextKinds[column]);
}

namespace {

// The field a column of an open result is.
TFieldDef OpenFieldDef(const TFieldRec& r)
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

// A cell for each column, as a fresh one but with the storage the cells held for the statement
// before (a table read in ranges opens one statement after another): nothing is allocated or
// zero-filled again that the driver writes next.
void TOdbcQuickQuery::ResetCells()
{
    FCells.resize(FColumns.size());
    for (TCell& cell : FCells) {
        cell.element = 0;
        cell.length = kNotFetched;
        cell.room = 0;
        cell.variable = false;
        cell.bound = false;
        cell.inPieces = false;
        cell.wanted = 0;
        cell.column = 0;
    }
}

// Fetches bring FRowArraySize rows where the driver takes that; else row by row (it keeps its
// own block size, or none).
void TOdbcQuickQuery::UseRowArray()
{
    if (FRowArraySize <= 1)
        return;
    SQLRETURN rc = SQLSetStmtAttr(FStatement->Handle(), SQL_ATTR_ROW_ARRAY_SIZE,
                                  reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(FRowArraySize)), SQL_IS_UINTEGER);
    if (SQL_SUCCEEDED(rc))
        rc = SQLSetStmtAttr(FStatement->Handle(), SQL_ATTR_ROWS_FETCHED_PTR, &FRowsFetched, SQL_IS_POINTER);
    if (!SQL_SUCCEEDED(rc) || rc == SQL_SUCCESS_WITH_INFO) {
        SQLSetStmtAttr(FStatement->Handle(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER);
        SQLSetStmtAttr(FStatement->Handle(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, SQL_IS_POINTER);
        FRowArraySize = 1;
    }
}

// The result's first column holds each row's values packed (PackedColumns), the columns beside
// the packed text (BesideColumns) follow it in column order: the columns are PackedColumns, each
// packed value unpacked into its cell as the current row's, each column beside it bound as the
// described read binds it; the rows are fetched in blocks.
void TOdbcQuickQuery::OpenPacked(std::size_t resultColumns)
{
    std::size_t beside = 0;
    for (std::size_t i = 0; i < PackedColumns.size(); ++i)
        beside += Beside(i);
    if (resultColumns != 1 + beside)
        throw EOdbcQueryError(GetNamedString("SOdbcPackedRowColumns",
                                             "A packed row query must give one column and the columns beside it"));
    FPacked = true;
    FColumns = PackedColumns;
    FFieldDefs.clear();
    ResetCells();
    FAnyLong = false;
    FAnyUnbound = false;
    FRereadBound = false;
    FShortLong = false;
    std::int64_t element = 1;
    FPackedBesideBytes = 0;
    int column = 1;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TFieldRec& r = FColumns[i];
        TCell& cell = FCells[i];
        FFieldDefs.push_back(OpenFieldDef(r));
        if (Beside(i)) {
            // Long values bound short, a longer one read again whole (see FetchPackedRow).
            cell.bound = true;
            cell.column = ++column;
            cell.element = r.IsLong ? kLongBindBytes : std::max<std::int64_t>(r.BufferLength, 1);
            SetShape(cell, r);
            FPackedBesideBytes += cell.element + static_cast<std::int64_t>(sizeof(std::int64_t));
            continue;
        }
        if (!PackableColumn(r))
            throw EOdbcQueryError(
                FormatNamedString("SOdbcNotPackable", "The values of field %s cannot be read packed", r.Name.c_str()));
        cell.bound = false;
        cell.element = IsVariableCType(DriverCType(r)) ? PackedValueBytes(r) : std::max<std::int64_t>(r.BufferLength, 1);
        cell.buffer.resize(static_cast<std::size_t>(cell.element));
        cell.indicators.assign(1, kNotFetched);
        SetShape(cell, r);
        element += PackedValueBytes(r);
    }
    // Values longer than their share grow the buffer for the next fetches (see FetchPackedRow),
    // and for the next statements (a table read in ranges).
    FPackedElement = std::max({FPackedElement, element, FPackedWanted});
    FPackedWanted = 0;
    FRowArraySize = 1;
    if (CursorType == dbctForwardOnly)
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

bool TOdbcQuickQuery::Beside(std::size_t column) const
{
    return column < BesideColumns.size() && BesideColumns[column];
}

bool TOdbcQuickQuery::FetchPackedRow()
{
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
        if (!FStatement->Fetch() || (FRowArraySize != 1 && FRowsFetched == 0)) {
            FStatement->CloseCursor();
            return false;
        }
        if (FRowArraySize == 1)
            FRowsFetched = 1;
        FRow = 0;
    }
    const std::int64_t length = FPackedLengths[FRow];
    bool positioned = FRowArraySize == 1;
    if (length >= 0 && length <= FPackedElement) {
        UnpackRow(FPackedBuffer.data() + FRow * static_cast<std::size_t>(FPackedElement), static_cast<std::size_t>(length));
    } else {
        // Longer than the buffer: read again whole, in one piece of its known length (the driver
        // hands the last piece of a text read as binary data in pieces one byte short).
        if (length < 0)
            throw EOdbcQueryError(GetNamedString("SOdbcPackedRowLength", "A packed row came without its length"));
        const SQLHSTMT statement = FStatement->Handle();
        if (!positioned)
            odbc::Check(SQLSetPos(statement, static_cast<SQLSETPOSIROW>(FRow + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                        odbc::HandleType::Stmt, statement, FConnection->WideCalls());
        positioned = true;
        FPackedWhole.assign(static_cast<std::size_t>(length) + 1, '\0');
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(statement, 1, SQL_C_BINARY, FPackedWhole.data(), static_cast<SQLLEN>(FPackedWhole.size()), &ind);
        odbc::Check(rc, odbc::HandleType::Stmt, statement, FConnection->WideCalls());
        if (rc != SQL_SUCCESS || ind != length)
            throw EOdbcQueryError(GetNamedString("SOdbcPackedRowLength", "A packed row came without its length"));
        UnpackRow(FPackedWhole.data(), static_cast<std::size_t>(length));
        std::int64_t size = FPackedElement;
        while (size < length && size < kMaxGrownBytes)
            size *= 2;
        if (size > FPackedElement && size <= BlockBytes / 2)
            FPackedWanted = std::max(FPackedWanted, size);
    }
    // The columns beside the packed text: a value longer than its buffer is read again whole
    // (after the packed text: in column order).
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        TCell& cell = FCells[i];
        if (!cell.bound)
            continue;
        cell.length = cell.indicators[FRow];
        cell.inPieces = false;
        if (!cell.variable || cell.length == SQL_NULL_DATA || (cell.length != SQL_NO_TOTAL && cell.length <= cell.room))
            continue;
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
        auto malformed = [&] {
            return EOdbcQueryError(
                FormatNamedString("SOdbcPackedRowMalformed", "The packed value of field %s is malformed", rec.Name.c_str()));
        };
        if (at < end && *at == '-') {
            cell.length = SQL_NULL_DATA;
            ++at;
            continue;
        }
        std::uint64_t length = 0;
        const auto [colon, lengthError] = std::from_chars(at, end, length);
        if (lengthError != std::errc() || colon == at || colon == end || *colon != ':' ||
            length > static_cast<std::uint64_t>(end - colon - 1))
            throw malformed();
        const char* value = colon + 1;
        at = value + length;
        switch (DriverCType(rec)) {
        case SQL_C_SBIGINT: {
            std::int64_t number = 0;
            const auto [stop, error] = std::from_chars(value, at, number);
            if (error != std::errc() || stop != at)
                throw malformed();
            std::memcpy(cell.buffer.data(), &number, sizeof number);
            cell.length = sizeof number;
            break;
        }
        case SQL_C_DOUBLE: {
            // The server's shortest text: read back to the same double, as the driver's strtod does
            // (NaN and the infinities included).
            double number = 0;
            const auto [stop, error] = std::from_chars(value, at, number);
            if (error != std::errc() || stop != at)
                throw malformed();
            std::memcpy(cell.buffer.data(), &number, sizeof number);
            cell.length = sizeof number;
            break;
        }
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
    if (at != end)
        throw EOdbcQueryError(GetNamedString("SOdbcPackedRowMalformed", "A packed row holds more than its values"));
}

void TOdbcQuickQuery::Open()
{
    if (FOpen)
        Close();
    if (!GetConnection() || !FConnection->Connected())
        throw EOdbcQueryError(NoConnectionText());
    FStatement = std::make_unique<odbc::Statement>(*FConnection);
    FPacked = false;
    try {
        FStatement->SetAttribute(SQL_ATTR_CURSOR_TYPE, static_cast<std::uintptr_t>(CursorType));
        FStatement->ExecDirect(FSql);
        FOpen = true;
        FFamily = Needs().Family;
        const std::uint32_t getData = Needs().GetDataExtensions;
        FGetDataOnBound = (getData & SQL_GD_BOUND) != 0;
        FGetDataAnyOrder = (getData & SQL_GD_ANY_ORDER) != 0;
        const bool anyColumn = (getData & SQL_GD_ANY_COLUMN) != 0;
        const bool getDataInBlock = (getData & SQL_GD_BLOCK) != 0;
        auto described = FStatement->DescribeColumns();
        if (!PackedColumns.empty()) {
            OpenPacked(described.size());
            return;
        }
        FColumns.clear();
        FFieldDefs.clear();
        FAnyLong = false;
        for (const auto& c : described) {
            FColumns.push_back(MapOdbcColumn(c, FFamily));
            TFieldRec& r = FColumns.back();
            ReadAsDateTimeText(r, FColumns.size() - 1);
            r.HexText = r.HexText || (r.CType == SQL_C_BINARY && FColumns.size() <= HexTextColumns.size() &&
                                      HexTextColumns[FColumns.size() - 1]);
            // SQLite keeps DECIMAL columns as text or REAL and its driver reports them as text:
            // their values are still numbers, handed on exact.
            if (FFamily == TOdbcDriverFamily::Sqlite && r.FieldType == ftMemo) {
                const std::string type = AsciiLower(FStatement->ColumnTypeName(static_cast<int>(FColumns.size())));
                if (type.rfind("decimal", 0) == 0 || type.rfind("numeric", 0) == 0) {
                    r.IsLong = false;
                    r.CType = SQL_C_CHAR;
                    r.FieldType = ftFMTBcd;
                    r.BufferLength = 512;
                }
            }
            // Text as the driver's UTF-8: a character takes up to four bytes.
            if (TextAsUtf8 && r.CType == SQL_C_WCHAR && IsTextFieldType(r.FieldType)) {
                r.CType = SQL_C_CHAR;
                if (!r.IsLong)
                    r.BufferLength = r.BufferLength / static_cast<std::int64_t>(sizeof(SQLWCHAR)) * 2 + 1;
            }
            FAnyLong = FAnyLong || r.IsLong;
        }
        // Bound columns arrive with the fetch, without a driver call per value. Where the driver
        // reads a bound column again with SQLGetData, every column is bound, long ones with a
        // short buffer: a longer value (or one longer than its column was described) is read
        // again whole right after the fetch, in column order. Otherwise long columns are read in
        // pieces, and a column is bound where the driver serves SQLGetData on columns before a
        // bound one, or where it comes before the first long one; a variable-length one only
        // where a longer value than described can still be read again whole in any order.
        // Reading a bound value again is sound with SQLite's and PostgreSQL's drivers; MariaDB's
        // fails on a long one.
        // MariaDB's driver works through a bound buffer's whole size and costs a call per value
        // read in pieces: where the statement can run again (RereadsInOrder), long columns are
        // bound short, and a value that outgrows its buffer is read by running it again.
        FShortLong = RereadsInOrder && !FLongInPieces && !FLongNeverShort && FFamily == TOdbcDriverFamily::MySql &&
                     CursorType == dbctForwardOnly;
        const bool bindLong = FShortLong || (FGetDataOnBound && (FFamily == TOdbcDriverFamily::Sqlite ||
                                                                 FFamily == TOdbcDriverFamily::PostgreSql));
        if (FLongBindBytes.size() != FColumns.size())
            FLongBindBytes.assign(FColumns.size(), 0);
        ResetCells();
        FAnyUnbound = false;
        bool beforeLong = true;
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            const TFieldRec& r = FColumns[i];
            TCell& cell = FCells[i];
            beforeLong = beforeLong && !r.IsLong;
            bool bind = !r.IsLong || bindLong;
            if (bind && FAnyLong && !bindLong) {
                bind = anyColumn || beforeLong;
                if (IsVariableCType(r.CType))
                    bind = bind && FGetDataOnBound && FGetDataAnyOrder;
            }
            cell.bound = bind;
            cell.column = static_cast<int>(i) + 1;
            cell.element = !r.IsLong                                        ? std::max<std::int64_t>(r.BufferLength, 1)
                           : (FShortLong || bindLong) && FLongBindBytes[i] > 0 ? FLongBindBytes[i]
                                                                                : kLongBindBytes;
            SetShape(cell, r);
            FAnyUnbound = FAnyUnbound || !bind;
        }
        FRereadBound = !FShortLong && FGetDataOnBound && (FGetDataAnyOrder || !FAnyUnbound);
        // Blocks of rows where every column is bound and no value can outgrow its buffer, or
        // where the driver positions on a row of the block to read a value again (PostgreSQL;
        // SQLite refuses to position a forward-only result and MariaDB's driver answers another
        // row's value there), or where the statement runs again for such a value.
        bool variable = false;
        std::int64_t rowBytes = 0;
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            // Numbers read as text have buffers for their longest form.
            const TFieldType type = FColumns[i].FieldType;
            const bool numberText = type == ftLargeint || type == ftFMTBcd || type == ftBCD || type == ftGuid ||
                                    type == ftDate || type == ftTime || type == ftDateTime;
            variable = variable || (IsVariableCType(FColumns[i].CType) && !numberText);
            rowBytes += FCells[i].element + static_cast<std::int64_t>(sizeof(std::int64_t));
        }
        FRowArraySize = 1;
        if (!FAnyUnbound && CursorType == dbctForwardOnly &&
            (!variable || FShortLong || (FRereadBound && getDataInBlock && FFamily == TOdbcDriverFamily::PostgreSql)))
            FRowArraySize = static_cast<std::size_t>(std::clamp<std::int64_t>(BlockBytes / std::max<std::int64_t>(rowBytes, 1), 1,
                                                                             static_cast<std::int64_t>(kMaxBlockRows)));
        UseRowArray();
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            const TFieldRec& r = FColumns[i];
            FFieldDefs.push_back(OpenFieldDef(r));
            TCell& cell = FCells[i];
            const std::size_t rows = cell.bound ? FRowArraySize : 1;
            cell.buffer.resize(static_cast<std::size_t>(cell.element) * rows);
            cell.indicators.assign(rows, kNotFetched);
            if (cell.bound)
                FStatement->BindColumn(static_cast<int>(i) + 1, DriverCType(r), cell.buffer.data(), cell.element,
                                       cell.indicators.data());
        }
        FRowsFetched = 0;
        FRow = 0;
        FCutRow = SIZE_MAX;
        FBlockCut = false;
        FRowsHanded = 0;
        FEof = FColumns.empty() ? true : !FetchRow();
    } catch (...) {
        Close();
        throw;
    }
}

std::vector<TFieldDef> TOdbcQuickQuery::DescribeFields()
{
    if (FOpen)
        return TDataSet::DescribeFields();
    if (!GetConnection() || !FConnection->Connected())
        throw EOdbcQueryError(NoConnectionText());
    odbc::Statement statement(*FConnection);
    statement.Prepare(FSql);
    const TOdbcDriverFamily family = Needs().Family;
    std::vector<TFieldDef> defs;
    int column = 0;
    for (const odbc::ColumnInfo& c : statement.DescribeColumns()) {
        ++column;
        TFieldRec r = MapOdbcColumn(c, family);
        ReadAsDateTimeText(r, static_cast<std::size_t>(column - 1));
        TFieldDef def;
        def.Name = r.Name;
        def.DataType = r.FieldType;
        switch (r.FieldType) {
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftBytes: case ftVarBytes:
            def.Size = static_cast<std::int64_t>(r.ColumnSize);
            break;
        default:
            break;
        }
        def.Precision = r.DecimalDigits;
        def.Required = c.nullable == SQL_NO_NULLS;
        def.ReadOnly = statement.ColumnAttribute(column, SQL_DESC_UPDATABLE).value_or(SQL_ATTR_READWRITE_UNKNOWN) ==
                       SQL_ATTR_READONLY;
        defs.push_back(std::move(def));
    }
    return defs;
}

void TOdbcQuickQuery::ExecSQL()
{
    if (FOpen)
        Close();
    if (!GetConnection() || !FConnection->Connected())
        throw EOdbcQueryError(NoConnectionText());
    odbc::Statement statement(*FConnection);
    FRowsAffected = statement.ExecDirect(FSql) ? statement.RowCount() : 0;
}

void TOdbcQuickQuery::Close()
{
    FStatement.reset();
    FColumns.clear();
    FFieldDefs.clear();
    // The cells keep their storage for the next statement (see ResetCells).
    const bool wasOpen = FOpen;
    FOpen = false;
    FEof = true;
    FAnyLong = false;
    FAnyUnbound = false;
    FRowArraySize = 1;
    FRowsFetched = 0;
    FRow = 0;
    FPacked = false;
    FShortLong = false;
    FLongInPieces = false;
    FCutRow = SIZE_MAX;
    // A read transaction of the query's own connection ends with the query.
    if (wasOpen && FOwnConnection && FOwnConnection->Connected() && !FOwnConnection->AutoCommit())
        FOwnConnection->Commit();
}

bool TOdbcQuickQuery::FetchRow()
{
    if (FPacked)
        return FetchPackedRow();
    if (FRow + 1 < FRowsFetched) {
        // Rows of the block are at hand, but a statement its connection has closed raises all
        // the same.
        if (!FStatement->Valid())
            FStatement->Handle();
        ++FRow;
    } else {
        FRowsFetched = 0;
        if (FGrow)
            GrowBuffers();
        if (!FStatement->Fetch() || (FRowArraySize != 1 && FRowsFetched == 0)) {
            // At the end the cursor goes at once: some drivers hold the largest value read until
            // then (SQLite's twice over), and a source's locks go with it.
            FStatement->CloseCursor();
            return false;
        }
        if (FRowArraySize == 1)
            FRowsFetched = 1;
        FRow = 0;
        if (FShortLong)
            FCutRow = FirstCutRow();
        else if (FRereadBound)
            FBlockCut = AnyCutValue();
    }
    if (FRow == FCutRow)
        return ReadOnInPieces();
    for (auto& cell : FCells) {
        cell.length = cell.bound ? cell.indicators[FRow] : kNotFetched;
        cell.inPieces = false;
    }
    ++FRowsHanded;
    FNextUnread = 0;
    if (FRereadBound && FBlockCut)
        ReadOverflowing();
    return true;
}

// Whether a row of the block holds a value longer than its buffer (looked for a column at a
// time, so that rows without one are not looked at one by one).
bool TOdbcQuickQuery::AnyCutValue() const
{
    for (const TCell& cell : FCells) {
        if (!cell.bound || !cell.variable)
            continue;
        const std::int64_t* lengths = cell.indicators.data();
        const std::int64_t room = cell.room;
        bool cut = false;
        for (std::size_t row = 0; row < FRowsFetched; ++row)
            cut |= lengths[row] == SQL_NO_TOTAL || lengths[row] > room;
        if (cut)
            return true;
    }
    return false;
}

// The first row of the block holding a value longer than its buffer (SIZE_MAX: none). A long
// column's buffer grows for the statements after this one (their blocks hold fewer rows).
std::size_t TOdbcQuickQuery::FirstCutRow()
{
    std::size_t first = SIZE_MAX;
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        const TCell& cell = FCells[i];
        const TFieldRec& rec = FColumns[i];
        if (!cell.bound || !IsVariableCType(rec.CType))
            continue;
        const std::int64_t room = cell.element - TerminatorBytes(rec);
        for (std::size_t row = 0; row < FRowsFetched && row < first; ++row) {
            const std::int64_t length = cell.indicators[row];
            if (length != SQL_NO_TOTAL && length <= room)
                continue;
            first = row;
            if (rec.IsLong && length != SQL_NO_TOTAL && length + TerminatorBytes(rec) <= kMaxGrownBytes) {
                std::int64_t size = cell.element;
                while (size < length + TerminatorBytes(rec))
                    size *= 2;
                FLongBindBytes[i] = std::max(FLongBindBytes[i], size);
            } else if (rec.IsLong) {
                // Values longer than a buffer grows: the next statements read long values in
                // pieces from the start, rather than fetch their rows twice.
                FLongNeverShort = true;
            }
            break;
        }
    }
    return first;
}

// A value of the current row was cut by its buffer: the statement runs again, long values read in
// pieces from now on, and the rows already handed out are passed over (the same rows in the same
// order, see RereadsInOrder). The row that was cut becomes current.
bool TOdbcQuickQuery::ReadOnInPieces()
{
    const std::uint64_t handed = FRowsHanded;
    FStatement.reset();
    FOpen = false;
    FLongInPieces = true;
    Open();
    for (std::uint64_t row = 0; row < handed && !FEof; ++row)
        FEof = !FetchRow();
    if (FEof)
        throw EOdbcQueryError(GetNamedString("SOdbcRowsChangedOnReread",
                                             "The rows changed while a long value was read again"));
    return true;
}

// Buffers that values outgrew, bound again larger (between two fetches, as ODBC allows); a block
// then holds fewer rows, within BlockBytes (a value read again costs the driver its whole
// conversion once more).
void TOdbcQuickQuery::GrowBuffers()
{
    FGrow = false;
    std::int64_t rowBytes = 0;
    for (const TCell& cell : FCells)
        rowBytes += std::max(cell.element, cell.wanted) + static_cast<std::int64_t>(sizeof(std::int64_t));
    const std::size_t rows = static_cast<std::size_t>(
        std::clamp<std::int64_t>(BlockBytes / std::max<std::int64_t>(rowBytes, 1), 1, static_cast<std::int64_t>(FRowArraySize)));
    if (rows != FRowArraySize) {
        if (SQLSetStmtAttr(FStatement->Handle(), SQL_ATTR_ROW_ARRAY_SIZE,
                           reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(rows)), SQL_IS_UINTEGER) != SQL_SUCCESS) {
            // The driver keeps a block of its own choosing: the old one, and the buffers as they are.
            SQLSetStmtAttr(FStatement->Handle(), SQL_ATTR_ROW_ARRAY_SIZE,
                           reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(FRowArraySize)), SQL_IS_UINTEGER);
            for (TCell& cell : FCells)
                cell.wanted = 0;
            return;
        }
        FRowArraySize = rows;
    }
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        TCell& cell = FCells[i];
        if (!cell.bound || (cell.wanted <= cell.element && cell.indicators.size() == FRowArraySize))
            continue;
        cell.element = std::max(cell.element, cell.wanted);
        cell.wanted = 0;
        SetShape(cell, FColumns[i]);
        if (FColumns[i].IsLong) // and for the next statements (a table read in ranges)
            FLongBindBytes[i] = std::max(FLongBindBytes[i], cell.element);
        cell.buffer.resize(static_cast<std::size_t>(cell.element) * FRowArraySize);
        cell.indicators.assign(FRowArraySize, kNotFetched);
        FStatement->BindColumn(static_cast<int>(i) + 1, DriverCType(FColumns[i]), cell.buffer.data(), cell.element,
                               cell.indicators.data());
    }
}

// Bound values longer than their buffer, read again whole, in column order.
void TOdbcQuickQuery::ReadOverflowing()
{
    bool positioned = FRowArraySize == 1;
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        TCell& cell = FCells[i];
        if (!cell.bound || !cell.variable || cell.length == SQL_NULL_DATA)
            continue;
        if (cell.length != SQL_NO_TOTAL && cell.length <= cell.room)
            continue;
        const TFieldRec& rec = FColumns[i];
        // The buffer grows to hold such a value from the next fetch on, within a bound for
        // the block.
        if (cell.length != SQL_NO_TOTAL) {
            std::int64_t size = cell.element;
            while (size < cell.length + TerminatorBytes(rec) && size < kMaxGrownBytes)
                size *= 2;
            if (size > cell.element && size <= BlockBytes / 2) {
                cell.wanted = std::max(cell.wanted, size);
                FGrow = true;
            }
        }
        if (!positioned) {
            odbc::Check(SQLSetPos(FStatement->Handle(), static_cast<SQLSETPOSIROW>(FRow + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                        odbc::HandleType::Stmt, FStatement->Handle(), FConnection->WideCalls());
            positioned = true;
        }
        ReadPieces(static_cast<int>(i));
    }
}

void TOdbcQuickQuery::Next()
{
    CheckOpen();
    if (FEof)
        return;
    FEof = !FetchRow();
}

bool TOdbcQuickQuery::Prior(bool check)
{
    CheckOpen();
    if (CursorType == dbctForwardOnly) {
        if (check)
            throw EOdbcQueryError(ForwardOnlyText());
        return false;
    }
    return true;
}

const TFieldDef& TOdbcQuickQuery::GetFieldDef(int index) const
{
    CheckIndex(index);
    return FFieldDefs[static_cast<std::size_t>(index)];
}

namespace {

bool FixedWidthText(const TFieldRec& rec)
{
    return rec.FieldType == ftString || rec.FieldType == ftFixedChar || rec.FieldType == ftWideString ||
           rec.FieldType == ftFixedWideChar;
}

} // namespace

void TOdbcQuickQuery::AssignWide(const char16_t* data, std::size_t size, const TFieldRec& rec, TVariant& out) const
{
    if (TrimTrailingSpaces && FixedWidthText(rec) && size >= rec.ColumnSize)
        while (size > 0 && (data[size - 1] == u' ' || data[size - 1] == 0))
            --size;
    Slot<std::string>(out) = Utf16ToUtf8(std::u16string_view(data, size));
}

// An 8-bit text as AssignNarrow keeps it: a fixed-width value that fills its column loses its
// trailing spaces when the query trims them.
std::string_view TOdbcQuickQuery::NarrowText(const char* data, std::size_t size, const TFieldRec& rec) const
{
    if (TrimTrailingSpaces && FixedWidthText(rec) && CountUtf8Characters(data, size) >= rec.ColumnSize)
        while (size > 0 && (data[size - 1] == ' ' || data[size - 1] == 0))
            --size;
    return std::string_view(data, size);
}

void TOdbcQuickQuery::AssignNarrow(const char* data, std::size_t size, const TFieldRec& rec, TVariant& out) const
{
    const std::string_view text = NarrowText(data, size, rec);
    if (FTextDecoder) {
        FTextDecoder->Decode(text, Slot<std::string>(out));
        return;
    }
    // Only well-formed UTF-8 travels on (ill-formed sequences become U+FFFD, as they do on the
    // wide path).
    if (IsWellFormedUtf8(text)) {
        std::string& slot = Slot<std::string>(out);
        slot.clear(); // then an append: cheaper than an assign, which allows for overlap
        slot.append(text);
    }
    else
        Slot<std::string>(out) = Utf16ToUtf8(Utf8ToUtf16(text));
}

// Unbound columns are read in ascending order, whatever order the caller asks in, so drivers
// that only serve SQLGetData in column order still give every value.
void TOdbcQuickQuery::ReadUpTo(int index)
{
    for (; FNextUnread <= index; ++FNextUnread) {
        TCell& cell = FCells[static_cast<std::size_t>(FNextUnread)];
        if (!cell.bound && cell.length == kNotFetched)
            ReadColumn(FNextUnread);
    }
}

void TOdbcQuickQuery::ReadPieces(int index)
{
    const TFieldRec& rec = FColumns[static_cast<std::size_t>(index)];
    TCell& cell = FCells[static_cast<std::size_t>(index)];
    const int column = cell.column;
    cell.inPieces = true;
    if (rec.CType == SQL_C_WCHAR)
        cell.length = FStatement->GetWideText(column, cell.wide) ? static_cast<std::int64_t>(cell.wide.size() * 2)
                                                                 : SQL_NULL_DATA;
    else if (rec.CType == SQL_C_CHAR)
        cell.length = FStatement->GetCharData(column, cell.narrow) ? static_cast<std::int64_t>(cell.narrow.size())
                                                                   : SQL_NULL_DATA;
    else if (rec.HexDigitsOnly || (rec.HexText && cell.bound && cell.length >= 0 && cell.length <= kMaxHexTextPieces))
        cell.length = ReadHexTextPieces(column, rec, cell.bound ? cell.length : -1, cell.bytes);
    else
        cell.length = FStatement->GetBytes(column, cell.bytes) ? static_cast<std::int64_t>(cell.bytes.size())
                                                               : SQL_NULL_DATA;
}

// The driver's hex text of a binary value read in pieces, each decoded as it comes: the value is
// held once, as its bytes. Answers the length, SQL_NULL_DATA, or kNotHexText for a text of another
// form (whose rest is left unread).
std::int64_t TOdbcQuickQuery::ReadHexTextPieces(int column, const TFieldRec& rec, std::int64_t length, std::string& bytes)
{
    bytes.clear();
    const SQLHSTMT statement = FStatement->Handle();
    // PostgreSQL's driver hands out the last piece of a text read as binary data in pieces one
    // character short: hex digits of a known length (a bound value's) are read in one piece (held
    // twice over meanwhile, less than the literal they become), others in pieces as characters.
    if (rec.HexDigitsOnly && length >= 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_BINARY, text.data(),
                                        static_cast<SQLLEN>(text.size()), &ind);
        odbc::Check(rc, odbc::HandleType::Stmt, statement, FConnection->WideCalls());
        if (ind == SQL_NULL_DATA)
            return SQL_NULL_DATA;
        if (rc != SQL_SUCCESS || ind != length || length % 2 != 0)
            return kNotHexText;
        bytes.resize(static_cast<std::size_t>(length) / 2);
        return DecodeHex(std::string_view(text.data(), static_cast<std::size_t>(length)),
                         reinterpret_cast<unsigned char*>(bytes.data()))
                   ? static_cast<std::int64_t>(bytes.size())
                   : kNotHexText;
    }
    thread_local std::vector<char> chunk(65536); // see GetWideText
    const std::size_t room = chunk.size() - 1;  // and the terminator
    bool first = true;
    char carried = 0; // a digit whose pair is in the next piece, or the closing quote
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, chunk.data(),
                                        static_cast<SQLLEN>(chunk.size()), &ind);
        if (rc == SQL_NO_DATA)
            break;
        odbc::Check(rc, odbc::HandleType::Stmt, statement, FConnection->WideCalls());
        if (ind == SQL_NULL_DATA)
            return SQL_NULL_DATA;
        const std::size_t got = ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > room ? room
                                                                                              : static_cast<std::size_t>(ind);
        std::string_view piece(chunk.data(), got);
        if (first) {
            const std::size_t around = rec.HexDigitsOnly ? 0 : 3; // X''
            if (!rec.HexDigitsOnly && (piece.size() < 2 || piece[0] != 'X' || piece[1] != '\''))
                return kNotHexText;
            piece.remove_prefix(around ? 2 : 0);
            if (ind != SQL_NO_TOTAL && ind > static_cast<SQLLEN>(around))
                bytes.reserve(static_cast<std::size_t>(ind - static_cast<SQLLEN>(around)) / 2);
            first = false;
        }
        if (carried && !piece.empty()) {
            const int high = HexDigitValue(carried), low = HexDigitValue(piece[0]);
            if ((high | low) < 0)
                return kNotHexText;
            bytes.push_back(static_cast<char>(high * 16 + low));
            piece.remove_prefix(1);
            carried = 0;
        }
        const std::size_t pairs = piece.size() / 2, at = bytes.size();
        bytes.resize(at + pairs);
        if (!DecodeHex(piece.substr(0, pairs * 2), reinterpret_cast<unsigned char*>(bytes.data() + at)))
            return kNotHexText;
        if (piece.size() % 2)
            carried = piece.back();
        if (rc == SQL_SUCCESS || got < room)
            break;
    }
    if (rec.HexDigitsOnly) // an empty text comes as no piece at all
        return carried == 0 ? static_cast<std::int64_t>(bytes.size()) : kNotHexText;
    return !first && carried == '\'' ? static_cast<std::int64_t>(bytes.size()) : kNotHexText;
}

void TOdbcQuickQuery::ReadColumn(int index)
{
    const TFieldRec& rec = FColumns[static_cast<std::size_t>(index)];
    TCell& cell = FCells[static_cast<std::size_t>(index)];
    // Variable-length values read on demand come in pieces, so no declared size can cut them.
    if (rec.IsLong || IsVariableCType(rec.CType)) {
        ReadPieces(index);
        return;
    }
    // A short column of a result that has long ones: into its own buffer.
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(FStatement->Handle(), static_cast<SQLUSMALLINT>(index + 1), rec.CType,
                              cell.buffer.data(), static_cast<SQLLEN>(cell.element), &ind);
    odbc::Check(rc, odbc::HandleType::Stmt, FStatement->Handle(), FConnection->WideCalls());
    cell.length = ind;
}

void TOdbcQuickQuery::ConvertPieces(int index, TVariant& out)
{
    const TFieldRec& rec = FColumns[static_cast<std::size_t>(index)];
    TCell& cell = FCells[static_cast<std::size_t>(index)];
    if (rec.CType == SQL_C_WCHAR) {
        AssignWide(cell.wide.data(), cell.wide.size(), rec, out);
        return;
    }
    if (rec.CType == SQL_C_CHAR) {
        AssignNarrow(cell.narrow.data(), cell.narrow.size(), rec, out);
        return;
    }
    TBytes& bytes = Slot<TBytes>(out);
    bytes.assign(cell.bytes.begin(), cell.bytes.end());
}

void TOdbcQuickQuery::Convert(int index, TVariant& out)
{
    const TFieldRec& rec = FColumns[static_cast<std::size_t>(index)];
    TCell& cell = FCells[static_cast<std::size_t>(index)];
    if (cell.length == SQL_NULL_DATA) {
        out = TNull{};
        return;
    }
    if (cell.length == kNotHexText)
        throw EOdbcQueryError(NotHexText(rec.Name));
    if (cell.inPieces) {
        ConvertPieces(index, out);
        return;
    }
    if (cell.length == kNotFetched) // a driver that left a bound column's indicator alone
        throw EOdbcQueryError(FormatNamedString("SOdbcNoValueFetched", "No value fetched for field %s", rec.Name));
    if (IsVariableCType(rec.CType) &&
        (cell.length == SQL_NO_TOTAL || cell.length > cell.element - TerminatorBytes(rec)))
        // Longer than the buffer, and the driver cannot read it again.
        throw EOdbcQueryError(TooLongText(rec.Name));
    const std::size_t row = cell.bound ? FRow : 0;
    const unsigned char* data = cell.buffer.data() + row * static_cast<std::size_t>(cell.element);
    ConvertData(rec, data, static_cast<std::size_t>(cell.length), out);
}

void TOdbcQuickQuery::ConvertDateTimeText(const TFieldRec& rec, std::string_view text, TVariant& out) const
{
    TTimestamp t;
    bool offset = false;
    bool ok = rec.FieldType == ftTime ? ParseTimeOfDayText(text, t) : ParseDateTimeText(text, t, offset);
    // A date column's value with a time of day (an offset moved it) is no date any more.
    if (ok && rec.FieldType == ftDate && t.HasTime())
        ok = false;
    if (!ok) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.remove_suffix(1);
        const char* kind = rec.FieldType == ftTime ? "a time" : rec.FieldType == ftDate ? "a date" : "a date and time";
        throw EFieldValueError(FormatNamedString("sValueDoesNotFit", "The value %s cannot be written as %s (%s) unchanged",
                                                 "'" + std::string(text) + "'", kind, rec.Name));
    }
    out = t;
}

void TOdbcQuickQuery::ConvertData(const TFieldRec& rec, const unsigned char* data, std::size_t length, TVariant& out) const
{
    switch (rec.CType) {
    case SQL_C_WCHAR:
        AssignWide(reinterpret_cast<const char16_t*>(data), length / 2, rec, out);
        return;
    case SQL_C_CHAR: {
        const char* chars = reinterpret_cast<const char*>(data);
        if (IsTextFieldType(rec.FieldType)) {
            AssignNarrow(chars, length, rec, out);
            return;
        }
        if (rec.FieldType == ftTime || rec.FieldType == ftDate || rec.FieldType == ftDateTime) {
            ConvertDateTimeText(rec, std::string_view(chars, length), out);
            return;
        }
        std::string text(chars, length);
        if (rec.FieldType == ftGuid) {
            while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
                text.pop_back();
            out = "{" + text + "}";
            return;
        }
        std::string plain;
        try {
            plain = NormalizeDecimalText(text);
        } catch (const EOdbcQueryError& error) {
            // One value that is no number: its row fails, the rows after it are read on.
            throw EFieldValueError(fmt::format("{} ({})", error.what(), rec.Name));
        }
        if (rec.FieldType == ftLargeint && plain.find('.') == std::string::npos) {
            const bool negative = plain[0] == '-';
            const std::string digits = negative ? plain.substr(1) : plain;
            // Within the signed 64-bit range as an integer, beyond it (unsigned) exact as text.
            if (digits.size() < 19 || (digits.size() == 19 && digits <= (negative ? "9223372036854775808"
                                                                                   : "9223372036854775807"))) {
                out = TextToInt(plain);
                return;
            }
        }
        out = TDecimal{std::move(plain)};
        return;
    }
    case SQL_C_SBIGINT: {
        std::int64_t v = 0;
        std::memcpy(&v, data, sizeof v);
        out = v;
        return;
    }
    case SQL_C_LONG: {
        std::int32_t v = 0;
        std::memcpy(&v, data, sizeof v);
        if (rec.FieldType == ftBoolean)
            out = v != 0 && v != 48;
        else
            out = static_cast<std::int64_t>(v);
        return;
    }
    case SQL_C_DOUBLE: {
        double v = 0;
        std::memcpy(&v, data, sizeof v);
        out = v;
        return;
    }
    case SQL_C_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        std::memcpy(&d, data, sizeof d);
        out = TTimestamp{d.year, d.month, d.day, 0, 0, 0, 0};
        return;
    }
    case SQL_C_TYPE_TIME: {
        SQL_TIME_STRUCT t{};
        std::memcpy(&t, data, sizeof t);
        out = TTimestamp{1899, 12, 30, t.hour, t.minute, t.second, 0};
        return;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t{};
        std::memcpy(&t, data, sizeof t);
        out = TTimestamp{t.year, t.month, t.day, t.hour, t.minute, t.second, static_cast<int>(t.fraction)};
        return;
    }
    case SQL_C_BINARY:
        if (!rec.HexText)
            Slot<TBytes>(out).assign(data, data + length);
        else if (!HexTextToBytes(rec, std::string_view(reinterpret_cast<const char*>(data), length), Slot<TBytes>(out)))
            throw EOdbcQueryError(NotHexText(rec.Name));
        return;
    default:
        throw EOdbcQueryError(FormatNamedString("SOdbcUnsupportedCType", "Field %s has an unsupported C type %d",
                                                rec.Name, static_cast<int>(rec.CType)));
    }
}

void TOdbcQuickQuery::ConvertPiecesData(const TFieldRec& rec, const char* data, std::size_t size, TVariant& out) const
{
    if (rec.CType == SQL_C_WCHAR) {
        // A string's storage is aligned for any character type.
        AssignWide(reinterpret_cast<const char16_t*>(data), size / 2, rec, out);
    } else if (rec.CType == SQL_C_CHAR) {
        AssignNarrow(data, size, rec, out);
    } else {
        Slot<TBytes>(out).assign(data, data + size);
    }
}

namespace {

// Kinds of captured ODBC values.
enum : int { kCapturedData = 0, kCapturedPieces = 1, kCapturedTooLong = 2 };

// A captured value other than a whole one in a buffer: NULL, not read, read in pieces, cut (a
// template: the cell type is the query's own). row: the current row of the block.
template <class Cell>
void CaptureUncommon(Cell& cell, const TFieldRec& rec, std::size_t row, TCapturedValue& value, bool take)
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

} // namespace

// The current row's cells copied: the bytes of a bound value (as Convert would read them), or
// the pieces a value was read in. Checks that Convert makes are left to ConvertCaptured.
void TOdbcQuickQuery::CaptureRow(TCapturedRow& row)
{
    CaptureColumns(row, static_cast<int>(FCells.size()));
}

void TOdbcQuickQuery::CaptureColumns(TCapturedRow& row, int count, bool take)
{
    CheckOpen();
    if (FEof)
        throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
    if (count < 0 || count > static_cast<int>(FCells.size()))
        throw EOdbcQueryError(FormatNamedString("SOdbcFieldIndexOutOfRange", "Field index %d out of range", count - 1));
    if (!FStatement->Valid())
        FStatement->Handle();
    if (FAnyUnbound && count > 0)
        ReadUpTo(count - 1);
    row.resize(static_cast<std::size_t>(count));
    TCapturedValue* values = row.data();
    const TCell* cells = FCells.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const TCell& cell = cells[i];
        TCapturedValue& value = values[i];
        const std::int64_t length = cell.length;
        value.Length = length;
        value.Kind = kCapturedData;
        if (!cell.inPieces && length >= 0 && (!cell.variable || length <= cell.room)) {
            // The common case: a whole value in the bound (or own) buffer.
            const std::size_t at = (cell.bound ? FRow : 0) * static_cast<std::size_t>(cell.element);
            // Fixed-size C types: the whole element (the driver's length may be anything).
            const std::size_t size = cell.variable ? static_cast<std::size_t>(length) : static_cast<std::size_t>(cell.element);
            const char* from = reinterpret_cast<const char*>(cell.buffer.data() + at);
            // A recycled row holds the column's last value: one of the same size is overwritten
            // in place (numbers of eight bytes, the most common, without a call).
            if (value.Bytes.size() == size) {
                if (size == 8)
                    std::memcpy(value.Bytes.data(), from, 8);
                else
                    std::memcpy(value.Bytes.data(), from, size);
            } else {
                value.Bytes.assign(from, size);
            }
            continue;
        }
        CaptureUncommon(FCells[i], FColumns[i], FRow, value, take);
    }
}

void TOdbcQuickQuery::ConvertCaptured(int index, const TCapturedValue& value, TVariant& into)
{
    ConvertCapturedAs(FColumns.at(static_cast<std::size_t>(index)), value, into);
}

void TOdbcQuickQuery::ConvertCapturedAs(const TFieldRec& rec, const TCapturedValue& value, TVariant& into) const
{
    if (value.Length == SQL_NULL_DATA) {
        into = TNull{};
        return;
    }
    if (value.Length == kNotHexText)
        throw EOdbcQueryError(NotHexText(rec.Name));
    switch (value.Kind & kCapturedKindBits) {
    case kCapturedPieces:
        ConvertPiecesData(rec, value.Bytes.data(), value.Bytes.size(), into);
        return;
    case kCapturedTooLong:
        throw EOdbcQueryError(TooLongText(rec.Name));
    default:
        break;
    }
    if (value.Length == kNotFetched)
        throw EOdbcQueryError(FormatNamedString("SOdbcNoValueFetched", "No value fetched for field %s", rec.Name));
    ConvertData(rec, reinterpret_cast<const unsigned char*>(value.Bytes.data()), static_cast<std::size_t>(value.Length),
                into);
}

bool TOdbcQuickQuery::CapturedHexDigits(int index, const TCapturedValue& value, std::string_view& digits) const
{
    return CapturedHexDigitsAs(FColumns.at(static_cast<std::size_t>(index)), value, digits);
}

// A value ConvertCapturedAs reads as whole hex text from the bound buffer's copy (not NULL, not
// read in pieces, which are decoded as they come, not cut).
bool TOdbcQuickQuery::CapturedHexDigitsAs(const TFieldRec& rec, const TCapturedValue& value, std::string_view& digits) const
{
    if (!rec.HexText || rec.CType != SQL_C_BINARY || (value.Kind & kCapturedKindBits) != kCapturedData ||
        value.Length < 0 || static_cast<std::size_t>(value.Length) > value.Bytes.size())
        return false;
    return HexTextDigits(rec, std::string_view(value.Bytes.data(), static_cast<std::size_t>(value.Length)), digits);
}

bool TOdbcQuickQuery::CapturedText(int index, const TCapturedValue& value, std::string_view& text) const
{
    return CapturedTextAs(FColumns.at(static_cast<std::size_t>(index)), value, text);
}

// A text column whose values AssignNarrow copies from the driver's 8-bit text (no decoder).
bool TOdbcQuickQuery::NarrowTextColumn(const TFieldRec& rec) const
{
    return rec.CType == SQL_C_CHAR && IsTextFieldType(rec.FieldType) && !FTextDecoder;
}

// The text AssignNarrow would copy, where it would copy it unchanged: 8-bit text of a text
// column, whole, without a decoder, well-formed UTF-8.
bool TOdbcQuickQuery::CapturedTextAs(const TFieldRec& rec, const TCapturedValue& value, std::string_view& text) const
{
    if (!NarrowTextColumn(rec) || value.Length == SQL_NULL_DATA || value.Length == kNotHexText)
        return false;
    std::string_view chars;
    switch (value.Kind & kCapturedKindBits) {
    case kCapturedPieces:
        chars = value.Bytes;
        break;
    case kCapturedData:
        if (value.Length < 0 || static_cast<std::size_t>(value.Length) > value.Bytes.size())
            return false;
        chars = std::string_view(value.Bytes.data(), static_cast<std::size_t>(value.Length));
        break;
    default:
        return false;
    }
    chars = NarrowText(chars.data(), chars.size(), rec);
    if (!IsWellFormedUtf8(chars))
        return false;
    text = chars;
    return true;
}

bool TOdbcQuickQuery::CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const
{
    return CapturedDateTimeAs(FColumns.at(static_cast<std::size_t>(index)), value, text);
}

// A date and time ConvertDateTimeText reads from the bound buffer's copy, where its text has
// the plain form at fixed places (so the moment's digits are the text's) and is read as it.
bool TOdbcQuickQuery::CapturedDateTimeAs(const TFieldRec& rec, const TCapturedValue& value, std::string_view& text) const
{
    constexpr std::size_t kLength = 19; // yyyy-mm-dd hh:mm:ss
    if (rec.CType != SQL_C_CHAR || rec.FieldType != ftDateTime || (value.Kind & kCapturedKindBits) != kCapturedData ||
        value.Length != static_cast<std::int64_t>(kLength) || value.Bytes.size() < kLength)
        return false;
    const std::string_view chars(value.Bytes.data(), kLength);
    // ParseDateTimeText reads such a text at fixed places first, to the same moment (a space
    // between date and time, as the literal has it).
    if (!IsPlainDateTimeText(chars))
        return false;
    text = chars;
    return true;
}

TCapturedForm TOdbcQuickQuery::CapturedForm(int index) const
{
    return CapturedFormAs(FColumns.at(static_cast<std::size_t>(index)));
}

// As ConvertCapturedAs reads a whole value of the column from the bound buffer's copy: the
// numbers ConvertData takes from their bytes, dates and times from their text as
// CapturedDateTimeAs hands them out, and binary values' bytes as they are.
TCapturedForm TOdbcQuickQuery::CapturedFormAs(const TFieldRec& rec) const
{
    TCapturedForm form;
    form.DataKind = kCapturedData;
    form.NullLength = SQL_NULL_DATA;
    switch (rec.CType) {
    case SQL_C_SBIGINT: form.Shape = csInteger64; break;
    case SQL_C_LONG: form.Shape = rec.FieldType == ftBoolean ? csOther : csInteger32; break;
    case SQL_C_DOUBLE: form.Shape = csReal; break;
    case SQL_C_CHAR:
        // Texts as CapturedTextAs hands them out, where NarrowText never trims them.
        form.Shape = rec.FieldType == ftDateTime                                                ? csDateTimeText
                     : NarrowTextColumn(rec) && !(TrimTrailingSpaces && FixedWidthText(rec)) ? csText
                                                                                               : csOther;
        break;
    case SQL_C_BINARY: form.Shape = rec.HexText ? csOther : csBytes; break; // hex text is decoded first
    default: form.Shape = csOther; break;
    }
    return form;
}

bool TOdbcQuickQuery::CapturedChars(int index, const TCapturedValue& value, std::string_view& chars) const
{
    const TFieldRec& rec = FColumns.at(static_cast<std::size_t>(index));
    if (rec.CType != SQL_C_CHAR || value.Length == SQL_NULL_DATA || value.Length == kNotFetched)
        return false;
    if (value.Kind == kCapturedPieces) {
        chars = value.Bytes;
        return true;
    }
    if (value.Kind != kCapturedData || value.Length < 0 || static_cast<std::size_t>(value.Length) > value.Bytes.size())
        return false;
    chars = std::string_view(value.Bytes.data(), static_cast<std::size_t>(value.Length));
    return true;
}

void TOdbcQuickQuery::ReadValue(int index, TVariant& into)
{
    CheckOpen();
    CheckIndex(index);
    if (FEof)
        throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
    if (!FStatement->Valid()) // closed by a disconnect: raises, as a read from the driver would
        FStatement->Handle();
    // A value read once stays in its cell for the rest of the row.
    if (FAnyUnbound && FCells[static_cast<std::size_t>(index)].length == kNotFetched)
        ReadUpTo(index);
    Convert(index, into);
}

TVariant TOdbcQuickQuery::GetValue(int index)
{
    TVariant value;
    ReadValue(index, value);
    return value;
}

TBytes TOdbcQuickQuery::GetBlob(int index)
{
    TVariant v = GetValue(index);
    if (auto b = std::get_if<TBytes>(&v))
        return *b;
    if (auto s = std::get_if<std::string>(&v))
        return TBytes(s->begin(), s->end());
    if (IsNull(v))
        return {};
    std::string text = VariantToText(v);
    return TBytes(text.begin(), text.end());
}

} // namespace orvex
