#pragma once
// PutMsUnicodeLiteralOfBytes in one pass for texts beyond ASCII: the UTF-8 check, the look for
// quotes, NULs and line breaks, and the copy, thirty-two bytes a step where the processor has
// AVX2. The reference writer reads such a text three times (its scan, the check, the copy).
#include "metadata/mssql/MsLiteral.h"
#include "platform/base/Cores.h"

#include <cstddef>
#include <string_view>

namespace orvex {

// From this many bytes the one pass is taken: a shorter text is a single step of the scan.
constexpr std::size_t kMsLiteralWideFrom = 32;

// Exactly PutMsUnicodeLiteralOfBytes's answer and bytes. Only where CpuHasAvx2() answers true; a
// text with a NUL or a line break is handed to the reference writer, which knows the joined form.
char* PutMsUnicodeLiteralOfBytesWide(std::string_view text, char* p);

// The writer of a text value's literal: the one pass where it applies, else the reference.
// (Asked once at start: a function's own static would be guarded on every call.)
inline const bool kMsLiteralWide = CpuHasAvx2();
inline char* PutMsUnicodeLiteralOfBytesQuick(std::string_view text, char* p)
{
    return text.size() >= kMsLiteralWideFrom && kMsLiteralWide ? PutMsUnicodeLiteralOfBytesWide(text, p)
                                                                : PutMsUnicodeLiteralOfBytes(text, p);
}

} // namespace orvex
