#pragma once
// Data sources through the ODBC installer library (odbc.ini / odbcinst.ini), without dialogs.
#include "platform/base/Exception.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvex::odbc {

// An installer call failed; what() holds the installer's messages.
ORVEX_EXCEPTION(EOdbcInstallerError, Exception);

enum class DsnRequest : unsigned short {
    Add = 1,              // ODBC_ADD_DSN (user data source)
    Configure = 2,        // ODBC_CONFIG_DSN
    Remove = 3,           // ODBC_REMOVE_DSN
    AddSystem = 4,        // ODBC_ADD_SYS_DSN
    ConfigureSystem = 5,  // ODBC_CONFIG_SYS_DSN
    RemoveSystem = 6,     // ODBC_REMOVE_SYS_DSN
};

// unixODBC's installer library keeps its ini state in globals without a lock: every call into it
// holds this (recursive, as one installer step may call another).
std::recursive_mutex& InstallerLock();

// SQLValidDSN: the name is not empty, fits and holds none of the characters the standard forbids.
bool IsValidDataSourceName(const std::string& name);

// Creates, changes or removes a data source of the named driver. attributes must hold "DSN".
// Keys and values are checked first (no line breaks, no NUL, no "=" in keys, a valid DSN name),
// so no value can add ini entries or sections of its own. When the driver has no setup library
// that configures data sources, the entries are written through the installer's profile calls.
void ConfigDataSource(DsnRequest request, const std::string& driver,
                      const std::vector<std::pair<std::string, std::string>>& attributes);

// The configuration files the driver manager reads for this process (the environment's ODBCINI,
// ODBCSYSINI and ODBCINSTINI taken into account): the user's odbc.ini, the system odbc.ini and
// odbcinst.ini. Whether they exist is not checked.
std::vector<std::string> OdbcConfigurationFiles();

// The libraries odbcinst.ini names for its drivers (Driver, Driver64, Setup, Setup64 of every
// driver section), as written there: the files a connection may load.
std::vector<std::string> OdbcDriverLibraries();

// An attribute of a file data source ("FILEDSN=" names the file): its [ODBC] section's key.
std::string FileDataSourceAttribute(const std::string& fileName, const std::string& key);
// A connection string naming a file data source (FILEDSN=) with the file's attributes put in
// their place, the string's own first; unixODBC reads the file only in its narrow connect call.
// Any other string is answered as it is.
std::string ExpandFileDataSource(const std::string& connectionString);

} // namespace orvex::odbc
