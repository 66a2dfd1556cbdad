#pragma once
// What an OLE DB connection string tells the model. Reading and writing such strings and the
// translation to what serves a provider here live in the ADO layer
// (platform/ado/AdoConnectionString.h).
#include "metadata/CoreMeta.h"

#include <string>

namespace orvex {

// The dialect a connection string names: the provider rule of the model applied to the
// Provider attribute alone (so a data source or file name cannot decide it), then the Paradox
// driver named by an FIL attribute (directly or inside Extended Properties). Raises as parsing
// does (an unterminated quote, text after a closing quote).
TServerKind OleDbServerKind(const std::string& connectionString);

} // namespace orvex
