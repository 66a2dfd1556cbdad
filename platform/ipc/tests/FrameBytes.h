#pragma once
// Frame bytes written by hand in the tests, apart from the frame writer they check.
#include <cstdint>
#include <string>

namespace orvex::ipc_test {

// A 32-bit number as a frame carries it: four bytes, least significant first.
inline std::string Le32(std::uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
    return s;
}

} // namespace orvex::ipc_test
