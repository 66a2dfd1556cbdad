#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/MariaDbDescribe.h"
#include "metadata/odbc/OdbcPlainDecimal.h"
#include "metadata/odbc/OdbcQueryCells.h"
#include "metadata/odbc/PostgreSqlDescribe.h"

#include "framework/NamedStrings.h"
#include "metadata/DateTimeText.h"
#include "platform/base/Hex.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Utf.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <utility>
#include <cstring>


namespace orvex {

namespace {

// Texts raised by the dataset.
std::string ForwardOnlyText() { return GetNamedString("SOdbcForwardOnlyCursor", "Forward only cursor!"); }
std::string NotOpenText() { return GetNamedString("SOdbcDataSetNotOpen", "Dataset is not open"); }
std::string NoFieldText(int index) { return FormatNamedString("SOdbcFieldIndexOutOfRange", "Field index %d out of range", index); }
std::string NoConnectionText() { return GetNamedString("SOdbcNotConnected", "The ODBC connection is not open"); }

// SQLite's driver measures the rest of its text at every piece read as characters, which costs
// the square of a long value's length: a hex text longer than this (its length known from the
// bound read) is read as binary data instead, decoded by the driver.
constexpr std::int64_t kMaxHexTextPieces = 1024 * 1024;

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
        giveBack(std::move(FOwnConnection), !FOnlyLightDescribes);
    }
    FOwnConnection.reset();
}

void TOdbcQuickQuery::SetConnection(const odbc::Connection* connection, TOdbcSourceNeedsPtr needs)
{
    FConnection = connection;
    FConnectionLifetime = connection ? connection->Lifetime() : std::weak_ptr<const void>();
    FRowsHeldWhole = false;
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
    FOnlyLightDescribes = true; // nothing run on it yet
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

void TOdbcQuickQuery::Open()
{
    if (FOpen)
        Close();
    if (!GetConnection() || !FConnection->Connected())
        throw EOdbcQueryError(NoConnectionText());
    FStatement = std::make_unique<odbc::Statement>(*FConnection);
    FPacked = false;
    FRecordList = false;
    const bool lightSoFar = std::exchange(FOnlyLightDescribes, false); // until described below
    try {
        FStatement->SetAttribute(SQL_ATTR_CURSOR_TYPE, static_cast<std::uintptr_t>(CursorType));
        const bool packedWhole = ResultArrivesWhole && !PackedWholeSql.empty() && !FPackedWholeRefused;
        FStatement->ExecDirect(packedWhole ? PackedWholeSql : FSql);
        FWholeRows = ResultArrivesWhole && !packedWhole ? FStatement->RowCount() : -1;
        FOpen = true;
        FFamily = Needs().Family;
        const std::uint32_t getData = Needs().GetDataExtensions;
        FGetDataOnBound = (getData & SQL_GD_BOUND) != 0;
        FGetDataAnyOrder = (getData & SQL_GD_ANY_ORDER) != 0;
        const bool anyColumn = (getData & SQL_GD_ANY_COLUMN) != 0;
        const bool getDataInBlock = (getData & SQL_GD_BLOCK) != 0;
        const bool light = !DescribedWithoutCatalog.empty() && FFamily == TOdbcDriverFamily::PostgreSql;
        std::vector<int> whole;
        auto described = light ? DescribePostgreSqlResult(*FStatement, DescribedWithoutCatalog, &whole)
                         : !NamedColumns.empty() && FFamily == TOdbcDriverFamily::MySql
                             ? DescribeMariaDbResult(*FStatement, NamedColumns)
                             : FStatement->DescribeColumns();
        // A value the select computes (a date's text, a BLOB's hex) is of no table: described
        // whole, it makes the driver read no catalog rows.
        FOnlyLightDescribes = lightSoFar && light && std::all_of(whole.begin(), whole.end(), [&](int column) {
            const auto at = static_cast<std::size_t>(column - 1);
            return at < DateTimeTextKinds.size() && DateTimeTextKinds[at] != ftUnknown;
        });
        if (!PackedColumns.empty() && !packedWhole) {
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
        if (packedWhole && !OpenPackedWhole()) {
            // Not the result planned: the plain statement, read as it is.
            FPackedWholeRefused = true;
            PackedColumns.clear();
            BesideColumns.clear();
            if (PlannedTypesChanged)
                PlannedTypesChanged(*this);
            Open();
            return;
        }
        if (packedWhole)
            return;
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
    FOnlyLightDescribes = false;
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
    FOnlyLightDescribes = false;
    odbc::Statement statement(*FConnection);
    FRowsAffected = statement.ExecDirect(FSql) ? statement.RowCount() : 0;
}

bool TOdbcQuickQuery::KnownRowCount(std::int64_t& count) const
{
    if (!FOpen || FWholeRows < 0)
        return false;
    count = FWholeRows;
    return true;
}

void TOdbcQuickQuery::Close()
{
    FStatement.reset();
    FWholeRows = -1;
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
    FRecordList = false;
    FShortLong = false;
    FLongInPieces = false;
    FCutRow = SIZE_MAX;
    // A read transaction of the query's own connection ends with the query.
    if (wasOpen && FOwnConnection && FOwnConnection->Connected() && !FOwnConnection->AutoCommit())
        FOwnConnection->Commit();
}

// The next block of rows, its first row current; false at the end.
bool TOdbcQuickQuery::FetchBlock()
{
    if (!FStatement->Fetch() || (FRowArraySize != 1 && FRowsFetched == 0)) {
        // At the end the cursor goes at once: some drivers hold the largest value read until
        // then (SQLite's twice over), and a source's locks go with it.
        FStatement->CloseCursor();
        return false;
    }
    if (FRowArraySize == 1)
        FRowsFetched = 1;
    FRow = 0;
    return true;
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
        if (!FetchBlock())
            return false;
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
    thread_local std::vector<char, TUnfilledAllocator<char>> chunk(65536); // one a thread, unzeroed: the driver writes it first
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
        if (rec.FieldType == ftGuid) {
            std::string text(chars, length);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
                text.pop_back();
            out = "{" + text + "}";
            return;
        }
        std::string plain;
        if (!NormalizePlainDecimalText(std::string_view(chars, length), plain)) {
            try {
                plain = NormalizeDecimalText(std::string(chars, length));
            } catch (const EOdbcQueryError& error) {
                // One value that is no number: its row fails, the rows after it are read on.
                throw EFieldValueError(fmt::format("{} ({})", error.what(), rec.Name));
            }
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

void TOdbcQuickQuery::ReadValue(int index, TVariant& into)
{
    CheckOpen();
    CheckIndex(index);
    if (FEof)
        throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
    if (FStatement && !FStatement->Valid()) // closed by a disconnect: raises, as a read from the driver would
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
