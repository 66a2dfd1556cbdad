#include <string>
#include <vector>

namespace orvex {

// Installed ODBC driver names; the ODBC layer answers them once it is part of the build.
std::vector<std::string> ListInstalledOdbcDrivers()
{
    return {};
}

} // namespace orvex
