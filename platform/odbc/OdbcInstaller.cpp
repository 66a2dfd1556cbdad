#include "platform/odbc/OdbcInstaller.h"

#include "platform/base/PlatformText.h"
#include "platform/base/Utf.h"

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <algorithm>
#include <memory>
#include <string_view>

// The driver manager's own answers to "which files": part of its installer library, declared in
// its extension header only for its own sources.
extern "C" {
BOOL _odbcinst_UserINI(char* pszFileName, BOOL bVerify);
BOOL _odbcinst_SystemINI(char* pszFileName, BOOL bVerify);
char* odbcinst_system_file_path(char* buffer);
char* odbcinst_system_file_name(char* buffer);
}

namespace orvex::odbc {

namespace {

// The installer's error stack as one text.
std::string InstallerErrors()
{
    std::string text;
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        char message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        WORD length = 0;
        RETCODE rc = SQLInstallerError(i, &code, message, sizeof message, &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        if (!text.empty())
            text += "\r\n";
        text += message[0] ? std::string(message)
                           : FormatPlatformText("sOdbcInstallerError", "ODBC installer error {}", code);
    }
    return text;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::string detail = InstallerErrors();
    throw EOdbcInstallerError(detail.empty() ? what : what + ": " + detail);
}

bool HoldsLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos;
}

void CheckAttribute(const std::string& key, const std::string& value)
{
    if (HoldsLineBreakOrNul(key))
        throw EOdbcInstallerError(FormatPlatformText(
            "sOdbcAttributeNameBreak", "The data source attribute name \"{}\" holds a line break or NUL", key));
    // The value may be a password: the message names its key and where the break stands.
    if (const std::size_t at = value.find_first_of(std::string_view("\0\r\n", 3)); at != std::string::npos)
        throw EOdbcInstallerError(FormatPlatformText(
            "sOdbcAttributeValueBreak",
            "The value of the data source attribute \"{}\" holds a line break or NUL at position {}", key, at + 1));
}

bool IsSystem(DsnRequest r)
{
    return r == DsnRequest::AddSystem || r == DsnRequest::ConfigureSystem || r == DsnRequest::RemoveSystem;
}

bool IsRemove(DsnRequest r) { return r == DsnRequest::Remove || r == DsnRequest::RemoveSystem; }

// Leaves the installer in "both" mode however the call ends.
struct ConfigModeScope {
    explicit ConfigModeScope(UWORD mode) { SQLSetConfigMode(mode); }
    ~ConfigModeScope() { SQLSetConfigMode(ODBC_BOTH_DSN); }
};

// Writes the data source through the installer's profile calls (drivers without a setup library).
void WriteEntries(DsnRequest request, const std::string& driver, const std::string& dsn,
                  const std::vector<std::pair<std::string, std::string>>& attributes)
{
    ConfigModeScope mode(IsSystem(request) ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
    if (IsRemove(request)) {
        if (!SQLRemoveDSNFromIni(dsn.c_str()))
            Fail(FormatPlatformText("sOdbcCannotRemoveDsn", "Can't remove the ODBC data source \"{}\"", dsn));
        return;
    }
    if (!SQLWriteDSNToIni(dsn.c_str(), driver.c_str()))
        Fail(FormatPlatformText("sOdbcCannotWriteDsn", "Can't write the ODBC data source \"{}\"", dsn));
    for (const auto& [key, value] : attributes) {
        if (SameTextAscii(key, "DSN") || SameTextAscii(key, "Driver"))
            continue;
        if (!SQLWritePrivateProfileString(dsn.c_str(), key.c_str(), value.c_str(), "odbc.ini"))
            Fail(FormatPlatformText("sOdbcCannotWriteDsnValue",
                                    "Can't write \"{}\" of the ODBC data source \"{}\"", key, dsn));
    }
}

} // namespace

std::recursive_mutex& InstallerLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool IsValidDataSourceName(const std::string& name)
{
    std::lock_guard guard(InstallerLock());
    if (name.empty() || name.size() > SQL_MAX_DSN_LENGTH)
        return false;
    for (char c : name) {
        if (c == '\0' || c == '\r' || c == '\n')
            return false;
    }
    return SQLValidDSN(name.c_str()) != 0;
}

void ConfigDataSource(DsnRequest request, const std::string& driver,
                      const std::vector<std::pair<std::string, std::string>>& attributes)
{
    std::lock_guard guard(InstallerLock());
    std::string dsn;
    std::string list;
    for (const auto& [key, value] : attributes) {
        CheckAttribute(key, value);
        if (key.empty() || key.find_first_of("=[];") != std::string::npos)
            throw EOdbcInstallerError(
                FormatPlatformText("sOdbcBadAttributeName", "Invalid data source attribute name \"{}\"", key));
        if (SameTextAscii(key, "DSN"))
            dsn = value;
        list += key + "=" + value;
        list += '\0';
    }
    list += '\0';
    if (HoldsLineBreakOrNul(driver))
        throw EOdbcInstallerError(FormatPlatformText(
            "sOdbcDriverNameBreak", "The data source driver name \"{}\" holds a line break or NUL", driver));
    if (!IsValidDataSourceName(dsn))
        throw EOdbcInstallerError(FormatPlatformText("sOdbcBadDsnName", "Invalid ODBC data source name \"{}\"", dsn));

    if (SQLConfigDataSource(nullptr, static_cast<WORD>(request), driver.c_str(), list.c_str()))
        return;
    // Drivers without a setup library cannot configure data sources themselves; the installer's
    // profile calls do the same work for them.
    WriteEntries(request, driver, dsn, attributes);
}

std::vector<std::string> OdbcConfigurationFiles()
{
    // The installer library answers these in static buffers of its own.
    std::lock_guard guard(InstallerLock());
    std::vector<std::string> files;
    char buffer[4096 + 1] = {};
    if (_odbcinst_UserINI(buffer, 0) && buffer[0])
        files.emplace_back(buffer);
    buffer[0] = '\0';
    if (_odbcinst_SystemINI(buffer, 0) && buffer[0])
        files.emplace_back(buffer);
    char path[4096 + 1] = {}, name[4096 + 1] = {};
    const char* folder = odbcinst_system_file_path(path);
    const char* file = odbcinst_system_file_name(name);
    if (folder && file && *file)
        files.emplace_back(*file == '/' ? std::string(file) : std::string(folder) + "/" + file);
    return files;
}

std::vector<std::string> OdbcDriverLibraries()
{
    std::lock_guard guard(InstallerLock());
    // A NULL section lists the sections, each ended by a NUL. The buffer is not zeroed: only
    // the n bytes the call wrote are read (64 KiB zeroed for a list of a few names, each run).
    constexpr int kSize = 64 * 1024;
    const std::unique_ptr<char[]> sections = std::make_unique_for_overwrite<char[]>(kSize);
    const int n = SQLGetPrivateProfileString(nullptr, nullptr, "", sections.get(), kSize, "odbcinst.ini");
    const std::string_view list(sections.get(), n > 0 ? std::min(n, kSize) : 0);
    std::vector<std::string> libraries;
    for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
        const std::size_t end = std::min(list.find('\0', at), list.size());
        const std::string section(list.substr(at, end - at));
        at = end + 1;
        if (section == "ODBC")
            continue;
        for (const char* key : {"Driver", "Driver64", "Setup", "Setup64"}) {
            char value[4096 + 1] = {};
            if (SQLGetPrivateProfileString(section.c_str(), key, "", value, sizeof value - 1, "odbcinst.ini") > 0 &&
                value[0] != '\0')
                libraries.emplace_back(value);
        }
    }
    return libraries;
}

} // namespace orvex::odbc
