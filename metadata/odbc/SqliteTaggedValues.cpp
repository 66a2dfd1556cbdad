/*
 * Turns a stored value into one text that tells its storage class, by two roads that have to
 * agree: SqliteTaggedCaseSql builds a CASE for SQLite to evaluate, SqliteTaggedCallSql a call that
 * TagFunction answers. The call works only on a connection RegisterSqliteTagFunction has run on. A
 * tag or a rendering changed on one road has to change on the other. No state is kept between
 * calls.
 */
#include "metadata/odbc/SqliteTaggedValues.h"

#include "metadata/odbc/SqliteRealTexts.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace orvex {

std::string SqliteTaggedCaseSql(const std::string& c, int first)
{
    // typeof() of a NULL is 'null', which no branch names, and the CASE has no ELSE: NULL stays
    // NULL.
    std::vector<std::string> branches{
        " WHEN 'integer' THEN 'i'||" + c,
        " WHEN 'real' THEN quote(" + c + ")", // untagged: see ReadSqliteExactValue
        " WHEN 'text' THEN CASE WHEN instr(" + c + ",char(0))>0 THEN 'x'||hex(" + c + ") ELSE 't'||" + c + " END",
        " WHEN 'blob' THEN 'b'||length(" + c + ")",
    };
    first = std::clamp(first, 0, 3);
    // Brings one branch to the front and keeps the order of the others: first = 2 gives text,
    // integer, real, blob. The classes exclude each other, so the order changes only how many
    // comparisons a value costs.
    std::rotate(branches.begin(), branches.begin() + first, branches.begin() + first + 1);
    std::string expression = "CASE typeof(" + c + ")";
    for (const std::string& branch : branches)
        expression += branch;
    return expression + " END";
}

std::string SqliteTaggedCallSql(const std::string& c, bool utf16)
{
    return "orvex_tag(" + c + (utf16 ? ",1)" : ")");
}

namespace {

// quote()'s text of a real SqliteQuotedReal is not sure of, from quote() on the connection.
bool QuoteOfSqlite(sqlite3* db, double d, std::string& text)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT quote(?1)", -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_double(st, 1, d);
    const bool row = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT;
    // The text belongs to the statement and is gone once that is finalized, so it is copied out
    // before.
    if (row)
        text.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                    static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    return row;
}

void TagFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    char buf[72];
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        buf[0] = 'i';
        // -42 becomes "i-42". buf is on the stack, so SQLite is told to copy it
        // (SQLITE_TRANSIENT).
        const char* end = std::to_chars(buf + 1, buf + sizeof buf, static_cast<std::int64_t>(sqlite3_value_int64(v))).ptr;
        sqlite3_result_text(context, buf, static_cast<int>(end - buf), SQLITE_TRANSIENT);
        return;
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        // A length of 0 means no sure text; the value then costs a statement of its own in
        // QuoteOfSqlite.
        if (const int length = SqliteQuotedReal(d, buf); length > 0) {
            sqlite3_result_text(context, buf, length, SQLITE_TRANSIENT);
            return;
        }
        std::string quoted;
        if (QuoteOfSqlite(sqlite3_context_db_handle(context), d, quoted))
            sqlite3_result_text(context, quoted.data(), static_cast<int>(quoted.size()), SQLITE_TRANSIENT);
        else
            sqlite3_result_error(context, "orvex_tag: quote() gave no text", -1);
        return;
    }
    case SQLITE_TEXT: {
        // The stored bytes where they are UTF-8; else the text converted (a copy SQLite makes).
        const bool utf8 = argc < 2 || sqlite3_value_int(argv[1]) == 0;
        const auto* z = utf8 ? static_cast<const unsigned char*>(sqlite3_value_blob(v)) : sqlite3_value_text(v);
        // Asked after the pointer: sqlite3_value_text may convert the value, and the count has to
        // be that of the converted bytes.
        const auto n = static_cast<std::size_t>(sqlite3_value_bytes(v));
        const bool nul = n > 0 && std::memchr(z, 0, n) != nullptr;
        // The tag, then each byte as it is or as two hex digits: the bytes 61 00 62 give 1 + 2 * 3
        // = 7 characters, "x610062".
        const std::size_t size = nul ? 1 + 2 * n : 1 + n;
        auto* out = static_cast<char*>(sqlite3_malloc64(size));
        if (!out) {
            sqlite3_result_error_nomem(context);
            return;
        }
        out[0] = nul ? 'x' : 't';
        if (nul) {
            static constexpr char kDigits[] = "0123456789ABCDEF"; // hex() writes upper case
            for (std::size_t i = 0; i < n; ++i) {
                out[1 + 2 * i] = kDigits[z[i] >> 4];
                out[2 + 2 * i] = kDigits[z[i] & 15];
            }
        } else if (n > 0) {
            std::memcpy(out + 1, z, n);
        }
        // SQLite takes ownership of out and releases it with sqlite3_free, which is why it came
        // from sqlite3_malloc64. The length is passed, so no closing NUL is written.
        sqlite3_result_text64(context, out, size, sqlite3_free, SQLITE_UTF8);
        return;
    }
    case SQLITE_BLOB: {
        buf[0] = 'b';
        const char* end = std::to_chars(buf + 1, buf + sizeof buf, sqlite3_value_bytes(v)).ptr;
        sqlite3_result_text(context, buf, static_cast<int>(end - buf), SQLITE_TRANSIENT);
        return;
    }
    default:
        sqlite3_result_null(context);
    }
}

} // namespace

void RegisterSqliteTagFunction(sqlite3* db)
{
    // Direct only: no view, trigger or schema of a database can call it.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    // One function under both argument counts; TagFunction tells them apart by argc.
    sqlite3_create_function_v2(db, "orvex_tag", 1, flags, nullptr, TagFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "orvex_tag", 2, flags, nullptr, TagFunction, nullptr, nullptr, nullptr);
}

} // namespace orvex
