/*
 * Runs SQL over ODBC and presents the outcome in ADO terms: field types, recordsets, events and
 * error lists. A connection translates its connection string, opens the ODBC handle and creates
 * statements. Executing and opening both use a batch walker that steps through the results, adds
 * up row counts and gathers errors. Once a result with columns turns up, a recordset takes over
 * the statement and either loads the rows at once (static cursor) or fetches them as the caller
 * moves. The connection keeps a set of its open recordsets and closes them before it disconnects.
 */
#include "platform/ado/Ado.h"

#include "platform/base/PlatformText.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <fmt/format.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <set>

namespace orvex {

namespace {

// The layer's own texts, in one place.
namespace txt {
std::string NotConnected()
{
    return PlatformText("sAdoNotConnected", "Operation is not allowed when the object is closed.");
}
std::string NoResultSet()
{
    return PlatformText("sAdoNoResultSet", "CommandText does not return a result set");
}
std::string Cancelled()
{
    return PlatformText("sAdoCancelled", "Operation was cancelled.");
}
std::string NestedTransaction()
{
    return PlatformText("sAdoNestedTransaction", "Cannot start more transactions on this session.");
}
std::string NoTransaction()
{
    return PlatformText("sAdoNoTransaction", "No transaction is active.");
}
std::string ForwardOnly()
{
    return PlatformText("sAdoForwardOnly", "The rowset does not support fetching backward.");
}
std::string NoCurrentRecord()
{
    return PlatformText("sAdoNoCurrentRecord", "Either BOF or EOF is True, or the current record has been deleted.");
}
std::string BatchAbandoned()
{
    return PlatformText("sAdoBatchAbandoned", "The driver kept failing; the rest of the batch was not read.");
}
std::string FieldNotFound(std::string_view name)
{
    return FormatPlatformText("sAdoFieldNotFound", "Field '{}' not found.", name);
}
std::string FieldIndex(int index)
{
    return FormatPlatformText("sAdoFieldIndex", "Field index {} out of range.", index);
}
std::string AccessProvider(const std::string& provider)
{
    return FormatPlatformText("sAdoAccessProvider",
                              "Provider '{}' is not available here: Access databases are opened by the Access source.",
                              provider);
}
std::string ConnectTo(const std::string& target)
{
    return FormatPlatformText("sAdoConnectTo", "Cannot connect to {}", target);
}
std::string NotANumber(std::string_view field, std::string_view text)
{
    return FormatPlatformText("sAdoNotANumber", "Field '{}' value '{}' is not a valid number.", field, text);
}
} // namespace txt

TAdoError ToAdoError(const odbc::DiagRecord& r)
{
    return {r.state, r.nativeError, StripDriverTags(r.message)};
}

// Gives at least one entry: an exception without diagnostic records becomes a single error with an
// empty state, native code 0 and the exception's text. Callers can therefore take an empty list to
// mean that nothing failed.
std::vector<TAdoError> ToAdoErrors(const odbc::EOdbcError& e)
{
    std::vector<TAdoError> out;
    for (const odbc::DiagRecord& r : e.Records())
        out.push_back(ToAdoError(r));
    if (out.empty())
        out.push_back({"", 0, e.what()});
    return out;
}

// After such an error the statement or the connection cannot deliver further results.
bool Hopeless(const std::vector<TAdoError>& errors)
{
    // One such error anywhere in the list is enough. The states cover connection failures (class
    // 08), driver manager errors (IM), calls out of sequence, cancelled calls, invalid cursor
    // states, timeouts and lack of memory.
    for (const TAdoError& e : errors) {
        const std::string& s = e.SqlState;
        if (s.rfind("08", 0) == 0 || s.rfind("IM", 0) == 0 || s == "HY010" || s == "HY008" || s == "24000" ||
            s == "HYT00" || s == "HYT01" || s == "HY001")
            return true;
    }
    return false;
}

// Maps the ODBC type code to the ADO type that ReadValue later switches on, so a type added here
// needs a fitting branch there or it is read as text. The date and time codes of ODBC 2 and ODBC 3
// are both accepted.
TAdoDataType AdoType(short sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: return adChar;
    case SQL_VARCHAR: return adVarChar;
    case SQL_LONGVARCHAR: return adLongVarChar;
    case SQL_WCHAR: return adWChar;
    case SQL_WVARCHAR: return adVarWChar;
    case SQL_WLONGVARCHAR: return adLongVarWChar;
    case SQL_DECIMAL: case SQL_NUMERIC: return adNumeric;
    case SQL_SMALLINT: return adSmallInt;
    case SQL_INTEGER: return adInteger;
    case SQL_TINYINT: return adUnsignedTinyInt;
    case SQL_BIGINT: return adBigInt;
    case SQL_BIT: return adBoolean;
    case SQL_REAL: return adSingle;
    case SQL_FLOAT: case SQL_DOUBLE: return adDouble;
    case SQL_TYPE_DATE: case SQL_DATE: return adDBDate;
    case SQL_TYPE_TIME: case SQL_TIME: return adDBTime;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return adDBTimeStamp;
    case SQL_BINARY: return adBinary;
    case SQL_VARBINARY: return adVarBinary;
    case SQL_LONGVARBINARY: return adLongVarBinary;
    case SQL_GUID: return adGUID;
    }
    // Driver-specific kinds (sql_variant, xml, ...) are read as text.
    return adVarWChar;
}

bool IsLongType(TAdoDataType t)
{
    return t == adLongVarChar || t == adLongVarWChar || t == adLongVarBinary;
}

// Trims spaces and supplies a missing leading zero: " .5 " becomes "0.5" and "-.5" becomes "-0.5".
// For a text of spaces alone, find_first_not_of gives npos and the erase empties it.
std::string DecimalText(std::string text)
{
    text.erase(0, text.find_first_not_of(' '));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // ".5" and "-.5" as some drivers write them.
    if (!text.empty() && text[0] == '.')
        text.insert(0, "0");
    else if (text.size() > 1 && text[0] == '-' && text[1] == '.')
        text.insert(1, "0");
    return text;
}

// Reads one column, numbered from 1 as in ODBC, into the variant alternative that fits its ADO
// type. Each getter answers false for a database NULL, which becomes TNull and so stays distinct
// from 0 or an empty text.
TVariant ReadValue(odbc::Statement& st, int column, const TAdoFieldDef& def)
{
    switch (def.Type) {
    case adSmallInt: case adInteger: case adUnsignedTinyInt: case adTinyInt: case adBigInt: {
        std::int64_t v = 0;
        return st.GetInt64(column, v) ? TVariant(v) : TVariant(TNull());
    }
    case adBoolean: {
        std::int64_t v = 0;
        return st.GetInt64(column, v) ? TVariant(v != 0) : TVariant(TNull());
    }
    case adSingle: case adDouble: {
        double v = 0;
        return st.GetDouble(column, v) ? TVariant(v) : TVariant(TNull());
    }
    case adNumeric: case adDecimal: case adCurrency: {
        // Exact numerics travel as text, since a double could not hold every decimal digit.
        std::string v;
        return st.GetText(column, v) ? TVariant(TDecimal{DecimalText(v)}) : TVariant(TNull());
    }
    case adDBDate: case adDBTimeStamp: case adDate: {
        TTimestamp v;
        return st.GetTimestamp(column, v) ? TVariant(v) : TVariant(TNull());
    }
    case adDBTime: {
        TTimestamp v;
        if (!st.GetTimestamp(column, v))
            return TNull();
        // A time of day alone: the date part is the zero day.
        v.year = 1899;
        v.month = 12;
        v.day = 30;
        return v;
    }
    case adBinary: case adVarBinary: case adLongVarBinary: {
        TBytes v;
        return st.GetBytes(column, v) ? TVariant(std::move(v)) : TVariant(TNull());
    }
    default: {
        std::string v;
        return st.GetText(column, v) ? TVariant(std::move(v)) : TVariant(TNull());
    }
    }
}

// Walks the results of an executed batch: sums row counts and gathers errors.
class TBatchWalker {
public:
    explicit TBatchWalker(odbc::Statement& st) : st_(st) {}

    std::int64_t Affected = 0;
    std::vector<TAdoError> Errors;

    // Runs the text; false when the execute call itself failed. (After a failed execute call
    // the driver manager answers no further results, so an error in a batch's first statement
    // hides the results after it; the error itself is reported.)
    bool Execute(const std::string& sql)
    {
        // The failure is stored in Errors and not thrown, so the caller can still walk on and
        // report everything together.
        try {
            st_.ExecDirect(sql);
            return true;
        } catch (const odbc::EOdbcError& e) {
            Add(e);
            return false;
        }
    }

    // Counts the current result when it has no columns; answers whether it has columns.
    bool TakeCurrent()
    {
        try {
            if (st_.ColumnCount() > 0)
                return true;
            // ODBC gives -1 when the number of rows is unknown; only positive counts are added, so
            // that value cannot lower the sum.
            std::int64_t n = st_.RowCount();
            if (n > 0)
                Affected += n;
        } catch (const odbc::EOdbcError& e) {
            Add(e);
        }
        return false;
    }

    // Moves on; false at the end of the batch or when nothing more can come.
    bool Next()
    {
        // Looks at all errors gathered so far, including one from Execute. After a lost
        // connection, for example, no further call is made to the driver.
        if (Hopeless(Errors))
            return false;
        try {
            bool more = st_.MoreResults();
            // Only failures in an unbroken row count towards the limit, so one good result starts
            // the count again.
            failures_ = 0;
            return more;
        } catch (const odbc::EOdbcError& e) {
            Add(e);
            // The failed statement is behind us; the driver may still hold later results. A
            // driver that only ever fails again is not asked forever.
            if (++failures_ > kMaxFailuresInARow) {
                // Reached on failure 10001 in a row. The extra entry tells the caller that the
                // batch was cut short, next to the errors already gathered.
                Errors.push_back({"HY000", 0, txt::BatchAbandoned()});
                return false;
            }
            return !Hopeless(Errors);
        }
    }

    // Counts every remaining result, rows results included (their rows are discarded).
    void Drain()
    {
        // TakeCurrent's answer is ignored here. A result with columns adds nothing to Affected,
        // and its rows are dropped when Next moves on.
        while (Next())
            TakeCurrent();
    }

private:
    // Bounds the loop in Drain, which would not end with a driver that reports an error for each
    // request for more results.
    static constexpr int kMaxFailuresInARow = 10000;
    int failures_ = 0;
    void Add(const odbc::EOdbcError& e)
    {
        for (TAdoError& a : ToAdoErrors(e))
            Errors.push_back(std::move(a));
    }
    odbc::Statement& st_;
};

// Gives the ODBC bit for a level. ilUnspecified yields 0, which is no valid level; Open leaves the
// attribute alone in that case.
short IsolationValue(TIsolationLevel level)
{
    switch (level) {
    case ilReadUncommitted: return SQL_TXN_READ_UNCOMMITTED;
    case ilReadCommitted: return SQL_TXN_READ_COMMITTED;
    case ilRepeatableRead: return SQL_TXN_REPEATABLE_READ;
    case ilSerializable: return SQL_TXN_SERIALIZABLE;
    case ilUnspecified: break;
    }
    return 0;
}

} // namespace

EOleException ConnectError(const TAdoTarget& target, const odbc::EOdbcError& error)
{
    // The target is named by its server text, or by the provider when that is empty. The exception
    // is returned, not thrown, so the caller decides where to throw it.
    return EOleException(ToAdoErrors(error), txt::ConnectTo(target.ServerText.empty() ? target.Provider : target.ServerText));
}

bool IsAdoTextType(TAdoDataType t)
{
    return t == adChar || t == adVarChar || t == adLongVarChar || t == adWChar || t == adVarWChar || t == adLongVarWChar;
}

bool IsAdoBinaryType(TAdoDataType t)
{
    return t == adBinary || t == adVarBinary || t == adLongVarBinary;
}

// ---------------------------------------------------------------- field

std::string TAdoField::AsString() const
{
    // One overload for each alternative of the variant, so a new alternative fails to compile
    // until it is handled here. NULL gives an empty text and bytes are copied as they are.
    struct Visitor {
        std::string operator()(const TNull&) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return FloatToText(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const TDecimal& d) const { return d.text; }
        std::string operator()(const TBytes& b) const { return std::string(b.begin(), b.end()); }
        std::string operator()(const TTimestamp& t) const
        {
            std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
            // The fraction appears only when nanosecond is not zero, and it is cut to
            // milliseconds, not rounded: 999999999 prints as ".999".
            if (t.nanosecond)
                out += fmt::format(".{:03}", t.nanosecond / 1000000);
            return out;
        }
    };
    return std::visit(Visitor{}, *value_);
}

// Takes numbers and booleans directly, reads NULL as 0 and converts the rest through its text.
// Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2.
std::int64_t TAdoField::AsInteger() const
{
    const TVariant& v = *value_;
    if (auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    if (orvex::IsNull(v))
        return 0;
    std::string text = AsString();
    try {
        // A text with a point, such as the decimal "12.70", is parsed as a floating number and
        // then cut to 12; without a point it is parsed as an integer.
        if (text.find('.') != std::string::npos)
            return static_cast<std::int64_t>(TextToFloat(text));
        return TextToInt(text);
    } catch (const Exception&) {
        throw EDatabaseError(txt::NotANumber(Name(), text));
    }
}

double TAdoField::AsFloat() const
{
    const TVariant& v = *value_;
    if (auto* d = std::get_if<double>(&v))
        return *d;
    if (auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    // Timestamps have a numeric form of their own and must be caught before the text conversion
    // below, which expects a number.
    if (auto* t = std::get_if<TTimestamp>(&v))
        return t->ToDateTime();
    if (orvex::IsNull(v))
        return 0;
    std::string text = AsString();
    try {
        return TextToFloat(text);
    } catch (const Exception&) {
        throw EDatabaseError(txt::NotANumber(Name(), text));
    }
}

bool TAdoField::AsBoolean() const
{
    const TVariant& v = *value_;
    if (auto* b = std::get_if<bool>(&v))
        return *b;
    // A text is true only for "true" or "1"; any other text is false and raises no error. Values
    // that are not text go through AsInteger, so NULL is false and a nonzero integer is true.
    if (auto* s = std::get_if<std::string>(&v))
        return SameTextAscii(*s, "true") || *s == "1";
    return AsInteger() != 0;
}

// ---------------------------------------------------------------- recordset

TAdoRecordset::TAdoRecordset(TADOConnection& connection, TCursorType cursorType)
    : owner_(&connection), cursorType_(cursorType)
{
}

TAdoRecordset::~TAdoRecordset()
{
    // owner_ is null once the recordset or its connection was closed, so a recordset may outlive
    // its connection without touching it here.
    if (owner_)
        owner_->recordsets_.erase(this);
}

// Takes over an executed statement that stands on a result with columns, describes the columns and
// positions on the first row. NextRecordset calls it again for later results, after emptying defs_
// and rows_, since both are only appended to here.
void TAdoRecordset::Start(std::unique_ptr<odbc::Statement> statement)
{
    statement_ = std::move(statement);
    for (const odbc::ColumnInfo& c : statement_->DescribeColumns()) {
        TAdoFieldDef d;
        d.Name = c.name;
        d.SqlType = c.sqlType;
        d.Type = AdoType(c.sqlType);
        // Long types report 0 as their defined size, whatever length the driver gives.
        d.DefinedSize = IsLongType(d.Type) ? 0 : static_cast<std::int64_t>(c.size);
        d.Precision = static_cast<int>(c.size);
        d.NumericScale = c.decimalDigits;
        d.Nullable = c.nullable != SQL_NO_NULLS;
        defs_.push_back(std::move(d));
    }
    active_ = true;
    // Registered before the first fetch. If reading throws, the destructor takes the entry out
    // again; for a repeated Start the insert changes nothing.
    owner_->recordsets_.insert(this);
    // A static cursor reads all rows into memory now. The rest of the batch runs here too, so an
    // error in a later statement already surfaces while opening.
    if (cursorType_ == ctStatic) {
        while (ReadRow())
            rows_.push_back(std::move(row_));
        FinishBatch();
        // The rows are in memory, so the statement is needed further only when the caller wants
        // the later results through NextRecordset.
        if (!keepResults_)
            statement_.reset();
        bof_ = eof_ = rows_.empty();
        if (!rows_.empty())
            Show(0);
        return;
    }
    bof_ = false;
    // A forward-only cursor fetches one row ahead of the caller's first look. An empty result ends
    // with eof_ and bof_ both true; otherwise both are false and the row number starts at 1.
    eof_ = !ReadRow();
    if (eof_)
        FinishBatch();
    else
        rowNumber_ = 1;
    bof_ = eof_;
}

bool TAdoRecordset::ReadRow()
{
    try {
        if (!statement_->Fetch())
            return false;
        // The row is built aside and moved into row_ when complete, so a failure in the middle
        // leaves no half-filled row. Columns are read from left to right, an order that many ODBC
        // drivers require.
        std::vector<TVariant> row;
        row.reserve(defs_.size());
        for (std::size_t i = 0; i < defs_.size(); ++i)
            row.push_back(ReadValue(*statement_, static_cast<int>(i) + 1, defs_[i]));
        row_ = std::move(row);
        return true;
    } catch (const odbc::EOdbcError& e) {
        throw EOleException(ToAdoErrors(e));
    }
}

// The rows are read: the rest of the batch still has to run and may fail.
void TAdoRecordset::FinishBatch()
{
    // With keepResults_ the later results must stay unread, because NextRecordset hands them out
    // one by one.
    if (!statement_ || keepResults_)
        return;
    TBatchWalker walker(*statement_);
    walker.Drain();
    // Adds to the count OpenCommand set before Start, so row counts from before and after this
    // result are in one sum.
    recordsAffected_ += walker.Affected;
    if (!walker.Errors.empty())
        throw EOleException(walker.Errors);
}

// Moves to the next result with columns, adding up the counts of those without. Without
// keepResults_ it finds nothing more: a static recordset has dropped its statement, and a
// forward-only one read to its end has drained the batch.
bool TAdoRecordset::NextRecordset()
{
    if (!active_ || !statement_)
        return false;
    TBatchWalker walker(*statement_);
    bool rows = false;
    while (!rows && walker.Next())
        rows = walker.TakeCurrent();
    recordsAffected_ += walker.Affected;
    // Thrown before the fields and rows are cleared, so an error on the way leaves the current
    // ones in place.
    if (!walker.Errors.empty())
        throw EOleException(walker.Errors);
    defs_.clear();
    rows_.clear();
    row_.clear();
    position_ = 0;
    rowNumber_ = 0;
    if (!rows) {
        // With the statement gone, every further call returns false at the top.
        statement_.reset();
        eof_ = bof_ = true;
        return false;
    }
    try {
        // Start moves the statement back into statement_. The catch turns errors from describing
        // the columns into EOleException; ReadRow converts its own.
        Start(std::move(statement_));
    } catch (const odbc::EOdbcError& e) {
        throw EOleException(ToAdoErrors(e));
    }
    return true;
}

// Copies the row, so rows_ stays complete for moving back. The index must be below rows_.size();
// callers check this first.
void TAdoRecordset::Show(std::size_t index)
{
    position_ = index;
    row_ = rows_[index];
}

// Does nothing on a second call. The flags are set to both ends, so Value refuses access
// afterwards. TADOConnection::Close clears owner_ before calling this, so the erase is skipped
// there.
void TAdoRecordset::Close()
{
    if (!active_)
        return;
    active_ = false;
    eof_ = bof_ = true;
    if (owner_)
        owner_->recordsets_.erase(this);
    owner_ = nullptr;
    if (statement_) {
        try {
            statement_->CloseCursor();
        } catch (const odbc::EOdbcError&) {
            // The handle goes away below, and with it whatever the driver still held.
        }
        statement_.reset();
    }
    rows_.clear();
    row_.clear();
}

void TAdoRecordset::MoveNext()
{
    if (!active_ || eof_)
        throw EDatabaseError(txt::NoCurrentRecord());
    if (cursorType_ == ctStatic) {
        bof_ = false;
        if (position_ + 1 >= rows_.size()) {
            eof_ = true;
            // The position goes one past the end so that MovePrevious comes back to the last row:
            // with 3 rows, eof_ sets it to 3 and MovePrevious shows row 2, counted from 0.
            position_ = rows_.size();
            return;
        }
        Show(position_ + 1);
        return;
    }
    if (ReadRow()) {
        ++rowNumber_;
        return;
    }
    // Set before FinishBatch, which may throw: the recordset then already stands at its end, and
    // another MoveNext reports that there is no current record.
    eof_ = true;
    row_.clear();
    FinishBatch();
}

// Only a static cursor can go back, as its rows are in memory; the same holds for MovePrevious and
// MoveLast. An empty recordset gets both flags and shows nothing.
void TAdoRecordset::MoveFirst()
{
    if (cursorType_ != ctStatic)
        throw EDatabaseError(txt::ForwardOnly());
    eof_ = bof_ = rows_.empty();
    if (!rows_.empty())
        Show(0);
}

void TAdoRecordset::MovePrevious()
{
    if (cursorType_ != ctStatic)
        throw EDatabaseError(txt::ForwardOnly());
    if (rows_.empty() || position_ == 0) {
        bof_ = true;
        return;
    }
    eof_ = false;
    Show(position_ - 1);
}

void TAdoRecordset::MoveLast()
{
    if (cursorType_ != ctStatic)
        throw EDatabaseError(txt::ForwardOnly());
    eof_ = bof_ = rows_.empty();
    if (!rows_.empty())
        Show(rows_.size() - 1);
}

std::int64_t TAdoRecordset::RecordCount() const
{
    // -1 for a forward-only cursor, which cannot know the total before it has read everything.
    return cursorType_ == ctStatic ? static_cast<std::int64_t>(rows_.size()) : -1;
}

// Counts from 1, with 0 when there is no current row. A static cursor derives it from position_, a
// forward-only one from the count of rows fetched.
std::int64_t TAdoRecordset::RecNo() const
{
    if (eof_ || bof_)
        return 0;
    return cursorType_ == ctStatic ? static_cast<std::int64_t>(position_) + 1 : rowNumber_;
}

const TAdoFieldDef& TAdoRecordset::FieldDef(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(txt::FieldIndex(index));
    return defs_[static_cast<std::size_t>(index)];
}

const TVariant& TAdoRecordset::Value(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(txt::FieldIndex(index));
    // The size check also catches a next result that failed on its first fetch: the columns are
    // described and the flags may still be the old ones, but row_ is empty.
    if (eof_ || bof_ || row_.size() != defs_.size())
        throw EDatabaseError(txt::NoCurrentRecord());
    return row_[static_cast<std::size_t>(index)];
}

// The field holds pointers into defs_ and row_, not copies. It is meant for the current row only:
// read it before moving, closing or going to the next result.
TAdoField TAdoRecordset::Field(int index) const
{
    TAdoField f;
    f.def_ = &FieldDef(index);
    f.value_ = &Value(index);
    return f;
}

int TAdoRecordset::FieldIndex(std::string_view name) const
{
    // When several columns share a name, as after a join, the leftmost one wins; the others can be
    // reached by index only.
    for (std::size_t i = 0; i < defs_.size(); ++i)
        if (SameTextAscii(defs_[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

// An unknown name gives nullopt, but a known name without a current row still throws, because
// Field asks for the value.
std::optional<TAdoField> TAdoRecordset::FindField(std::string_view name) const
{
    int i = FieldIndex(name);
    if (i < 0)
        return std::nullopt;
    return Field(i);
}

TAdoField TAdoRecordset::FieldByName(std::string_view name) const
{
    int i = FieldIndex(name);
    if (i < 0)
        throw EDatabaseError(txt::FieldNotFound(name));
    return Field(i);
}

// ---------------------------------------------------------------- connection

TADOConnection::TADOConnection() = default;

TADOConnection::~TADOConnection()
{
    try {
        Close();
    } catch (const std::exception&) {
        // Closing from a destructor: the handles are released either way.
    }
}

void TADOConnection::SetConnectionString(const std::string& text)
{
    connectionString_ = text;
    try {
        // A provider named in the new string replaces one that was set separately; without one in
        // the string, provider_ keeps its value.
        if (!FindConnectionValue(ParseOleDbConnectionString(text), {"Provider"}).empty())
            provider_.clear();
    } catch (const Exception&) {
        // A malformed string is reported when it is opened.
    }
}

// The order is provider_, then the string's Provider entry, then "MSDASQL", the OLE DB provider
// for ODBC. A malformed string also ends at that default.
std::string TADOConnection::Provider() const
{
    if (!provider_.empty())
        return provider_;
    try {
        std::string p = FindConnectionValue(ParseOleDbConnectionString(connectionString_), {"Provider"});
        if (!p.empty())
            return p;
    } catch (const Exception&) {
    }
    return "MSDASQL";
}

bool TADOConnection::Connected() const
{
    return odbc_ && odbc_->Connected();
}

TAdoTarget TADOConnection::Target() const
{
    return TranslateAdoConnectionString(connectionString_, provider_);
}

// The gate for work on the handle: it throws on a closed connection, so callers can use the
// reference without a check of their own.
odbc::Connection& TADOConnection::Odbc() const
{
    if (!Connected())
        throw EDatabaseError(txt::NotConnected());
    return *odbc_;
}

void TADOConnection::Open()
{
    if (Connected())
        return;
    TAdoTarget target = Target();
    if (target.Kind == TAdoTargetKind::Access)
        throw EDatabaseError(txt::AccessProvider(target.Provider));
    auto connection = std::make_unique<odbc::Connection>();
    try {
        // A timeout in the connection string wins over the property, even when it is 0; a negative
        // one means that none was given. With 0 no limit is set. It has to be set before Connect,
        // as it governs the login.
        int timeout = target.ConnectTimeout >= 0 ? target.ConnectTimeout : ConnectionTimeout;
        if (timeout > 0)
            connection->SetLoginTimeout(timeout);
        connection->Connect(target.OdbcConnectionString);
    } catch (const odbc::EOdbcError& e) {
        throw ConnectError(target, e);
    }
    if (IsolationLevel != ilUnspecified) {
        try {
            connection->SetAttribute(odbc::attr::TxnIsolation, static_cast<std::uintptr_t>(IsolationValue(IsolationLevel)));
        } catch (const odbc::EOdbcError& e) {
            throw EOleException(ToAdoErrors(e));
        }
    }
    // Stored only after connecting and setting the isolation level both worked. Until then the
    // local pointer owns the handle, and a failure leaves the object closed.
    odbc_ = std::move(connection);
    inTransaction_ = false;
}

void TADOConnection::Close()
{
    if (!odbc_)
        return;
    std::set<TAdoRecordset*> open;
    // Swapping empties the shared set first, so nothing erases from the set being walked. The
    // recordsets close before the disconnect because their statements depend on the connection.
    open.swap(recordsets_);
    for (TAdoRecordset* rs : open) {
        rs->owner_ = nullptr;
        rs->Close();
    }
    // Moved out before disconnecting, so the object counts as closed even when Disconnect throws;
    // the handle is released at the end of the scope.
    std::unique_ptr<odbc::Connection> connection = std::move(odbc_);
    inTransaction_ = false;
    try {
        // Disconnecting rolls back an open transaction.
        connection->Disconnect();
    } catch (const odbc::EOdbcError& e) {
        throw EOleException(ToAdoErrors(e));
    }
}

std::unique_ptr<odbc::Statement> TADOConnection::NewStatement(int timeoutSeconds)
{
    odbc::Connection& c = Odbc();
    std::unique_ptr<odbc::Statement> st;
    try {
        st = std::make_unique<odbc::Statement>(c);
    } catch (const odbc::EOdbcError& e) {
        throw EOleException(ToAdoErrors(e));
    }
    // A negative argument selects the connection's CommandTimeout, while 0 means no limit. With
    // CommandTimeout 30, -1 gives 30 seconds, 5 gives 5, and 0 skips the call.
    int timeout = timeoutSeconds < 0 ? CommandTimeout : timeoutSeconds;
    if (timeout > 0) {
        try {
            st->SetQueryTimeout(timeout);
        } catch (const odbc::EOdbcError& e) {
            // A driver that cannot time out commands runs them without a limit; anything else
            // is an error of its own.
            if (e.SqlState() != "HYC00" && e.SqlState() != "HY092" && e.SqlState() != "01S02")
                throw EOleException(ToAdoErrors(e));
        }
    }
    return st;
}

// Lets the handler see the command before it runs. status is looked at again after the call, and
// esCancel stops the command with an exception; the callers then raise no OnExecuteComplete.
void TADOConnection::WillExecute(std::string& sql, const TAdoCommand* command)
{
    if (!OnWillExecute)
        return;
    TEventStatus status = esOK;
    TWillExecuteEvent e{sql, status, *this, command};
    OnWillExecute(e);
    if (status == esCancel)
        throw EOleException(txt::Cancelled());
}

void TADOConnection::ExecuteComplete(std::int64_t affected, const EOleException* error, const TAdoCommand* command,
                                     const std::string& sql)
{
    if (!OnExecuteComplete)
        return;
    // The status follows from error alone. The error object belongs to the caller and is often a
    // local, so a handler must not keep the pointer.
    TExecuteCompleteEvent e{affected, error ? esErrorsOccurred : esOK, error, *this, command, sql};
    OnExecuteComplete(e);
}

std::int64_t TADOConnection::Execute(const std::string& sql, int timeoutSeconds)
{
    return ExecuteCommand(sql, timeoutSeconds, nullptr);
}

// Runs a batch to its end and returns the sum of its row counts. sql is a copy, since WillExecute
// takes it by reference and its text afterwards is what runs.
std::int64_t TADOConnection::ExecuteCommand(std::string sql, int timeoutSeconds, const TAdoCommand* command)
{
    // Called for its check alone: a closed connection throws before the event is raised.
    Odbc();
    WillExecute(sql, command);
    std::unique_ptr<odbc::Statement> st = NewStatement(timeoutSeconds);
    TBatchWalker walker(*st);
    // After a failed execute there is no current result to count. Drain still asks for later ones,
    // unless the error rules them out.
    if (walker.Execute(sql))
        walker.TakeCurrent();
    walker.Drain();
    if (!walker.Errors.empty()) {
        EOleException error(walker.Errors);
        // Listeners hear of the failure before the caller does, together with the rows changed by
        // the statements that did succeed.
        ExecuteComplete(walker.Affected, &error, command, sql);
        throw error;
    }
    ExecuteComplete(walker.Affected, nullptr, command, sql);
    return walker.Affected;
}

std::unique_ptr<TAdoRecordset> TADOConnection::OpenRecordset(const std::string& sql, TCursorType cursorType, int timeoutSeconds)
{
    return OpenCommand(sql, cursorType, timeoutSeconds, nullptr);
}

std::unique_ptr<TAdoRecordset> TADOConnection::OpenRecordsets(const std::string& sql, TCursorType cursorType,
                                                              int timeoutSeconds)
{
    // The final true keeps the statement and its unread results, so the caller can step through
    // them with NextRecordset.
    return OpenCommand(sql, cursorType, timeoutSeconds, nullptr, true);
}

std::unique_ptr<TAdoRecordset> TADOConnection::OpenCommand(std::string sql, TCursorType cursorType, int timeoutSeconds,
                                                           const TAdoCommand* command, bool keepResults)
{
    Odbc();
    WillExecute(sql, command);
    std::unique_ptr<odbc::Statement> st = NewStatement(timeoutSeconds);
    TBatchWalker walker(*st);
    bool rows = walker.Execute(sql) && walker.TakeCurrent();
    // Skips leading results without columns, adding up their counts. In a batch of an UPDATE of 3
    // rows and a SELECT, the recordset opens on the SELECT with 3 affected rows.
    while (!rows && walker.Next())
        rows = walker.TakeCurrent();
    if (rows && walker.Errors.empty()) {
        std::unique_ptr<TAdoRecordset> rs(new TAdoRecordset(*this, cursorType));
        // Both members must be set before Start, which adds to the count and looks at keepResults_
        // when it reaches the end of the rows.
        rs->recordsAffected_ = walker.Affected;
        rs->keepResults_ = keepResults;
        try {
            rs->Start(std::move(st));
        } catch (const odbc::EOdbcError& e) {
            EOleException error(ToAdoErrors(e));
            ExecuteComplete(rs->recordsAffected_, &error, command, sql);
            throw error;
        } catch (const EOleException& e) {
            // Errors from reading rows or from the rest of the batch arrive here already
            // converted. The event is raised, then the same exception goes on and rs is destroyed,
            // which unregisters it.
            ExecuteComplete(rs->recordsAffected_, &e, command, sql);
            throw;
        }
        ExecuteComplete(rs->recordsAffected_, nullptr, command, sql);
        return rs;
    }
    // Rows were found, but an earlier statement failed. The batch is run to its end to gather all
    // errors, and the rows are not handed out.
    if (rows)
        walker.Drain();
    if (!walker.Errors.empty()) {
        EOleException error(walker.Errors);
        ExecuteComplete(walker.Affected, &error, command, sql);
        throw error;
    }
    ExecuteComplete(walker.Affected, nullptr, command, sql);
    // The batch itself ran without errors, so listeners are told of success; only the caller, who
    // asked for rows, gets an exception.
    throw EDatabaseError(txt::NoResultSet());
}

int TADOConnection::BeginTrans()
{
    odbc::Connection& c = Odbc();
    // Transactions do not nest: a second call before commit or rollback throws, and so the level
    // returned is always 1.
    if (inTransaction_)
        throw EOleException(txt::NestedTransaction());
    try {
        c.SetAutoCommit(false);
    } catch (const odbc::EOdbcError& e) {
        throw EOleException(ToAdoErrors(e));
    }
    // Set only after autocommit is really off; a failure above leaves the connection without a
    // transaction.
    inTransaction_ = true;
    return 1;
}

void TADOConnection::CommitTrans()
{
    odbc::Connection& c = Odbc();
    if (!inTransaction_)
        throw EOleException(txt::NoTransaction());
    try {
        // A failed commit leaves the transaction open for the caller to roll back.
        c.Commit();
        // Must follow the commit. Autocommit on means that each later statement commits by itself
        // again, as before BeginTrans.
        c.SetAutoCommit(true);
    } catch (const odbc::EOdbcError& e) {
        throw EOleException(ToAdoErrors(e));
    }
    inTransaction_ = false;
}

void TADOConnection::RollbackTrans()
{
    odbc::Connection& c = Odbc();
    if (!inTransaction_)
        throw EOleException(txt::NoTransaction());
    inTransaction_ = false;
    try {
        // The rollback has to come before autocommit is turned on again, since ODBC commits an
        // open transaction when autocommit is switched on.
        c.Rollback();
        c.SetAutoCommit(true);
    } catch (const odbc::EOdbcError& e) {
        throw EOleException(ToAdoErrors(e));
    }
}

// ---------------------------------------------------------------- command

std::int64_t TAdoCommand::Execute()
{
    // Passes itself along so that the connection's events can name the command they belong to.
    // connection_ must be set before this call.
    return connection_->ExecuteCommand(CommandText, CommandTimeout, this);
}

std::unique_ptr<TAdoRecordset> TAdoCommand::Open(TCursorType cursorType)
{
    // Opens without keeping later results, so the rest of the batch runs when the rows have been
    // read.
    return connection_->OpenCommand(CommandText, cursorType, CommandTimeout, this);
}

} // namespace orvex
