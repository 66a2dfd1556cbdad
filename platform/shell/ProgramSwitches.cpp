/*
 * Answers a lone help or version switch on standard output and gives back an exit code, or nothing
 * so that the caller carries on.
 */
#include "platform/shell/ProgramSwitches.h"

#include "platform/shell/VersionResource.h"

#include <cstdio>
#include <string>

namespace orvex {

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, std::string_view program, std::string_view usage)
{
    if (argc != 2)
        return std::nullopt;
    const std::string_view arg = argv[1];
    std::string text;
    if (arg == "--help")
        text = std::string(usage);
    else if (arg == "--version")
        text = std::string(program) + " " + GetVersionResourceString("ProductVersion") + "\n";
    else
        return std::nullopt;
    // The flush brings out errors that buffering hides, such as a full disk, and turns them into
    // exit code 1.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}

} // namespace orvex
