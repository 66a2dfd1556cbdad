// The quick query's read of rows as a row value's text (PackedColumns with PackedAsRecord): the
// server writes each row by one call that runs every value's own output function, where the
// length-prefixed packing costs it several function calls a value; the text is split here into
// the cells the driver would hand out, as UnpackRow does with the packed text.
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcQueryCells.h"

#include "framework/NamedStrings.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace orvex {

namespace {

enum class TRecordValue { Null, Plain, Unquoted, Malformed };

// One value of a row value's text from `at` (after the opening parenthesis or a comma) to the
// comma or closing parenthesis after it, which `at` is left on. The server's reading rule: nothing
// at all is NULL; inside double quotes a doubled quote is one; a backslash anywhere stands for
// the character after it. A value without quotes or backslashes is the bytes as they are
// (`value` points into the text), else it is unquoted into `unquoted`.
TRecordValue NextRecordValue(const char*& at, const char* end, std::string_view& value, std::string& unquoted)
{
    if (at == end)
        return TRecordValue::Malformed;
    if (*at == ',' || *at == ')')
        return TRecordValue::Null;
    if (*at == '"') {
        // Quoted for its blanks or punctuation alone, the usual case: the bytes between the
        // quotes as they are, found by two searches instead of a look at each byte.
        const char* const from = at + 1;
        const auto* close = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
        if (close && close + 1 < end && (close[1] == ',' || close[1] == ')') &&
            !std::memchr(from, '\\', static_cast<std::size_t>(close - from))) {
            value = std::string_view(from, static_cast<std::size_t>(close - from));
            at = close + 1;
            return TRecordValue::Plain;
        }
    }
    const char* const start = at;
    while (at < end && *at != ',' && *at != ')' && *at != '"' && *at != '\\')
        ++at;
    if (at == end)
        return TRecordValue::Malformed;
    if (*at == ',' || *at == ')') {
        value = std::string_view(start, static_cast<std::size_t>(at - start));
        return TRecordValue::Plain;
    }
    unquoted.assign(start, at);
    bool quoted = false;
    for (;;) {
        // A run of ordinary bytes at once.
        const char* run = at;
        if (quoted)
            while (run < end && *run != '"' && *run != '\\')
                ++run;
        else
            while (run < end && *run != ',' && *run != ')' && *run != '"' && *run != '\\')
                ++run;
        unquoted.append(at, run);
        at = run;
        if (at == end)
            return TRecordValue::Malformed;
        if (*at == '\\') {
            if (at + 1 == end)
                return TRecordValue::Malformed;
            unquoted += at[1];
            at += 2;
        } else if (*at == '"') {
            if (!quoted)
                quoted = true;
            else if (at + 1 < end && at[1] == '"')
                unquoted += '"', ++at;
            else
                quoted = false;
            ++at;
        } else {
            break; // a comma or the closing parenthesis outside quotes
        }
    }
    value = unquoted;
    return TRecordValue::Unquoted;
}

} // namespace

std::string RecordRowText(const std::vector<std::string>& values)
{
    std::string list;
    for (const std::string& value : values)
        list += (list.empty() ? "" : ", ") + value;
    return "ROW(" + list + ")::text";
}

namespace {

// The row value's text at `at` split into values; `at` is left after its closing parenthesis.
bool ReadRecordText(const char*& at, const char* end, std::vector<std::optional<std::string>>& values,
                    std::string& unquoted)
{
    values.clear();
    if (at == end || *at != '(')
        return false;
    ++at;
    for (;;) {
        std::string_view value;
        switch (NextRecordValue(at, end, value, unquoted)) {
        case TRecordValue::Malformed: return false;
        case TRecordValue::Null: values.emplace_back(); break;
        default: values.emplace_back(std::string(value)); break;
        }
        if (*at++ == ')')
            return true;
    }
}

} // namespace

bool SplitRecordText(std::string_view text, std::vector<std::optional<std::string>>& values)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    std::string unquoted;
    return ReadRecordText(at, end, values, unquoted) && at == end;
}

bool SplitRecordTexts(std::string_view text, std::size_t cells, std::vector<std::vector<std::optional<std::string>>>& rows)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    std::string unquoted;
    while (at != end) {
        rows.emplace_back();
        if (!ReadRecordText(at, end, rows.back(), unquoted) || rows.back().size() != cells)
            return false;
    }
    return true;
}

// The current row's values from the row value's text at `at`, which is left after its closing
// parenthesis (more text may follow: PackedWholeListed's rows). Every caller is in this file and
// has it inlined: a call more a row costs the ranged reads' rows.
[[gnu::always_inline]] inline void TOdbcQuickQuery::ReadRecordRow(const char*& at, const char* end)
{
    if (at == end || *at != '(')
        throw PackedRowExtra();
    ++at;
    bool closed = false;
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        const TFieldRec& rec = FColumns[i];
        TCell& cell = FCells[i];
        if (cell.bound) // beside the row's text
            continue;
        cell.inPieces = false;
        std::string_view value;
        const TRecordValue kind = closed ? TRecordValue::Malformed : NextRecordValue(at, end, value, FRecordValue);
        if (kind == TRecordValue::Malformed)
            throw PackedValueMalformed(rec.Name);
        closed = *at++ == ')';
        if (kind == TRecordValue::Null)
            cell.length = SQL_NULL_DATA;
        else
            PutPackedValue(i, value.data(), value.size());
    }
    if (!closed)
        throw PackedRowExtra();
}

// The current row's values from its row value's text, each into its cell as UnpackRow puts a
// packed value.
void TOdbcQuickQuery::SplitRecordRow(const char* text, std::size_t size)
{
    const char* at = text;
    const char* const end = text + size;
    ReadRecordRow(at, end);
    if (at != end)
        throw PackedRowExtra();
}

// The next row of PackedWholeListed's rows (PostgreSqlRecordList.cpp); false after the last,
// once as many rows were read as counted.
bool TOdbcQuickQuery::NextListedRecord()
{
    if (FListAt == FListEnd) {
        if (static_cast<std::int64_t>(FRowsHanded) != FWholeRows)
            throw EOdbcQueryError(GetNamedString("SOdbcRecordListCount", "The rows' text does not hold the rows counted"));
        return false;
    }
    if (FRowsHanded > 0 && *FListAt++ != ',')
        throw PackedRowExtra();
    ReadRecordRow(FListAt, FListEnd);
    ++FRowsHanded;
    FNextUnread = 0;
    return true;
}

} // namespace orvex
