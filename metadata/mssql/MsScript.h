#pragma once
// Running scripts and catalog queries on a SQL Server connection: the confirming script runner,
// the reconnecting open, and the connect-time reads (provider fallback, version, login facts).
#include <functional>
#include <string>

namespace orvex {

// Asks a person (the wizard shows a box, headless programs answer from their settings and log
// it). Answers true for Yes.
using TMsConfirm = std::function<bool(const std::string& message)>;

// The text of the commit question.
std::string MsCommitQuestion(const std::string& script);

} // namespace orvex
