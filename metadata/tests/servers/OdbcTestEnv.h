#pragma once
// For tests that reach the ODBC test databases (see odbc-test-server.sh): call
// UseOdbcTestEnvironment() before the first ODBC call of the process.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifndef ORVEX_BINARY_DIR
#error "ORVEX_BINARY_DIR must be defined (orvex_add_tests does it)"
#endif

namespace orvex::testing {

// Which test database this test program runs against ("sqlite", "postgresql", "mariadb", ...):
// each ODBC test program is built once a kind, with its own definition of this.
const char* OdbcTestKind();

inline std::string OdbcTestDir() { return std::string(ORVEX_BINARY_DIR) + "/odbc-test"; }

namespace detail {

// The test this process runs, from its --gtest_filter (CTest runs one test per process), made
// fit for a file name; "all" without a filter.
inline std::string ProcessTestName()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string flag = "--gtest_filter=";
    std::string name = "all";
    for (std::size_t at = 0; at < cmdline.size();) {
        std::size_t end = cmdline.find('\0', at);
        if (end == std::string::npos)
            end = cmdline.size();
        if (cmdline.compare(at, flag.size(), flag) == 0) {
            name = cmdline.substr(at + flag.size(), end - at - flag.size());
            break;
        }
        at = end + 1;
    }
    for (char& c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        if (!keep)
            c = '_';
    }
    return name.substr(0, 80);
}

// A folder of this process's own under the test folder, removed when the process ends.
struct ProcessUserFolder {
    std::string path;
    ProcessUserFolder()
    {
        const std::filesystem::path parent = std::filesystem::path(OdbcTestDir()) / "user";
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        std::string pattern = (parent / (ProcessTestName() + ".XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort(); // no private folder: sharing one would bring back the races it avoids
        path = pattern;
    }
    ~ProcessUserFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace detail

// The driver manager reads odbcinst.ini and odbc.ini (system data sources, written only by the
// fixture scripts) from the build tree. User data sources live in a file of this process alone:
// the installer rewrites that file whole, so tests running in parallel that each add a data
// source to one shared file lose each other's entries.
inline void UseOdbcTestEnvironment()
{
    static const detail::ProcessUserFolder user;
    setenv("ODBCSYSINI", OdbcTestDir().c_str(), 1);
    setenv("ODBCINI", (user.path + "/odbc.ini").c_str(), 1);
}

// The user odbc.ini of this process (after UseOdbcTestEnvironment).
inline std::string UserOdbcIni()
{
    const char* ini = std::getenv("ODBCINI");
    return ini ? ini : std::string();
}

// The "Key=value" lines of one section of the fixtures' odbc.ini or odbcinst.ini.
inline std::vector<std::string> OdbcTestIniLines(const std::string& file, const std::string& section)
{
    std::vector<std::string> lines;
    std::ifstream in(OdbcTestDir() + "/" + file);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            inside = line == "[" + section + "]";
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

inline constexpr const char* kSqliteDsn = "OrvexSQLite";
inline constexpr const char* kPostgreSqlDsn = "OrvexPostgreSQL";
inline constexpr const char* kMariaDbDsn = "OrvexMariaDB";
inline constexpr const char* kTestLogin = "orvex";
inline constexpr const char* kTestPassword = "Orvex;Pa}ss{1";
inline constexpr const char* kTestDatabase = "orvex_test";

// Driver names of the test odbcinst.ini.
inline constexpr const char* kSqliteDriver = "Orvex SQLite3";
inline constexpr const char* kPostgreSqlDriver = "Orvex PostgreSQL Unicode";
inline constexpr const char* kMariaDbDriver = "Orvex MariaDB Unicode";

} // namespace orvex::testing
