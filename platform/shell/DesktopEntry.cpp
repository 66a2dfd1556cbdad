/*
 * Builds the text of a desktop entry, puts it on disk and keeps entries by name in the autostart
 * folder. Text passes through two layers: each command word is quoted first, then the joined line
 * is escaped as a file value, and reading back undoes only the second layer. The run-at-logon
 * functions share one path rule, folder plus name plus .desktop, and check the name before they
 * build it. Failures to write or remove surface as Exception, while a missing entry is an ordinary
 * answer to the two queries.
 */
#include "platform/shell/DesktopEntry.h"

#include "platform/base/Exception.h"
#include "platform/base/PlatformText.h"
#include "platform/shell/ShellFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex {

namespace fs = std::filesystem;

namespace {

bool IsReserved(char c)
{
    switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '"': case '\'': case '\\': case '>': case '<':
    case '~': case '|': case '&': case ';': case '$': case '*': case '?': case '#': case '(':
    case ')': case '`':
        return true;
    default:
        return false;
    }
}

// The name becomes one file name inside the autostart folder, so a slash, which could lead to
// another folder, is refused. A name such as "../escape" throws here before a path is built.
void CheckName(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw Exception(FormatPlatformText("sShellBadLauncherName", "Invalid launcher name \"{}\"", name));
}

std::string CannotWriteLauncher(const std::string& path, int error)
{
    return FormatPlatformText("sShellCannotWriteLauncher", "Cannot write the launcher \"{}\": {}", path,
                              std::strerror(error));
}

} // namespace

std::string QuoteDesktopExecArgument(std::string_view argument)
{
    // An empty word needs quotes too, or it would vanish between the joining blanks and shift the
    // arguments after it.
    bool quote = argument.empty();
    for (char c : argument)
        if (IsReserved(c)) {
            quote = true;
            break;
        }
    std::string out;
    if (quote)
        out += '"';
    for (char c : argument) {
        // A percent sign is doubled in quoted and unquoted words alike, but is no reason to quote:
        // 50% becomes 50%% with nothing around it.
        if (c == '%')
            out += "%%";
        else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
            out += c;
        } else
            out += c;
    }
    if (quote)
        out += '"';
    return out;
}

std::string EscapeDesktopValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        // Readers drop blanks before a value, so a first blank must be escaped to survive; later
        // ones are written as they are.
        case ' ': out += i == 0 ? "\\s" : " "; break;
        default: out += c;
        }
    }
    return out;
}

std::string FormatDesktopExec(const std::vector<std::string>& words)
{
    std::string line;
    for (const auto& w : words) {
        if (!line.empty())
            line += ' ';
        line += QuoteDesktopExecArgument(w);
    }
    // Escaping comes last and covers the whole line, so backslashes added by quoting are doubled
    // as well: the word cost $5 is quoted as "cost \$5" and leaves here as "cost \\$5".
    return EscapeDesktopValue(line);
}

std::string FormatDesktopEntry(const TDesktopEntry& entry)
{
    // The program word must have text; arguments may be empty and are then written as a pair of
    // quotes.
    if (entry.Exec.empty() || entry.Exec[0].empty())
        throw Exception(
            FormatPlatformText("sShellLauncherNoProgram", "The launcher \"{}\" names no program", entry.Name));
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + EscapeDesktopValue(entry.Name) + "\n";
    if (!entry.Comment.empty())
        text += "Comment=" + EscapeDesktopValue(entry.Comment) + "\n";
    text += "Exec=" + FormatDesktopExec(entry.Exec) + "\n";
    if (!entry.WorkingDirectory.empty())
        text += "Path=" + EscapeDesktopValue(entry.WorkingDirectory) + "\n";
    if (!entry.Icon.empty())
        text += "Icon=" + EscapeDesktopValue(entry.Icon) + "\n";
    text += entry.Terminal ? "Terminal=true\n" : "Terminal=false\n";
    return text;
}

void WriteDesktopEntry(const std::string& path, const TDesktopEntry& entry, bool executable)
{
    // Formatting comes before the file is opened, so an entry without a program throws with
    // nothing left on disk.
    const std::string text = FormatDesktopEntry(entry);
    // The temporary file sits beside the target so that the rename stays within one folder and can
    // swap the launcher in one step. The process id keeps writers in different processes apart.
    const std::string temp = path + ".tmp-" + std::to_string(getpid());
    // The mode applies when open creates the file, and the process umask can still clear bits of
    // it.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd < 0)
        throw Exception(CannotWriteLauncher(path, errno));
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        // write may take only part of the data, so the next round continues after the bytes
        // already done; an interrupted call is repeated from the same place.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // close can report a late write failure. It does not replace an earlier error, so the first
    // cause reaches the message.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    // The cause is already saved in error, since unlink may change errno. A launcher that was at
    // the path is untouched, because the rename did not happen.
    if (error != 0) {
        unlink(temp.c_str());
        throw Exception(CannotWriteLauncher(path, error));
    }
}

void SetRunAtLogon(const std::string& name, const TDesktopEntry& entry)
{
    CheckName(name);
    const std::string folder = GetShellFolder(TShellFolder::Autostart, true);
    if (folder.empty())
        throw Exception(PlatformText("sShellNoAutostartFolder", "The autostart folder is not known (no home folder)"));
    WriteDesktopEntry(folder + "/" + name + ".desktop", entry, false);
}

void RemoveRunAtLogon(const std::string& name)
{
    CheckName(name);
    const std::string folder = GetShellFolder(TShellFolder::Autostart);
    if (folder.empty())
        return;
    // fs::remove tells of a missing file through its return value, not through ec, so removing an
    // entry that is not there succeeds quietly.
    std::error_code ec;
    fs::remove(folder + "/" + name + ".desktop", ec);
    if (ec)
        throw Exception(FormatPlatformText(
            "sShellCannotRemoveAutostart", "Cannot remove the autostart entry \"{}\": {}", name, ec.message()));
}

bool IsRunAtLogon(const std::string& name)
{
    CheckName(name);
    const std::string folder = GetShellFolder(TShellFolder::Autostart);
    std::error_code ec;
    // With the error code overload a failed lookup does not throw and counts as not registered.
    return !folder.empty() && fs::exists(folder + "/" + name + ".desktop", ec);
}

std::optional<std::string> ReadRunAtLogonExec(const std::string& name)
{
    CheckName(name);
    const std::string folder = GetShellFolder(TShellFolder::Autostart);
    if (folder.empty())
        return std::nullopt;
    std::ifstream in(folder + "/" + name + ".desktop", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        // Files with CRLF line ends are accepted: the carriage return goes before the line is
        // compared or decoded.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Each group header sets the state anew, so an Exec key in another group, such as a
            // desktop action, is skipped.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.rfind("Exec=", 0) != 0)
            continue;
        std::string value;
        for (std::size_t i = 5; i < line.size(); ++i) {
            // Decoding starts after the five characters of Exec=. A backslash at the very end has
            // nothing to escape and is kept.
            if (line[i] != '\\' || i + 1 == line.size()) {
                value += line[i];
                continue;
            }
            switch (line[++i]) {
            case 's': value += ' '; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '\\': value += '\\'; break;
            // An unknown escape keeps its backslash, so \q stays \q.
            default: value += '\\'; value += line[i]; break;
            }
        }
        return value;
    }
    return std::nullopt;
}

} // namespace orvex
