#pragma once
// Small system helpers: where things are, the program's version, durations, launchers,
// and running a console program while collecting its output.
#include "platform/base/Exception.h"
#include "platform/base/Variant.h"
#include "platform/shell/ShellExec.h" // IsElevationAvailable: whether RunElevated can work

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace orvex {

// ---- folders and paths -----------------------------------------------------------------
// Folders come without a trailing '/' unless said otherwise, and are empty when unknown.

// The folder of the module holding this code (the program, or the shared library when the
// code runs in one), with a trailing '/'.
std::string GetAppFolder();

// Ids of GetSpecialFolder, the numbers the shell folders had on Windows.
constexpr int sfDesktop = 0;           // the desktop folder
constexpr int sfPersonal = 5;          // the user's documents
constexpr int sfStartup = 7;           // programs started at logon (XDG autostart)
constexpr int sfDesktopDirectory = 16; // the desktop folder
constexpr int sfAppData = 26;          // the user's application data
constexpr int sfCommonAppData = 35;    // all users' application data

// The folder of the id, created when missing; empty for an id without a folder here.
std::string GetSpecialFolder(int folderId);
std::string GetCommonAppDataFolder();  // all users' application data
std::string GetUserAppDataFolder();    // the user's application data
std::string GetPersonalFolder();       // the user's documents
std::string GetDesktopFolder();
std::string GetQuickLaunchFolder();    // the user's launcher entries (menus, docks)
std::string GetODBCDataSourcesFolder(); // where file data sources are kept by default

// folder + '/' + name + extension: exactly one '/' between folder and name, the extension
// appended as given when not empty; an empty folder gives the name (and extension) alone.
std::string JoinPath(std::string_view folder, std::string_view name, std::string_view extension = {});

// ---- shell -----------------------------------------------------------------------------

// Windows version code; always 0 (unknown) here, so callers take their non-elevating path.
int GetWindowsVersionCode();

// Starts the program as administrator without waiting; parameters is a command line
// (see SplitCommandLine). Raises Exception when elevation is not available or fails.
void RunElevated(const std::string& program, const std::string& parameters);

// Opens a document or address with the desktop's program; answers whether it was started.
bool OpenDocument(const std::string& fileOrAddress);

constexpr int slQuickLaunch = 0;
constexpr int slDesktop = 1;

// Writes a launcher (.desktop file) for target with the arguments (a command line) in the
// Quick Launch stand-in (slQuickLaunch) or on the desktop (slDesktop), below the subfolder
// when one is given (it must exist). The file name is linkName, or the target's file name,
// with its extension replaced by ".desktop"; the working folder defaults to the target's.
// Answers the launcher's path, or an empty text for an unknown location. Raises Exception
// when the launcher cannot be written.
std::string CreateShortcut(const std::string& target, const std::string& linkName, int location,
                           const std::string& subfolder, const std::string& workingFolder,
                           const std::string& arguments, const std::string& description);

// ---- version and texts -----------------------------------------------------------------

// A string of the program's version facts ("FileVersion", "ProductVersion", "BuildDate").
std::string GetVersionString(std::string_view name);
std::string GetExeFileVersion();

// The version text of the About box: "1.2  (build 1201 from <build date>)".
std::string GetVersionText();

// The same from a version text (numbers separated by dots) and a date text.
std::string FormatVersionText(std::string_view version, std::string_view dateText);

// Answers a version text that replaces the file version when it is not empty; the
// application constants install it.
using TFixedVersionSource = std::string (*)();
void SetFixedVersionSource(TFixedVersionSource source);

// The date and time in the user's short date and long time format (LC_TIME).
std::string DateTimeToStr(TDateTime value);
// The date alone (short date format) and the time alone (long time format).
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);

// "1h 2m 3s " and the like.
std::string FormatDuration(std::int64_t milliseconds);

// first + separator + second, or second alone when first is empty.
std::string JoinWithSeparator(std::string_view first, std::string_view second, std::string_view separator);

// The text without trailing characters of code 32 or below.
std::string TrimTrailing(std::string_view text);

// The silent abort: raised to stop an operation quietly; callers catch it, nothing shows it.
ORVEX_EXCEPTION(EAbort, Exception);

// ---- processes -------------------------------------------------------------------------

ORVEX_EXCEPTION(ETimeoutError, Exception);

// Runs a console program and collects its output. A child that times out, is aborted, or
// whose run ends by an error is ended together with what it started, never left behind.
class TExecProcess {
public:
    static constexpr std::uint32_t StillActive = 259;

    TExecProcess() = default;
    TExecProcess(const TExecProcess&) = delete;
    TExecProcess& operator=(const TExecProcess&) = delete;

    // The program and its arguments as one text (SplitCommandLine), used when Arguments is empty.
    std::string CommandLine;
    // The program and its arguments as words, taken as they are.
    std::vector<std::string> Arguments;
    // Set by the owner (from any thread or a handler) to stop: the child is ended.
    std::atomic<bool> Aborted{false};
    // The child's working folder; blank means the caller's.
    std::string WorkingDirectory;
    // Also capture the standard output (the error output is always captured).
    bool CaptureOutput = false;
    // Receives the standard output as it arrives; not owned.
    std::ostream* OutputStream = nullptr;
    // Receives the standard output line by line, without line ends.
    std::function<void(const std::string& line)> OnOutput;
    // Receives the error output in the pieces in which it arrives.
    std::function<void(const std::string& text)> OnError;
    // Milliseconds without any output after which the run fails with ETimeoutError.
    std::int64_t Timeout = 300000;

    // Runs the command and waits; answers true when the exit code is 0, false when it is not
    // or when Aborted was set. Raises Exception when the child cannot start and
    // ETimeoutError when it stays silent for Timeout milliseconds.
    bool Execute();

    // The child's exit code (128 + signal when a signal ended it); StillActive while it runs.
    std::uint32_t ExitCode() const { return FExitCode.load(); }
    // The child's process id while it runs, else 0.
    pid_t ProcessHandle() const { return FProcessHandle.load(); }

private:
    void PassOutput(std::string_view chunk, bool endOfRun);

    std::atomic<std::uint32_t> FExitCode{0};
    std::atomic<pid_t> FProcessHandle{0};
    std::string FPendingOutput;
};

} // namespace orvex
