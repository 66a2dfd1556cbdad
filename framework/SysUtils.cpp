/*
 * Answers questions about the program's surroundings and starts other programs. Folder functions
 * map ids to GetShellFolder, and JoinPath adds names, which CreateShortcut uses to place its
 * entry. Dates, times and the build date end in UserTimeText, so one fallback covers them. In a
 * console run, Execute loops over reading the pipes, testing for the child's end, the silence
 * limit and Aborted, and waiting briefly; PassOutput cuts the output into lines for OnOutput. The
 * exit code, the process id and Aborted are atomics, since other threads may use them during a
 * run.
 */
#include "framework/SysUtils.h"

#include "framework/NamedStrings.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/CommandLine.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/ShellExec.h"
#include "platform/shell/ShellFolders.h"
#include "platform/shell/VersionResource.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <system_error>

#include <locale.h>

namespace orvex {

namespace fs = std::filesystem;

namespace {

std::atomic<TFixedVersionSource> GFixedVersionSource{nullptr};

// Only its address counts: GetModuleFile gets it as a place inside the module that this code is
// linked into.
void AnchorInModule() {}

// A broken-down time in the user's LC_TIME format (strftime pattern), without touching the
// process-wide locale; the fallback pattern when that gives nothing.
std::string UserTimeText(const std::tm& tm, const char* pattern, const char* fallback)
{
    char buf[128] = {0};
    // The empty name selects the locale from the environment; if that one cannot be loaded,
    // newlocale gives null and "C" steps in.
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!user)
        user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    std::size_t n = 0;
    if (user) {
        n = strftime_l(buf, sizeof buf, pattern, &tm, user);
        freelocale(user);
    }
    // strftime answers 0 when the text does not fit, and buf is then unspecified, so it is written
    // again with the fallback pattern.
    if (n == 0)
        n = std::strftime(buf, sizeof buf, fallback, &tm);
    return std::string(buf, n);
}

// The date in the user's short date format.
std::string ShortDateText(const TBuildDate& date)
{
    std::tm tm{};
    tm.tm_year = date.Year - 1900;
    tm.tm_mon = date.Month - 1;
    tm.tm_mday = date.Day;
    return UserTimeText(tm, "%x", "%Y-%m-%d");
}

// The number before the next dot (0 when it is not one); the text moves past the dot.
int NextVersionNumber(std::string_view& text)
{
    const std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    while (!part.empty() && part.front() == ' ')
        part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ')
        part.remove_suffix(1);
    if (!part.empty() && part.front() == '+')
        part.remove_prefix(1);
    int value = 0;
    const auto r = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must be a number: "3b" stops before the end and counts as 0. from_chars
    // accepts no leading plus, which is why it was removed above.
    if (r.ec != std::errc() || r.ptr != part.data() + part.size())
        return 0;
    return value;
}

std::string ReplaceExtension(const std::string& name, std::string_view extension)
{
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + std::string(extension);
}

} // namespace

// ---- folders and paths -----------------------------------------------------------------

std::string GetAppFolder()
{
    std::string file = GetModuleFile(reinterpret_cast<const void*>(&AnchorInModule));
    if (file.empty()) {
        // No /proc: the name the program was started by, then the current folder.
        if (program_invocation_name && std::strchr(program_invocation_name, '/')) {
            std::error_code ec;
            file = fs::absolute(program_invocation_name, ec).string();
        }
    }
    std::string folder = file.empty() ? std::string() : fs::path(file).parent_path().string();
    if (folder.empty()) {
        std::error_code ec;
        folder = fs::current_path(ec).string();
    }
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string GetSpecialFolder(int folderId)
{
    switch (folderId) {
    case sfDesktop:
    case sfDesktopDirectory: return GetShellFolder(TShellFolder::Desktop, true);
    case sfPersonal: return GetShellFolder(TShellFolder::Documents, true);
    case sfStartup: return GetShellFolder(TShellFolder::Autostart, true);
    case sfAppData: return GetShellFolder(TShellFolder::UserAppData, true);
    case sfCommonAppData: return GetShellFolder(TShellFolder::CommonAppData, true);
    default: return {};
    }
}

std::string GetCommonAppDataFolder() { return GetSpecialFolder(sfCommonAppData); }
std::string GetUserAppDataFolder() { return GetSpecialFolder(sfAppData); }
// This and the next two leave GetShellFolder's second argument at its default, whereas
// GetSpecialFolder passes true to have a missing folder created.
std::string GetPersonalFolder() { return GetShellFolder(TShellFolder::Documents); }
std::string GetDesktopFolder() { return GetShellFolder(TShellFolder::Desktop); }
std::string GetQuickLaunchFolder() { return GetShellFolder(TShellFolder::Applications); }

std::string GetODBCDataSourcesFolder()
{
    // unixODBC keeps file data sources beside its system files.
    const char* sys = std::getenv("ODBCSYSINI");
    // A variable set to an empty text counts as unset, giving "/etc/ODBCDataSources".
    std::string folder = sys && sys[0] ? sys : "/etc";
    return JoinPath(folder, "ODBCDataSources");
}

std::string JoinPath(std::string_view folder, std::string_view name, std::string_view extension)
{
    std::string result(name);
    result += extension;
    if (folder.empty())
        return result;
    std::string path(folder);
    if (path.back() != '/')
        path += '/';
    return path + result;
}

// ---- shell -----------------------------------------------------------------------------

int GetWindowsVersionCode()
{
    return 0;
}

void RunElevated(const std::string& program, const std::string& parameters)
{
    // Tested outside the try block, so this message reaches the caller as it is instead of wrapped
    // in "Unable to start".
    if (!IsElevationAvailable())
        throw Exception(GetNamedString("sElevationNotAvailable",
                                       "Starting a program as administrator is not available on this system."));
    try {
        StartElevated(program, SplitCommandLine(parameters));
    } catch (const Exception& e) {
        throw Exception(FormatNamedString("sElevationFailed", "Unable to start \"%s\" as administrator: %s",
                                          program, e.what()));
    }
}

bool OpenDocument(const std::string& fileOrAddress)
{
    return OpenWithDesktop(fileOrAddress);
}

std::string CreateShortcut(const std::string& target, const std::string& linkName, int location,
                           const std::string& subfolder, const std::string& workingFolder,
                           const std::string& arguments, const std::string& description)
{
    TShellFolder where;
    if (location == slQuickLaunch)
        where = TShellFolder::Applications;
    else if (location == slDesktop)
        where = TShellFolder::Desktop;
    else
        return {};
    std::string folder = GetShellFolder(where, true);
    if (folder.empty())
        throw Exception(GetNamedString("sShortcutNoFolder", "The folder for the shortcut is not known."));
    if (!subfolder.empty()) {
        folder = JoinPath(folder, subfolder);
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            throw Exception(FormatNamedString("sShortcutFolderMissing", "The folder \"%s\" does not exist.", folder));
    }
    const std::string name = linkName.empty() ? fs::path(target).filename().string() : linkName;
    // The name becomes a single file in folder; a '/' would lead into another folder, and "." or
    // ".." names a folder itself.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw Exception(FormatNamedString("sShortcutBadName", "\"%s\" is not a valid shortcut name.", name));
    const std::string fileName = ReplaceExtension(name, ".desktop");

    TDesktopEntry entry;
    entry.Name = ReplaceExtension(name, "");
    entry.Comment = description;
    // The target is pushed as one word and not split, so blanks in its path survive; only the
    // arguments go through SplitCommandLine.
    entry.Exec.push_back(target);
    for (auto& word : SplitCommandLine(arguments))
        entry.Exec.push_back(std::move(word));
    entry.WorkingDirectory = workingFolder.empty() ? fs::path(target).parent_path().string() : workingFolder;

    const std::string path = JoinPath(folder, fileName);
    WriteDesktopEntry(path, entry, true);
    return path;
}

// ---- version and texts -----------------------------------------------------------------

std::string GetVersionString(std::string_view name)
{
    return GetVersionResourceString(name);
}

std::string GetExeFileVersion()
{
    return GetVersionString("FileVersion");
}

void SetFixedVersionSource(TFixedVersionSource source)
{
    GFixedVersionSource.store(source);
}

std::string FormatVersionText(std::string_view version, std::string_view dateText)
{
    const int a = NextVersionNumber(version);
    const int b = NextVersionNumber(version);
    const int c = NextVersionNumber(version);
    const int d = NextVersionNumber(version);
    const std::int64_t build = static_cast<std::int64_t>(a) * 1000 + b * 100 + c * 10 + d;
    return FormatNamedString("sVersionTextFmt", "%d.%d  (build %d from %s)", a, b, build, dateText);
}

std::string GetVersionText()
{
    std::string version;
    // Loaded once, so the pointer tested is the pointer called even if SetFixedVersionSource
    // stores another meanwhile. An empty answer falls through to the file version.
    if (const TFixedVersionSource source = GFixedVersionSource.load())
        version = source();
    if (version.empty())
        version = GetExeFileVersion();
    return FormatVersionText(version, ShortDateText(GetBuildDate()));
}

std::string DateTimeToStr(TDateTime value)
{
    const TTimestamp t = TTimestamp::FromDateTime(value);
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return UserTimeText(tm, "%x %X", "%Y-%m-%d %H:%M:%S");
}

namespace {
std::tm BrokenDown(TDateTime value)
{
    const TTimestamp t = TTimestamp::FromDateTime(value);
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return tm;
}
} // namespace

std::string DateToStr(TDateTime value) { return UserTimeText(BrokenDown(value), "%x", "%Y-%m-%d"); }

std::string TimeToStr(TDateTime value) { return UserTimeText(BrokenDown(value), "%X", "%H:%M:%S"); }

std::string FormatDuration(std::int64_t ms)
{
    // Minutes and seconds are remainders: 3725000 ms is 1 hour, 62 % 60 = 2 minutes and 3725 % 60
    // = 5 seconds, giving "1h 2m 5s ".
    const std::int64_t hours = ms / 3600000;
    const std::int64_t minutes = ms / 60000 % 60;
    const std::int64_t seconds = ms / 1000 % 60;
    std::string text;
    if (hours != 0)
        text += FormatText("%dh ", hours);
    // Once a larger unit is written the smaller ones follow even when 0: 3600000 gives "1h 0m 0s
    // ".
    if (!text.empty() || minutes != 0)
        text += FormatText("%dm ", minutes);
    if (!text.empty() || seconds != 0)
        text += FormatText("%ds ", seconds);
    // Milliseconds show only under ten seconds: 2345 gives "2s 345msec", 12345 just "12s ". 0
    // gives "0msec", so the text is not empty.
    if (hours == 0 && minutes == 0 && seconds < 10)
        text += FormatText("%dmsec", ms % 1000);
    return text;
}

std::string JoinWithSeparator(std::string_view first, std::string_view second, std::string_view separator)
{
    if (first.empty())
        return std::string(second);
    std::string text(first);
    text += separator;
    text += second;
    return text;
}

std::string TrimTrailing(std::string_view text)
{
    std::size_t end = text.size();
    // Without the cast, bytes of 128 and above, as in UTF-8 letters, would be negative where char
    // is signed and get cut off.
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return std::string(text.substr(0, end));
}

// ---- processes -------------------------------------------------------------------------

void TExecProcess::PassOutput(std::string_view chunk, bool endOfRun)
{
    if (OutputStream && !chunk.empty())
        OutputStream->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!OnOutput)
        return;
    FPendingOutput.append(chunk);
    // Complete lines go out now; a line still being written waits for its end or the run's.
    std::size_t last = FPendingOutput.rfind('\n');
    // With "ab\ncd" pending, last is 2 and upto 3: "ab" goes out and "cd" waits, unless the run
    // has ended.
    std::size_t upto = endOfRun ? FPendingOutput.size() : (last == std::string::npos ? 0 : last + 1);
    if (upto == 0)
        return;
    std::string ready = FPendingOutput.substr(0, upto);
    FPendingOutput.erase(0, upto);
    std::size_t start = 0;
    while (start < ready.size()) {
        std::size_t end = ready.find('\n', start);
        if (end == std::string::npos)
            end = ready.size();
        std::size_t lineEnd = end;
        if (lineEnd > start && ready[lineEnd - 1] == '\r')
            --lineEnd;
        OnOutput(ready.substr(start, lineEnd - start));
        start = end + 1;
    }
}

bool TExecProcess::Execute()
{
    using Clock = std::chrono::steady_clock;
    // Reset at the start, so a stop request counts only when set during the run; one made earlier
    // is lost.
    Aborted = false;
    FExitCode = StillActive;
    FPendingOutput.clear();

    std::vector<std::string> argv = Arguments.empty() ? SplitCommandLine(CommandLine) : Arguments;
    if (argv.empty() || argv[0].empty())
        throw Exception(GetNamedString("sExecNoCommand", "There is no program to run."));

    TSpawnOptions options;
    options.CaptureOutput = CaptureOutput;
    options.CaptureError = true;
    if (!TrimTrailing(WorkingDirectory).empty())
        options.WorkingDirectory = WorkingDirectory;

    TChildProcess child; // ends the child on every way out of here but its own end
    try {
        child.Start(argv, options);
    } catch (const EProcessError& e) {
        // The returned pointer is used, not buf: the GNU strerror_r may answer a static text and
        // leave buf untouched.
        char buf[256];
        const std::string reason = e.ErrorCode() != 0 ? std::string(strerror_r(e.ErrorCode(), buf, sizeof buf))
                                                      : GetNamedString("sUnknownSystemError", "Unknown system error!");
        throw Exception(FormatNamedString("sExecStartFailed", "Unable to start \"%s\": %s", argv[0], reason));
    }
    FProcessHandle = child.Pid();
    // Declared after child and so destroyed before it: the id is back to 0 before child's own
    // cleanup runs, also when a handler raises.
    struct TClearHandle {
        std::atomic<pid_t>& Handle;
        ~TClearHandle() { Handle = 0; }
    } clearHandle{FProcessHandle};

    auto drain = [&] {
        bool any = false;
        std::string chunk;
        if (CaptureOutput && child.Read(TChildStream::Output, chunk) > 0) {
            any = true;
            PassOutput(chunk, false);
        }
        chunk.clear();
        // Read even without an OnError handler: a full pipe would block the child, and error
        // output also holds off the timeout.
        if (child.Read(TChildStream::Error, chunk) > 0) {
            any = true;
            if (OnError)
                OnError(chunk);
        }
        return any;
    };
    // What the child wrote before it ended is still in the pipes (a bounded number of
    // rounds: something it started may keep writing); then the last partial line goes out.
    auto finish = [&] {
        for (int round = 0; round < 64 && drain(); ++round) {
        }
        PassOutput({}, true);
        // Set last, so ExitCode stays StillActive until the handlers have had the remaining
        // output.
        FExitCode = static_cast<std::uint32_t>(child.ExitStatus());
    };

    Clock::time_point lastOutput = Clock::now();
    while (true) {
        // Taken after drain returns, so time spent in the handlers does not count as silence.
        if (drain())
            lastOutput = Clock::now();
        if (child.TryWait())
            break;
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastOutput).count();
        if (idle > Timeout) {
            // finish runs after Terminate and before the raise, so the handlers still get the last
            // output and the exit code is stored.
            child.Terminate();
            finish();
            throw ETimeoutError(GetNamedString("sTimeoutError", "Timeout error!"));
        }
        if (Aborted) {
            child.Terminate();
            finish();
            return false;
        }
        // The extra 1 matches the strict test above: with Timeout 1000 and idle 950 the wait is 51
        // ms, enough to get past 1000. The cap of 200 ms bounds how long a set Aborted goes
        // unnoticed while the child is silent.
        const std::int64_t left = Timeout - idle + 1;
        child.WaitForEvent(static_cast<int>(left < 200 ? (left < 1 ? 1 : left) : 200));
    }
    finish();
    return FExitCode == 0;
}

} // namespace orvex
