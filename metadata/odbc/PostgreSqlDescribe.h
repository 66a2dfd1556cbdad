#pragma once
// A PostgreSQL result described without the driver reading the catalog: asked for a column's
// type or nullability, its driver first reads the catalog rows of the column's table (a round trip
// and about a millisecond of the server's, the first time a connection describes a result of that
// table; for a small table as much as reading its rows). Its name, size, digits and SQL_DESC_TYPE
// it answers from the result's own description.
#include "platform/odbc/Odbc.h"

#include <vector>

namespace orvex {

// Each result column as SQLDescribeCol describes it (Statement::DescribeColumns, the reference).
// A column marked in alike, which the driver describes the same with the catalog rows as without
// (TPostgreSqlCatalogQueries::TResultColumn::DescribedAlike), is described without its
// nullability, left SQL_NULLABLE_UNKNOWN, and with SQL_DESC_TYPE for its type: SQLDescribeCol's
// own type for every type but dates, times, timestamps and intervals (one verbose type for each
// group). Those and the columns not marked are described by SQLDescribeCol whole, after the others
// (the catalog read, which that makes, then comes after them).
// describedWhole, where given, gets the columns (from 1) described by SQLDescribeCol whole.
std::vector<odbc::ColumnInfo> DescribePostgreSqlResult(odbc::Statement& statement, const std::vector<bool>& alike,
                                                       std::vector<int>* describedWhole = nullptr);

} // namespace orvex
