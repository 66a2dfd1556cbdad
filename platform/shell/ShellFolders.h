#pragma once
// The user's and the machine's folders, found the freedesktop (XDG) way. Each stands in for
// one Windows shell folder, named beside it. Environment variables override every root, so
// tests point them at temporary folders.
#include <string>

namespace orvex {

enum class TShellFolder {
    // All users' application data (ProgramData). ORVEX_COMMON_DATA_DIR when set; else
    // /var/lib for root (services); else the user's data folder, since other users
    // cannot write a machine-wide folder without an installer preparing it.
    CommonAppData,
    // The user's application data (AppData): XDG_DATA_HOME, ~/.local/share.
    UserAppData,
    // The user's settings: XDG_CONFIG_HOME, ~/.config.
    UserConfig,
    // My Documents ("Personal"): XDG_DOCUMENTS_DIR from the environment or user-dirs.dirs,
    // else ~/Documents when it exists, else the home folder.
    Documents,
    // Desktop: XDG_DESKTOP_DIR from the environment or user-dirs.dirs, else ~/Desktop.
    Desktop,
    // Quick Launch: the launcher entries menus and docks show, <UserAppData>/applications.
    Applications,
    // Startup (run at logon): <UserConfig>/autostart.
    Autostart,
};

// The folder without a trailing '/'; created (with its parents) when create is set.
// Empty when it cannot be known (no home folder). Never raises.
std::string GetShellFolder(TShellFolder folder, bool create = false);

// The running program's file (from /proc/self/exe).
std::string GetProgramFile();

// The file of the module (program or shared library) holding the given address; the
// program's file when the address is in the program itself or cannot be placed.
std::string GetModuleFile(const void* address);

// Creates the folder and its missing parents; answers whether it exists afterwards.
bool CreateFolders(const std::string& path);

} // namespace orvex
