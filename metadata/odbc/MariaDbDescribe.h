#pragma once
// A MariaDB result whose select names each column described without its name: the driver
// converts a described name through a character set conversion opened for it, about 8,000
// instructions a column (a small table's key page has eight), and the select already holds the
// names. Beside the driver's whole description (odbc::Statement::DescribeColumns).
#include "platform/odbc/Odbc.h"

#include <string>
#include <vector>

namespace orvex {

// The statement's result columns as DescribeColumns gives them, each named by names (in result
// order) instead; the driver's whole description where its count of columns is not theirs.
std::vector<odbc::ColumnInfo> DescribeMariaDbResult(odbc::Statement& statement, const std::vector<std::string>& names);

} // namespace orvex
