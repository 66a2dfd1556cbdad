/*
 * Reads a whole table as one text value and serves its rows from memory. On SQLite's side
 * WholeStep appends each row's values as frames to one string and WholeFinal returns it; on the
 * reader's side OpenWhole runs that select, and Split cuts the text back into captured rows, which
 * the cursor methods then walk. The frames carry no column or row marks, so both sides have to
 * agree on the column count and on every frame's form. Conversions are left to the wrapped query,
 * which is given this table's column descriptions.
 */
#include "metadata/odbc/SqliteWholeTable.h"

#include "framework/NamedStrings.h"
#include "metadata/odbc/OdbcQueryCells.h"

#include <charconv>
#include <cstring>
#include <utility>

#include <sqlite3.h>

namespace orvex {

namespace {

// The aggregate's state (in SQLite's zeroed aggregate context): the text so far, and whether it
// passed its bound.
struct TWholeState {
    // A pointer, as SQLite hands out raw zeroed memory and runs no constructor or destructor on
    // it: WholeStep creates the string, WholeFinal deletes it.
    std::string* Text;
    bool Over;
};

// The frame's head: the class's letter, the length and a colon; the caller's bytes follow.
void AppendHead(std::string& text, char tag, std::size_t size)
{
    char head[24];
    head[0] = tag;
    char* end = std::to_chars(head + 1, head + sizeof head - 1, size).ptr;
    *end++ = ':';
    text.append(head, static_cast<std::size_t>(end - head));
}

// The text "abc" under 't' becomes "t3:abc". With the length in front, the bytes may hold digits,
// colons or tag letters without being taken for a frame.
void AppendFramed(std::string& text, char tag, const char* bytes, std::size_t size)
{
    AppendHead(text, tag, size);
    text.append(bytes, size);
}

void WholeStep(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* state = static_cast<TWholeState*>(sqlite3_aggregate_context(context, sizeof(TWholeState)));
    if (!state) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // Created at the first row, so a null Text in WholeFinal means that no row came.
    if (!state->Text)
        state->Text = new std::string;
    // Past the bound the result is already settled, and the remaining rows are passed over without
    // work.
    if (state->Over)
        return;
    std::string& text = *state->Text;
    for (int i = 1; i < argc; ++i) {
        sqlite3_value* v = argv[i];
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: {
            // An integer carries no length: its digits end at the next frame's letter, as in
            // "i12i-5t3:abc".
            char digits[24];
            digits[0] = 'i';
            const char* end = std::to_chars(digits + 1, digits + sizeof digits, sqlite3_value_int64(v)).ptr;
            text.append(digits, static_cast<std::size_t>(end - digits));
            break;
        }
        case SQLITE_TEXT: {
            // As the driver copies a text out of its row: the UTF-8 up to its first NUL.
            const auto* z = reinterpret_cast<const char*>(sqlite3_value_text(v));
            const auto n = static_cast<std::size_t>(sqlite3_value_bytes(v));
            AppendFramed(text, 't', z, z ? strnlen(z, n) : 0);
            break;
        }
        case SQLITE_FLOAT: {
            // The class was read before this call, which renders the real as text; the byte count
            // is asked after it, for that text.
            const auto* z = reinterpret_cast<const char*>(sqlite3_value_text(v));
            AppendFramed(text, 'r', z, z ? static_cast<std::size_t>(sqlite3_value_bytes(v)) : 0);
            break;
        }
        case SQLITE_BLOB: {
            // As the driver hands a BLOB out as text: X'<upper-case hex>'.
            static constexpr char kDigits[] = "0123456789ABCDEF";
            const auto* z = static_cast<const unsigned char*>(sqlite3_value_blob(v));
            const auto n = static_cast<std::size_t>(sqlite3_value_bytes(v));
            // Two digits a byte, the X and two quotes: the bytes 0A FF give 2 * 2 + 3 = 7, so the
            // frame is "b7:X'0AFF'".
            AppendHead(text, 'b', 2 * n + 3);
            const std::size_t at = text.size();
            text.resize(at + 2 * n + 3);
            char* out = text.data() + at;
            *out++ = 'X';
            *out++ = '\'';
            for (std::size_t k = 0; k < n; ++k) {
                *out++ = kDigits[z[k] >> 4];
                *out++ = kDigits[z[k] & 15];
            }
            *out = '\'';
            break;
        }
        default:
            text += 'n';
            break;
        }
    }
    // Checked after each whole row, so the text can pass the bound by up to one row before it is
    // dropped. A text of exactly the bound is kept. Text itself stays allocated, though empty, so
    // that WholeFinal can tell this case from a table without rows.
    if (static_cast<std::int64_t>(text.size()) > sqlite3_value_int64(argv[0])) {
        state->Over = true;
        text.clear();
        text.shrink_to_fit();
    }
}

void WholeFinal(sqlite3_context* context)
{
    auto* state = static_cast<TWholeState*>(sqlite3_aggregate_context(context, 0));
    if (!state || !state->Text) {
        sqlite3_result_null(context);
        return;
    }
    std::string* text = state->Text;
    state->Text = nullptr;
    // No frame begins with '-', so Split refuses this answer at its first character and OpenWhole
    // reports Refused.
    if (state->Over)
        sqlite3_result_text(context, "-", 1, SQLITE_STATIC);
    else
        sqlite3_result_text64(context, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    // The result was given as SQLITE_TRANSIENT and is copied by then, so the string can go.
    delete text;
}

} // namespace

void RegisterSqliteWholeFunction(sqlite3* db)
{
    // Direct only: no view, trigger or schema of a database can call it.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    // -1 takes any number of arguments: the bound and then one per column, up to SQLite's own
    // limit.
    sqlite3_create_function_v2(db, "orvex_whole", -1, flags, nullptr, nullptr, WholeStep, WholeFinal, nullptr);
}

// FQuick is the same object as FQuery seen as a TOdbcQuickQuery and owns nothing; it is null for a
// query of another class, which OpenWhole then refuses.
TSqliteWholeTable::TSqliteWholeTable(TDataSetPtr query, std::vector<TSqliteWholeColumn> columns, std::string rest,
                                     std::int64_t mostBytes)
    : FQuery(std::move(query)), FQuick(dynamic_cast<TOdbcQuickQuery*>(FQuery.get())), FColumns(std::move(columns)),
      FRest(std::move(rest)), FMostBytes(mostBytes)
{
    // Built from the members, as the parameters have been moved from.
    FSql = WholeSql(FColumns, FRest, FMostBytes);
}

std::string TSqliteWholeTable::WholeSql(const std::vector<TSqliteWholeColumn>& columns, const std::string& rest,
                                        std::int64_t mostBytes)
{
    // rest follows the closing parenthesis directly, so it has to bring its own leading space:
    // with the bound 1000, the items a and b and the rest " FROM t" this gives "SELECT
    // orvex_whole(1000, a, b) FROM t".
    std::string sql = "SELECT orvex_whole(" + std::to_string(mostBytes);
    for (const TSqliteWholeColumn& column : columns)
        sql += ", " + column.Item;
    return sql + ")" + rest;
}

// Closes before the query leaves, since Close works on FQuery. With FQuick null a later OpenWhole
// is refused; the conversions of captured values go through FQuick and have to be done before this
// call.
TDataSetPtr TSqliteWholeTable::TakeQuery()
{
    Close();
    FQuick = nullptr;
    return std::move(FQuery);
}

void TSqliteWholeTable::Open()
{
    // NoRow raises here as well as Refused; a caller that has to tell an empty table from a
    // refusal calls OpenWhole.
    if (OpenWhole() != TResult::Rows)
        throw EOdbcQueryError(GetNamedString("SSqliteWholeRefused", "The table cannot be read as one value"));
}

TSqliteWholeTable::TResult TSqliteWholeTable::OpenWhole()
{
    Close();
    if (!FQuick || FColumns.empty() || FColumns.size() > kMostColumns)
        return TResult::Refused;
    FQuick->SetSql(FSql);
    FQuick->HexTextColumns.clear();
    FQuick->Open();
    TCapturedRow whole;
    std::string_view text;
    const bool row = !FQuick->Eof();
    if (row)
        FQuick->CaptureColumns(whole, 1, true);
    const bool isText = row && FQuick->FieldCount() == 1 && FQuick->CapturedChars(0, whole[0], text);
    // The aggregate over no rows still yields one row, holding NULL: that is how an empty table
    // shows.
    const bool isNull = row && FQuick->FieldCount() == 1 && whole[0].Length == SQL_NULL_DATA;
    FQuick->Close();
    if (isNull)
        return TResult::NoRow;
    // Split may have stored some rows before it met a value it refuses; they are dropped, so a
    // refused read leaves none behind.
    if (!isText || !Split(text)) {
        FRows.clear();
        return TResult::Refused;
    }
    FOpen = true;
    FAt = 0;
    return TResult::Rows;
}

namespace {

// A frame's bytes after its class's letter ("<length>:<bytes>"); false where it is cut short.
bool ReadFrame(const char*& at, const char* end, std::string_view& bytes)
{
    // For "3:abc" the number stops at the colon, three bytes remain for a length of 3, and at
    // moves past the c. The length is compared with what remains before it is added to a pointer,
    // and at is moved only on success.
    std::size_t length = 0;
    const auto [stop, error] = std::from_chars(at, end, length);
    if (error != std::errc() || stop == end || *stop != ':' || static_cast<std::size_t>(end - stop - 1) < length)
        return false;
    bytes = std::string_view(stop + 1, length);
    at = stop + 1 + length;
    return true;
}

} // namespace

// The rows of the one text, each value as the driver's conversion into its column's bound C
// type gives it (see TOdbcQuickQuery's capture): SQL_C_SBIGINT an integer's eight bytes,
// SQL_C_CHAR (binary data read as hex text too) the value's text. Columns the driver describes
// by their first row's value (no declared type: expressions, untyped columns) are described so
// where that value is a text or NULL (a text column). Anything else refuses the read.
bool TSqliteWholeTable::Split(std::string_view text)
{
    const std::size_t columns = FColumns.size();
    FRecs.clear();
    FFieldDefs.clear();
    FRows.clear();
    const char* at = text.data();
    const char* const end = at + text.size();
    std::size_t column = 0;
    TCapturedRow* row = nullptr;
    while (at < end) {
        if (column == 0) {
            // row is taken anew at each row's start, so growth of FRows never leaves it pointing
            // at a moved element.
            row = &FRows.emplace_back(columns);
        }
        // Descriptions are built once, while the first row is read, and hold for all rows after
        // it.
        if (FRows.size() == 1) {
            // The first row's values tell the driver's description of an undeclared column.
            const TSqliteWholeColumn& c = FColumns[column];
            if (c.Declared) {
                FRecs.push_back(c.Described);
            } else {
                if (*at != 't' && *at != 'n')
                    return false;
                odbc::ColumnInfo info;
                info.name = c.Item;
                info.sqlType = SQL_VARCHAR;
                info.size = 255;
                info.nullable = SQL_NULLABLE;
                FRecs.push_back(MapOdbcColumn(info, TOdbcDriverFamily::Sqlite));
            }
            FFieldDefs.push_back(OpenFieldDef(FRecs.back()));
        }
        const TFieldRec& rec = FRecs[column];
        TCapturedValue& value = (*row)[column];
        value.Kind = kCapturedData;
        const char tag = *at++;
        const short cType = DriverCType(rec);
        if (tag == 'n') {
            value.Length = SQL_NULL_DATA;
            value.Bytes.clear();
        } else if (tag == 'i') {
            const char* digits = at;
            while (at < end && ((*at >= '0' && *at <= '9') || *at == '-'))
                ++at;
            // The scan above lets a '-' stand anywhere, so the conversion has to use up all it
            // took: "5-3" or no digits at all refuses the read.
            if (cType == SQL_C_SBIGINT) {
                std::int64_t number = 0;
                const auto [stop, error] = std::from_chars(digits, at, number);
                if (error != std::errc() || stop != at)
                    return false;
                value.Length = sizeof number;
                value.Bytes.assign(reinterpret_cast<const char*>(&number), sizeof number);
            } else if (cType == SQL_C_CHAR && at > digits) {
                value.Length = at - digits;
                value.Bytes.assign(digits, static_cast<std::size_t>(at - digits));
            } else {
                return false;
            }
        } else if (tag == 't' || tag == 'r' || tag == 'b') {
            std::string_view bytes;
            // A text, real or BLOB is accepted only in a column bound as characters; in an integer
            // column it refuses the whole table, rather than being converted.
            if (!ReadFrame(at, end, bytes) || cType != SQL_C_CHAR)
                return false;
            value.Length = static_cast<std::int64_t>(bytes.size());
            value.Bytes.assign(bytes);
        } else {
            return false;
        }
        // Back to 0 after the last column: with three columns the count runs 0, 1, 2, 0, and each
        // 0 starts a row.
        column = column + 1 == columns ? 0 : column + 1;
    }
    // Ending inside a row means the text and the column list disagree; no description at all means
    // the text was empty.
    return column == 0 && !FRecs.empty();
}

// Can be called at any time, also twice or after TakeQuery. FRecs and FFieldDefs are kept; only
// the rows and the position go.
void TSqliteWholeTable::Close()
{
    FOpen = false;
    FRows.clear();
    FAt = 0;
    if (FQuery && FQuery->Active())
        FQuery->Close();
}

void TSqliteWholeTable::Next()
{
    // Stops one past the last row, so further calls change nothing.
    if (FOpen && FAt < FRows.size())
        ++FAt;
}

TVariant TSqliteWholeTable::GetValue(int index)
{
    TVariant value;
    ReadValue(index, value);
    return value;
}

void TSqliteWholeTable::ReadValue(int index, TVariant& into)
{
    if (Eof())
        throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
    // The wrapped query itself has just one text column, so it is told which description to
    // convert by. A wrong index raises through at().
    FQuick->ConvertCapturedAs(Rec(index), FRows[FAt].at(static_cast<std::size_t>(index)), into);
}

void TSqliteWholeTable::SetTextDecoder(TTextDecoderPtr decoder)
{
    // The decoder goes to the wrapped query, as the conversions are done there.
    if (FQuery)
        FQuery->SetTextDecoder(std::move(decoder));
}

bool TSqliteWholeTable::KnownRowCount(std::int64_t& count) const
{
    if (!FOpen)
        return false;
    // The count of all rows read, wherever the cursor stands.
    count = static_cast<std::int64_t>(FRows.size());
    return true;
}

void TSqliteWholeTable::CaptureRow(TCapturedRow& row)
{
    if (Eof())
        throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
    // Swapped, not copied: the row's values go to the caller, and what the caller's row held takes
    // their place. A row can therefore be captured once, and has to be read with ReadValue before
    // that, not after.
    row.swap(FRows[FAt]);
}

void TSqliteWholeTable::ConvertCaptured(int index, const TCapturedValue& value, TVariant& into)
{
    // Needs no current row: value may come from a row captured earlier, as long as index is the
    // column it was taken from.
    FQuick->ConvertCapturedAs(Rec(index), value, into);
}

bool TSqliteWholeTable::CapturedHexDigits(int index, const TCapturedValue& value, std::string_view& digits) const
{
    return FQuick->CapturedHexDigitsAs(Rec(index), value, digits);
}

bool TSqliteWholeTable::CapturedText(int index, const TCapturedValue& value, std::string_view& text) const
{
    return FQuick->CapturedTextAs(Rec(index), value, text);
}

bool TSqliteWholeTable::CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const
{
    return FQuick->CapturedDateTimeAs(Rec(index), value, text);
}

TCapturedForm TSqliteWholeTable::CapturedForm(int index) const
{
    return FQuick->CapturedFormAs(Rec(index));
}

bool TSqliteWholeTable::CapturedChars(int index, const TCapturedValue& value, std::string_view& chars) const
{
    return FQuick->CapturedCharsAs(Rec(index), value, chars);
}

} // namespace orvex
