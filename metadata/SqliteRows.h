#pragma once
// Rows of a SQLite table as they are stored. A SQLite column's declared type is only an
// affinity: an INTEGER column may hold 'lots-of-it', a DATETIME column 12345, a TEXT column a
// BLOB. The SQLite ODBC driver converts every value to the declared type's C type and turns what
// does not fit into NULL, 0 or a rounded number without a word, and it renders REAL values with
// fewer digits than they have. This dataset asks SQLite for each value's storage class and an
// exact rendering instead, and reads it into the field's kind only where that changes nothing;
// any other value raises EFieldValueError naming the value, so its row fails alone. Tagging costs
// SQLite and the driver about as much again as the plain read: a table read in ranges is first
// checked, inside the snapshot its rows are read in, for the columns whose stored values all are
// of their field's kind (integers in range, texts without NUL, BLOBs), and those are read plain.
#include "metadata/DataSet.h"

#include <string>
#include <vector>

namespace orvex {

class TCoreDatabase;

// The select list item that reads one (quoted) column as a tagged exact text:
// i<integer>, r<quote() of a real>, t<text>, x<hex of a text holding NUL>, b<hex of a blob>.
std::string SqliteExactColumnExpression(const std::string& quotedColumn);

// Reads one tagged text into a value of the field's kind; raises EFieldValueError when it cannot
// without changing it. declaredType is the column's declared type (lower case), used for the
// range of integer kinds and the precision and scale of exact numbers.
TVariant ReadSqliteExactValue(const std::string& tagged, const TFieldDef& field, const std::string& declaredType);

// "SELECT <columns> FROM <table>[ WHERE <filter>]" over database (a SQLite source), read exactly.
// table and columns are names as the source knows them (unquoted); all columns when empty.
TDataSetPtr CreateSqliteRowQuery(TCoreDatabase& database, const std::string& table,
                                 const std::vector<std::string>& columns, const std::string& filter, int flags);

} // namespace orvex
