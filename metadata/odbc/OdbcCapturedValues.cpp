// The quick query's current row captured as it was read, and its values converted from the
// capture later, on another thread while the query reads on.
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcQueryCells.h"

#include "framework/NamedStrings.h"
#include "metadata/DateTimeText.h"
#include "platform/base/TextChecks.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>

namespace orvex {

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
    if (FStatement && !FStatement->Valid()) // none: the rows were read whole (PackedWholeGivesBack)
        FStatement->Handle();
    if (FAnyUnbound && count > 0)
        ReadUpTo(count - 1);
    row.resize(static_cast<std::size_t>(count));
    TCapturedValue* values = row.data();
    const TCell* cells = FCells.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const TCell& cell = cells[i];
        TCapturedValue& value = values[i];
        if (!cell.inPieces && CaptureWholeValue(cell, FRow, cell.length, value))
            continue;
        value.Length = cell.length;
        value.Kind = kCapturedData;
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
        // Texts as CapturedTextAs hands them out, where NarrowText never trims them; exact
        // and whole numbers as ConvertData reads their plain text.
        form.Shape = rec.FieldType == ftDateTime                                                ? csDateTimeText
                     : rec.FieldType == ftDate                                                ? csDateText
                     : NarrowTextColumn(rec) && !(TrimTrailingSpaces && FixedWidthText(rec)) ? csText
                     : rec.FieldType == ftFMTBcd || rec.FieldType == ftBCD                   ? csDecimalText
                     : rec.FieldType == ftLargeint                                           ? csIntegerText
                                                                                               : csOther;
        break;
    case SQL_C_BINARY: form.Shape = rec.HexText ? csOther : csBytes; break; // hex text is decoded first
    default: form.Shape = csOther; break;
    }
    return form;
}

bool TOdbcQuickQuery::CapturedChars(int index, const TCapturedValue& value, std::string_view& chars) const
{
    return CapturedCharsAs(FColumns.at(static_cast<std::size_t>(index)), value, chars);
}

bool TOdbcQuickQuery::CapturedCharsAs(const TFieldRec& rec, const TCapturedValue& value, std::string_view& chars) const
{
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

} // namespace orvex
