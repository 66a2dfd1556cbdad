#pragma once
// Which server a data source reached through ODBC is, and what reading it needs: worked out once
// when a connection opens, from what its driver says of itself, and handed to the queries made on
// it. This is the one place the driver's names are read.
#include "metadata/CoreMeta.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

namespace odbc {
class Connection;
}

// Drivers whose columns map by rules of their own (see MapOdbcColumn).
enum class TOdbcDriverFamily { None, SqlServer, PostgreSql, Oracle, Db2, Informix, Sqlite, MySql };

// How a table's rows are read.
enum class TOdbcRowReader : std::uint8_t {
    Plain,            // one select, as the driver hands it out
    SqliteStored,     // values as stored (SqliteRows.cpp); large tables in row id ranges
    PostgreSqlRanges, // dates, money, bytea as the server's text; large tables in block ranges of
                      // one snapshot, each row packed into one text where that reads the same
    MariaDbKeyPages,  // tables with one integer key in key pages, large ones in key ranges
};

struct TOdbcSourceNeeds {
    TServerKind ServerKind = skUnknown; // the model's dialect
    TOdbcDriverFamily Family = TOdbcDriverFamily::None;
    TOdbcRowReader Reader = TOdbcRowReader::Plain;
    // Added to the connection string of a connection that streams rows ("KEY=value;"; empty:
    // the driver cannot stream, the shared connection serves).
    std::string StreamingAttributes;
    // Added to the connection string of the source's own connection where its session's text
    // is in a character set that lacks letters (see TODBCDatabase::DoConnect); empty: no such
    // setting.
    std::string WholeTextAttributes;
    // The driver hands out SQL_C_CHAR text as UTF-8: on the connection the source opened, and
    // on one opened with StreamingAttributes.
    bool TextUtf8 = false;
    bool StreamedTextUtf8 = false;
    // Declared column types are affinities, not limits (SQLite).
    bool DeclaredTypesAreAffinities = false;
    // Run on every connection to the source as it opens.
    std::vector<std::string> SessionPins;
    // A table whose name begins so is the server's own, whatever the driver reports.
    std::string SystemTablePrefix;
    // MariaDB: a table's columns, indexes and primary key are read by the driver's own queries
    // for the exact name (MariaDbCatalogFitsDriver, asked as the source connects).
    bool MariaDbCatalogQueries = false;
    // SQL_GETDATA_EXTENSIONS.
    std::uint32_t GetDataExtensions = 0;
    // The source's connection has our aggregate orvex_held() and counts texts as UTF-8 (SQLite;
    // see SqliteHeldValues.h).
    bool SqliteHeldAggregate = false;

    bool IsSystemTable(std::string_view name) const;
};

// The needs of a driver from its DBMS name (SQL_DBMS_NAME), its file name (SQL_DRIVER_NAME) and
// the process's character set (nl_langinfo(CODESET)).
TOdbcSourceNeeds OdbcSourceNeedsFor(const std::string& dbmsName, const std::string& driverName,
                                    const std::string& codeset);
// The same, asked of a connected connection.
TOdbcSourceNeeds ReadOdbcSourceNeeds(const odbc::Connection& connection);

// WholeTextAttributes of the family whose driver library (its file's path) is known before a
// connection opens, for the first connect: MariaDB's driver sends the database's name in the
// session's character set. Empty for other drivers.
std::string OdbcWholeTextAttributesFor(const std::string& driverLibrary);

using TOdbcSourceNeedsPtr = std::shared_ptr<const TOdbcSourceNeeds>;

} // namespace orvex
