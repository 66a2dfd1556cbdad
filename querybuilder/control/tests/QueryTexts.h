#pragma once
// Query texts (UTF-16) as UTF-8, for comparisons and failure messages in the tests.
#include "platform/base/Utf.h"

#include <string>
#include <string_view>

namespace orvex::test {

inline std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

} // namespace orvex::test
