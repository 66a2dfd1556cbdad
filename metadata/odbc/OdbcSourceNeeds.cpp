#include "metadata/odbc/OdbcSourceNeeds.h"

#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <langinfo.h>

#include <utility>

namespace orvex {

namespace {

constexpr int kStreamFetchRows = 256; // rows PostgreSQL's driver keeps per round trip

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The model's dialect: the first name found in the upper-cased DBMS name.
TServerKind KindOf(const std::string& dbmsName)
{
    static const std::pair<const char*, TServerKind> kinds[] = {
        {"MICROSOFT SQL SERVER", skMsSql}, {"INTERBASE", skInterBase}, {"FIREBIRD", skFirebird},
        {"ORACLE", skOracle},              {"MYSQL", skMySql},         {"MARIADB", skMySql},
        {"POSTGRESQL", skPostgreSql},      {"ACCESS", skAccess},       {"PARADOX", skParadox},
        {"GENESIS", skGenesis},            {"INFORMIX", skInformix},   {"DB2", skDb2},
    };
    const std::string upper = AsciiUpper(dbmsName);
    for (const auto& [text, kind] : kinds)
        if (Contains(upper, text))
            return kind;
    return skUnknown;
}

// The column-mapping family: the first name found in the lower-cased DBMS name.
TOdbcDriverFamily FamilyOf(const std::string& dbmsName)
{
    static const std::pair<const char*, TOdbcDriverFamily> families[] = {
        {"sql server", TOdbcDriverFamily::SqlServer}, {"postgre", TOdbcDriverFamily::PostgreSql},
        {"oracle", TOdbcDriverFamily::Oracle},        {"db2", TOdbcDriverFamily::Db2},
        {"informix", TOdbcDriverFamily::Informix},    {"sqlite", TOdbcDriverFamily::Sqlite},
        {"mysql", TOdbcDriverFamily::MySql},          {"mariadb", TOdbcDriverFamily::MySql},
    };
    const std::string lower = AsciiLower(dbmsName);
    for (const auto& [text, family] : families)
        if (Contains(lower, text))
            return family;
    return TOdbcDriverFamily::None;
}

} // namespace

bool TOdbcSourceNeeds::IsSystemTable(std::string_view name) const
{
    return !SystemTablePrefix.empty() && SameTextAscii(name.substr(0, SystemTablePrefix.size()), SystemTablePrefix);
}

// Each driver's way of keeping only a part of a result in memory, whatever the data source says:
// - SQLite: StepAPI=1 steps through the statement (by default the driver first copies the whole
//   result into memory, as text).
// - PostgreSQL: UseDeclareFetch=1 reads through a server cursor, Fetch rows per round trip (by
//   default the driver holds the whole result).
// - MariaDB: its driver keeps every result whole on the client, whatever the options (none of
//   its settings streams a result); CHARSET=utf8mb4 makes its text arrive as UTF-8.
// Text comes as UTF-8 for SQL_C_CHAR from SQLite (it keeps UTF-8), from MariaDB on a connection
// asked for utf8mb4, and from PostgreSQL's Unicode driver (client encoding UTF8) while no
// process locale of another code set makes it convert.
// PostgreSQL's driver hands a timestamp with time zone out in the session's zone without its
// offset: in UTC, every value is read as the instant it is. A plain read of a large table would
// join another session's scan of it where that stands (the row count's, read beside it, or
// anyone's) and give the rows in another order: scans start at the table's start.
TOdbcSourceNeeds OdbcSourceNeedsFor(const std::string& dbmsName, const std::string& driverName,
                                    const std::string& codeset)
{
    TOdbcSourceNeeds needs;
    needs.ServerKind = KindOf(dbmsName);
    needs.Family = FamilyOf(dbmsName);
    if (needs.Family == TOdbcDriverFamily::Sqlite) {
        needs.Reader = TOdbcRowReader::SqliteStored;
        needs.StreamingAttributes = "StepAPI=1;";
        needs.TextUtf8 = needs.StreamedTextUtf8 = true;
        needs.DeclaredTypesAreAffinities = true;
        // SQLite reserves names beginning "sqlite_" for its own tables (sqlite_sequence,
        // sqlite_stat1), yet its driver reports them as plain tables. Its driver names itself so.
        if (SameTextAscii(dbmsName, "SQLite"))
            needs.SystemTablePrefix = "sqlite_";
    } else if (needs.Family == TOdbcDriverFamily::PostgreSql) {
        needs.Reader = TOdbcRowReader::PostgreSqlRanges;
        needs.StreamingAttributes = "UseDeclareFetch=1;Fetch=" + std::to_string(kStreamFetchRows) + ";";
        needs.TextUtf8 = needs.StreamedTextUtf8 =
            Contains(AsciiLower(driverName), "psqlodbcw") && (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968");
        needs.SessionPins = {"SET TIME ZONE 'UTC'", "SET DateStyle TO ISO, YMD", "SET synchronize_seqscans TO off"};
    } else if (needs.ServerKind == skMySql) {
        needs.Reader = TOdbcRowReader::MariaDbKeyPages;
        needs.StreamingAttributes = needs.WholeTextAttributes = "CHARSET=utf8mb4;";
        needs.StreamedTextUtf8 = true;
    }
    return needs;
}

std::string OdbcWholeTextAttributesFor(const std::string& driverLibrary)
{
    const std::string file = AsciiLower(driverLibrary.substr(driverLibrary.rfind('/') + 1));
    return Contains(file, "maodbc") ? OdbcSourceNeedsFor("MariaDB", file, "").WholeTextAttributes : std::string();
}

TOdbcSourceNeeds ReadOdbcSourceNeeds(const odbc::Connection& connection)
{
    TOdbcSourceNeeds needs = OdbcSourceNeedsFor(connection.InfoText(SQL_DBMS_NAME).value_or(""),
                                                connection.InfoText(SQL_DRIVER_NAME).value_or(""), nl_langinfo(CODESET));
    needs.GetDataExtensions = connection.InfoUInt32(SQL_GETDATA_EXTENSIONS).value_or(0);
    return needs;
}

} // namespace orvex
