#include "metadata/OleDbConnectionString.h"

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

} // namespace orvex
