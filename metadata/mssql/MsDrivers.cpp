#include "platform/ado/AdoConnectionString.h"

#include <string>
#include <vector>

namespace orvex {

// The providers the ADO layer offers on this machine: its provider enumeration, which lists
// "SQLNCLI" only when a native SQL Server driver is installed.
std::vector<std::string> ListInstalledMsProviders()
{
    return AdoProviderNames();
}

} // namespace orvex
