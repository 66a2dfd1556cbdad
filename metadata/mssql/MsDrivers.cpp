#include "platform/odbc/Odbc.h"

#include <string>
#include <vector>

namespace orvex {

// Installed ODBC driver names, as the driver manager lists them.
std::vector<std::string> ListInstalledOdbcDrivers()
{
    std::vector<std::string> names;
    for (const auto& driver : odbc::ListDrivers())
        names.push_back(driver.name);
    return names;
}

} // namespace orvex
