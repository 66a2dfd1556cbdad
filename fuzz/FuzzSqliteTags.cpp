// orvex_tag() (both its forms: a UTF-8 database's texts are the same converted or not) against the
// storage class's CASE it stands for, on a SQLite database in memory: the
// input's bytes as a text and as a BLOB, and its first eight bytes as an integer and as a real
// (every bit pattern: NaN is stored as NULL), in a column without affinity and in columns of
// integer, real, numeric and text affinity.
#include "fuzz/FuzzTargets.h"
#include "metadata/odbc/SqliteRows.h"
#include "metadata/odbc/SqliteTaggedValues.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sqlite3.h>

namespace orvex::fuzz {

namespace {

[[noreturn]] void Stop(const char* what, sqlite3* db)
{
    std::fprintf(stderr, "orvex_tag: %s (%s)\n", what, db ? sqlite3_errmsg(db) : "");
    std::abort();
}

} // namespace

void FuzzSqliteTags(const std::uint8_t* data, std::size_t size)
{
    SqliteOwnFunctions(); // before the connection opens
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK)
        Stop("no database", db);
    if (sqlite3_exec(db, "CREATE TABLE t (a, i INTEGER, r REAL, n NUMERIC, x TEXT)", nullptr, nullptr, nullptr) != SQLITE_OK)
        Stop("no table", db);
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1, ?1, ?1, ?1, ?1)", -1, &insert, nullptr) != SQLITE_OK)
        Stop("no insert", db);
    std::uint8_t eight[8] = {};
    std::memcpy(eight, data, size < 8 ? size : 8);
    std::int64_t integer = 0;
    double real = 0;
    std::memcpy(&integer, eight, 8);
    std::memcpy(&real, eight, 8);
    for (int kind = 0; kind < 4; ++kind) {
        sqlite3_reset(insert);
        switch (kind) {
        case 0: sqlite3_bind_text(insert, 1, reinterpret_cast<const char*>(data), static_cast<int>(size), SQLITE_TRANSIENT); break;
        case 1: sqlite3_bind_blob(insert, 1, data, static_cast<int>(size), SQLITE_TRANSIENT); break;
        case 2: sqlite3_bind_int64(insert, 1, integer); break;
        default: sqlite3_bind_double(insert, 1, real); break;
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            Stop("not inserted", db);
    }
    sqlite3_finalize(insert);
    std::string differing = "SELECT count(*) FROM t WHERE 0";
    for (const char* c : {"a", "i", "r", "n", "x"})
        for (int first = 0; first < 4; ++first)
            differing += std::string(" OR orvex_tag(") + c + ") IS NOT " + SqliteTaggedCaseSql(c, first) +
                         " OR " + SqliteTaggedCallSql(c, true) + " IS NOT " + SqliteTaggedCaseSql(c, first);
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, differing.c_str(), -1, &check, nullptr) != SQLITE_OK)
        Stop("no check", db);
    if (sqlite3_step(check) != SQLITE_ROW)
        Stop("check failed", db);
    if (sqlite3_column_int64(check, 0) != 0)
        Stop("a tagged text differs from the CASE's", db);
    sqlite3_finalize(check);
    sqlite3_close(db);
}

} // namespace orvex::fuzz
