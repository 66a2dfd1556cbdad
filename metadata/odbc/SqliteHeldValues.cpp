#include "metadata/odbc/SqliteHeldValues.h"

#include "metadata/odbc/SqliteHeldKinds.h"
#include "metadata/odbc/SqliteRealTexts.h"
#include "platform/odbc/Odbc.h"

#include <charconv>
#include <cstring>

#include <sqlite3.h>

namespace orvex {

std::string SqliteHeldIntegersItems(const std::string& c, bool ownAggregate)
{
    if (ownAggregate)
        return "orvex_held('i'," + c + ")";
    return "min(CASE WHEN typeof(" + c + ")='integer' THEN " + c + " END), max(CASE WHEN typeof(" + c +
           ")='integer' THEN " + c + " END), max(typeof(" + c + ")='real')";
}

// A text's UTF-16 units are at most its characters and one for every three UTF-8 bytes beyond one
// a character (a character past U+FFFF takes four bytes and two units); SQLite counts characters
// only up to a NUL: a text holding one, its bytes. A number's text: an integer's digits, a real's
// at most 24.
std::string SqliteHeldTextUnitsItems(const std::string& c, bool ownAggregate)
{
    if (ownAggregate)
        return "orvex_held('t'," + c + ")";
    return "max(CASE WHEN typeof(" + c + ") <> 'text' THEN (CASE typeof(" + c + ") WHEN 'integer' THEN length(" + c +
           ") WHEN 'real' THEN 24 END) WHEN instr(CAST(" + c + " AS BLOB), x'00') > 0 THEN length(CAST(" + c +
           " AS BLOB)) ELSE length(" + c + ") + (length(CAST(" + c + " AS BLOB)) - length(" + c + ")) / 3 END)";
}

// A real's text of k fraction digits reads back as it where its shortest text has at most k ("!":
// up to 26 significant digits, where SQLite's printf writes 16 otherwise).
std::string SqliteHeldDigitsItems(const std::string& c, bool ownAggregate)
{
    if (ownAggregate)
        return "orvex_held('w'," + c + "), orvex_held('f'," + c + ")";
    std::string fraction = "CASE";
    for (int k = 0; k <= 17; ++k)
        fraction += " WHEN CAST(printf('%!." + std::to_string(k) + "f'," + c + ") AS REAL)=" + c + " THEN " + std::to_string(k);
    fraction += " ELSE 39 END";
    return "max(CASE typeof(" + c + ") WHEN 'integer' THEN (CASE WHEN " + c + "=0 THEN 0 ELSE length(" + c + ")-(" + c +
           "<0) END) WHEN 'real' THEN (CASE WHEN abs(" + c + ")<1 THEN 0 WHEN abs(" + c + ")<1e18 THEN length(CAST(abs(" +
           c + ") AS INTEGER)) ELSE length(printf('%.0f',abs(" + c + "))) END) END), max(CASE WHEN typeof(" + c +
           ")='real' THEN (" + fraction + ") END)";
}

TSqliteHeldIntegers ReadSqliteHeldIntegers(odbc::Statement& st, int& column, bool ownAggregate)
{
    TSqliteHeldIntegers held;
    if (!ownAggregate) {
        std::int64_t low = 0, high = 0, reals = 0;
        if (st.GetInt64(column, low) && st.GetInt64(column + 1, high)) {
            held.Low = low;
            held.High = high;
        }
        held.Reals = st.GetInt64(column + 2, reals) && reals != 0;
        column += 3;
        return held;
    }
    // "<low> <high> <reals> <others>", the bounds "-" where no value is an integer; NULL for no rows.
    std::string text;
    const bool read = st.GetText(column++, text);
    if (!read)
        return held;
    const char* p = text.data();
    const char* end = p + text.size();
    std::int64_t low = 0, high = 0;
    const auto bound = [&](std::int64_t& value) {
        if (p < end && *p == '-' && (p + 1 == end || p[1] == ' ')) {
            ++p;
            return false;
        }
        p = std::from_chars(p, end, value).ptr;
        return true;
    };
    const bool any = bound(low);
    p += p < end ? 1 : 0;
    bound(high);
    p += p < end ? 1 : 0;
    if (any) {
        held.Low = low;
        held.High = high;
    }
    held.Reals = p < end && *p == '1';
    unsigned others = 0;
    if (p + 2 < end && p[1] == ' ' && std::from_chars(p + 2, end, others).ec == std::errc())
        held.Others = others;
    return held;
}

std::optional<std::int64_t> ReadSqliteHeldTextUnits(odbc::Statement& st, int& column)
{
    std::int64_t units = 0;
    if (!st.GetInt64(column++, units))
        return std::nullopt;
    return units;
}

// What length() counts of a UTF-8 text without NUL: each byte but those of a run of
// continuation bytes after a byte of 0xc0 or more.
std::int64_t SqliteTextCharacters(const unsigned char* z, std::size_t bytes)
{
    const unsigned char* const end = z + bytes;
    std::int64_t skipped = 0;
    while (z < end) {
        if (*z++ >= 0xc0)
            while (z < end && (*z & 0xc0) == 0x80) {
                ++z;
                ++skipped;
            }
    }
    return static_cast<std::int64_t>(bytes) - skipped;
}

bool SqliteHasHeldAggregate(const odbc::Connection& connection)
{
    try {
        odbc::Statement probe(connection);
        probe.ExecDirect("SELECT orvex_held('i', 7), (SELECT encoding FROM pragma_encoding)");
        std::string held, encoding;
        return probe.Fetch() && probe.GetText(1, held) && probe.GetText(2, encoding) && held == "7 7 0 0" &&
               encoding == "UTF-8";
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

struct THeldState {
    char Kind;
    bool AnyInteger;
    bool Reals;
    bool AnyUnits;
    unsigned Others; // an integer column's texts and BLOBs (SqliteHeldOtherClasses)
    std::int64_t Low, High, Units;
};


void HeldStep(sqlite3_context* context, int, sqlite3_value** argv)
{
    auto* state = static_cast<THeldState*>(sqlite3_aggregate_context(context, sizeof(THeldState)));
    if (!state)
        return;
    if (!state->Kind) {
        const auto* kind = sqlite3_value_text(argv[0]);
        state->Kind = kind && std::strchr("itwf", *kind) && *kind ? static_cast<char>(*kind) : '?';
    }
    sqlite3_value* value = argv[1];
    const int type = sqlite3_value_type(value);
    if (state->Kind == 'i') {
        if (type == SQLITE_INTEGER) {
            const std::int64_t i = sqlite3_value_int64(value);
            if (!state->AnyInteger || i < state->Low)
                state->Low = i;
            if (!state->AnyInteger || i > state->High)
                state->High = i;
            state->AnyInteger = true;
        } else if (type == SQLITE_FLOAT) {
            state->Reals = true;
        } else if (type == SQLITE_TEXT) {
            const auto* text = sqlite3_value_text(value);
            state->Others |= SqliteHeldOtherClasses(type, text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
        } else if (type == SQLITE_BLOB) {
            state->Others |= SqliteHeldOtherClasses(type, nullptr, 0);
        }
        return;
    }
    std::int64_t units = 0;
    if (state->Kind == 'w' || state->Kind == 'f') {
        // Digits: an integer's whole ones; a real's whole ones or the fraction ones its text needs.
        if (type == SQLITE_INTEGER && state->Kind == 'w')
            units = SqliteIntegerWholeDigits(sqlite3_value_int64(value));
        else if (type == SQLITE_FLOAT)
            units = state->Kind == 'w' ? SqliteRealWholeDigits(sqlite3_value_double(value))
                                       : SqliteRealFractionDigits(sqlite3_value_double(value),
                                                                  sqlite3_context_db_handle(context));
        else
            return;
        if (!state->AnyUnits || units > state->Units)
            state->Units = units;
        state->AnyUnits = true;
        return;
    }
    if (state->Kind != 't')
        return;
    switch (type) {
    case SQLITE_INTEGER: {
        char digits[24];
        units = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(sqlite3_value_int64(value))).ptr -
                digits;
        break;
    }
    case SQLITE_FLOAT: units = 24; break;
    case SQLITE_TEXT: {
        const auto* text = sqlite3_value_text(value);
        const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(value));
        if (!text)
            return;
        if (std::memchr(text, 0, bytes)) {
            units = static_cast<std::int64_t>(bytes);
        } else {
            const std::int64_t characters = SqliteTextCharacters(text, bytes);
            units = characters + (static_cast<std::int64_t>(bytes) - characters) / 3;
        }
        break;
    }
    default: return; // NULL and BLOBs are not measured
    }
    if (!state->AnyUnits || units > state->Units)
        state->Units = units;
    state->AnyUnits = true;
}

void HeldFinal(sqlite3_context* context)
{
    const auto* state = static_cast<THeldState*>(sqlite3_aggregate_context(context, 0));
    if (!state || (state->Kind != 'i' && !state->AnyUnits) || !std::strchr("itwf", state->Kind)) {
        sqlite3_result_null(context);
        return;
    }
    if (state->Kind != 'i') {
        sqlite3_result_int64(context, state->Units);
        return;
    }
    std::string text = state->AnyInteger ? std::to_string(state->Low) + " " + std::to_string(state->High) : "- -";
    text += state->Reals ? " 1 " : " 0 ";
    text += std::to_string(state->Others);
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

void RegisterSqliteHeldAggregate(sqlite3* db)
{
    // Direct only: no view, trigger or schema of a database can call it.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(db, "orvex_held", 2, flags, nullptr, nullptr, HeldStep, HeldFinal, nullptr);
}

} // namespace orvex
