/*
 * Adds and removes data sources by passing the ODBC installer a single request each, and rethrows
 * the installer's errors as TODBCException; no state is kept between calls.
 */
#include "metadata/odbc/OdbcAdmin.h"

#include "framework/NamedStrings.h"
#include "platform/odbc/Odbc.h"
#include "platform/odbc/OdbcInstaller.h"

namespace orvex {

bool CreateOdbcDataSource(const std::string& driverName, const TOdbcAttributes& attributes, bool systemDsn)
{
    // Checked before the installer is called; the attributes go on to it as given.
    if (driverName.empty())
        throw TODBCException(GetNamedString("SOdbcNoDriverNamed", "No ODBC driver named for the new data source"));
    try {
        odbc::ConfigDataSource(systemDsn ? odbc::DsnRequest::AddSystem : odbc::DsnRequest::Add, driverName, attributes);
    } catch (const odbc::EOdbcInstallerError& e) {
        // Only the message text carries over; exceptions of other types pass through unchanged.
        throw TODBCException(e.what());
    }
    return true;
}

bool RemoveOdbcDataSource(const std::string& dataSourceName, bool systemDsn)
{
    try {
        // The DSN attribute names the source to remove. systemDsn must match the one it was
        // created with, as user and system sources are kept apart.
        odbc::ConfigDataSource(systemDsn ? odbc::DsnRequest::RemoveSystem : odbc::DsnRequest::Remove, std::string(),
                               {{"DSN", dataSourceName}});
    } catch (const odbc::EOdbcInstallerError& e) {
        throw TODBCException(e.what());
    }
    return true;
}

std::vector<std::string> GetOdbcDriverNames()
{
    std::vector<std::string> names;
    // Whatever ListDrivers throws reaches the caller as it is, not as TODBCException.
    for (const auto& d : odbc::ListDrivers())
        names.push_back(d.name);
    return names;
}

bool ManageOdbcDataSources()
{
    throw TODBCException(GetNamedString("SOdbcAdministratorNotAvailable",
                                        "The ODBC Data Source Administrator is not available on this system; "
                                        "data sources are kept in odbc.ini"));
}

} // namespace orvex
