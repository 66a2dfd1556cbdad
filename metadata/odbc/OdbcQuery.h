#pragma once
// A light read-only dataset over one ODBC statement: it executes one SQL text, describes the
// result and binds the columns. Where the driver can read a bound value again whole, every
// column is bound (long ones with a short buffer; a longer value is read again in pieces) and
// fetched a block of rows at a time where that is safe; otherwise long and unbound values are
// read on demand. Exact numbers come back as TDecimal (fetched as text), timestamps with their
// fraction, character data as UTF-8 (read as such where the driver's client character set is
// UTF-8, else as wide characters converted here).
#include "metadata/DataSet.h"
#include "metadata/odbc/OdbcSourceNeeds.h"
#include "platform/base/Exception.h"
#include "platform/odbc/Odbc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

// Errors of the dataset itself (driver errors arrive as odbc::EOdbcError with the driver's text).
ORVEX_EXCEPTION(EOdbcQueryError, Exception);

// Passed to the driver as SQL_ATTR_CURSOR_TYPE (ordinals 0..3).
enum TOdbcCursorType : std::uint8_t { dbctForwardOnly, dbctKeysetDriven, dbctDinamic, dbctStatic };

// One result column as described and mapped.
struct TFieldRec {
    std::string Name;
    short SqlType = 0;
    std::uint64_t ColumnSize = 0;
    short DecimalDigits = 0;
    short Nullable = 0;
    short CType = 0;             // ODBC C type used to read the value
    TFieldType FieldType = ftUnknown;
    std::int64_t BufferLength = 0; // bytes; 0 for long columns
    bool IsLong = false;           // read in pieces, never bound
    bool HexText = false;          // binary data read as the driver's hex text (see HexTextColumns)
    bool HexDigitsOnly = false;    // ... as the hex digits alone, which the statement casts it to
};

// Maps a described column to its C type, buffer and field type.
TFieldRec MapOdbcColumn(const odbc::ColumnInfo& column, TOdbcDriverFamily family);

// Whether a column's values can be read packed (PackedColumns): its C type is one the server's
// text of the value turns into exactly (integers, doubles, UTF-8 text, hex digits of binary data).
bool PackableColumn(const TFieldRec& column);
// A value of a packed row as the server writes it: its text (an expression of the server's, NULL
// for NULL) and, where the server can tell it without making the text twice, its length in bytes
// (empty: the text's).
struct TPackedValueText {
    std::string Text;
    std::string Bytes;
};
// The text expression of a packed row: for each value its length in bytes, a colon and its text,
// or a minus sign for NULL.
std::string PackedRowText(const std::vector<TPackedValueText>& values);

// The text expression of a row value of these values (expressions of the server's): each value's
// own output text, quoted where the row's syntax needs it, NULL as nothing (PackedAsRecord).
std::string RecordRowText(const std::vector<std::string>& values);
// A row value's text split into its values (nullopt: NULL) by the server's reading rule; false
// where the text is not one.
bool SplitRecordText(std::string_view text, std::vector<std::optional<std::string>>& values);
// Row values' texts one after the other, each of that many values, added to rows; false where
// the text is not so.
bool SplitRecordTexts(std::string_view text, std::size_t cells, std::vector<std::vector<std::optional<std::string>>>& rows);
// One value of a quoted packed row's text (TOdbcQuickQuery::PackedQuoted) from at, left after it:
// the bare word NULL (present false), a quoted text unescaped (into scratch where it holds an
// escape), or a bare text up to the next comma; false where no such value starts at at.
bool ReadQuotedValue(const char*& at, const char* end, std::string& scratch, std::string_view& value, bool& present);
// Such a text's values (nullopt: NULL), a comma between two; false where the text is not one.
bool SplitQuotedText(std::string_view text, std::vector<std::optional<std::string>>& values);

// Plain decimal text ("-0.5", "12.30") from what a driver gives ("-.5", "1.23E1", " 12.30 ").
std::string NormalizeDecimalText(const std::string& text);

// Storage the driver writes before it is read: grown without zero-filling it first (a block of
// packed rows is a quarter of a megabyte, allocated again for each table's query).
template <class T>
struct TUnfilledAllocator : std::allocator<T> {
    TUnfilledAllocator() = default;
    template <class U>
    TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... TArgs>
    void construct(U* at, TArgs&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
    }
};

class TOdbcQuickQuery : public TDataSet {
public:
    TOdbcQuickQuery();
    ~TOdbcQuickQuery() override;

    // Component name (for logs); the database names its queries.
    std::string Name;
    TOdbcCursorType CursorType = dbctForwardOnly;
    // Character values that fill their column's whole width lose their trailing spaces.
    bool TrimTrailingSpaces = false;
    // The driver hands out text as UTF-8 for SQL_C_CHAR: text is read that way, without the
    // driver widening it and this dataset narrowing it again.
    bool TextAsUtf8 = false;
    // By result column: a text the statement casts a date or time to, read and checked as a
    // value of this kind (ftDate, ftTime, ftDateTime); ftBlob: binary data the statement gives as
    // its hex digits (two a byte, either case, nothing around them), decoded here; ftUnknown or
    // none: as described.
    std::vector<TFieldType> DateTimeTextKinds;
    // By result column: binary data read as the driver's hex text X'..' and decoded here, in
    // pieces as they come (SQLite's driver keeps BLOBs as such text and decodes it for a binary
    // read a digit at a time, at three times the cost). For columns of BLOBs only: a value the
    // driver hands out in another form fails when it is read. Values of unknown length (unbound)
    // and long ones (over 1 MiB of text) are read as binary data all the same.
    std::vector<bool> HexTextColumns;
    // Bytes a block of bound rows may take (grown buffers included).
    std::int64_t BlockBytes = std::int64_t{4} << 20;
    // Running the statement again hands out the same rows in the same order (it orders by a
    // unique key and reads in a snapshot). MariaDB's long columns are then bound with short
    // buffers and the rows fetched in blocks, as their driver reads cheapest; a value longer than
    // its buffer, which that driver cannot read again, makes the statement run again from that
    // row on with long values read in pieces (and the buffer grow for the next statement).
    bool RereadsInOrder = false;
    // Set before Open: the statement's one result column is each row's values packed into one
    // text (see PackedRowText), of these columns as another statement described them; each row
    // is unpacked into the values the driver would hand out for them, so the rows read as that
    // statement's. The driver then does its work per value once a row (on PostgreSQL, most of
    // its reading cost). Only columns PackableColumn accepts. Empty: the result's own columns.
    std::vector<TFieldRec> PackedColumns;
    // By column of PackedColumns: not in the packed text but a result column of its own after it
    // (in column order), read as described (a column the packed text cannot carry exactly leaves
    // the others packed). Such a column may be of any kind.
    std::vector<bool> BesideColumns;
    // With PackedColumns: the result's first column is a row value's text of the packed columns
    // (see RecordRowText) instead of the length-prefixed packing.
    bool PackedAsRecord = false;
    // With PackedColumns: the bytes of the longest packed text a row can make, where the caller
    // knows them (a packed text is then never longer than its buffer); 0: not known.
    std::int64_t PackedRowBytes = 0;
    // With PackedColumns: the result's first column is the packed columns' values each quoted as
    // MariaDB's QUOTE writes it or bare (NULL the bare word), separated by commas (see
    // SplitQuotedRow), instead of the length-prefixed packing.
    bool PackedQuoted = false;
    // With PackedColumns and PackedAsRecord, none beside: the result is one row, the rows' count
    // and their row value texts joined by commas (as PackedWholeListed's second statement gives).
    bool PackedListed = false;
    // Set before Open: the driver takes the whole result in when the statement runs (no server
    // cursor), so its row count (SQLRowCount) is the rows this reads, known as it opens.
    bool ResultArrivesWhole = false;
    // Set before Open, with ResultArrivesWhole: run instead of the SQL, two statements in one
    // round trip: the SQL filtered to give rows only where a column is no longer of the type
    // planned, its result describing the columns; then a select of the same rows each as a row
    // value's text of those columns (see PackedAsRecord). Where a column so described cannot be
    // read packed (PackableColumn), their number is not the row text's, or the first result has
    // rows, the SQL itself is run and read as it is, then and from then on.
    std::string PackedWholeSql;
    // ... and the number of values in its row text.
    std::size_t PackedWholeColumns = 0;
    // ... and its second statement gives one row: the rows' count, then their row value texts
    // joined by commas (NULL where there are none), split here row by row. The driver then
    // receives, stores and converts one value a table instead of one a row.
    bool PackedWholeListed = false;
    // ... and, the rows read, its own connection goes back to where it came from at once.
    bool PackedWholeGivesBack = false;
    // Called where PackedWholeSql's first result tells that the types planned are no longer
    // the table's, before the plain statement runs: it may plan that statement again (SetSql,
    // DateTimeTextKinds, DescribedWithoutCatalog).
    std::function<void(TOdbcQuickQuery&)> PlannedTypesChanged;
    // PostgreSQL, by result column: described without the answers that make the driver read the
    // catalog rows of its table (DescribePostgreSqlResult), its Nullable then unknown (reading
    // does not use it); for a column the driver describes alike either way (the source's catalog
    // tells). Empty: the driver's whole description of every column.
    std::vector<bool> DescribedWithoutCatalog;
    // MariaDB: the result's column names as its select gives them, each column described
    // without its name (DescribeMariaDbResult). Empty: the driver's whole description.
    std::vector<std::string> NamedColumns;

    // The connection to run on, and what its source needs (read from the connection at the
    // first open when not given). The dataset may outlive its session or the connection itself:
    // then reading raises and closing or destroying it does nothing more.
    void SetConnection(const odbc::Connection* connection, TOdbcSourceNeedsPtr needs = nullptr);
    // nullptr once the connection has been destroyed.
    const odbc::Connection* GetConnection() const;
    // A connection of the query's own (reading on it keeps the shared one free); it is used
    // from the next Open on, lives as long as the query, and an open transaction on it is
    // committed when the query closes.
    // giveBack: where the connection goes when the query is done with it, instead of being
    // closed (called once no statement of the query's is left on it); described: whether its
    // driver may have read a table's catalog rows on it (PostgreSQL's keeps them until the
    // connection closes): false only where every open described its result without them.
    using TGiveBack = std::function<void(std::unique_ptr<odbc::Connection>, bool described)>;
    void AdoptConnection(std::unique_ptr<odbc::Connection> connection, TOdbcSourceNeedsPtr needs = nullptr,
                         TGiveBack giveBack = nullptr);
    bool HasOwnConnection() const { return FOwnConnection != nullptr; }
    // Rows read whole whose connection went back (PackedWholeGivesBack) need none either.
    bool ReadsOnOwnConnection() const override { return HasOwnConnection() || FRowsHeldWhole; }

    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }

    void Open() override;
    void Close() override;
    bool Active() const override { return FOpen; }
    // Runs the SQL without describing a result; the statement is closed afterwards.
    void ExecSQL() override;
    // Rows touched by the last ExecSQL (-1 when the driver cannot tell).
    std::int64_t RowsAffected() const { return FRowsAffected; }

    bool Eof() const override { return FEof; }
    void Next() override;
    bool IsUniDirectional() const override { return CursorType == dbctForwardOnly; }
    bool KnownRowCount(std::int64_t& count) const override;
    // Going back: a forward-only dataset raises "Forward only cursor!" (or answers false when
    // check is off); the other cursor types answer true and stay where they are.
    bool Prior(bool check = true);

    // Prepares the SQL text on a statement of its own and describes its columns, without
    // executing it; required from the column's nullability, read-only where the driver says so.
    std::vector<TFieldDef> DescribeFields() override;

    int FieldCount() const override { return static_cast<int>(FColumns.size()); }
    const TFieldDef& GetFieldDef(int index) const override;
    TVariant GetValue(int index) override;
    void ReadValue(int index, TVariant& into) override;
    void SetTextDecoder(TTextDecoderPtr decoder) override { FTextDecoder = std::move(decoder); }
    bool CanCapture() const override { return FOpen; }
    void CaptureRow(TCapturedRow& row) override;
    void ConvertCaptured(int index, const TCapturedValue& value, TVariant& into) override;
    bool CapturedHexDigits(int index, const TCapturedValue& value, std::string_view& digits) const override;
    bool CapturedText(int index, const TCapturedValue& value, std::string_view& text) const override;
    bool CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const override;
    TCapturedForm CapturedForm(int index) const override;
    // The first count columns of the current row captured (the later ones may still be read).
    // take: texts and binary data read in pieces move into the row instead of being copied;
    // those columns cannot be read again for this row (reading raises).
    void CaptureColumns(TCapturedRow& row, int count, bool take = false);
    // The current row and those after it in the fetched block captured into rows from `at` on,
    // as CaptureRow and Next one row after the other capture them, without the checks each row
    // would make again: up to `most` rows, and up to the row that brings their bytes
    // (CapturedRowBytes, added to `bytes`) to `room`. The last of them is left current, so Next
    // goes on from it. Answers the rows captured; 0 where the block is not read whole by its
    // bindings (values read in pieces or unbound, packed rows): CaptureRow then.
    std::size_t CaptureBlockRows(std::vector<TCapturedRow>& rows, std::size_t at, std::size_t most, std::size_t room,
                                 std::size_t& bytes);
    // What a captured row holds, as a reader of rows ahead counts it against its bounds.
    static std::size_t CapturedValueBytes(const TCapturedValue& value) { return value.Bytes.size() + sizeof(TCapturedValue); }
    static std::size_t CapturedRowBytes(const TCapturedRow& row)
    {
        std::size_t bytes = 0;
        for (const TCapturedValue& value : row)
            bytes += CapturedValueBytes(value);
        return bytes;
    }
    // The bits of TCapturedValue::Kind this query sets; a dataset that wraps it may mark captured
    // values in the bits above, which ConvertCaptured passes over.
    static constexpr int kCapturedKindBits = 0xFF;
    // A captured value of a column described as rec: reads nothing of the current result, only
    // the trim setting and the text decoder, so it may run while the query reopens.
    void ConvertCapturedAs(const TFieldRec& rec, const TCapturedValue& value, TVariant& into) const;
    bool CapturedHexDigitsAs(const TFieldRec& rec, const TCapturedValue& value, std::string_view& digits) const;
    bool CapturedTextAs(const TFieldRec& rec, const TCapturedValue& value, std::string_view& text) const;
    bool CapturedDateTimeAs(const TFieldRec& rec, const TCapturedValue& value, std::string_view& text) const;
    TCapturedForm CapturedFormAs(const TFieldRec& rec) const;
    bool NarrowTextColumn(const TFieldRec& rec) const;
    // The 8-bit text of a captured character value as the driver delivered it, unchecked and
    // unconverted; false for NULL, other kinds and values ConvertCaptured would refuse.
    bool CapturedChars(int index, const TCapturedValue& value, std::string_view& chars) const;
    bool CapturedCharsAs(const TFieldRec& rec, const TCapturedValue& value, std::string_view& chars) const;
    // The value as bytes: binary data as it is, text as UTF-8; empty for NULL.
    TBytes GetBlob(int index);

    const std::vector<TFieldRec>& Columns() const { return FColumns; }
    TOdbcDriverFamily DriverFamily() const { return FFamily; }
    // Rows fetched by one driver call (1 unless block fetch is in use).
    std::size_t RowArraySize() const { return FRowArraySize; }
    // Whether the column is bound (its values arrive with the fetch).
    bool IsBound(int index) const;
    // The rows are read packed (PackedColumns, or PackedWholeSql's rows).
    bool ReadsPackedRows() const { return FPacked; }
    // ... as one text of a whole result's rows (PackedWholeListed).
    bool ReadsListedRows() const { return FRecordList; }

private:
    struct TCell;
    const TOdbcSourceNeeds& Needs();
    void ReleaseOwnConnection();
    void CheckOpen() const;
    void CheckIndex(int index) const;
    bool FetchRow();
    bool FetchBlock();
    std::size_t FirstCutRow();
    bool AnyCutValue() const;
    bool ReadOnInPieces();
    void ReadOverflowing();
    void GrowBuffers();
    void ResetCells();
    void UseRowArray();
    // The cells and flags a packed open starts from (every packed read's columns are its own).
    void StartPackedOpen();
    void OpenPacked(std::size_t resultColumns);
    bool OpenPackedWhole();
    bool Beside(std::size_t column) const;
    bool FetchPackedRow();
    const char* ReadPackedWhole(int column, std::int64_t length);
    void SplitPackedRow(const char* text, std::size_t size);
    void UnpackRow(const char* text, std::size_t size);
    void SplitRecordRow(const char* text, std::size_t size);
    void SplitQuotedRow(const char* text, std::size_t size);
    void PutPackedText(std::size_t column, const char* text, std::size_t length);
    void ReadRecordRow(const char*& at, const char* end);
    void PreparePackedCell(std::size_t column);
    void OpenRecordList(std::size_t resultColumns);
    // ... for a ranged read (PackedListed), its buffer kept for the next range.
    void OpenListedRange(std::size_t resultColumns);
    bool NextListedRecord();
    void PutPackedValue(std::size_t column, const char* value, std::size_t length);
    void ReadUpTo(int index);
    void ReadColumn(int index);
    void ReadPieces(int index);
    std::int64_t ReadHexTextPieces(int column, const TFieldRec& rec, std::int64_t length, std::string& bytes);
    void Convert(int index, TVariant& out);
    // A value of the column from its bytes (neither NULL nor in pieces, and whole).
    void ConvertData(const TFieldRec& rec, const unsigned char* data, std::size_t length, TVariant& out) const;
    void ConvertDateTimeText(const TFieldRec& rec, std::string_view text, TVariant& out) const;
    void ReadAsDateTimeText(TFieldRec& r, std::size_t column) const;
    void ConvertPiecesData(const TFieldRec& rec, const char* data, std::size_t size, TVariant& out) const;
    void ConvertPieces(int index, TVariant& out);
    void AssignWide(const char16_t* data, std::size_t size, const TFieldRec& rec, TVariant& out) const;
    std::string_view NarrowText(const char* data, std::size_t size, const TFieldRec& rec) const;
    void AssignNarrow(const char* data, std::size_t size, const TFieldRec& rec, TVariant& out) const;

    const odbc::Connection* FConnection = nullptr;
    TTextDecoderPtr FTextDecoder; // 8-bit texts: from the source's character set
    std::weak_ptr<const void> FConnectionLifetime;
    std::unique_ptr<odbc::Connection> FOwnConnection;
    bool FRowsHeldWhole = false; // its rows all read, its connection given back
    TGiveBack FGiveBack;
    // Every statement on the connection it holds was an Open that described its result without
    // the driver's catalog read (see TGiveBack).
    bool FOnlyLightDescribes = false;
    std::string FSql;
    std::unique_ptr<odbc::Statement> FStatement;
    bool FOpen = false;
    bool FEof = true;
    bool FAnyLong = false;
    bool FAnyUnbound = false;      // some columns are read with SQLGetData
    bool FGetDataOnBound = false;  // the driver serves SQLGetData on bound columns too
    bool FGetDataAnyOrder = false; // ... and on columns in any order
    bool FRereadBound = false;     // a bound value longer than its buffer is read again whole
    bool FGrow = false;            // a buffer grows before the next fetch
    int FNextUnread = 0;           // unbound columns before this one are read for the current row
    std::size_t FRowArraySize = 1; // rows per fetch
    std::uint64_t FRowsFetched = 0; // rows of the current block (the driver writes it)
    std::size_t FRow = 0;          // the current row within the block
    bool FShortLong = false;       // long columns bound short in blocks (see RereadsInOrder)
    bool FLongInPieces = false;    // ... given up for the rest of this statement
    bool FLongNeverShort = false;  // ... for every statement from now on (values too long for it)
    std::size_t FCutRow = SIZE_MAX; // the block's first row with a value cut by its buffer
    bool FBlockCut = false;         // ... or any such row (values read again, FRereadBound)
    std::uint64_t FRowsHanded = 0; // rows of this statement made current
    // By column: a long column's bound bytes (0: the default), kept from statement to statement.
    std::vector<std::int64_t> FLongBindBytes;
    std::int64_t FRowsAffected = -1;
    std::int64_t FWholeRows = -1; // the result's rows where it arrived whole (ResultArrivesWhole)
    TOdbcSourceNeedsPtr FNeeds;
    TOdbcDriverFamily FFamily = TOdbcDriverFamily::None;
    std::vector<TFieldRec> FColumns;
    std::vector<TFieldDef> FFieldDefs;
    std::vector<TCell> FCells;
    // Reading packed rows (PackedColumns): the packed texts of a block, and a cut one read whole.
    bool FPacked = false;
    std::vector<char, TUnfilledAllocator<char>> FPackedBuffer;
    std::vector<std::int64_t> FPackedLengths;
    std::int64_t FPackedElement = 0;
    std::int64_t FPackedWanted = 0; // element bytes from the next fetch on (0: as it is)
    std::int64_t FPackedBesideBytes = 0; // a row's bytes of the columns beside the packed text
    std::string FPackedWhole;
    // The cells in the packed text and beside it, in column order (set as a packed read opens):
    // a row's split and its beside values walk their own columns, not every cell.
    std::vector<std::size_t> FPackedCells;
    std::vector<std::size_t> FBesideCells;
    std::string FUnquoted; // a quoted value with escapes, unescaped
    std::string FRecordValue; // a quoted value of a row value's text, unquoted
    bool FPackedWholeRefused = false; // PackedWholeSql's result was not the one planned
    // Reading PackedWholeListed's rows: the part of their text not yet read.
    bool FRecordList = false;
    const char* FListAt = nullptr;
    const char* FListEnd = nullptr;
    std::int64_t FListCount = 0;
};

} // namespace orvex
