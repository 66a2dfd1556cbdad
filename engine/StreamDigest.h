#pragma once
// MD5 (RFC 1321) of a stream's whole content as 32 upper-case hexadecimal digits: the checksum
// line of the detailed log.
#include <istream>
#include <string>
#include <string_view>

namespace orvex {

class TStream;

std::string MD5Hex(std::string_view bytes);
// Reads from the beginning to the end; the stream's position is restored.
std::string StreamMD5Hex(TStream& stream);
std::string StreamMD5Hex(std::istream& stream);

} // namespace orvex
