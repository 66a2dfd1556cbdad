/*
 * Reads a table in pages, each a SELECT starting after the last key read and limited to a row
 * count, and presents them as one forward pass. Open runs the first page and keeps its column
 * descriptions; Next notes the current row's key, advances, and runs the following page once a
 * full one is used up. ReadValue and CaptureRow add up the bytes they hand out, from which
 * OpenPage sizes the next page. Close commits the transaction, and the destructor hands the
 * connection back.
 */
#include "metadata/odbc/OdbcKeyPages.h"

#include "framework/NamedStrings.h"

#include <sql.h>

#include <algorithm>

namespace orvex {

namespace {

constexpr std::int64_t kMaxPageRows = 65536;

std::size_t ValueBytes(const TVariant& value)
{
    if (const auto* s = std::get_if<std::string>(&value))
        return s->size();
    if (const auto* b = std::get_if<TBytes>(&value))
        return b->size();
    // Numbers, dates and NULL count as a flat 8 bytes; the sum only steers the page size.
    return 8;
}

// The key's value as an SQL integer literal.
std::string KeyLiteral(const TVariant& key)
{
    std::string text;
    if (const auto* i = std::get_if<std::int64_t>(&key))
        return std::to_string(*i);
    if (const auto* d = std::get_if<TDecimal>(&key))
        text = d->text;
    else if (const auto* s = std::get_if<std::string>(&key))
        text = *s;
    // The text is spliced unquoted into the SQL, so nothing but an optional minus and digits may
    // pass: "-42" does; "", "-", "+5" and "1.0" throw. Digits stay text, so a key beyond 64 bits
    // keeps its value.
    const std::size_t digitsFrom = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() > digitsFrom &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digitsFrom), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return text;
    throw EOdbcQueryError(GetNamedString("SOdbcKeyNotInteger", "A row's key is not an integer: its table cannot be read in key order"));
}

} // namespace

TOdbcKeyPagedQuery::TOdbcKeyPagedQuery(std::string select, std::string key, std::unique_ptr<odbc::Connection> connection,
                                       bool textAsUtf8, bool trimTrailingSpaces, std::size_t pageBytes, std::int64_t firstPageRows,
                                       TOdbcQuickQuery::TGiveBack giveBack, TOdbcSourceNeedsPtr needs)
    : FSelect(std::move(select)),
      FKey(std::move(key)),
      FConnection(std::move(connection)),
      FGiveBack(std::move(giveBack)),
      FPageBytes(std::max<std::size_t>(pageBytes, 1)),
      FPageRows(std::clamp<std::int64_t>(firstPageRows, 1, kMaxPageRows))
{
    FPage.Name = "ODBCDataSet";
    FPage.CursorType = dbctForwardOnly;
    FPage.TextAsUtf8 = textAsUtf8;
    FPage.TrimTrailingSpaces = trimTrailingSpaces;
    FPage.SetConnection(FConnection.get(), std::move(needs));
    // A connection not yet connected counts as auto-commit, ODBC's default mode.
    FCameInAutoCommit = !FConnection->Connected() || FConnection->AutoCommit();
}

TOdbcKeyPagedQuery::~TOdbcKeyPagedQuery()
{
    try {
        Close();
    } catch (...) {
    }
    // The page lets go of the connection before its ownership moves to FGiveBack.
    FPage.SetConnection(nullptr);
    if (!FGiveBack || !FConnection)
        return;
    try {
        if (FConnection->Connected() && FCameInAutoCommit && !FConnection->AutoCommit())
            FConnection->SetAutoCommit(true);
        FGiveBack(std::move(FConnection), true);
    } catch (...) {
        // Closed instead.
    }
}

void TOdbcKeyPagedQuery::Open()
{
    // Close zeroes the page's counters, so a reopened query starts with the last page size, not
    // with firstPageRows.
    if (FOpen)
        Close();
    FAfterKey = false;
    FPages = 0;
    FFields.clear();
    FColumns.clear();
    FWholeRows = -1;
    try {
        // A first page that holds the whole table is one statement, a snapshot of its own: it
        // is read as it comes. Where more pages follow, every page comes from one snapshot, as
        // one statement would read: the first page is asked again inside a transaction.
        const bool autoCommit = FConnection->Connected() && FConnection->AutoCommit();
        FPage.ResultArrivesWhole = true;
        OpenPage();
        FPage.ResultArrivesWhole = false;
        FWholeRows = WholeTableRows();
        if (FWholeRows < 0 && autoCommit) {
            FPage.Close();
            FConnection->SetAutoCommit(false);
            OpenPage();
        }
        // Stops one short of the result's columns: the key, last, stays hidden from callers.
        // FFields and FColumns grow together and share their indexes.
        for (int i = 0; i + 1 < FPage.FieldCount(); ++i) {
            FFields.push_back(FPage.GetFieldDef(i));
            FColumns.push_back(FPage.Columns()[static_cast<std::size_t>(i)]);
        }
    } catch (...) {
        // FOpen is still false here, so this Close commits nothing.
        Close();
        throw;
    }
    FOpen = true;
}

// A page of fewer rows than it asked for is the last: the first one then holds the table.
// MariaDB's driver holds each result whole and counts its rows. -1 where it is not known.
std::int64_t TOdbcKeyPagedQuery::WholeTableRows() const
{
    std::int64_t rows = -1;
    return FPage.KnownRowCount(rows) && rows >= 0 && rows < FPageRows ? rows : -1;
}

void TOdbcKeyPagedQuery::OpenPage()
{
    if (FRowsInPage > 0) {
        // With FPageBytes 1048576, 1000 rows that gave 200000 bytes make 200 a row, so the next
        // page asks for 5242. The floor of 16 avoids dividing by zero when no value was read.
        const std::size_t perRow = std::max<std::size_t>(FBytesInPage / static_cast<std::size_t>(FRowsInPage), 16);
        FPageRows = std::clamp<std::int64_t>(static_cast<std::int64_t>(FPageBytes / perRow), 1, kMaxPageRows);
    }
    std::string sql = FSelect;
    // Strictly greater, on a unique key: no row is repeated or skipped between pages.
    if (FAfterKey)
        sql += " WHERE " + FKey + " > " + KeyLiteral(FLastKey);
    sql += " ORDER BY " + FKey + " LIMIT " + std::to_string(FPageRows);
    FPage.SetSql(sql);
    FRowsInPage = 0;
    FBytesInPage = 0;
    FPage.Open();
    ++FPages;
    // A page without rows ends the query; this happens when the page before it was exactly full.
    FEof = FPage.Eof();
}

bool TOdbcKeyPagedQuery::KnownRowCount(std::int64_t& count) const
{
    if (!FOpen || FWholeRows < 0)
        return false;
    count = FWholeRows;
    return true;
}

void TOdbcKeyPagedQuery::Close()
{
    FPage.Close();
    // Remembered because the commit must follow the page's closing and happen once: a second Close
    // finds FOpen false.
    const bool wasOpen = FOpen;
    FOpen = false;
    FEof = true;
    FRowsInPage = 0;
    FBytesInPage = 0;
    if (wasOpen && FConnection->Connected() && !FConnection->AutoCommit())
        FConnection->Commit();
}

void TOdbcKeyPagedQuery::Next()
{
    if (!FOpen || FEof)
        return FPage.Next(); // raises as the page does
    // The key is read before the page advances, since past its last row it could not be read. Its
    // index is FFields.size(), just after the visible columns.
    FPage.ReadValue(static_cast<int>(FFields.size()), FLastKey);
    FAfterKey = true;
    ++FRowsInPage;
    FPage.Next();
    if (!FPage.Eof())
        return;
    // FPageRows is still the limit this page was asked with; OpenPage changes it only for the next
    // one. Fewer rows than that means the table is exhausted.
    if (FRowsInPage < FPageRows)
        FEof = true;
    else
        OpenPage();
}

void TOdbcKeyPagedQuery::CheckIndex(int index) const
{
    if (index < 0 || index >= static_cast<int>(FFields.size()))
        throw EOdbcQueryError(FormatNamedString("SOdbcFieldIndexOutOfRange", "Field index %d out of range", index));
}

const TFieldDef& TOdbcKeyPagedQuery::GetFieldDef(int index) const
{
    CheckIndex(index);
    return FFields[static_cast<std::size_t>(index)];
}

TVariant TOdbcKeyPagedQuery::GetValue(int index)
{
    TVariant value;
    ReadValue(index, value);
    return value;
}

void TOdbcKeyPagedQuery::ReadValue(int index, TVariant& into)
{
    CheckIndex(index);
    FPage.ReadValue(index, into);
    // Counted per read: a column read twice counts twice, one never read not at all.
    FBytesInPage += ValueBytes(into);
}

void TOdbcKeyPagedQuery::CaptureRow(TCapturedRow& row)
{
    // Only the key is read from the page after this.
    FPage.CaptureColumns(row, static_cast<int>(FFields.size()), true);
    for (const TCapturedValue& value : row)
        FBytesInPage += value.Length == SQL_NULL_DATA ? 8 : value.Bytes.size();
}

void TOdbcKeyPagedQuery::ConvertCaptured(int index, const TCapturedValue& value, TVariant& into)
{
    // The cast turns a negative index into a huge one, so one comparison catches both ends and
    // CheckIndex then throws.
    if (static_cast<std::size_t>(index) >= FColumns.size())
        CheckIndex(index);
    FPage.ConvertCapturedAs(FColumns[static_cast<std::size_t>(index)], value, into);
}

bool TOdbcKeyPagedQuery::CapturedText(int index, const TCapturedValue& value, std::string_view& text) const
{
    // Unlike ConvertCaptured, an index out of range answers false here instead of throwing.
    return static_cast<std::size_t>(index) < FColumns.size() &&
           FPage.CapturedTextAs(FColumns[static_cast<std::size_t>(index)], value, text);
}

bool TOdbcKeyPagedQuery::CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const
{
    return static_cast<std::size_t>(index) < FColumns.size() &&
           FPage.CapturedDateTimeAs(FColumns[static_cast<std::size_t>(index)], value, text);
}

TCapturedForm TOdbcKeyPagedQuery::CapturedForm(int index) const
{
    if (static_cast<std::size_t>(index) >= FColumns.size())
        return {};
    return FPage.CapturedFormAs(FColumns[static_cast<std::size_t>(index)]);
}

bool TOdbcKeyPagedQuery::IsNullValue(int index)
{
    CheckIndex(index);
    return FPage.IsNullValue(index);
}

} // namespace orvex
