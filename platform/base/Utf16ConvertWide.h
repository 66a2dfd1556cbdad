#pragma once
// The UTF-16LE conversion for texts beyond ASCII, sixteen bytes a step: beside ConvertUtf16LE,
// which hands it such texts on processors that have AVX2.
#include <cstddef>
#include <string_view>

namespace orvex {

// Writes the UTF-16LE of utf8 at out (room for twice its size) and answers the bytes written,
// exactly as ConvertUtf16LE does: ill-formed bytes become U+FFFD one for one, as one decoding
// step at a time makes them. Only where CpuHasAvx2() answers true.
std::size_t ConvertUtf16LEWide(std::string_view utf8, char* out);

} // namespace orvex
