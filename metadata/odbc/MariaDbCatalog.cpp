#include "metadata/odbc/MariaDbCatalog.h"

#include "platform/odbc/Odbc.h"

#include <algorithm>

#include <sql.h>
#include <sqlext.h>

namespace orvex {

namespace {

// The driver's query, as it sends it (its 3.1 release, wide calls), but for the name: bound and
// compared byte for byte, which lets the server open the one table. The driver's LIKE matches
// names of other case and with any character for "_"; its callers drop the rows of other tables.
// A column is auto-numbered where a query's result describes it so; a query of all columns ("*")
// leaves invisible ones out.
constexpr const char* kColumnsSql =
    "SELECT TABLE_SCHEMA AS TABLE_CAT, NULL AS TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, CASE DATA_TYPE  WHEN "
    "'bit' THEN @dt:= IF(NUMERIC_PRECISION=1,(-7), (-2))  WHEN 'tinyint' THEN @dt:=(-6)  WHEN 'smallint' "
    "THEN @dt:=5  WHEN 'year' THEN @dt:= 5  WHEN 'mediumint' THEN @dt:=4  WHEN 'int' THEN @dt:=4  WHEN "
    "'bigint' THEN @dt:=(-5)  WHEN 'blob' THEN @dt:=(-4)  WHEN 'tinyblob' THEN @dt:=(-4)  WHEN "
    "'mediumblob' THEN @dt:=(-4)  WHEN 'longblob' THEN @dt:=(-4)  WHEN 'decimal' THEN @dt:=3  WHEN "
    "'float' THEN @dt:=IF(NUMERIC_SCALE IS NULL,7, 3)  WHEN 'double' THEN @dt:=IF(NUMERIC_SCALE IS "
    "NULL,8, 3)  WHEN 'binary' THEN @dt:=(-2)  WHEN 'varbinary' THEN @dt:=(-3)  WHEN 'text' THEN "
    "@dt:=(-10)  WHEN 'tinytext' THEN @dt:=(-10)  WHEN 'mediumtext' THEN @dt:=(-10)  WHEN 'longtext' THEN "
    "@dt:=(-10)  WHEN 'char' THEN @dt:=(-8)  WHEN 'enum' THEN @dt:=(-8)  WHEN 'set' THEN @dt:=(-8)  WHEN "
    "'varchar' THEN @dt:=(-9)  WHEN 'date' THEN @dt:=91  WHEN 'time' THEN @dt:=92  WHEN 'datetime' THEN "
    "@dt:=93  WHEN 'timestamp' THEN @dt:=93  ELSE @dt:=(-4)END AS DATA_TYPE, UCASE(IF(COLUMN_TYPE LIKE "
    "'%(%)%',  CONCAT(SUBSTRING(COLUMN_TYPE,1, LOCATE('(',COLUMN_TYPE) - 1 ), "
    "SUBSTRING(COLUMN_TYPE,1+locate(')',COLUMN_TYPE))), COLUMN_TYPE )) AS TYPE_NAME, CAST(CASE  WHEN "
    "DATA_TYPE = 'bit' THEN @ColSize:=((NUMERIC_PRECISION + 7) / 8)   WHEN DATA_TYPE in ('tinyint', "
    "'smallint', 'mediumint', 'int','bigint', 'decimal') THEN @ColSize:=NUMERIC_PRECISION   WHEN "
    "DATA_TYPE = 'float' THEN if(NUMERIC_SCALE IS NULL, @ColSize:=7, @ColSize:=NUMERIC_PRECISION)  WHEN "
    "DATA_TYPE = 'double' THEN if(NUMERIC_SCALE IS NULL, @ColSize:=15, @ColSize:=NUMERIC_PRECISION)  WHEN "
    "DATA_TYPE = 'date' THEN @ColSize:=10  WHEN DATA_TYPE = 'time' THEN @ColSize:=8  WHEN DATA_TYPE = "
    "'year' THEN @ColSize:=4  WHEN DATA_TYPE in ('timestamp', 'datetime') THEN @ColSize:=19   ELSE "
    "@ColSize:=CHARACTER_MAXIMUM_LENGTH END AS UNSIGNED) AS COLUMN_SIZE,@tol:=CAST(CASE @dt  WHEN (-7) "
    "THEN 1   WHEN (-6) THEN 1   WHEN 5 THEN 2   WHEN 4 THEN IF(DATA_TYPE='mediumint',3,4)   WHEN (-5) "
    "THEN 20   WHEN 7 THEN 4   WHEN 6 THEN 8   WHEN 8 THEN 8   WHEN 9 THEN 6   WHEN 91 THEN 6   WHEN 10 "
    "THEN 6   WHEN 92 THEN 6   WHEN 11 THEN 16   WHEN 93 THEN 16   WHEN (-11) THEN 16   WHEN 3 THEN "
    "@ColSize + IF(COLUMN_TYPE LIKE '%unsigned',1,2)   WHEN (-2) THEN IF(DATA_TYPE='bit', "
    "CAST(((NUMERIC_PRECISION + 7) / 8) AS SIGNED), CHARACTER_OCTET_LENGTH)   WHEN (-3) THEN "
    "CHARACTER_OCTET_LENGTH   WHEN (-4) THEN CHARACTER_OCTET_LENGTH   ELSE CHARACTER_MAXIMUM_LENGTH*4 END "
    "AS SIGNED) AS BUFFER_LENGTH, NUMERIC_SCALE DECIMAL_DIGITS, IF(CHARACTER_OCTET_LENGTH IS NOT NULL, "
    "NULL, 10) AS NUM_PREC_RADIX,IF(DATA_TYPE='timestamp', 1, "
    "IF(IS_NULLABLE='YES',1,IF(EXTRA='auto_increment', 1, 0))) AS NULLABLE, COLUMN_COMMENT AS "
    "REMARKS,COLUMN_DEFAULT AS COLUMN_DEF,CAST(CASE  WHEN DATA_TYPE = 'date' THEN 9  WHEN DATA_TYPE = "
    "'time' THEN 9  WHEN DATA_TYPE = 'datetime' THEN 9  WHEN DATA_TYPE = 'timestamp' THEN 9 ELSE @dt END "
    "AS SIGNED) SQL_DATA_TYPE,CAST(CASE  WHEN DATA_TYPE = 'date' THEN 1  WHEN DATA_TYPE = 'time' THEN 2  "
    "WHEN DATA_TYPE = 'datetime' THEN 3  WHEN DATA_TYPE = 'timestamp' THEN 3 ELSE NULL END AS SIGNED) "
    "SQL_DATETIME_SUB,IF(CHARACTER_OCTET_LENGTH IS NOT NULL, @tol, IF(DATA_TYPE='bit' AND "
    "NUMERIC_PRECISION =1, NULL, CAST((NUMERIC_PRECISION + 7)/8 AS SIGNED))) AS CHAR_OCTET_LENGTH, "
    "ORDINAL_POSITION,IF(DATA_TYPE='timestamp', 'YES', "
    "IF(IS_NULLABLE='YES','YES',IF(EXTRA='auto_increment', 'YES', 'NO'))) AS IS_NULLABLE"
    ", CHARACTER_OCTET_LENGTH, "
    "IF(EXTRA LIKE '%INVISIBLE%', NULL, IF(EXTRA LIKE '%auto_increment%', 1, 0)) AS AUTO_UNIQUE_VALUE "
    "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME = BINARY ? "
    "ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION";

// The driver's queries for an index list and a primary key, as it sends them, the name bound.
// Its primary key is the columns the catalog marks as one ("pri": also those of the first unique
// index of columns that are not NULL, where a table has no primary key), numbered by their
// places in the table.
constexpr const char* kStatisticsSql =
    "SELECT TABLE_SCHEMA AS TABLE_CAT, NULL AS TABLE_SCHEM, TABLE_NAME, NON_UNIQUE, NULL AS INDEX_QUALIFIER, "
    "INDEX_NAME, 3 AS TYPE, SEQ_IN_INDEX AS ORDINAL_POSITION, COLUMN_NAME, COLLATION AS ASC_OR_DESC, CARDINALITY, "
    "NULL AS PAGES, NULL AS FILTER_CONDITION FROM INFORMATION_SCHEMA.STATISTICS "
    "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME = BINARY ? ORDER BY NON_UNIQUE, INDEX_NAME, ORDINAL_POSITION";

constexpr const char* kPrimaryKeysSql =
    "SELECT TABLE_SCHEMA AS TABLE_CAT, NULL AS TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION KEY_SEQ, "
    "'PRIMARY' PK_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE COLUMN_KEY = 'pri' AND TABLE_SCHEMA=DATABASE() "
    "AND TABLE_NAME = BINARY ? ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION";

TKeptStatementLease OpenKept(const odbc::Connection& connection, const char* sql, const std::string& table, bool utf8)
{
    TKeptStatementLease lease = LeaseKeptStatement(connection, sql);
    lease.Statement().BindParameters({TVariant(table)}, SQL_VARCHAR, utf8);
    lease.Statement().Execute();
    return lease;
}

} // namespace

bool MySqlCanName(std::string_view name)
{
    // UTF-8 begins a letter beyond U+FFFF, and only such a letter, with a byte of 0xF0 or above.
    return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

bool MariaDbCatalogFitsDriver(const odbc::Connection& connection)
{
    if (!connection.WideCalls())
        return false;
    const std::string driver = connection.InfoText(SQL_DRIVER_NAME).value_or("");
    const std::string version = connection.InfoText(SQL_DRIVER_VER).value_or("");
    return driver.find("maodbc") != std::string::npos && version.rfind("03.01.", 0) == 0;
}

const char* MariaDbColumnsSql() { return kColumnsSql; }
const char* MariaDbStatisticsSql() { return kStatisticsSql; }
const char* MariaDbPrimaryKeysSql() { return kPrimaryKeysSql; }

bool TMariaDbCatalogRows::Fetch() { return FStatement.Fetch(); }

bool TMariaDbCatalogRows::GetText(int column, std::string& value)
{
    return FUtf8 ? FStatement.GetCharData(column, value) : FStatement.GetText(column, value);
}

std::optional<std::string> TMariaDbCatalogRows::Text(int column)
{
    std::string value;
    if (!GetText(column, value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> TMariaDbCatalogRows::Int(int column) { return FStatement.Int(column); }

TKeptStatementLease OpenMariaDbColumns(const odbc::Connection& connection, const std::string& table, bool utf8)
{
    return OpenKept(connection, kColumnsSql, table, utf8);
}

TKeptStatementLease OpenMariaDbStatistics(const odbc::Connection& connection, const std::string& table, bool utf8)
{
    return OpenKept(connection, kStatisticsSql, table, utf8);
}

TKeptStatementLease OpenMariaDbPrimaryKeys(const odbc::Connection& connection, const std::string& table, bool utf8)
{
    return OpenKept(connection, kPrimaryKeysSql, table, utf8);
}

} // namespace orvex
