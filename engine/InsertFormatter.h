#pragma once
// INSERT statement pieces: the literal of every source value and the fixed text around a row.
// The extractor calls FormatValue for every field of every row, so literals are appended to a
// caller-owned buffer that is reused from row to row; nothing else is allocated per value.
#include "engine/Encodings.h"
#include "engine/ProjectInfo.h"
#include "metadata/CoreMeta.h"
#include "metadata/DataSet.h"
#include "metadata/mssql/MsTypes.h"
#include "platform/base/Exception.h"
#include "platform/base/Variant.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(EInsertFormatError, Exception);

class TMsSqlDatabase;

// Source text kind handed to formatters: Access 1, Oracle 2, any other server 0.
int SourceTextKindOf(TServerKind kind);

// Appends text enclosed in quote, every quote inside doubled.
void AppendQuoted(std::string_view text, char quote, std::string& out);
std::string QuoteWide(std::string_view text, char quote);
// The text's literal by the one literal rule (metadata/mssql/MsLiteral.h).
void AppendTextLiteral(std::string_view text, std::string& out);
// "0x" and two upper-case hex digits per byte; empty input gives an empty text.
void AppendHex(const std::uint8_t* data, std::size_t size, std::string& out);
std::string BytesToHexWide(const TBytes& bytes);

// A captured value as a column plan's writer takes it, by its shape (TCapturedShape): an integer,
// a double, a text (a date's or a text value's UTF-8), or a binary value's bytes (in Text).
struct TPlainValue {
    std::int64_t Integer = 0;
    double Real = 0;
    std::string_view Text;
};

class TBaseInsertFormatter;

// How one column's literals are written from plain values, chosen once per table.
struct TColumnWriter {
    // The most characters Put writes for a value: kPutRoom, and two for each byte of its Text.
    static constexpr std::size_t kPutRoom = 40;
    static std::size_t PutRoom(const TPlainValue& value) { return kPutRoom + 2 * value.Text.size(); }

    // Appends the literal FormatColumn writes for the field's value the plain value stands for;
    // false, with nothing appended, where FormatColumn must decide (a refusal, a value it checks
    // otherwise). Null: no value of the shape is written this way.
    bool (*Write)(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef& field,
                  const TPlainValue& value, std::string& out) = nullptr;
    // Where set (with Write): writes Write's literal at p, which has PutRoom(value) characters
    // of room, and answers its end; nullptr where Write must decide (a literal Write writes
    // otherwise, a refusal): what it wrote at p is then meaningless. A text (csText) may be
    // handed to Put before it is known to be well-formed UTF-8: Put declines one that is not.
    char* (*Put)(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef& field,
                 const TPlainValue& value, char* p) = nullptr;
    // FormatColumn writes "NULL" for a NULL of this column.
    bool NullLiteral = false;
};

class TBaseInsertFormatter {
public:
    TBaseInsertFormatter() = default;
    virtual ~TBaseInsertFormatter() = default;
    TBaseInsertFormatter(const TBaseInsertFormatter&) = delete;
    TBaseInsertFormatter& operator=(const TBaseInsertFormatter&) = delete;

    // Set by the import engine for each table (ConfigureFormatter).
    TMsSqlDatabase* DestinationDatabase = nullptr;  // not owned
    std::vector<std::string> FieldNames;            // destination columns, in value order
    bool TrimTrailingSpaces = false;
    TDataImportMode DataImportMode = dimInsertNew;
    TEncodingType Encoding = etNone;
    bool CharsetGiven = false;
    bool RaiseErrorOnInvalidChars = false;
    bool ExtractPicturesFromOleObjects = false;
    int SourceTextKind = 0;                         // SourceTextKindOf the source server
    // The destination's column of each value (in value order) where its model knows it: the
    // column's type decides which values it takes unchanged.
    struct TDestColumn {
        bool Known = false;
        TMSFieldType Type = msftUserDefined;
        bool NotNull = false;
        int Size = 0;      // characters or bytes (-1 max, 0 not known); decimal and numeric: precision
        int Precision = 0; // decimal and numeric: scale
    };
    std::vector<TDestColumn> DestColumns;
    std::string Header;                             // "INSERT INTO ... VALUES\r\n"
    std::string Tail;                               // "\r\n"

    virtual int GetServerVersion() const = 0;
    virtual void Prepare() {}
    // Appends the literal of one value of a field to out.
    virtual void FormatValue(const TVariant& value, const TFieldDef& field, std::string& out) const = 0;
    // The literal of the value of column `index` of the row: FormatValue, unless the
    // destination's column decides.
    virtual void FormatColumn(std::size_t index, const TVariant& value, const TFieldDef& field, std::string& out) const
    {
        (void)index;
        FormatValue(value, field, out);
    }
    // The literal FormatColumn writes for a binary value of column `index` whose bytes are given as
    // their hex digits (two a byte, either case), written from the digits without the bytes; false,
    // with nothing appended, where the literal needs the bytes (a refusal, a conversion into
    // another type) or the digits are no hex digits: FormatColumn decides then.
    virtual bool FormatColumnHex(std::size_t index, std::string_view digits, const TFieldDef& field, std::string& out) const
    {
        (void)index;
        (void)digits;
        (void)field;
        (void)out;
        return false;
    }
    // The literal FormatColumn writes for a text value of a text field (a std::string), given as
    // its UTF-8 characters without the value; false, with nothing appended, where the literal
    // needs more (a refusal, a conversion into another type): FormatColumn decides then.
    virtual bool FormatColumnText(std::size_t index, std::string_view text, const TFieldDef& field, std::string& out) const
    {
        (void)index;
        (void)text;
        (void)field;
        (void)out;
        return false;
    }
    // The literal FormatColumn writes for a date-and-time value of a date-and-time field, given
    // as its text "yyyy-mm-dd hh:mm:ss" of a calendar moment, year 0001 or later (see
    // TDataSet::CapturedDateTime), without the value; false, with nothing appended, where the
    // literal needs the value: FormatColumn decides then.
    virtual bool FormatColumnDateTime(std::size_t index, std::string_view text, const TFieldDef& field, std::string& out) const
    {
        (void)index;
        (void)text;
        (void)field;
        (void)out;
        return false;
    }
    // The writer of column `index`'s literals from values of the captured shape (csInteger64 and
    // csInteger32: an std::int64_t value; csReal: a double; csDateTimeText: the text as
    // FormatColumnDateTime takes it; csText: the text as FormatColumnText takes it; csBytes: the
    // bytes of a TBytes value; csDecimalText, csDateText: the text as the driver gave it).
    // Base: none.
    virtual TColumnWriter PlanColumn(std::size_t index, const TFieldDef& field, TCapturedShape shape) const
    {
        (void)index;
        (void)field;
        (void)shape;
        return {};
    }
    // The literal alone (for callers outside the row loop).
    std::string FormatValueText(const TVariant& value, const TFieldDef& field) const;
    // A row that must start a new block; breakText says why.
    virtual bool IsBlockBreak(TDataSet& dataset, std::string& breakText);
    // Whether IsBlockBreak can answer true: a formatter that overrides it says so here, and the
    // row loop asks it for every row only then.
    virtual bool BreaksBlocks() const { return false; }
    virtual bool MultiRowInsert() const = 0;
    virtual std::string_view GetRowPrefix() const { return "("; }
    virtual std::string_view GetRowSuffix() const { return ")"; }
    virtual std::string_view GetValueSeparator() const { return ","; }
    virtual std::string_view GetRowSeparator() const { return "\r\n"; }

    // Prefix, the literals of values (one per field) joined by the separator, suffix.
    void AppendRow(const std::vector<TVariant>& values, const std::vector<TFieldDef>& fields, std::string& out) const;
};

class TMsInsertFormatter : public TBaseInsertFormatter {
public:
    TMsInsertFormatter();

    // The range of SQL Server's datetime; the check is off in a new object.
    TTimestamp LowestDate;   // 1753-01-01 00:00
    TTimestamp HighestDate;  // 9999-12-31 23:59:59.997
    bool CheckDates = false;

    int GetServerVersion() const override;
    void FormatValue(const TVariant& value, const TFieldDef& field, std::string& out) const override;
    // The one rule for every value that reaches the server, online or in a script: the literal
    // that the column stores unchanged, or EInsertFormatError naming the value where the column
    // would refuse it or keep another value (NULL into NOT NULL, a number out of range or
    // rounded, a text cut, padded or outside the column's code page, bytes padded, a date or
    // time out of range or rounded). A column the model does not know: FormatValue.
    void FormatColumn(std::size_t index, const TVariant& value, const TFieldDef& field, std::string& out) const override;
    bool FormatColumnHex(std::size_t index, std::string_view digits, const TFieldDef& field, std::string& out) const override;
    bool FormatColumnText(std::size_t index, std::string_view text, const TFieldDef& field, std::string& out) const override;
    bool FormatColumnDateTime(std::size_t index, std::string_view text, const TFieldDef& field, std::string& out) const override;
    TColumnWriter PlanColumn(std::size_t index, const TFieldDef& field, TCapturedShape shape) const override;
    bool MultiRowInsert() const override { return false; }

    // Raises "Date '%s' is not supported in SQL Server!" when the check is on and the value
    // lies outside the limits (and always for a value that is no calendar date).
    void CheckDateRange(const TTimestamp& value) const;
    // Whether CheckDateRange lets the value pass.
    bool DateInRange(const TTimestamp& value) const;
};

} // namespace orvex
