#pragma once
// The two switches every installed program answers before anything else: "--help" prints the
// program's usage and "--version" its name and version, both to standard output.
#include <optional>
#include <string_view>

namespace orvex {

// The exit code when the only argument is "--help" or "--version" (it has then been answered),
// else nothing: the program goes on with its own command line.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv, std::string_view program, std::string_view usage);

} // namespace orvex
