/*
 * Builds the not-found and unsupported-version errors from named message strings and returns them
 * by value, so the throw statement stays with the caller.
 */
#include "metadata/MetaExceptions.h"

#include "framework/NamedStrings.h"

namespace orvex {

ENoItem NoItemError(const std::string& itemName)
{
    return ENoItem(FormatNamedString("sNoItemInCollection", "Item '%s' is not found in collection.", itemName));
}

EVersionNotSupported VersionNotSupportedError(const std::string& version)
{
    return EVersionNotSupported(
        FormatNamedString("sVersionNotSupported", "Sorry, but version %s is not supported.", version));
}

} // namespace orvex
