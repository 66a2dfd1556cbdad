#pragma once
// The forward-reading row source that source databases answer from OpenQuery/CreateQuery and
// that the migration engine reads rows from. Adapters implement it over their driver.
#include "platform/base/Exception.h"
#include "platform/base/Variant.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

// One value of the current row that cannot be read as its field's kind without changing it (a
// text in an integer column, a day that no calendar has): the row is unusable, the dataset is
// not, so a reader may go on with the next value and the next row.
ORVEX_EXCEPTION(EFieldValueError, Exception);

// How a dataset turns the bytes of a text its driver hands out as 8-bit text into UTF-8: from
// the source's own character set (an iconv name; empty for UTF-8), and whether a byte sequence
// that is not valid there fails the value (EFieldValueError) or becomes U+FFFD. Raw keeps the
// bytes as they are, for a wrapper that decodes after reading its own tags.
class TTextDecoder {
public:
    // Raises EFieldValueError naming the character set when this system cannot convert from it.
    TTextDecoder(std::string charset, std::string shownName, bool raiseOnInvalid, bool raw = false);
    ~TTextDecoder();
    TTextDecoder(const TTextDecoder&) = delete;
    TTextDecoder& operator=(const TTextDecoder&) = delete;

    bool Raw() const { return FRaw; }
    void Decode(std::string_view bytes, std::string& out) const;

private:
    std::string FCharset;
    std::string FShownName;
    bool FRaiseOnInvalid;
    bool FRaw;
    void* FConverter = nullptr; // iconv_t; null for UTF-8
    mutable std::mutex FLock;   // one iconv state, reset per value
};
using TTextDecoderPtr = std::shared_ptr<const TTextDecoder>;

// Flags of TCoreDatabase::OpenQuery and CreateQuery (combinable; 2 has no meaning).
// Each adapter ignores the bits it does not use.
enum TQueryFlag : int {
    qfForwardOnly = 1,         // forward-only cursor (without it the dataset may scroll)
    qfParseParams = 4,         // parse parameters in the SQL text
    qfAutoCalcFields = 8,      // compute calculated fields automatically
    qfExecute = 16,            // execute without opening a result set (OpenQuery only)
    qfTrimTrailingSpaces = 32, // trim trailing spaces of fixed-width texts when rows are read
    qfStreamRows = 64,         // rows are read once, forward: the adapter may stream them on a
                               // connection of the query's own, whatever its data source says
};

// Field kinds of a result column. The order is meaningful: range checks use it.
enum TFieldType : std::uint8_t {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
    ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
    ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
    ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo, ftOraTimeStamp,
    ftOraInterval,
};
constexpr int kFieldTypeCount = ftOraInterval + 1;

std::string FieldTypeName(TFieldType type); // "ftString", ...

// Long values read as a whole (binary or text blobs).
bool IsBlobFieldType(TFieldType type);
// Values that are bytes rather than text or numbers (written as binary literals).
bool IsBinaryFieldType(TFieldType type);
// Values that are text, fixed or variable, short or long.
bool IsTextFieldType(TFieldType type);
// Dates, times of day, and both (ftTimeStamp a datetime2).
bool IsDateFieldType(TFieldType type);
// Digits of a plain decimal text ("-12.340") before and after the point, leading zeros of the
// whole part and trailing zeros of the fraction left out: {2, 2}.
std::pair<int, int> DecimalTextDigits(std::string_view text);

// The precision of an ftFloat field whose values are single-precision (carried as double).
constexpr int kSinglePrecision = 7;

// One result column.
struct TFieldDef {
    std::string Name;
    TFieldType DataType = ftUnknown;
    std::int64_t Size = 0;   // characters or bytes for text and binary kinds, else 0
    int Precision = 0;       // decimal digits where the driver reports them; an ftFloat of
                             // kSinglePrecision holds single-precision values
    bool Required = false;  // the column takes no NULL
    bool ReadOnly = false;  // the column cannot be written through the query
};

// Values come back as TVariant:
//   null                                   TNull
//   ftString/FixedChar/Memo/FmtMemo/Wide*  std::string (UTF-8)
//   ftGuid                                 std::string "{...}"
//   ftSmallint/Integer/Word/AutoInc/Largeint  std::int64_t
//   ftBoolean                              bool
//   ftFloat/Currency                       double
//   ftBCD/FMTBcd                           TDecimal
//   ftDate/Time/DateTime/TimeStamp         TTimestamp (ftTimeStamp: a datetime2, year 1 on, 100 ns steps)
//   ftBytes/VarBytes/Blob and other binary TBytes
// A value copied as the source delivered it, before it becomes a TVariant: so the thread that
// reads the source can move on while another turns the copies into values. Length and Kind mean
// what the dataset that captured it says; Bytes keep their capacity from row to row.
struct TCapturedValue {
    std::int64_t Length = 0;
    int Kind = 0;
    std::string Bytes;
};
using TCapturedRow = std::vector<TCapturedValue>;

// What ConvertCaptured gives for a captured value of a column, told by the value's bytes alone.
// For a value whose Kind is DataKind: NULL where its Length is NullLength; where its Length is 0
// or more, by Shape (csOther: not told):
//   csInteger64    std::int64_t of the first eight Bytes
//   csInteger32    std::int64_t of the std::int32_t in the first four Bytes
//   csReal         double of the first eight Bytes
//   csDateTimeText the moment of its text, where the Length is 19 and the first 19 Bytes are a
//                  plain date and time (IsPlainDateTimeText), to the second
//   csText         the std::string of its first Length Bytes, where Length is at most the size
//                  of Bytes and they are well-formed UTF-8 (IsWellFormedUtf8)
//   csBytes        the TBytes of its first Length Bytes, where Length is at most the size of Bytes
//   csDecimalText  the TDecimal of NormalizePlainDecimalText of its first Length Bytes, where
//                  Length is at most the size of Bytes and they are a sign (or none) and digits
//                  with at most one point (at least one digit)
//   csIntegerText  the std::int64_t of its first Length Bytes, where Length is at most the size
//                  of Bytes and they are a whole number's plain text (ReadPlainIntegerText)
//   csDateText     the moment (a day, no time) of its first Length Bytes, where Length is at
//                  most the size of Bytes and they are exactly "yyyy-mm-dd" that
//                  ReadPlainDateTime reads
// Any other value, and every value of a column of shape csUnknown: ConvertCaptured decides.
enum TCapturedShape : std::uint8_t { csUnknown, csOther, csInteger64, csInteger32, csReal, csDateTimeText, csText, csBytes,
                                     csDecimalText, csIntegerText, csDateText };
// A whole number's plain text: a minus sign or none, then 1 to 18 digits, the first not 0 unless
// it is the only one (and then no sign). False (value unspecified) for any other text.
bool ReadPlainIntegerText(std::string_view text, std::int64_t& value);
struct TCapturedForm {
    TCapturedShape Shape = csUnknown;
    int DataKind = 0;
    std::int64_t NullLength = -1;
};

//
// Lifecycle: Open executes the SQL and stands on the first row (Eof when the result is empty);
// Next moves on; Eof turns true after the last row. Close may be called at any time.
class TDataSet {
public:
    virtual ~TDataSet() = default;

    virtual void SetSql(const std::string& sql) = 0;
    virtual const std::string& GetSql() const = 0;

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Active() const = 0;
    // Runs the SQL without a result set. Base: Open, then Close.
    virtual void ExecSQL();

    virtual bool Eof() const = 0;
    virtual void Next() = 0;
    // Forward-only datasets raise when asked to go back.
    virtual bool IsUniDirectional() const { return true; }

    virtual int FieldCount() const = 0;
    virtual const TFieldDef& GetFieldDef(int index) const = 0;
    // Value of the current row; the dataset may read it on demand, hence not const.
    virtual TVariant GetValue(int index) = 0;
    // The same into a slot the caller keeps from row to row: a text or bytes value reuses the
    // slot's storage, so reading a row allocates nothing once the slots have grown.
    virtual void ReadValue(int index, TVariant& into) { into = GetValue(index); }
    virtual bool IsNullValue(int index) { return IsNull(GetValue(index)); }
    // Texts the driver hands out as 8-bit bytes go through the decoder (set before Open); datasets
    // whose texts arrive as UTF-16 or already checked ignore it.
    virtual void SetTextDecoder(TTextDecoderPtr decoder) { (void)decoder; }
    // Whether the copy knows the type of every column the values go into and judges each value by
    // it: a source that checks values against its declared types on its own for want of that
    // (SQLite, which enforces none) then leaves ranges and digits to that rule. Set before a value
    // is read.
    virtual void SetValuesJudgedByDestination(bool judged) { (void)judged; }

    // Threads that read the source at once (more than one for a table read in ranges).
    virtual int ReadingThreads() const { return 1; }
    // Whether the open dataset reads, and closes, on a connection of its own alone, so that the
    // source's shared connection may serve another thread meanwhile. Base: false.
    virtual bool ReadsOnOwnConnection() const { return false; }
    // The number of rows the open dataset reads, where it learnt it exactly while opening (a
    // pass over the rows it made anyway); false where it did not. Base: false.
    virtual bool KnownRowCount(std::int64_t& count) const
    {
        (void)count;
        return false;
    }
    // An unopened dataset whose one value is the number of rows the open dataset reads, counted
    // on a connection the dataset already holds (where a count of the caller's own would take
    // a connection, and a log-in, for it); nullptr where it has none. Base: nullptr.
    virtual std::unique_ptr<TDataSet> RowCountQuery() { return nullptr; }

    // Reading in two steps, where the dataset can (CanCapture, once open): CaptureRow copies the
    // current row as delivered (it raises what moving through the source raises); then
    // ConvertCaptured turns one copy into the value ReadValue would have read, with the same
    // errors. ConvertCaptured may run on other threads than the reading one, several at once,
    // while the dataset reads on; it touches nothing the reading or another conversion changes.
    virtual bool CanCapture() const { return false; }
    virtual void CaptureRow(TCapturedRow& row);
    virtual void ConvertCaptured(int index, const TCapturedValue& value, TVariant& into);
    // Rows the dataset captured already on threads of its own, handed over at once instead of
    // row by row: rows takes them (its first answered entries; its storage goes back to the
    // dataset for reuse), bytes grows by their size, and the dataset stands on the row after
    // them. Answers 0 when it holds none to hand over this way (then CaptureRow). Base: 0.
    virtual std::size_t TakeCapturedRows(std::vector<TCapturedRow>& rows, std::size_t& bytes);
    // Whether moving on (Eof, TakeCapturedRows) would find rows its own threads read already,
    // without waiting for them. Only a hint: they may come or go meanwhile. Base: true.
    virtual bool RowsWaiting() const { return true; }
    // The hex digits of a captured binary value the dataset holds as hex text (two a byte, either
    // case), so that a literal of its bytes may be written from them: ConvertCaptured would give
    // their bytes, or raise where they are no hex digits. False where the value is held otherwise
    // (as bytes, NULL, of another kind); ConvertCaptured decides then. Thread rules as there.
    virtual bool CapturedHexDigits(int index, const TCapturedValue& value, std::string_view& digits) const
    {
        (void)index;
        (void)value;
        (void)digits;
        return false;
    }
    // The UTF-8 text of a captured text value, in place, where ConvertCaptured would give exactly
    // it as a std::string (trimmed as it would be), so that a literal may be written from it
    // without the copy. False where ConvertCaptured would give anything else, change the bytes or
    // refuse them (NULL, another kind, a text to decode or mend); ConvertCaptured decides then.
    // Thread rules as there.
    virtual bool CapturedText(int index, const TCapturedValue& value, std::string_view& text) const
    {
        (void)index;
        (void)value;
        (void)text;
        return false;
    }
    // The text of a captured date-and-time value of a date-and-time field in the form
    // "yyyy-mm-dd hh:mm:ss" (year 0001 and later, a day of the calendar, a time of day), where
    // ConvertCaptured would give exactly that moment with no fraction of a second, so that a
    // literal may be written from it. False for anything else; ConvertCaptured decides then.
    // Thread rules as there.
    virtual bool CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const
    {
        (void)index;
        (void)value;
        (void)text;
        return false;
    }

    // How the column's captured values are held, the same for every row, so that a reader may
    // take each from its bytes by the shape chosen once instead of asking for it (see
    // TCapturedForm). Thread rules as ConvertCaptured. Base: nothing is known.
    virtual TCapturedForm CapturedForm(int index) const
    {
        (void)index;
        return {};
    }

    // The result columns of the SQL text without reading a row (a prepared query that is not
    // opened); an open dataset answers its own columns. Base: raises for a closed dataset.
    virtual std::vector<TFieldDef> DescribeFields();

    // Position of the named field (ASCII case ignored), -1 when none.
    int FieldIndex(std::string_view name) const;
    // The named field's value; raises naming the field when there is none.
    TVariant GetValueByName(std::string_view name);
    const std::string& FieldName(int index) const { return GetFieldDef(index).Name; }
    TFieldType FieldDataType(int index) const { return GetFieldDef(index).DataType; }
};

using TDataSetPtr = std::unique_ptr<TDataSet>;

} // namespace orvex
