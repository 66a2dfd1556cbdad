#pragma once
// Replacing a file without ever leaving a half-written one: the bytes go to a temporary file
// beside it, are flushed to disk and renamed over the old file in one step.
#include <filesystem>
#include <string>
#include <string_view>

namespace orvex {

// Throws orvex::Exception "Cannot create file "<path>". <reason>" on failure; the previous
// file, if any, is then untouched. An existing file's permission bits are kept.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The whole file; throws orvex::Exception "Cannot open file "<path>". <reason>" on failure.
std::string ReadWholeFile(const std::filesystem::path& path);

} // namespace orvex
