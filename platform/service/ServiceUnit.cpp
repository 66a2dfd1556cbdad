/*
 * Turns a service's settings into the text of a systemd unit and installs or removes that unit
 * with systemctl. InstallService builds and checks the whole text first, then looks for a packaged
 * unit that starts the same program. If there is one, it is enabled and no file is written;
 * otherwise the text goes to a temporary file that is renamed into place. UninstallService removes
 * the file, or disables a packaged unit when the unit folder holds none. Nothing is remembered
 * between calls: the options decide which system tools run, and a tool that fails raises
 * EServiceError.
 */
#include "platform/service/ServiceUnit.h"

#include "platform/ipc/IpcPeer.h"
#include "platform/process/ChildProcess.h"

#include <fmt/ranges.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace orvex {

namespace {

// The name becomes part of a file path and an argument of systemctl, so a slash or a blank is
// refused: "../evil" fails at its "/".
void CheckUnitName(const std::string& name)
{
    // 200 characters leave room for ".service" and ".new" (212 in all) within the 255 bytes Linux
    // allows a file name.
    if (name.empty() || name.size() > 200)
        throw EServiceError(fmt::format("'{}' is not a valid service name", name));
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            throw EServiceError(fmt::format("'{}' is not a valid service name: only letters, digits, '-', '_' and '.'", name));
}

// A unit is read line by line, so a value with a line break would begin a directive of its own:
// the description "x\nExecStartPre=/bin/sh" would add a command.
void CheckSetting(const char* what, const std::string& value)
{
    // The NUL needs its own search: the set given to find_first_of is a C string and ends at its
    // terminator.
    if (value.find_first_of("\n\r") != std::string::npos || value.find('\0') != std::string::npos)
        throw EServiceError(fmt::format("The {} of a service cannot hold a line break", what));
}

// One ExecStart word: systemd reads C-style escapes inside double quotes, expands "$" and "%".
std::string UnitWord(const std::string& word)
{
    CheckSetting("command line", word);
    // The quotes are put around each word, so blanks do not split it and an empty argument still
    // counts as one. The word 50% of $HOME becomes "50%% of $$HOME".
    std::string out = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '%')
            out += '%';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out + "\"";
}

// Log is optional, and calling an empty std::function would throw.
void LogTo(const TInstallOptions& o, const std::string& line)
{
    if (o.Log)
        o.Log(line);
}

// Runs a system tool; raises with what it printed when it fails.
void RunTool(const std::vector<std::string>& argv, const TInstallOptions& o)
{
    // The joined text is for the log alone; Start gets the words as a list.
    LogTo(o, "Running: " + fmt::format("{}", fmt::join(argv, " ")));
    TChildProcess child;
    child.Start(argv);
    std::string out, err;
    while (true) {
        // Both streams are drained in each round: a tool that fills a pipe nobody reads would
        // block and never exit.
        child.Read(TChildStream::Output, out);
        child.Read(TChildStream::Error, err);
        if (child.TryWait())
            break;
        // The 60 s bound one wait, not the tool's run: afterwards the loop reads and checks again.
        child.WaitForEvent(60000);
    }
    // Picks up what the tool wrote between the last reads in the loop and its end.
    child.Read(TChildStream::Output, out);
    child.Read(TChildStream::Error, err);
    if (child.ExitStatus() != 0)
        throw EServiceError(fmt::format("{} failed (exit code {}): {}", argv[0], child.ExitStatus(), err.empty() ? out : err));
}

bool SystemdRuns()
{
    // sd_booted gives 0 when the system was not booted with systemd and a negative number on
    // error; both count as not running. Callers then leave out daemon-reload and --now, which need
    // a running manager, but still enable or disable.
    return sd_booted() > 0;
}

// An empty file is a success with empty text; false means that it could not be opened or read.
bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The program a unit's first ExecStart line starts (its prefixes and quotes taken off).
std::string UnitProgram(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a line end is still looked at; the next position then lies past the
        // text and ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The "=" belongs to the match, so ExecStartPre= and ExecStartPost= lines are passed over.
        if (line.rfind("ExecStart=", 0) != 0)
            continue;
        line.erase(0, 10);
        // With nothing but prefixes and blanks left, the search gives npos and the erase empties
        // the line.
        line.erase(0, line.find_first_not_of("@-:+! \t"));
        if (!line.empty() && line[0] == '"') {
            std::string word;
            for (std::size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
                // Takes the character after a backslash as it is, which undoes the backslashes
                // UnitWord puts before quotes and backslashes.
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                word += line[i];
            }
            return word;
        }
        // Without a blank the search gives npos and substr takes the whole line: "/usr/bin/x -d"
        // gives "/usr/bin/x", as does "/usr/bin/x".
        return line.substr(0, line.find_first_of(" \t"));
    }
    return {};
}

// Compares the files behind the paths: where /bin is a link to /usr/bin, /bin/x and /usr/bin/x are
// the same. canonical fails for a path that does not exist, so such a path matches nothing, not
// even itself.
bool SameProgram(const std::string& a, const std::string& b)
{
    std::error_code ea, eb;
    const auto ca = std::filesystem::canonical(a, ea);
    const auto cb = std::filesystem::canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// A packaged unit of that name, whatever it starts.
std::string PackagedUnitNamed(const std::string& name, const TInstallOptions& options)
{
    // The folders are searched in order and the first hit wins.
    for (const std::string& folder : options.PackagedUnitFolders) {
        const std::string path = ServiceUnitPath(folder, name);
        if (access(path.c_str(), F_OK) == 0)
            return path;
    }
    return {};
}

void SetPackagedUnitEnabled(const std::string& unit, bool enable, const TInstallOptions& options)
{
    // Enabling only arranges the start at boot. Disabling also stops the service (--now), provided
    // systemd runs.
    if (enable)
        RunTool({"systemctl", "enable", unit}, options);
    else if (SystemdRuns())
        RunTool({"systemctl", "disable", "--now", unit}, options);
    else
        RunTool({"systemctl", "disable", unit}, options);
}

void EnablePackagedUnit(const TServiceUnitSettings& settings, const std::string& packaged, const TInstallOptions& options)
{
    const std::string unit = settings.Name + ".service";
    const std::string copy = ServiceUnitPath(options.UnitFolder, settings.Name);
    struct stat info {};
    // lstat looks at a link itself, not at its target. A link is no regular file, so it is never
    // taken for an installed copy and stays, with the warning.
    if (lstat(copy.c_str(), &info) == 0) {
        std::string text, packagedText;
        // The copy may go only if its bytes equal the packaged unit or the text this install would
        // write. One added line such as "Nice=5" matches neither, so the change is kept.
        const bool ours = S_ISREG(info.st_mode) && ReadWholeFile(copy, text) &&
            ((ReadWholeFile(packaged, packagedText) && text == packagedText) || text == ServiceUnitText(settings));
        if (ours) {
            if (unlink(copy.c_str()) != 0)
                throw EServiceError(fmt::format("Cannot remove the unit file '{}': {}", copy, std::strerror(errno)));
            LogTo(options, fmt::format("Removed {}, a copy of the packaged unit that hid its later changes", copy));
        } else {
            LogTo(options, fmt::format("Warning: {} hides the packaged unit {}: move your changes into a drop-in "
                                       "(systemctl edit {}) and remove it",
                                       copy, packaged, unit));
        }
    }
    LogTo(options, fmt::format("The packaged unit {} is used; changes to it belong in a drop-in (systemctl edit {})",
                               packaged, unit));
    if (options.EnableAtBoot) {
        // systemd forgets the copy taken away before it enables the packaged unit.
        if (SystemdRuns())
            RunTool({"systemctl", "daemon-reload"}, options);
        // Reached after the warning too: a changed copy does not stop the install.
        SetPackagedUnitEnabled(unit, true, options);
        LogTo(options, fmt::format("Enabled {} at boot; start it now with: systemctl start {}", unit, unit));
    }
}

} // namespace

TInstallOptions TInstallOptions::ForFolder(const std::string& folder)
{
    TInstallOptions o;
    if (!folder.empty()) {
        o.UnitFolder = folder;
        o.CreateAccounts = false;
        o.EnableAtBoot = false;
        // Without packaged folders InstallService always writes the file, and UninstallService
        // reports a missing file as not installed.
        o.PackagedUnitFolders.clear();
    }
    return o;
}

std::string ServiceUnitPath(const std::string& folder, const std::string& name)
{
    // Checked before the path is put together, so the result cannot leave the folder through its
    // name part.
    CheckUnitName(name);
    return folder + "/" + name + ".service";
}

std::string ServiceUnitText(const TServiceUnitSettings& s)
{
    CheckUnitName(s.Name);
    CheckSetting("description", s.Description);
    // The order matters: the list and its first word must be known not to be empty before the
    // first character is read.
    if (s.ExecStart.empty() || s.ExecStart[0].empty() || s.ExecStart[0][0] != '/')
        throw EServiceError("The program of a service must be given with its absolute path");
    // systemd splits several of these values at blanks, so "root group" would name two; "%" would
    // start a specifier.
    for (const auto* v : {&s.User, &s.UsersGroup, &s.RuntimeDirectory, &s.StateDirectory})
        if (v->empty() || v->find_first_of(" \t\n\r/\\\"'$%") != std::string::npos)
            throw EServiceError(fmt::format("'{}' is not a valid account, group or folder name for a service", *v));
    std::string exec;
    for (const auto& w : s.ExecStart)
        exec += (exec.empty() ? "" : " ") + UnitWord(w);
    std::string capabilities;
    for (const auto& c : s.Capabilities) {
        // The length test refuses a bare "CAP_"; the letter test also refuses a line break, so
        // "CAP_SETUID\nUser=root" cannot add a line.
        if (c.size() < 5 || c.rfind("CAP_", 0) != 0 || c.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") != std::string::npos)
            throw EServiceError(fmt::format("'{}' is not a capability", c));
        capabilities += (capabilities.empty() ? "" : " ") + c;
    }
    // Ambient capabilities survive the start of a program under an account other than root, and
    // the bounding set caps what it can gain later. An empty list leaves out both lines.
    const std::string capabilityLines =
        capabilities.empty() ? std::string()
                             : "AmbientCapabilities=" + capabilities + "\nCapabilityBoundingSet=" + capabilities + "\n";
    std::string hardening;
    for (const auto& line : s.Hardening) {
        CheckSetting("sandboxing", line);
        const auto eq = line.find('=');
        const bool comment = line.rfind("# ", 0) == 0;
        // A directive needs "=" right after a name of letters only. In "ProtectSystem=full" both
        // searches give 13; in "[Service] User=root" the first other character is at 0 and "=" at
        // 14, so it is refused.
        if (!comment && (eq == 0 || eq == std::string::npos ||
                         line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") != eq))
            throw EServiceError(fmt::format("'{}' is not a directive of a unit", line));
        hardening += line + "\n";
    }
    // With Type=notify systemd counts the start as done only at READY=1, and NotifyAccess=main
    // takes that from the main process alone. {6} and {7} bring their own line ends, so when empty
    // they leave no gap.
    return fmt::format(
        "[Unit]\n"
        "Description={0}\n"
        "Wants=network-online.target\n"
        "After=network-online.target\n"
        "\n"
        "[Service]\n"
        "Type=notify\n"
        "NotifyAccess=main\n"
        "ExecStart={1}\n"
        "User={2}\n"
        // The service hands its socket to this group, so it must belong to it.
        "SupplementaryGroups={3}\n"
        "RuntimeDirectory={4}\n"
        "RuntimeDirectoryMode=0755\n"
        "StateDirectory={5}\n"
        "StateDirectoryMode=0750\n"
        "UMask=0027\n"
        "NoNewPrivileges=yes\n"
        "{6}"
        "Restart=on-failure\n"
        "TimeoutStopSec=90\n"
        "{7}"
        "\n"
        "[Install]\n"
        "WantedBy=multi-user.target\n",
        s.Description.empty() ? s.Name : s.Description, exec, s.User, s.UsersGroup, s.RuntimeDirectory,
        s.StateDirectory, capabilityLines, hardening);
}

std::string PackagedUnitPath(const TServiceUnitSettings& settings, const TInstallOptions& options)
{
    const std::string path = PackagedUnitNamed(settings.Name, options);
    std::string text;
    // A packaged unit that cannot be read counts as none, so InstallService then writes its own
    // file.
    if (path.empty() || settings.ExecStart.empty() || !ReadWholeFile(path, text))
        return {};
    return SameProgram(UnitProgram(text), settings.ExecStart[0]) ? path : std::string();
}

void InstallService(const TServiceUnitSettings& settings, const TInstallOptions& options)
{
    // Comes first because it raises for bad settings, while no account, group or file has been
    // touched yet.
    const std::string text = ServiceUnitText(settings);
    const std::string path = ServiceUnitPath(options.UnitFolder, settings.Name);
    const std::string packaged = PackagedUnitPath(settings, options);
    if (options.CreateAccounts) {
        // Each is created only when missing, so an install can be repeated. The account is not
        // added to the users' group here: SupplementaryGroups in the unit gives the service that
        // membership.
        if (!FindGroup(settings.UsersGroup)) {
            RunTool({"groupadd", "--system", settings.UsersGroup}, options);
            LogTo(options, fmt::format("Created the group '{}': add the users who may use the service to it", settings.UsersGroup));
        }
        if (!FindUser(settings.User))
            RunTool({"useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                     "/usr/sbin/nologin", settings.User},
                    options);
    }
    if (!packaged.empty()) {
        EnablePackagedUnit(settings, packaged, options);
        return;
    }
    // Written beside the target and renamed, so a reader never sees half a unit.
    const std::string temp = path + ".new";
    {
        // O_TRUNC clears what an interrupted install left behind, and O_NOFOLLOW makes the open
        // fail if the temporary name is a link.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            throw EServiceError(fmt::format("Cannot write the unit file '{}': {}", temp, std::strerror(errno)));
        // A short write counts as a failure. fsync comes before the rename, so after a crash the
        // final name does not stand for data that never reached the disk.
        const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
        // Kept here because close and unlink may change errno.
        const int err = errno;
        close(fd);
        if (!ok) {
            unlink(temp.c_str());
            throw EServiceError(fmt::format("Cannot write the unit file '{}': {}", temp, std::strerror(err)));
        }
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        throw EServiceError(fmt::format("Cannot put the unit file '{}' in place: {}", path, std::strerror(err)));
    }
    LogTo(options, "Wrote " + path);
    if (options.EnableAtBoot) {
        // The running systemd must read the new file before the unit is enabled.
        if (SystemdRuns())
            RunTool({"systemctl", "daemon-reload"}, options);
        RunTool({"systemctl", "enable", settings.Name + ".service"}, options);
    }
}

void UninstallService(const std::string& name, const TInstallOptions& options)
{
    const std::string path = ServiceUnitPath(options.UnitFolder, name);
    // Only ENOENT means not installed; after another error the removal goes on and unlink reports
    // the trouble.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
        const std::string packaged = PackagedUnitNamed(name, options);
        if (packaged.empty())
            throw EServiceNotInstalled(fmt::format("The service {} is not installed ({} does not exist)", name, path));
        if (options.EnableAtBoot)
            SetPackagedUnitEnabled(name + ".service", false, options);
        LogTo(options, fmt::format("Disabled {}; the packaged unit {} stays until the package is removed", name + ".service", packaged));
        return;
    }
    // Disabling comes before unlink, because systemctl reads the [Install] section of the file to
    // find the links to remove.
    if (options.EnableAtBoot) {
        if (SystemdRuns())
            RunTool({"systemctl", "disable", "--now", name + ".service"}, options);
        else
            RunTool({"systemctl", "disable", name + ".service"}, options);
    }
    // A file that vanished since the check above is as good as removed.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw EServiceError(fmt::format("Cannot remove the unit file '{}': {}", path, std::strerror(errno)));
    }
    LogTo(options, "Removed " + path);
    // Makes a running systemd forget the unit, now that its file is gone.
    if (options.EnableAtBoot && SystemdRuns())
        RunTool({"systemctl", "daemon-reload"}, options);
}

} // namespace orvex
