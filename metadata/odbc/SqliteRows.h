#pragma once
// Rows of a SQLite table as they are stored. A SQLite column's declared type is only an
// affinity: an INTEGER column may hold 'lots-of-it', a DATETIME column 12345, a TEXT column a
// BLOB. The SQLite ODBC driver converts every value to the declared type's C type and turns what
// does not fit into NULL, 0 or a rounded number without a word, and it renders REAL values with
// fewer digits than they have. This dataset asks SQLite for each value's storage class and an
// exact rendering instead, and reads it into the field's kind only where that changes nothing;
// any other value raises EFieldValueError naming the value, so its row fails alone. A binary
// column read tagged has its bytes read beside the tag. BLOBs are read as the driver's own hex
// text, decoded here piece by piece (cheaper than the driver's decoding). Tagging costs
// SQLite and the driver about as much again as the plain read: a table read in ranges is first
// checked, inside the snapshot its rows are read in, for the columns whose stored values all are
// of their field's kind (integers in range, texts without NUL, BLOBs, dates held as texts), and
// those are read plain.
#include "metadata/DataSet.h"
#include "metadata/odbc/OdbcRanges.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TCoreDatabase;
class TCoreTable;
class TCoreIndexes;
class TSqliteHeldKindsStore;

// SQLite names the indexes of its PRIMARY KEY and UNIQUE constraints "sqlite_autoindex_<table>_<n>"
// (its driver reports the key of a rowid table as "sqlite_autoindex_0"), names of its own reserved
// space: they are named after their table, "pk_<table>" and "uq_<table>_<n>", on every road.
void NameSqliteAutoIndexes(const TCoreTable& table, TCoreIndexes& indexes);

// The integer a SQLite declared type names: SQLite reads every type holding "int" as an integer,
// whatever else it says ("short integer", "unsigned big int", "int8"). Bytes is 0 for a type that
// names none; otherwise 1, 2, 3, 4 or 8, by the words the name holds.
struct TSqliteInteger {
    int Bytes = 0;
    bool Unsigned = false;
};
TSqliteInteger SqliteDeclaredInteger(std::string_view declaredType);

// The select list item that reads one (quoted) column as a tagged exact text:
// i<integer>, t<text>, x<hex of a text holding NUL>, b<length of a blob>, and a real as quote()
// writes it, untagged (it never begins with a tag's letter); for a floating-point kind, integers
// come untagged as well (only digits, where a real's text has a point, an exponent or letters).
// A BLOB's bytes are never turned into text here: its hex would be twice its size, and SQLite
// refuses a text past its length limit. kind: the column's field kind, whose storage class is
// asked for first (the texts are the same whatever it is). ownReal: a floating-point kind's numbers
// by orvex_real() (see SqliteOwnFunctions) instead of quote(), the same values for less work; an
// exact number's by orvex_quote(), quote()'s own texts. ownTag: the storage class's CASE by
// orvex_tag() (SqliteTaggedValues.h), where the connection has it; tagUtf16: its form for a
// database that keeps texts as UTF-16.
std::string SqliteExactColumnExpression(const std::string& quotedColumn, TFieldType kind = ftUnknown,
                                        bool ownReal = false, bool ownTag = false, bool tagUtf16 = false);

// Registers, once, SQL functions of ours in every SQLite connection this process opens from
// now on (the driver's too where it uses this process's SQLite library; ask a connection before
// relying on them):
// - orvex_misplaced(kinds, v1, ...): 1 when some value is not of the kind the list gives it, one
//   letter a value, separated by spaces: "t" a text without NUL, "b" a BLOB, "i<low>:<high>" an
//   integer in that range; NULL is of every kind.
// - orvex_real(v): a number's shortest exact text (a real's with a point or an exponent, "Inf" and
//   "-Inf" and zero without a sign, as quote() writes them; an integer's digits); NULL for anything
//   else.
// - orvex_quote(v): quote()'s text of a number (see SqliteRealTexts.h), NULL where it is not sure.
// - orvex_held(kind, v): the aggregate of SqliteHeldValues.h.
// - orvex_kinds(v1, ...): the aggregate of SqliteHeldKinds.h.
// - orvex_tag(v): a value's tagged text (SqliteTaggedValues.h).
// - orvex_row_bytes(weights, v1, ...): the aggregate sum of each value's length() times its weight
//   (one digit a value); orvex_row_bytes_most(...) the same with each real counted at the most its
//   text can take, never less than the sum.
// - orvex_autocommit(): whether the connection is outside every transaction (SqliteSessionState.h).
// - orvex_whole(most, v1, ...): the aggregate of SqliteWholeTable.h.
void SqliteOwnFunctions();

// Reads one tagged text into a value of the field's kind; raises EFieldValueError when it cannot
// without changing it. declaredType is the column's declared type (lower case), used for the
// range of integer kinds and the precision and scale of exact numbers, unless destinationJudges:
// the copy knows the type of the value's column, chosen to hold what the column holds beyond its
// declared type, and the one rule every value meets judges it there. An integer kind then reads
// any integer, and a real as its double; an exact number any digits up to 38.
TVariant ReadSqliteExactValue(std::string_view tagged, const TFieldDef& field, const std::string& declaredType,
                              bool destinationJudges = false);

// "SELECT <columns> FROM <table>[ WHERE <filter>]" over database (a SQLite source), read exactly.
// table and columns are names as the source knows them (unquoted); all columns when empty. A large
// table is read in row-id ranges as ranges says (MinPositions: row ids), where the source's queries
// can have connections of their own. heldKinds: the classes the catalog's pass measured, which
// answer a ranged read's check of plain columns where they hold for its snapshot (SqliteHeldKinds.h;
// nullptr: the check's own pass always). wholeSmallTables: a small table read in one piece under
// its check receives its rows as one value (SqliteWholeTable.h) where the connection has our
// functions; false: row by row (the reference it is compared with).
TDataSetPtr CreateSqliteRowQuery(TCoreDatabase& database, const std::string& table,
                                 const std::vector<std::string>& columns, const std::string& filter, int flags,
                                 const TOdbcRangeSettings& ranges = {}, TSqliteHeldKindsStore* heldKinds = nullptr,
                                 bool wholeSmallTables = true);

// Of a SQLite row query (else nullopt): which fields it reads as stored, and whether the kept
// classes chose them rather than the check's own pass.
struct TSqlitePlainChoice {
    std::vector<bool> Plain;
    bool ByHeldKinds = false;
    std::int64_t KnownRows = -1;
};
std::optional<TSqlitePlainChoice> SqlitePlainChoiceOf(const TDataSet& query);

} // namespace orvex
