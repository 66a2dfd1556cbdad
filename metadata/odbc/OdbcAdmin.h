#pragma once
// ODBC data-source administration through the installer library. There is no administrator
// dialog here: a data source is created from a driver name and its attributes.
#include "platform/base/Exception.h"

#include <string>
#include <utility>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(TODBCException, Exception);

using TOdbcAttributes = std::vector<std::pair<std::string, std::string>>;

// Creates a user (or system) data source of the driver; attributes must hold "DSN". True on
// success; a refused name or attribute, or an installer failure, raises TODBCException.
bool CreateOdbcDataSource(const std::string& driverName, const TOdbcAttributes& attributes, bool systemDsn = false);
// Removes a user (or system) data source.
bool RemoveOdbcDataSource(const std::string& dataSourceName, bool systemDsn = false);
// The installed drivers, in the driver manager's order.
std::vector<std::string> GetOdbcDriverNames();
// The administrator dialog does not exist on this platform: always raises TODBCException.
bool ManageOdbcDataSources();

} // namespace orvex
