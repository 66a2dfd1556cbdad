#pragma once
// A PostgreSQL table's primary key and indexes read by catalog queries of our own, shaped as the
// driver's SQLPrimaryKeys and SQLStatistics answers: the driver's calls cost the server several
// queries a table (its index list first reads the table's whole column list to name the columns).
#include <string>

namespace orvex::odbc {
class Statement;
} // namespace orvex::odbc

namespace orvex {

// A name as a catalog search pattern of PostgreSQL's driver: "_" and "%" escaped (with a
// backslash), so that it matches that name alone; a name holding a backslash as it is (a pattern
// that may match other names too).
std::string EscapePostgreSqlPattern(const std::string& name);

// Opens on st the rows the driver's SQLPrimaryKeys gives for the table in that schema (the six
// columns, the key's index columns in order, INCLUDE columns too); false, with nothing open,
// when the query could not run (the caller asks the driver then). schema must not be empty.
bool OpenPostgreSqlPrimaryKeys(odbc::Statement& st, const std::string& schema, const std::string& table);

// Opens on st the rows the driver's SQLStatistics (every index, SQL_QUICK) gives for the table in
// that schema: the thirteen columns, the primary key's index first, then the other indexes, not
// unique before unique, by name; each index's columns in order (INCLUDE columns too, an
// expression as the server prints it); no statistics row. false as above.
bool OpenPostgreSqlStatistics(odbc::Statement& st, const std::string& schema, const std::string& table);

} // namespace orvex
