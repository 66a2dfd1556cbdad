#pragma once
// Replacing a file without ever leaving a half-written one: the bytes go to a temporary file
// beside it, are flushed to disk and renamed over the old file in one step.
#include "platform/base/Exception.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace orvex {

// Carries the file and the system's reason, so callers can word the message their own way.
class EFileError : public Exception {
public:
    EFileError(const std::string& message, std::string path, std::string reason)
        : Exception(message), FPath(std::move(path)), FReason(std::move(reason)) {}
    const std::string& Path() const { return FPath; }
    const std::string& Reason() const { return FReason; }

private:
    std::string FPath;
    std::string FReason;
};

// Throws EFileError "Cannot create file "<path>". <reason>" on failure; the previous
// file, if any, is then untouched. An existing file's permission bits are kept.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The whole file; throws EFileError "Cannot open file "<path>". <reason>" on failure.
std::string ReadWholeFile(const std::filesystem::path& path);

} // namespace orvex
