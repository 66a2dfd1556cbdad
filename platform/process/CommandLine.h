#pragma once
// Command lines as one text (what project files and callers hand around) and as argument
// vectors (what the system starts). No shell is involved: nothing is expanded.
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// Splits a command line into words like a POSIX shell would, without any expansion:
// blanks separate words, '...' is literal, "..." keeps blanks and honours \" \\ \$ \`,
// and a backslash outside quotes takes the next character literally.
// Raises Exception for an unterminated quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The word quoted so that SplitCommandLine gives it back unchanged; plain words stay bare.
std::string QuoteArgument(std::string_view word);

// The words quoted and joined with single blanks.
std::string JoinCommandLine(const std::vector<std::string>& words);

// Full path of a program: a name holding '/' is taken as it is when executable, a bare
// name is looked up in PATH; empty when not found.
std::string FindProgram(std::string_view program);

} // namespace orvex
