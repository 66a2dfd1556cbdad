#include "metadata/OleDbConnectionString.h"

#include "platform/ado/AdoConnectionString.h"
#include "platform/base/Utf.h"

namespace orvex {

std::string QuoteOleDbValue(const std::string& value)
{
    const bool needsQuotes = value.find(';') != std::string::npos ||
                             (!value.empty() && (value.front() == '"' || value.front() == '\'' || value.front() == '{' ||
                                                 value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                                                 value.back() == '\t'));
    if (!needsQuotes)
        return value;
    std::string out = "\"";
    for (char c : value) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

std::string BuildOleDbConnectionString(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty())
            out += ';';
        out += name;
        out += '=';
        out += QuoteOleDbValue(value);
    }
    return out;
}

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
