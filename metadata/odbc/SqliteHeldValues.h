#pragma once
// What a SQLite column holds beyond its declared type, measured by one aggregate pass over the
// table (see ReadSqliteHeldValues): the range of an integer column's integers and whether it
// holds reals, the UTF-16 units a sized text column's longest value needs, and the whole and
// fraction digits of an exact number's column (SqliteRealTexts.h). Each measure has
// two forms giving the same answer: SQL that any SQLite runs, and a call of our aggregate
// orvex_held() (registered with SqliteOwnFunctions), which costs SQLite a fraction of the SQL's
// work a row. The SQL form is the rule; the aggregate is used where the connection has it.
#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;

namespace orvex {

namespace odbc {
class Connection;
class Statement;
}

// An integer column's integers (none: no value is an integer) and whether a value is a real; by
// the aggregate, also the other classes it holds (kHeldText, kHeldTextWithNul, kHeldBlob of
// SqliteHeldKinds.h).
struct TSqliteHeldIntegers {
    std::optional<std::int64_t> Low, High;
    bool Reals = false;
    std::optional<unsigned> Others;
    bool operator==(const TSqliteHeldIntegers&) const = default;
};

// The select-list items measuring the (quoted) column c. ownAggregate: by orvex_held() (one
// result column each) instead of the SQL (three for the integers, one for the text).
std::string SqliteHeldIntegersItems(const std::string& c, bool ownAggregate);
// The text measure counts the database's text as UTF-8: the aggregate form only for a UTF-8
// database (PRAGMA encoding).
std::string SqliteHeldTextUnitsItems(const std::string& c, bool ownAggregate);

// An exact number's column: the most whole digits of its numbers and the most fraction digits
// the shortest text of its reals needs (39 past 17), one result column each (either form).
std::string SqliteHeldDigitsItems(const std::string& c, bool ownAggregate);

// Reads a measure from its result columns, from column on; column is moved past them.
TSqliteHeldIntegers ReadSqliteHeldIntegers(odbc::Statement& st, int& column, bool ownAggregate);
std::optional<std::int64_t> ReadSqliteHeldTextUnits(odbc::Statement& st, int& column);

// Whether the connection has orvex_held() and its database counts texts as UTF-8 (a driver may
// bring a SQLite of its own, without our functions).
bool SqliteHasHeldAggregate(const odbc::Connection& connection);

// What SQLite's length() counts of a UTF-8 text without NUL: its characters.
std::int64_t SqliteTextCharacters(const unsigned char* z, std::size_t bytes);

// Registers orvex_held(kind, value) on the connection (SqliteOwnFunctions does, for every one).
void RegisterSqliteHeldAggregate(sqlite3* db);

} // namespace orvex
