// The literal writers: any bytes, as a text or a binary value, through the rule that writes text
// literals and through every faster writer beside it. Each faster writer gives exactly the rule's
// bytes (or declines where the rule's form is not its own), and the rule's literal reads back as
// the text by the test-side reader of T-SQL string expressions, with no line the script tools act
// on. A difference stops the run with both texts on standard error.
#include "fuzz/FuzzTargets.h"

#include "engine/InsertFormatter.h"
#include "engine/InsertIntegerText.h"
#include "metadata/DateTimeText.h"
#include "metadata/mssql/MsLiteral.h"
#include "metadata/mssql/tests/TsqlTextExpression.h"
#include "metadata/odbc/OdbcPlainDecimal.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Variant.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

namespace orvex::fuzz {

namespace {

[[noreturn]] void Fault(const std::string& what, std::string_view text, std::string_view literal)
{
    std::fprintf(stderr, "%s\ntext (%zu bytes): ", what.c_str(), text.size());
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputs("\nliteral: ", stderr);
    std::fwrite(literal.data(), 1, literal.size(), stderr);
    std::fputc('\n', stderr);
    __builtin_trap();
}

// A column plan's faster writer (Put) against its reference writer (Write) for one value.
// mayDecline: Put may leave to Write a value Write writes (a plan whose Put takes short values).
void ComparePut(const TMsInsertFormatter& formatter, const TColumnWriter& writer, const TFieldDef& field,
                const TPlainValue& value, bool mayDecline, const char* what, std::string_view input)
{
    std::string reference;
    const bool wrote = writer.Write(formatter, 0, field, value, reference);
    std::string room(TColumnWriter::PutRoom(value), '\x7f');
    const char* end = writer.Put(formatter, 0, field, value, room.data());
    const std::string_view put(room.data(), end ? static_cast<std::size_t>(end - room.data()) : 0);
    if (end ? !wrote || put != reference : wrote && !mayDecline)
        Fault(what, input, put);
}

// A column plan's faster writer against its reference writer, for one value.
void ComparePlan(const TMsInsertFormatter& formatter, const TFieldDef& field, TCapturedShape shape, std::string_view bytes)
{
    const TColumnWriter writer = formatter.PlanColumn(0, field, shape);
    if (!writer.Write || !writer.Put)
        return;
    TPlainValue value;
    value.Text = bytes;
    ComparePut(formatter, writer, field, value, true, "a column plan's Put differs from its Write", bytes);
}

// A column plan's literal of a text against FormatColumn's literal of the value the general
// reading makes of it (readable: that reading takes the text), where the plan writes one.
void ComparePlanToGeneral(const TMsInsertFormatter& formatter, const TFieldDef& field, TCapturedShape shape,
                          std::string_view text, bool readable, const TVariant& general, const char* kind)
{
    ComparePlan(formatter, field, shape, text);
    const TColumnWriter writer = formatter.PlanColumn(0, field, shape);
    TPlainValue value;
    value.Text = text;
    std::string planned;
    if (!writer.Write || !writer.Write(formatter, 0, field, value, planned))
        return;
    if (!readable)
        Fault(std::string("a ") + kind + " plan wrote a text the general reading does not take", text, planned);
    std::string literal;
    try {
        formatter.FormatColumn(0, general, field, literal);
    } catch (const EInsertFormatError&) {
        Fault(std::string("a ") + kind + " plan wrote a value FormatColumn refuses", text, planned);
    }
    if (literal != planned)
        Fault(std::string("a ") + kind + " plan differs from FormatColumn", text, planned);
}

// An exact number's text into decimal and numeric columns: the plan writes FormatColumn's literal
// of the number a driver's read makes of the text, or declines.
void CompareDecimalPlans(std::string_view text)
{
    std::string number;
    const bool readable = NormalizePlainDecimalText(text, number);
    TMsInsertFormatter formatter;
    const TFieldDef field{"v", ftFMTBcd};
    for (const auto& [type, precision, scale] : {std::tuple{msftDecimal, 12, 2}, std::tuple{msftNumeric, 38, 10},
                                                 std::tuple{msftDecimal, 5, 5}, std::tuple{msftNumeric, 0, 0}}) {
        TBaseInsertFormatter::TDestColumn column;
        column.Known = true;
        column.Type = type;
        column.Size = precision;
        column.Precision = scale;
        formatter.DestColumns = {column};
        ComparePlanToGeneral(formatter, field, csDecimalText, text, readable, TVariant(TDecimal{number}), "decimal");
    }
}

// A date column's text into date columns and columns the model does not know (dates checked or
// not): the plan writes FormatColumn's literal of the day the general reading of a date's text
// makes of it, or declines.
void CompareDatePlans(std::string_view text)
{
    TTimestamp day;
    bool offset = false;
    const bool readable = ParseDateTimeText(text, day, offset) && !day.HasTime();
    TMsInsertFormatter formatter;
    const TFieldDef field{"v", ftDate};
    for (const bool known : {false, true}) {
        for (const bool checkDates : {false, true}) {
            TBaseInsertFormatter::TDestColumn column;
            column.Known = known;
            column.Type = msftDate;
            formatter.DestColumns = {column};
            formatter.CheckDates = checkDates;
            ComparePlanToGeneral(formatter, field, csDateText, text, readable, TVariant(day), "date");
        }
    }
}

// A whole number's plain text: the number the general reading of a BIGINT's text makes of it.
void CompareIntegerText(std::string_view text)
{
    std::int64_t whole = 0;
    if (!ReadPlainIntegerText(text, whole))
        return;
    std::string number;
    if (!NormalizePlainDecimalText(text, number) || number.find('.') != std::string::npos || TextToInt(number) != whole)
        Fault("a plain whole number's text reads otherwise", text, number);
}

// A Boolean handed out as text into a bit column: the plan writes FormatColumn's bit of the text
// the general reading hands over (any well-formed UTF-8), or declines.
void CompareTruthPlans(std::string_view text)
{
    TMsInsertFormatter formatter;
    TBaseInsertFormatter::TDestColumn column;
    column.Known = true;
    column.Type = msftBit;
    formatter.DestColumns = {column};
    for (const TFieldType type : {ftString, ftFixedChar, ftWideMemo})
        ComparePlanToGeneral(formatter, TFieldDef{"v", type}, csText, text, IsWellFormedUtf8(text), TVariant(std::string(text)),
                             "truth text");
}

} // namespace

// A whole number (the input's first eight bytes): the quick integer writer gives std::to_chars's
// text, and each integer column plan's Put its Write's literal (or declines where Write does).
void CompareIntegerPlans(std::int64_t v)
{
    char expected[24], quick[24];
    const char* const expectedEnd = std::to_chars(expected, expected + 20, v).ptr;
    const char* const quickEnd = PutIntegerText(v, quick);
    const std::string_view reference(expected, static_cast<std::size_t>(expectedEnd - expected));
    if (std::string_view(quick, static_cast<std::size_t>(quickEnd - quick)) != reference)
        Fault("the quick integer text differs from std::to_chars", reference, std::string_view(quick, quickEnd - quick));
    TMsInsertFormatter formatter;
    const TFieldDef field{"v", ftLargeint};
    for (int type = -1; type < MsFieldTypeCount; ++type) {
        TBaseInsertFormatter::TDestColumn column;
        column.Known = type >= 0;
        column.Type = column.Known ? static_cast<TMSFieldType>(type) : msftUserDefined;
        column.Size = type == msftDecimal || type == msftNumeric ? 12 : 0;
        column.Precision = column.Size > 0 ? 2 : 0;
        formatter.DestColumns = {column};
        for (const TCapturedShape shape : {csInteger64, csIntegerText}) {
            const TColumnWriter writer = formatter.PlanColumn(0, field, shape);
            if (!writer.Write || !writer.Put)
                continue;
            TPlainValue value;
            value.Integer = v;
            ComparePut(formatter, writer, field, value, false, "an integer plan's Put differs from its Write", reference);
        }
    }
}

void FuzzLiterals(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string rule;
    AppendMsUnicodeLiteral(text, rule);
    if (orvex::testing::ReadTextExpression(rule) != std::string(text))
        Fault("the rule's literal reads back as another text", text, rule);
    for (std::size_t at = rule.find_first_of("\r\n"); at != std::string::npos; at = rule.find_first_of("\r\n", at + 1))
        if (orvex::testing::LineIsToolCommand(rule.substr(at + 1, rule.find_first_of("\r\n", at + 1) - at - 1)))
            Fault("a line of the literal is a command of the script tools", text, rule);
    const bool joined = rule.find("+NCHAR(") != std::string::npos;
    std::string room(3 + 2 * size, '\x7f');
    if (const char* end = PutMsUnicodeLiteral(text, room.data())) {
        if (std::string_view(room.data(), static_cast<std::size_t>(end - room.data())) != rule)
            Fault("PutMsUnicodeLiteral differs from the rule", text, std::string_view(room.data(), end - room.data()));
    } else if (!joined) {
        Fault("PutMsUnicodeLiteral declined a plain literal", text, rule);
    }
    if (const char* end = PutMsUnicodeLiteralOfBytes(text, room.data())) {
        if (std::string_view(room.data(), static_cast<std::size_t>(end - room.data())) != rule)
            Fault("PutMsUnicodeLiteralOfBytes differs from the rule", text, std::string_view(room.data(), end - room.data()));
    } else if (!joined && IsWellFormedUtf8(text)) {
        Fault("PutMsUnicodeLiteralOfBytes declined a plain literal", text, rule);
    }

    CompareDecimalPlans(text);
    if (size >= 8) {
        std::int64_t v;
        std::memcpy(&v, data, 8);
        CompareIntegerPlans(v);
    }
    CompareDatePlans(text);
    CompareDatePlans(text.substr(0, 10));
    CompareIntegerText(text);
    CompareTruthPlans(text);
    CompareTruthPlans(text.substr(0, 5));

    // The engine's column plans: texts into columns it does not know and into an nvarchar(max),
    // with and without trailing blanks cut; bytes as a binary value; a date-and-time text.
    TMsInsertFormatter formatter;
    TFieldDef textField{"v", ftWideString};
    TFieldDef bytesField{"v", ftVarBytes};
    TFieldDef dateField{"v", ftDateTime};
    for (bool trim : {false, true}) {
        formatter.TrimTrailingSpaces = trim;
        formatter.DestColumns.clear();
        ComparePlan(formatter, textField, csText, text);
        ComparePlan(formatter, bytesField, csBytes, text);
        if (IsPlainDateTimeText(text.substr(0, 19)))
            ComparePlan(formatter, dateField, csDateTimeText, text.substr(0, 19));
        TBaseInsertFormatter::TDestColumn column;
        column.Known = true;
        column.Type = msftNVarChar;
        column.Size = -1;
        formatter.DestColumns = {column};
        ComparePlan(formatter, textField, csText, text);
        column.Type = msftVarBinary;
        formatter.DestColumns = {column};
        ComparePlan(formatter, bytesField, csBytes, text);
        column.Type = msftDatetime2;
        formatter.DestColumns = {column};
        if (IsPlainDateTimeText(text.substr(0, 19)))
            ComparePlan(formatter, dateField, csDateTimeText, text.substr(0, 19));
    }
}

} // namespace orvex::fuzz
