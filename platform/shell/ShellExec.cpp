/*
 * Looks up a desktop helper program on each call and starts it detached, with the request as its
 * arguments. Elevation reports trouble by throwing, whereas opening a document turns a missing
 * opener or a failed start into false. StartElevated does its own lookup, so it does not depend on
 * an earlier availability check.
 */
#include "platform/shell/ShellExec.h"

#include "platform/base/Exception.h"
#include "platform/base/PlatformText.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/CommandLine.h"

namespace orvex {

bool IsElevationAvailable()
{
    return !FindProgram("pkexec").empty();
}

void StartElevated(const std::string& program, const std::vector<std::string>& args)
{
    const std::string pkexec = FindProgram("pkexec");
    if (pkexec.empty())
        throw Exception(PlatformText("sShellElevationNotAvailable",
                                     "Starting a program as administrator is not available (pkexec is not installed)"));
    // pkexec wants a full path of the program to run.
    std::string target = program;
    if (target.find('/') == std::string::npos)
        target = FindProgram(program);
    if (target.empty())
        throw Exception(FormatPlatformText("sShellProgramNotFound", "Cannot find the program \"{}\"", program));
    // pkexec comes first and the target second, so the words of args reach the target as its own
    // arguments.
    std::vector<std::string> argv = {pkexec, target};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnDetached(argv);
}

bool OpenWithDesktop(const std::string& fileOrAddress)
{
    const std::string opener = FindProgram("xdg-open");
    if (opener.empty())
        return false;
    // A relative name starting with '-' would be read as an option of the opener.
    const std::string target = fileOrAddress.rfind('-', 0) == 0 ? "./" + fileOrAddress : fileOrAddress;
    try {
        SpawnDetached({opener, target});
    } catch (const Exception&) {
        // Only Exception becomes false here; an exception of another type passes through to the
        // caller.
        return false;
    }
    return true;
}

} // namespace orvex
