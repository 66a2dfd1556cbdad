#pragma once
// A file's bytes as they are on disk, for tests that check what was written.
#include <fstream>
#include <sstream>
#include <string>

namespace orvex::testing {

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace orvex::testing
