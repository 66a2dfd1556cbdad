#pragma once
// Words each server of the universal dialect reserves: a name spelled so must be quoted when SQL
// is written for that server, else the server reads the word (SELECT user FROM t gives the login).
#include "querybuilder/dialects/universal/ServerDescriptors.h"

#include <cstddef>
#include <string_view>

namespace orvex {

// Whether the word, in any case, is reserved on the server; for the unknown server, whether any
// server reserves it.
bool IsReservedOnServer(TtlUniversalSyntaxServerType server, std::u16string_view word);
// The number of distinct words the server reserves.
std::size_t ReservedWordCount(TtlUniversalSyntaxServerType server);

} // namespace orvex
