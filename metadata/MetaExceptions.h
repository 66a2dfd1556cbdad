#pragma once
// Errors of the metadata layers that callers recognise by class.
#include "platform/base/Exception.h"

#include <string>

namespace orvex {

// A named item was not found in a metadata collection.
ORVEX_EXCEPTION(ENoItem, Exception);
// The user declined to commit a script transaction and it was rolled back: a silent abort.
ORVEX_EXCEPTION(ETransactionRollback, Exception);
// The server's version is not supported.
ORVEX_EXCEPTION(EVersionNotSupported, Exception);

// The standard messages of the first and the last.
ENoItem NoItemError(const std::string& itemName);
EVersionNotSupported VersionNotSupportedError(const std::string& version);

} // namespace orvex
