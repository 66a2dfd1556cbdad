#include "metadata/OleDbConnectionString.h"

#include "platform/ado/AdoConnectionString.h"
#include "platform/base/Utf.h"

namespace orvex {

TServerKind OleDbServerKind(const std::string& connectionString)
{
    TConnectionPairs pairs = ParseOleDbConnectionString(connectionString);
    std::string provider = FindConnectionValue(pairs, {"Provider"});
    if (TServerKind kind = GetServerKindByProvider("Provider=" + provider); kind != skUnknown)
        return kind;
    std::string fil = FindConnectionValue(pairs, {"FIL"});
    if (fil.empty()) {
        // the wrapped ODBC string: read as far as it can be, its FIL names the driver
        for (const TConnectionAttribute& a : ReadConnectionAttributes(FindConnectionValue(pairs, {"Extended Properties"})))
            if (SameTextAscii(a.Name, "FIL"))
                fil = a.Value;
    }
    if (AsciiUpper(fil).rfind("PARADOX", 0) == 0)
        return skParadox;
    return skUnknown;
}

} // namespace orvex
