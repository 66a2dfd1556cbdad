#include "metadata/MetaExceptions.h"

#include <fmt/format.h>

namespace orvex {

// Message texts kept here so they are wrapped in one place once keyed texts exist.
ENoItem NoItemError(const std::string& itemName)
{
    return ENoItem(fmt::format("Item '{}' is not found in collection.", itemName));
}

EVersionNotSupported VersionNotSupportedError(const std::string& version)
{
    return EVersionNotSupported(fmt::format("Sorry, but version {} is not supported.", version));
}

} // namespace orvex
