// orvex_tag() (both its forms: a UTF-8 database's texts are the same converted or not) against the
// storage class's CASE it stands for, on a SQLite database in memory: the
// input's bytes as a text and as a BLOB, and its first eight bytes as an integer and as a real
// (every bit pattern: NaN is stored as NULL), in a column without affinity and in columns of
// integer, real, numeric and text affinity. The same reals, and the hundredths the eight bytes
// count (every amount below 1e13, past it, and the doubles beside each), give the held-values
// pass's whole and fraction digits by orvex_held() as by its SQL probes.
#include "fuzz/FuzzTargets.h"
#include "metadata/odbc/SqliteHeldValues.h"
#include "metadata/odbc/SqliteRows.h"
#include "metadata/odbc/SqliteTaggedValues.h"

#include <cmath>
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
    // Hundredths of every size up to past 1e13, and the doubles on both sides of them.
    const double amount = static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(integer) %
                                                                       100000000000000000ULL)) / 100.0;
    const double amounts[] = {amount, -amount, std::nextafter(amount, HUGE_VAL), std::nextafter(amount, -HUGE_VAL)};
    for (int kind = 0; kind < 4 + 4; ++kind) {
        sqlite3_reset(insert);
        switch (kind) {
        case 0: sqlite3_bind_text(insert, 1, reinterpret_cast<const char*>(data), static_cast<int>(size), SQLITE_TRANSIENT); break;
        case 1: sqlite3_bind_blob(insert, 1, data, static_cast<int>(size), SQLITE_TRANSIENT); break;
        case 2: sqlite3_bind_int64(insert, 1, integer); break;
        case 3: sqlite3_bind_double(insert, 1, real); break;
        default: sqlite3_bind_double(insert, 1, amounts[kind - 4]); break;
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
    // The digits, row by row, of the columns that keep reals as they are given.
    for (const char* c : {"a", "r", "n"}) {
        const std::string measures = "SELECT " + SqliteHeldDigitsItems(c, false) + ", " + SqliteHeldDigitsItems(c, true) +
                                     " FROM t GROUP BY rowid";
        sqlite3_stmt* digits = nullptr;
        if (sqlite3_prepare_v2(db, measures.c_str(), -1, &digits, nullptr) != SQLITE_OK)
            Stop("no digits", db);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(digits)) == SQLITE_ROW)
            for (int i = 0; i < 2; ++i)
                if (sqlite3_column_type(digits, i) != sqlite3_column_type(digits, i + 2) ||
                    sqlite3_column_int64(digits, i) != sqlite3_column_int64(digits, i + 2))
                    Stop(i ? "fraction digits differ from the probe's" : "whole digits differ from the probe's", db);
        if (step != SQLITE_DONE)
            Stop("digits failed", db);
        sqlite3_finalize(digits);
    }
    sqlite3_close(db);
}

} // namespace orvex::fuzz
