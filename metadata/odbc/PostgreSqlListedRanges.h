// A PostgreSQL ranged read's rows received as one value a range: their count and their row value
// texts joined by commas, split by the quick query as a small table's rows held whole are
// (TOdbcQuickQuery::PackedListed).
#pragma once

#include <string>

namespace orvex {

// The select of a table's rows as one row: their count, then rowText (a row value's text, see
// RecordRowText) of each joined by commas in the order the scan gives them (NULL where there are
// none). A range's condition is appended to it as to the plain select.
std::string PostgreSqlListedRowsSelect(const std::string& rowText, const std::string& quotedTable);

} // namespace orvex
