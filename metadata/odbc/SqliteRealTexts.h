#pragma once
// A real's texts as SQLite's own SQL writes them, computed in a function of ours instead of by SQL
// evaluated per value: quote()'s text, and the fraction digits the held-values pass probes with
// printf(). The digits are SQLite's printf's: a real's shortest text where it has at most 15
// digits (SQLite's long double digits err far less than their distance from a tie there), else
// written by SQLite's own printf (sqlite3_snprintf). What SQL adds is reading a text back (CAST
// AS REAL, quote()'s check), which SQLite does with
// long double arithmetic, not always giving the nearest double. Where a text lies too close to
// midway between two doubles for that to be sure, the SQL form answers: quote() through the
// expression (orvex_quote() gives NULL), the probe through a statement on the connection.
#include <cstdint>
#include <string_view>

struct sqlite3;

namespace orvex {

// Whether SQLite reads text (a decimal number, optionally with an exponent) back as d.
enum class TSqliteReadBack { Same, Different, Unsure };
TSqliteReadBack SqliteReadsBack(std::string_view text, double d);

// quote()'s text of a real into buf (64 bytes); its length, or 0 where it is not sure.
int SqliteQuotedReal(double d, char* buf);

// The fewest fraction digits k (0 to 17) whose text printf('%!.kf', d) reads back as d; 39 where
// none does (the held-values pass's probe). db: the connection, asked where it is not sure.
int SqliteRealFractionDigits(double d, sqlite3* db);

// The whole digits of a number's magnitude as the held-values pass counts them (0 below 1).
int SqliteIntegerWholeDigits(std::int64_t i);
int SqliteRealWholeDigits(double d);

// Registers orvex_quote(v): an integer's digits, a real's text as quote() writes it; NULL for
// anything else, and for a real where it is not sure (ask quote() then).
void RegisterSqliteQuoteFunction(sqlite3* db);

} // namespace orvex
