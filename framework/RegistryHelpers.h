#pragma once
// Single registry values and most-recently-used lists, under HKEY_CURRENT_USER unless a root
// is given. Errors of the registry (a value of another type, a damaged hive) propagate.
#include "framework/Classes.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>

namespace orvex {

// False when the key text is empty or the key or value is missing.
bool ReadRegStringFromRoot(TRegRootKey root, const std::string& key, const std::string& name, std::string& value);
bool ReadRegString(const std::string& key, const std::string& name, std::string& value);
// Nothing when key or name is empty; creates the key.
void WriteRegString(const std::string& key, const std::string& name, const std::string& value);
bool ReadRegInteger(const std::string& key, const std::string& name, std::int32_t& value);
void WriteRegInteger(const std::string& key, const std::string& name, std::int32_t value);
bool ReadRegBool(const std::string& key, const std::string& name, bool& value);
void WriteRegBool(const std::string& key, const std::string& name, bool value);

// Replaces the list with the string values of the key, ordered by value name ignoring case.
void ReadRegStringList(TStringList* list, const std::string& key);
// Moves (or inserts) item to the top, trims the list to maxCount lines when maxCount > 0, and
// rewrites the key with one value per line, named by format applied to the index (a %d
// placeholder) or, for an empty format, A, B, C, ... The key is replaced in one step.
void WriteRegMRUList(TStringList* list, const std::string& item, const std::string& key, int maxCount,
                     const std::string& format);

} // namespace orvex
