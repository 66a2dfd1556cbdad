/*
 * Finds the user's and the shared folders from environment variables, with fallbacks mostly under
 * the home folder, and tells which file holds the running program or a given address. Each lookup
 * is done afresh without cached state, so a changed variable takes effect on the next call. An
 * empty string means unknown and is passed up from the helpers to the caller. Folders are created
 * only on request.
 */
#include "platform/shell/ShellFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

namespace orvex {

namespace fs = std::filesystem;

namespace {

std::string EnvPath(const char* name)
{
    const char* v = std::getenv(name);
    // Relative paths in XDG variables are invalid and ignored.
    if (v && v[0] == '/')
        return v;
    return {};
}

std::string HomeFolder()
{
    // HOME wins over the password database; when it is missing or relative, the entry of the real
    // user id is used.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r keeps the strings of the record in this buffer, so pw_dir must be copied before
    // the function ends; returning it as a std::string does that.
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string StripSlash(std::string path)
{
    // The size check keeps the root folder "/" from shrinking to an empty string, which callers
    // would read as unknown.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string BaseFolder(const char* var, const char* homeRelative)
{
    std::string v = EnvPath(var);
    if (!v.empty())
        return StripSlash(v);
    const std::string home = HomeFolder();
    // An unknown home stays empty instead of giving a path such as /.config at the root of the
    // file system.
    return home.empty() ? std::string() : home + "/" + homeRelative;
}

// XDG_<NAME>_DIR from the environment, else from user-dirs.dirs; empty when neither names it.
std::string UserDir(const std::string& name)
{
    const std::string var = "XDG_" + name + "_DIR";
    if (std::string v = EnvPath(var.c_str()); !v.empty())
        return StripSlash(v);
    const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
    if (config.empty())
        return {};
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // The match starts at the first character and includes the equals sign, so comment lines
        // and longer keys are passed over.
        if (line.rfind(var + "=", 0) != 0)
            continue;
        std::string_view value(line);
        value.remove_prefix(var.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        std::string path;
        // $HOME is the one variable expanded. With the home folder /home/u, the value $HOME/Bureau
        // loses its first five characters and becomes /home/u/Bureau.
        if (value.rfind("$HOME", 0) == 0) {
            const std::string home = HomeFolder();
            if (home.empty())
                return {};
            path = home + std::string(value.substr(5));
        } else if (!value.empty() && value.front() == '/') {
            path = std::string(value);
        } else {
            // An unusable value ends the search at the first line that has the key; the caller
            // then takes its own default.
            return {};
        }
        return StripSlash(path);
    }
    return {};
}

std::string FindFolder(TShellFolder folder)
{
    switch (folder) {
    case TShellFolder::CommonAppData:
        if (std::string v = EnvPath("ORVEX_COMMON_DATA_DIR"); !v.empty())
            return StripSlash(v);
        if (geteuid() == 0)
            return "/var/lib";
        return BaseFolder("XDG_DATA_HOME", ".local/share");
    case TShellFolder::UserAppData:
        return BaseFolder("XDG_DATA_HOME", ".local/share");
    case TShellFolder::UserConfig:
        return BaseFolder("XDG_CONFIG_HOME", ".config");
    case TShellFolder::Documents: {
        if (std::string v = UserDir("DOCUMENTS"); !v.empty())
            return v;
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        std::error_code ec;
        // An error during the check counts as no such folder, and the home folder is answered.
        return fs::is_directory(home + "/Documents", ec) ? home + "/Documents" : home;
    }
    case TShellFolder::Desktop: {
        if (std::string v = UserDir("DESKTOP"); !v.empty())
            return v;
        const std::string home = HomeFolder();
        return home.empty() ? std::string() : home + "/Desktop";
    }
    case TShellFolder::Applications: {
        const std::string data = BaseFolder("XDG_DATA_HOME", ".local/share");
        return data.empty() ? std::string() : data + "/applications";
    }
    case TShellFolder::Autostart: {
        const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
        return config.empty() ? std::string() : config + "/autostart";
    }
    }
    return {};
}

} // namespace

std::string GetShellFolder(TShellFolder folder, bool create)
{
    std::string path = FindFolder(folder);
    // The path is returned even when creating it fails; a caller that must know can use
    // CreateFolders, which answers whether the folder exists.
    if (create && !path.empty())
        CreateFolders(path);
    return path;
}

bool CreateFolders(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // The check afterwards decides, because create_directories also answers false for a folder
    // that was already there.
    return fs::is_directory(path, ec);
}

std::string GetProgramFile()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string GetModuleFile(const void* address)
{
    const std::string program = GetProgramFile();
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fname[0])
        return program;
    std::error_code ec;
    // canonical resolves links, and /proc/self/exe names the resolved file as well, so the two
    // paths can be compared.
    const fs::path module = fs::canonical(info.dli_fname, ec);
    // The program itself is reported under the name it was started by, which may be
    // relative to a folder left since; only an existing other file is a library.
    if (ec || module == fs::path(program))
        return program;
    return module.string();
}

} // namespace orvex
