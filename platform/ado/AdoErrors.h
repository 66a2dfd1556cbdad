#pragma once
// Errors of the ADO layer. EOleException carries the provider's (driver's) errors, one record
// per error of the command: a batch that fails in several statements reports all of them.
// EDatabaseError is raised by the layer itself for misuse (no connection, unknown field, a
// forward-only recordset asked to go back).
#include "platform/base/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(EDatabaseError, Exception);

// One error of a command, as ADO's Errors collection holds it.
struct TAdoError {
    std::string SqlState;
    std::int32_t NativeError = 0;
    // The driver's message without its leading "[vendor][component]" tags.
    std::string Description;
};

class EOleException : public Exception {
public:
    // The message is the descriptions, one per line, after an optional context line.
    EOleException(std::vector<TAdoError> errors, const std::string& context = {});
    explicit EOleException(const std::string& message) : Exception(message) {}
    const std::vector<TAdoError>& Errors() const { return errors_; }
    // State of the first error; empty when there is none.
    std::string SqlState() const { return errors_.empty() ? std::string() : errors_.front().SqlState; }

private:
    std::vector<TAdoError> errors_;
};

// "[FreeTDS][SQL Server]Invalid object name 'x'." -> "Invalid object name 'x'."
std::string StripDriverTags(const std::string& message);

} // namespace orvex
