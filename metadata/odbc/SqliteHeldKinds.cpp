/*
 * Builds the SQL items for an aggregate that notes, per column, the storage classes met and the
 * range of the integers, implements that aggregate inside SQLite, and reads its text result back.
 * Beside it goes a moment: counters read in the same pass that later show whether the database has
 * moved on. A store keeps the facts by table under a mutex and hands them out after asking its
 * connection for the counters again. SqliteHeldKindsFit then judges a column's facts against a
 * wanted kind. The text written by KindsFinal and the parser in ReadSqliteHeldKinds must change
 * together, as must the moment's items and their reader.
 */
#include "metadata/odbc/SqliteHeldKinds.h"

#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <sqlite3.h>

namespace orvex {

// A column of NULLs alone has Classes 0 and fits each kind parsed here. A text with NUL has a bit
// of its own, so it fails "t".
bool SqliteHeldKindsFit(const TSqliteHeldKinds& held, const std::string& kind)
{
    if (kind == "t")
        return (held.Classes & ~unsigned{kHeldText}) == 0;
    if (kind == "b")
        return (held.Classes & ~unsigned{kHeldBlob}) == 0;
    // For "i0:255" the colon is at 2, giving low 0 and high 255; a column holding 3 to 200 fits,
    // one reaching 300 does not. Both numbers must end exactly at the colon and at the end of the
    // string.
    const std::size_t colon = kind.find(':');
    std::int64_t low = 0, high = 0;
    if (kind.empty() || kind.front() != 'i' || colon == std::string::npos ||
        std::from_chars(kind.data() + 1, kind.data() + colon, low).ptr != kind.data() + colon ||
        std::from_chars(kind.data() + colon + 1, kind.data() + kind.size(), high).ptr != kind.data() + kind.size())
        return false; // a kind not known here: the check decides
    if ((held.Classes & ~unsigned{kHeldInteger}) != 0)
        return false;
    // Low and High mean nothing without the integer bit: a column of NULLs has 0 in both, which
    // "i5:9" would otherwise refuse.
    return !(held.Classes & kHeldInteger) || (held.Low >= low && held.High <= high);
}

// The pointer leads into Columns, so it lasts no longer than that vector stays unchanged.
const TSqliteHeldKinds* TSqliteTableKinds::Column(const std::string& name) const
{
    for (const auto& [column, held] : Columns)
        if (SameTextAscii(column, name))
            return &held;
    return nullptr;
}

std::string SqliteHeldKindsItems(const std::vector<std::string>& columns, const std::string& table,
                                 std::int64_t gateRowids, const std::vector<std::string>& longColumns)
{
    std::string values;
    for (const std::string& c : columns)
        values += (values.empty() ? "" : ", ") + c;
    // The gate is one subquery of no outer column, so run once (each row but reads its answer), by
    // two seeks; a filtered aggregate's values are not even read where it is false.
    std::string filter = "(SELECT max(rowid) FROM " + table + ") - (SELECT min(rowid) FROM " + table + ") >= " +
                         std::to_string(std::max<std::int64_t>(gateRowids, 0));
    // With row ids 1 to 3201 the step is 3200 / 32 = 100, so the probes start at 1, 101 and so on
    // to 3101, each taking the first row at or after its point. Dividing before multiplying keeps
    // the product within the span.
    if (!longColumns.empty()) {
        // Asked once, past the gate: 32 rows spread over the row ids, each found by a seek.
        std::string bytes;
        // SQLite's max() of several arguments is NULL if one of them is, so a NULL cell counts as
        // length 0 and cannot hide a long value beside it.
        for (const std::string& c : longColumns)
            bytes += (bytes.empty() ? "" : ", ") + ("ifnull(length(" + c + "),0)");
        // With one argument max() is an aggregate, not the greater of its arguments, and would
        // nest inside the outer max(); a single column therefore goes in bare.
        if (longColumns.size() > 1)
            bytes = "max(" + bytes + ")";
        std::string points;
        for (int k = 0; k < 32; ++k)
            points += (k ? ", (" : "(") + std::to_string(k) + ")";
        filter += " AND (SELECT max(" + bytes + ") <= " + std::to_string(kSqlitePageValueBytes) + " FROM " + table +
                  " WHERE rowid IN (SELECT (SELECT rowid FROM " + table +
                  " WHERE rowid >= orvex_b.lo + (orvex_b.hi - orvex_b.lo) / 32 * orvex_k.column1 ORDER BY rowid LIMIT 1) "
                  "FROM (SELECT (SELECT min(rowid) FROM " + table + ") AS lo, (SELECT max(rowid) FROM " + table +
                  ") AS hi) AS orvex_b, (VALUES " + points + ") AS orvex_k))";
    }
    return "orvex_kinds(" + values + ") FILTER (WHERE (SELECT " + filter + "))";
}

// SQLite's number is major * 1000000 + minor * 1000 + patch, so 3.30.0 gives 3030000.
bool SqliteHeldKindsMeasurable() { return sqlite3_libversion_number() >= 3030000; }

// Five items, in the order ReadSqliteHeldMoment takes them. NOCASE matches names as SQLite
// resolves them, where a temporary table comes before one of main.
std::string SqliteHeldMomentItems(const std::string& tableLiteral)
{
    return "count(*), (SELECT data_version FROM pragma_data_version), total_changes(), "
           "(SELECT schema_version FROM pragma_schema_version), "
           "(SELECT count(*) FROM sqlite_temp_master WHERE name = " + tableLiteral + " COLLATE NOCASE)";
}

// "5 -3 40;4 0 0;" reads as a column of integers from -3 to 40 and texts (1 + 4), then one of
// texts alone. The column moves on even when nullopt is returned, so the items after it still line
// up.
std::optional<std::vector<TSqliteHeldKinds>> ReadSqliteHeldKinds(odbc::Statement& st, int& column, std::size_t count)
{
    // "<classes> <low> <high>;" a value; NULL where the gate kept the aggregate from every row.
    std::string text;
    if (!st.GetText(column++, text))
        return std::nullopt;
    std::vector<TSqliteHeldKinds> held;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        TSqliteHeldKinds one;
        auto r = std::from_chars(p, end, one.Classes);
        if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ')
            return std::nullopt;
        r = std::from_chars(r.ptr + 1, end, one.Low);
        if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ')
            return std::nullopt;
        r = std::from_chars(r.ptr + 1, end, one.High);
        if (r.ec != std::errc() || r.ptr == end || *r.ptr != ';')
            return std::nullopt;
        p = r.ptr + 1;
        held.push_back(one);
    }
    if (held.size() != count)
        return std::nullopt;
    return held;
}

bool ReadSqliteHeldMoment(odbc::Statement& st, int& column, TSqliteTableKinds& facts)
{
    std::int64_t hidden = -1;
    const bool read = st.GetInt64(column, facts.Rows) && st.GetInt64(column + 1, facts.DataVersion) &&
                      st.GetInt64(column + 2, facts.Changes) && st.GetInt64(column + 3, facts.SchemaVersion) &&
                      st.GetInt64(column + 4, hidden);
    // Moves past all five items even where a read failed; facts may then be partly filled, so the
    // result must be looked at first.
    column += 5;
    return read && hidden == 0;
}

void TSqliteHeldKindsStore::Keep(const std::string& table, TSqliteTableKinds facts)
{
    const std::lock_guard lock(FMutex);
    FTables[table] = std::move(facts);
}

// The mutex is held through the query as well, so callers of this store take turns on its
// connection. A failed query leaves the facts in place for a later try; a changed counter drops
// them.
std::optional<TSqliteTableKinds> TSqliteHeldKindsStore::ForSnapshot(const std::string& table)
{
    const std::lock_guard lock(FMutex);
    const auto it = FTables.find(table);
    if (it == FTables.end())
        return std::nullopt;
    try {
        // data_version changes when another connection has committed since this connection last
        // read (a change counted as the statement takes its read lock).
        odbc::Statement now(FConnection);
        now.ExecDirect("SELECT (SELECT data_version FROM pragma_data_version), total_changes(), "
                       "(SELECT schema_version FROM pragma_schema_version)");
        std::int64_t version = -1, changes = -1, schema = -1;
        if (!now.Fetch() || !now.GetInt64(1, version) || !now.GetInt64(2, changes) || !now.GetInt64(3, schema))
            return std::nullopt;
        while (now.Fetch()) {
        }
        // All three are needed: data_version does not move for this connection's own commits,
        // total_changes() counts its row changes, and schema_version shows changes of definition
        // that touch no counted row.
        if (version != it->second.DataVersion || changes != it->second.Changes || schema != it->second.SchemaVersion) {
            FTables.erase(it); // they answer for no later snapshot either
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return it->second;
}

unsigned SqliteHeldOtherClasses(int type, const unsigned char* text, std::size_t bytes)
{
    switch (type) {
    case SQLITE_INTEGER: return kHeldInteger;
    case SQLITE_FLOAT: return kHeldReal;
    case SQLITE_TEXT: return text && std::memchr(text, 0, bytes) ? kHeldTextWithNul : kHeldText;
    case SQLITE_BLOB: return kHeldBlob;
    default: return 0;
    }
}

namespace {

// Lives in memory SQLite allocates and zeroes at the group's first row, with no constructor run,
// so it must stay plain data for which all zeros means nothing seen yet.
struct TKindsState {
    int Count;
    struct {
        unsigned Classes;
        std::int64_t Low, High;
    } Values[kSqliteHeldKindsValues];
};

void KindsStep(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // The function is registered for any number of arguments, so this check is what keeps the loop
    // inside Values.
    if (argc < 1 || static_cast<std::size_t>(argc) > kSqliteHeldKindsValues) {
        sqlite3_result_error(context, "orvex_kinds: from 1 to 100 values", -1);
        return;
    }
    auto* state = static_cast<TKindsState*>(sqlite3_aggregate_context(context, sizeof(TKindsState)));
    if (!state)
        return;
    state->Count = argc;
    for (int i = 0; i < argc; ++i) {
        sqlite3_value* value = argv[i];
        auto& held = state->Values[i];
        switch (sqlite3_value_type(value)) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER: {
            const std::int64_t v = sqlite3_value_int64(value);
            // The bit tells whether an integer was seen before: without it the zeroed Low would
            // stay 0 for a column holding 5 and 9. It is set after both comparisons for that
            // reason.
            if (!(held.Classes & kHeldInteger) || v < held.Low)
                held.Low = v;
            if (!(held.Classes & kHeldInteger) || v > held.High)
                held.High = v;
            held.Classes |= kHeldInteger;
            break;
        }
        case SQLITE_TEXT: {
            // As orvex_misplaced() reads it: the text in the connection's encoding as UTF-8.
            const unsigned char* text = sqlite3_value_text(value);
            // The byte count is asked after the text, since fetching the text may convert it and
            // change its length.
            held.Classes |= SqliteHeldOtherClasses(SQLITE_TEXT, text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
            break;
        }
        default: held.Classes |= SqliteHeldOtherClasses(sqlite3_value_type(value), nullptr, 0);
        }
    }
}

// Asking for 0 bytes allocates nothing, so the state is null where the filter let no row through,
// and the result is NULL, which the reader turns into nullopt.
void KindsFinal(sqlite3_context* context)
{
    const auto* state = static_cast<const TKindsState*>(sqlite3_aggregate_context(context, 0));
    if (!state || state->Count <= 0) {
        sqlite3_result_null(context);
        return;
    }
    std::string text;
    // The longest number, the least 64-bit integer, takes 20 characters with its sign.
    char number[24];
    for (int i = 0; i < state->Count; ++i) {
        const auto& held = state->Values[i];
        const bool integers = held.Classes & kHeldInteger;
        text.append(number, std::to_chars(number, number + sizeof number, held.Classes).ptr);
        text += ' ';
        text.append(number, std::to_chars(number, number + sizeof number, integers ? held.Low : 0).ptr);
        text += ' ';
        text.append(number, std::to_chars(number, number + sizeof number, integers ? held.High : 0).ptr);
        text += ';';
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, which is gone when this function returns.
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

void RegisterSqliteHeldKindsAggregate(sqlite3* db)
{
    // Direct only: no view, trigger or schema of a database can call it.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(db, "orvex_kinds", -1, flags, nullptr, nullptr, KindsStep, KindsFinal, nullptr);
}

} // namespace orvex
