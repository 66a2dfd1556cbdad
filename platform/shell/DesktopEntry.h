#pragma once
// Launcher files of the freedesktop desktop-entry format (.desktop): the Linux form of
// shell links, desktop shortcuts and run-at-logon entries.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

struct TDesktopEntry {
    std::string Name;                // shown under the icon
    std::string Comment;             // tooltip
    std::vector<std::string> Exec;   // program first, then its arguments, unquoted
    std::string WorkingDirectory;    // Path=; empty leaves it out
    std::string Icon;                // empty leaves it out
    bool Terminal = false;           // run in a terminal window
};

// One argument of an Exec line: quoted in double quotes when it holds a reserved character,
// with '"', '`', '$' and '\' escaped inside; '%' doubled (field codes). The string-value
// escaping of the file comes on top of this (see EscapeDesktopValue).
std::string QuoteDesktopExecArgument(std::string_view argument);

// A value of the file: '\' becomes "\\", line feed "\n", tab "\t", carriage return "\r",
// and a leading blank "\s".
std::string EscapeDesktopValue(std::string_view value);

// The Exec= value: each word quoted, joined with blanks, then value-escaped.
std::string FormatDesktopExec(const std::vector<std::string>& words);

// The whole file text of an application entry.
std::string FormatDesktopEntry(const TDesktopEntry& entry);

// Writes the entry to the path, replacing a file there in one step; executable when
// executable is set (desktops only trust launchers that are). Raises Exception on failure.
void WriteDesktopEntry(const std::string& path, const TDesktopEntry& entry, bool executable);

// Run at logon through the XDG autostart folder, under <name>.desktop.
void SetRunAtLogon(const std::string& name, const TDesktopEntry& entry);
void RemoveRunAtLogon(const std::string& name);
bool IsRunAtLogon(const std::string& name);
// The Exec= value of the run-at-logon entry as the program sees it (the file's value escapes
// undone, its argument quoting kept); none when there is no entry or it cannot be read.
std::optional<std::string> ReadRunAtLogonExec(const std::string& name);

} // namespace orvex
