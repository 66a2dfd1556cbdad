#pragma once
// Building OLE DB connection strings ("Name=value;..."). Parsing and the translation to what
// serves a provider here live in the ADO layer (platform/ado/AdoConnectionString.h).
#include "metadata/CoreMeta.h"

#include <string>
#include <utility>
#include <vector>

namespace orvex {

// The value as it is when the parser reads it back unchanged; otherwise in double quotes with
// inner double quotes doubled (a ";", a leading quote or brace, blanks at either end).
std::string QuoteOleDbValue(const std::string& value);

// "Name=value" pairs joined with ";", values quoted as needed.
std::string BuildOleDbConnectionString(const std::vector<std::pair<std::string, std::string>>& pairs);

// The dialect a connection string names: the provider rule of the model applied to the
// Provider attribute alone (so a data source or file name cannot decide it), then the Paradox
// driver named by an FIL attribute (directly or inside Extended Properties). Raises for an
// unterminated quote, as parsing does.
TServerKind OleDbServerKind(const std::string& connectionString);

} // namespace orvex
