/*
 * Runs SQL text through an ODBC statement and hands out the current row's values as variants. Open
 * executes the text, maps each described column to a C type, a field type and a buffer size, binds
 * what the driver can deliver with the fetch, and reads the first row. Next moves on, and GetValue
 * converts one cell. Unbound columns are read on demand from left to right and stay in their cells
 * until the next fetch. Next, Prior and GetValue need an open query; Close drops the statement
 * together with its columns, definitions and cells.
 */
#include "metadata/OdbcQuery.h"

#include "framework/NamedStrings.h"
#include "platform/base/Utf.h"
#include "platform/odbc/TrimBlanks.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>

namespace orvex {

namespace {

// Marks a cell the driver has not filled in this row. It differs from SQL_NULL_DATA, SQL_NO_TOTAL
// and every real length, so the states cannot be mixed up.
constexpr std::int64_t kNotFetched = -1001;
// Wider columns are read in pieces, which bounds the row buffers: 65535 characters already take
// (65535 * 2 + 1) * 2 = 262142 bytes with a two-byte SQLWCHAR.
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
std::string InvalidDecimalText(const std::string& text)
{
    return FormatNamedString("SOdbcInvalidDecimalValue", "Invalid decimal value \"%s\"", text);
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Wide buffer in bytes for a column of `size` characters: a character may take two UTF-16
// units (surrogate pairs), plus the terminator.
std::int64_t WideBufferBytes(std::uint64_t size) { return static_cast<std::int64_t>((size * 2 + 1) * sizeof(SQLWCHAR)); }

// Fetches narrow character columns as wide text, leaving the character set conversion to the
// driver. A size of 0 gives nothing to size a buffer by, so such a column is treated as long.
void CharacterRule(TFieldRec& r, TFieldType type)
{
    r.CType = SQL_C_WCHAR;
    if (r.ColumnSize == 0 || r.ColumnSize > kLongLimit) {
        r.IsLong = true;
        r.FieldType = ftMemo;
        r.BufferLength = 0;
    } else {
        r.FieldType = type;
        // A size of 40 gives (40 * 2 + 1) * 2 = 162 bytes with a two-byte SQLWCHAR.
        r.BufferLength = WideBufferBytes(r.ColumnSize);
    }
}

// Same limits as CharacterRule, but an oversized column becomes ftWideMemo instead of ftMemo.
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

// IsLong keeps Open from binding the column, and the length of 0 keeps it from allocating a
// buffer. The C type follows from the field type: memo kinds are read as wide text, the others as
// raw bytes.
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

// Gives driver-specific mappings the first say. True means r is completely mapped and MapColumn
// returns it as it is; false sends the column on to the standard type switch. Some families
// override standard codes here, so this has to run before that switch.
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
            // At least one byte, since Open allocates a buffer only for a length above 0.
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
    case TOdbcDriverFamily::None:
        return false;
    }
    return false;
}

} // namespace

// Matches parts of the name without regard to case, and the first hit wins: "PostgreSQL" matches
// through "postgre". A name that fits nothing gives None, which leaves only the standard mapping.
TOdbcDriverFamily OdbcDriverFamilyFromDbmsName(const std::string& dbmsName)
{
    std::string lower = AsciiLower(dbmsName);
    if (Contains(lower, "sql server"))
        return TOdbcDriverFamily::SqlServer;
    if (Contains(lower, "postgre"))
        return TOdbcDriverFamily::PostgreSql;
    if (Contains(lower, "oracle"))
        return TOdbcDriverFamily::Oracle;
    if (Contains(lower, "db2"))
        return TOdbcDriverFamily::Db2;
    if (Contains(lower, "informix"))
        return TOdbcDriverFamily::Informix;
    if (Contains(lower, "sqlite"))
        return TOdbcDriverFamily::Sqlite;
    return TOdbcDriverFamily::None;
}

namespace {

// SQLite keeps text as UTF-8 and its driver hands it out as is for SQL_C_CHAR: long text read
// that way skips a conversion to wide characters and back on both sides of the driver.
TFieldRec NarrowSqliteText(TFieldRec r, TOdbcDriverFamily family)
{
    // Only long text changes, so this must run after the mapping has set IsLong and CType.
    // ReadColumn and ConvertPieces then take their narrow branches for it.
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

TFieldRec MapColumn(const odbc::ColumnInfo& column, TOdbcDriverFamily family)
{
    TFieldRec r;
    // The description is copied first because the rules below decide by SqlType and ColumnSize.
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
    // DECIMAL(9,0) fits an integer. NUMERIC(10,2) gets max(10, 38) + 4 = 42 bytes, which leaves
    // room beside the digits for sign, point and terminator.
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
        // Fetched as 64-bit values in spite of the small column type, so ConvertBound reads them
        // in the same case as SQL_INTEGER.
        Fixed(r, SQL_C_SBIGINT, 8, ftSmallint);
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        Fixed(r, SQL_C_DOUBLE, 8, ftFloat);
        break;
    case SQL_DATETIME: // 9, SQL_DATE in ODBC 2
    case SQL_TYPE_DATE:
        Fixed(r, SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT), ftDate);
        break;
    case SQL_INTERVAL: // 10, SQL_TIME in ODBC 2
    case SQL_TYPE_TIME:
        Fixed(r, SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT), ftTime);
        break;
    case SQL_TIMESTAMP: // 11
    case SQL_TYPE_TIMESTAMP:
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
        // Holds the 36 characters of a GUID, or 38 with braces, plus the terminator.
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
        // Binary data has no terminator, so a bound buffer is exactly as large as the described
        // size. Without a usable size the value is read in pieces.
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
            // Short descriptions are raised to room for 64 characters: (64 * 2 + 1) * 2 = 258
            // bytes with a two-byte SQLWCHAR.
            if (!r.IsLong && r.BufferLength < WideBufferBytes(64))
                r.BufferLength = WideBufferBytes(64);
        } else {
            // A type not listed above is requested as text instead of being refused here.
            CharacterRule(r, ftFixedChar);
        }
        break;
    }
    return r;
}

} // namespace

// Brings number text into one form: a point as separator, no plus sign, no exponent, no needless
// leading zeros and at least one digit before the point. Zeros after the point stay in plain
// notation, since they show the scale: "+01.50" gives "1.50" and ".5" gives "0.5". Text that is
// not a number throws.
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
    // A comma also counts as the decimal separator. Grouped text such as "1,234.5" stops at the
    // second mark and is refused below.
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
        // Six digits at most keep std::stol in range and limit the zeros added below to about a
        // million.
        if (digits.empty() || digits.size() > 6)
            throw EOdbcQueryError(InvalidDecimalText(text));
        exponent = std::stol(digits) * (expNeg ? -1 : 1);
    }
    // Refuses leftover characters, as in "1x", and text without any digit, such as "." or an empty
    // string.
    if (i != s.size() || (intPart.empty() && fracPart.empty()))
        throw EOdbcQueryError(InvalidDecimalText(text));
    // Shift the point by the exponent.
    std::string digits = intPart + fracPart;
    // Position of the decimal point within digits. "1.5E-3" has digits "15" and point 1 - 3 = -2,
    // so two zeros go in front and the result is "0.0015". "1.50E3" has digits "150" and point 4,
    // so one zero is appended and the result is "1500".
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
    // An empty whole part, as left by ".5", also becomes "0" here.
    whole = nz == std::string::npos ? "0" : whole.substr(nz);
    std::string out = whole;
    if (!frac.empty())
        out += "." + frac;
    // Zero loses its minus sign: "-0.00" gives "0.00".
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    return (negative && !zero ? "-" : "") + out;
}

// One column's buffer and length cell of the current row. A value read in pieces (long
// columns, unbound text and binary ones, and bound ones longer than described) lands in `wide`
// or `bytes` instead; their capacity carries over from row to row.
struct TOdbcQuickQuery::TCell {
    // Bound to the driver by address, so it must not be resized while the statement is open.
    std::vector<unsigned char> buffer;
    // Length in bytes, SQL_NULL_DATA, SQL_NO_TOTAL or kNotFetched. For a bound column the driver
    // writes it during the fetch.
    std::int64_t length = kNotFetched;
    bool bound = false;
    // The current row's value lies in wide, narrow or bytes, not in buffer.
    bool inPieces = false;
    std::u16string wide;
    std::string narrow; // UTF-8 from the driver
    TBytes bytes;
};

namespace {

// C types whose values can be longer than their buffer, so their length has to be checked before
// use.
bool IsVariableCType(short cType) { return cType == SQL_C_WCHAR || cType == SQL_C_CHAR || cType == SQL_C_BINARY; }

} // namespace

TOdbcQuickQuery::TOdbcQuickQuery() = default;

TOdbcQuickQuery::~TOdbcQuickQuery()
{
    // An exception leaving a destructor would end the program, so it stops here.
    try {
        Close();
    } catch (const std::exception&) {
        // Closing frees the statement handle in any case.
    }
}

// The connection is not owned. The weak pointer lets GetConnection notice when it has been
// destroyed.
void TOdbcQuickQuery::SetConnection(const odbc::Connection* connection)
{
    FConnection = connection;
    FConnectionLifetime = connection ? connection->Lifetime() : std::weak_ptr<const void>();
}

const odbc::Connection* TOdbcQuickQuery::GetConnection() const
{
    // A default weak_ptr counts as expired too, so a query that was never given a connection also
    // answers null.
    return FConnectionLifetime.expired() ? nullptr : FConnection;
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

// Restarts a query that is already open. A failure after the statement has been created closes
// everything again before the exception travels on, so the query never stays half open.
void TOdbcQuickQuery::Open()
{
    if (FOpen)
        Close();
    // GetConnection must be asked first: FConnection may point to a destroyed object, and only the
    // lifetime check tells.
    if (!GetConnection() || !FConnection->Connected())
        throw EOdbcQueryError(NoConnectionText());
    FStatement = std::make_unique<odbc::Statement>(*FConnection);
    try {
        // The cursor type has to be set before the statement is executed.
        FStatement->SetAttribute(SQL_ATTR_CURSOR_TYPE, static_cast<std::uintptr_t>(CursorType));
        FStatement->ExecDirect(FSql);
        FOpen = true;
        FFamily = OdbcDriverFamilyFromDbmsName(FConnection->InfoText(SQL_DBMS_NAME).value_or(""));
        // A driver that does not answer counts as having no extensions, which leads to the most
        // cautious binding below.
        const std::uint32_t getData = FConnection->InfoUInt32(SQL_GETDATA_EXTENSIONS).value_or(0);
        FGetDataOnBound = (getData & SQL_GD_BOUND) != 0;
        FGetDataAnyOrder = (getData & SQL_GD_ANY_ORDER) != 0;
        const bool anyColumn = (getData & SQL_GD_ANY_COLUMN) != 0;
        auto described = FStatement->DescribeColumns();
        FColumns.clear();
        FFieldDefs.clear();
        FCells.clear();
        FAnyLong = false;
        for (const auto& c : described) {
            FColumns.push_back(MapOdbcColumn(c, FFamily));
            // SQLite keeps DECIMAL columns as text or REAL and its driver reports them as text:
            // their values are still numbers, handed on exact.
            if (FFamily == TOdbcDriverFamily::Sqlite && FColumns.back().FieldType == ftMemo) {
                // The column was just appended, so the vector's size is its 1-based number.
                const std::string type = AsciiLower(FStatement->ColumnTypeName(static_cast<int>(FColumns.size())));
                // rfind with position 0 tests for a prefix, so "decimal(10,2)" matches as well.
                if (type.rfind("decimal", 0) == 0 || type.rfind("numeric", 0) == 0) {
                    TFieldRec& r = FColumns.back();
                    // Undoes the long mapping so the column can be bound. Its buffer holds 511
                    // characters and a terminator; a longer value ends in the "too long" error of
                    // ConvertBound.
                    r.IsLong = false;
                    r.CType = SQL_C_CHAR;
                    r.FieldType = ftFMTBcd;
                    r.BufferLength = 512;
                }
            }
            // Evaluated after the decimal correction, so those columns do not count as long.
            FAnyLong = FAnyLong || FColumns.back().IsLong;
        }
        // The cells are bound by address: all of them exist before the first binding.
        FCells.resize(FColumns.size());
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            const TFieldRec& r = FColumns[i];
            TFieldDef def;
            def.Name = r.Name;
            def.DataType = r.FieldType;
            // Declared text and binary types report their described size, and a GUID its 36
            // characters plus two braces. The other types have no size.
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
            FFieldDefs.push_back(def);
            if (r.BufferLength > 0)
                FCells[i].buffer.resize(static_cast<std::size_t>(r.BufferLength));
        }
        // Bound columns arrive with the fetch, without a driver call per value. Beside long
        // columns (read in pieces with SQLGetData) a column is bound where the driver serves
        // SQLGetData on columns before a bound one, or where it comes before the first long one;
        // a variable-length one only where a longer value than described can still be read
        // again whole in any order.
        FAnyUnbound = false;
        // Turns false at the first long column and stays so. For an integer, a memo and another
        // integer on a driver without SQL_GD_ANY_COLUMN, the first is bound and the third is left
        // to SQLGetData.
        bool beforeLong = true;
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            const TFieldRec& r = FColumns[i];
            beforeLong = beforeLong && !r.IsLong;
            // In a result without long columns every column is bound; the driver's abilities
            // matter only in a mixed one.
            bool bind = !r.IsLong;
            if (bind && FAnyLong) {
                bind = anyColumn || beforeLong;
                if (IsVariableCType(r.CType))
                    bind = bind && FGetDataOnBound && FGetDataAnyOrder;
            }
            if (bind) {
                FStatement->BindColumn(static_cast<int>(i) + 1, r.CType, FCells[i].buffer.data(), r.BufferLength,
                                       &FCells[i].length);
                FCells[i].bound = true;
            } else {
                FAnyUnbound = true;
            }
        }
        // The first row is fetched here, so FEof is already right when Open returns. A statement
        // without columns has no cursor to fetch from and counts as being at its end.
        FEof = FColumns.empty() ? true : !FetchRow();
    } catch (...) {
        Close();
        throw;
    }
}

void TOdbcQuickQuery::ExecSQL()
{
    if (FOpen)
        Close();
    if (!GetConnection() || !FConnection->Connected())
        throw EOdbcQueryError(NoConnectionText());
    // A local statement, released on return, so nothing stays open. The row count is asked for
    // only when ExecDirect answers true; otherwise it is 0.
    odbc::Statement statement(*FConnection);
    FRowsAffected = statement.ExecDirect(FSql) ? statement.RowCount() : 0;
}

void TOdbcQuickQuery::Close()
{
    // The statement goes first, because it holds the addresses of buffers inside FCells.
    FStatement.reset();
    FColumns.clear();
    FFieldDefs.clear();
    FCells.clear();
    FOpen = false;
    FEof = true;
    FAnyLong = false;
    FAnyUnbound = false;
}

bool TOdbcQuickQuery::FetchRow()
{
    // Must happen before the fetch, which fills the lengths of bound columns. Unbound ones keep
    // kNotFetched until ReadUpTo reaches them, and a bound value that was read again in the last
    // row goes back to using its buffer.
    for (auto& cell : FCells) {
        cell.length = kNotFetched;
        cell.inPieces = false;
    }
    FNextUnread = 0;
    return FStatement->Fetch();
}

void TOdbcQuickQuery::Next()
{
    CheckOpen();
    // Moving on at the end does nothing.
    if (FEof)
        return;
    FEof = !FetchRow();
}

bool TOdbcQuickQuery::Prior(bool check)
{
    CheckOpen();
    // On a forward-only cursor, check chooses between an exception and the answer false.
    if (CursorType == dbctForwardOnly) {
        if (check)
            throw EOdbcQueryError(ForwardOnlyText());
        return false;
    }
    return true;
}

// The reference lasts until the next Open or Close, which clear the definitions.
const TFieldDef& TOdbcQuickQuery::GetFieldDef(int index) const
{
    CheckIndex(index);
    return FFieldDefs[static_cast<std::size_t>(index)];
}

// Trims blanks only from a value that fills the described size, where they can be padding. With
// size 5, "ab   " becomes "ab"; with size 10, "ab " is shorter than the column and keeps its
// blank. size counts UTF-16 units, and data is changed in place.
std::string TOdbcQuickQuery::TrimIfFull(char16_t* data, std::size_t size, const TFieldRec& rec) const
{
    const bool textField = rec.FieldType == ftString || rec.FieldType == ftFixedChar ||
                           rec.FieldType == ftWideString || rec.FieldType == ftFixedWideChar;
    if (TrimTrailingSpaces && textField && size >= rec.ColumnSize) {
        TrimTrailingBlanksW(data, static_cast<int>(size));
        // The call above gets size by value, so the new length is found here by dropping zero
        // units from the end.
        while (size > 0 && data[size - 1] == 0)
            --size;
    }
    return Utf16ToUtf8(std::u16string_view(data, size));
}

// Unbound columns are read in ascending order, whatever order the caller asks in, so drivers
// that only serve SQLGetData in column order still give every value.
void TOdbcQuickQuery::ReadUpTo(int index)
{
    // FNextUnread is kept between calls within a row. Asking for column 4 and then 2 reads the
    // unbound ones of 0 to 4 the first time and nothing the second.
    for (; FNextUnread <= index; ++FNextUnread) {
        TCell& cell = FCells[static_cast<std::size_t>(FNextUnread)];
        if (!cell.bound && cell.length == kNotFetched)
            ReadColumn(FNextUnread);
    }
}

void TOdbcQuickQuery::ReadColumn(int index)
{
    const TFieldRec& rec = FColumns[static_cast<std::size_t>(index)];
    TCell& cell = FCells[static_cast<std::size_t>(index)];
    const int column = index + 1;
    // Variable-length values read on demand come in pieces, so no declared size can cut them.
    if (rec.IsLong || rec.CType == SQL_C_WCHAR || rec.CType == SQL_C_BINARY) {
        cell.inPieces = true;
        // Lengths are stored in bytes, as the driver counts them, hence twice the number of UTF-16
        // units. The narrow branch serves long SQLite text; short SQL_C_CHAR columns go on to the
        // buffer below.
        if (rec.CType == SQL_C_WCHAR)
            cell.length = FStatement->GetWideText(column, cell.wide) ? static_cast<std::int64_t>(cell.wide.size() * 2)
                                                                     : SQL_NULL_DATA;
        else if (rec.CType == SQL_C_CHAR)
            cell.length = FStatement->GetCharData(column, cell.narrow) ? static_cast<std::int64_t>(cell.narrow.size())
                                                                       : SQL_NULL_DATA;
        else
            cell.length = FStatement->GetBytes(column, cell.bytes) ? static_cast<std::int64_t>(cell.bytes.size())
                                                                   : SQL_NULL_DATA;
        return;
    }
    // A short column of a result that has long ones: into its own buffer.
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(FStatement->Handle(), static_cast<SQLUSMALLINT>(column), rec.CType,
                              cell.buffer.data(), static_cast<SQLLEN>(cell.buffer.size()), &ind);
    odbc::Check(rc, odbc::HandleType::Stmt, FStatement->Handle(), FConnection->WideCalls());
    // For text that did not fit, this can be the full length or SQL_NO_TOTAL; ConvertBound
    // recognizes both and refuses the cut value.
    cell.length = ind;
}

// Expects a value that ReadColumn or the second read in ConvertBound has put into the cell, and
// that is not NULL. Long text is never trimmed, since it has no meaningful described size to fill.
TVariant TOdbcQuickQuery::ConvertPieces(int index)
{
    const TFieldRec& rec = FColumns[static_cast<std::size_t>(index)];
    TCell& cell = FCells[static_cast<std::size_t>(index)];
    if (rec.CType == SQL_C_WCHAR)
        return rec.IsLong ? Utf16ToUtf8(cell.wide) : TrimIfFull(cell.wide.data(), cell.wide.size(), rec);
    if (rec.CType == SQL_C_CHAR) {
        // Only well-formed UTF-8 travels on (ill-formed sequences become U+FFFD, as they do
        // on the wide path).
        if (std::all_of(cell.narrow.begin(), cell.narrow.end(), [](char ch) { return (ch & 0x80) == 0; }))
            return cell.narrow;
        return Utf16ToUtf8(Utf8ToUtf16(cell.narrow));
    }
    return cell.bytes;
}

// Converts a cell of either kind, bound or read on demand. The order of the tests matters: NULL
// and the other negative markers must be sorted out before the length is used as a size.
TVariant TOdbcQuickQuery::ConvertBound(int index)
{
    const TFieldRec& rec = FColumns[static_cast<std::size_t>(index)];
    TCell& cell = FCells[static_cast<std::size_t>(index)];
    if (cell.length == SQL_NULL_DATA)
        return TNull{};
    if (cell.inPieces)
        return ConvertPieces(index);
    if (cell.length == kNotFetched) // a driver that left a bound column's indicator alone
        throw EOdbcQueryError(FormatNamedString("SOdbcNoValueFetched", "No value fetched for field %s", rec.Name));
    // Bytes available to the value without its terminator. For 10 wide characters the buffer has
    // 42 bytes and room is 40.
    const std::int64_t room =
        rec.BufferLength - (rec.CType == SQL_C_WCHAR ? 2 : rec.CType == SQL_C_CHAR ? 1 : 0);
    if (IsVariableCType(rec.CType) && (cell.length == SQL_NO_TOTAL || cell.length > room)) {
        // A bound value longer than the size the driver described (PostgreSQL's varchar
        // without a length says 255): read again whole where the driver allows it.
        if (cell.bound && FGetDataOnBound && (FGetDataAnyOrder || !FAnyUnbound) && rec.CType != SQL_C_CHAR) {
            // Without any-order support this happens only if no column was left unbound, since
            // reading one may already have taken the driver past this column.
            const int column = index + 1;
            const bool got = rec.CType == SQL_C_WCHAR ? FStatement->GetWideText(column, cell.wide)
                                                      : FStatement->GetBytes(column, cell.bytes);
            if (got) {
                // Served from here on: the driver gives a value to SQLGetData only once.
                cell.inPieces = true;
                return ConvertPieces(index);
            }
        }
        throw EOdbcQueryError(TooLongText(rec.Name));
    }
    unsigned char* data = cell.buffer.data();
    switch (rec.CType) {
    case SQL_C_WCHAR:
        // The length is in bytes, so half of it is the number of UTF-16 units.
        return TrimIfFull(reinterpret_cast<char16_t*>(data), static_cast<std::size_t>(cell.length) / 2, rec);
    case SQL_C_CHAR: {
        std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(cell.length));
        if (rec.FieldType == ftGuid) {
            // Padding must go before the closing brace is added.
            while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
                text.pop_back();
            return "{" + text + "}";
        }
        std::string plain = NormalizeDecimalText(text);
        if (rec.FieldType == ftLargeint && plain.find('.') == std::string::npos) {
            // plain holds at least one digit, so looking at its first character is valid.
            const bool negative = plain[0] == '-';
            // Without leading zeros, digit strings of equal length compare as text in the order of
            // their values. 9223372036854775808 therefore stays a TDecimal, while the same digits
            // with a minus sign still fit an integer.
            const std::string digits = negative ? plain.substr(1) : plain;
            // Within the signed 64-bit range as an integer, beyond it (unsigned) exact as text.
            if (digits.size() < 19 || (digits.size() == 19 && digits <= (negative ? "9223372036854775808"
                                                                                   : "9223372036854775807")))
                return TextToInt(plain);
        }
        return TDecimal{plain};
    }
    case SQL_C_SBIGINT: {
        std::int64_t v = 0;
        // The buffer is plain bytes, so the value is copied out instead of being read through a
        // cast pointer.
        std::memcpy(&v, data, sizeof v);
        return v;
    }
    case SQL_C_LONG: {
        std::int32_t v = 0;
        std::memcpy(&v, data, sizeof v);
        if (rec.FieldType == ftBoolean)
            return v != 0 && v != 48;
        return static_cast<std::int64_t>(v);
    }
    case SQL_C_DOUBLE: {
        double v = 0;
        std::memcpy(&v, data, sizeof v);
        return v;
    }
    case SQL_C_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        std::memcpy(&d, data, sizeof d);
        return TTimestamp{d.year, d.month, d.day, 0, 0, 0, 0};
    }
    case SQL_C_TYPE_TIME: {
        SQL_TIME_STRUCT t{};
        std::memcpy(&t, data, sizeof t);
        // 1899-12-30 is day zero of a TDateTime, so a time alone carries no days.
        return TTimestamp{1899, 12, 30, t.hour, t.minute, t.second, 0};
    }
    case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t{};
        std::memcpy(&t, data, sizeof t);
        // ODBC counts the fraction in billionths of a second; its maximum of 999999999 fits an
        // int.
        return TTimestamp{t.year, t.month, t.day, t.hour, t.minute, t.second, static_cast<int>(t.fraction)};
    }
    case SQL_C_BINARY:
        // The check against room has already made sure that the length stays within the buffer.
        return TBytes(data, data + cell.length);
    default:
        // The column mapping yields only the C types handled above, so this catches one added
        // there without a case here.
        throw EOdbcQueryError(FormatNamedString("SOdbcUnsupportedCType", "Field %s has an unsupported C type %d",
                                                rec.Name, static_cast<int>(rec.CType)));
    }
}

TVariant TOdbcQuickQuery::GetValue(int index)
{
    CheckOpen();
    CheckIndex(index);
    // An open query can still have no row: the result was empty or Next has passed the last one.
    if (FEof)
        throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
    // A value read once stays in its cell for the rest of the row.
    if (FAnyUnbound && FCells[static_cast<std::size_t>(index)].length == kNotFetched)
        ReadUpTo(index);
    // The cell keeps its value, so the same column can be asked for again within the row.
    return ConvertBound(index);
}

// Text gives its UTF-8 bytes, and numbers and time stamps give the bytes of their text form. NULL
// gives an empty result, so a caller who must tell it from an empty value has to use GetValue.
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
