#pragma once
// For tests that reach the ODBC test databases (see odbc-test-server.sh): call
// UseOdbcTestEnvironment() before the first ODBC call of the process.
#include <cstdlib>
#include <string>

#ifndef ORVEX_BINARY_DIR
#error "ORVEX_BINARY_DIR must be defined (orvex_add_tests does it)"
#endif

namespace orvex::testing {

inline std::string OdbcTestDir() { return std::string(ORVEX_BINARY_DIR) + "/odbc-test"; }

// The driver manager reads odbcinst.ini and odbc.ini (system data sources) from the build tree
// and user data sources from a file there, never from the machine's files.
inline void UseOdbcTestEnvironment()
{
    setenv("ODBCSYSINI", OdbcTestDir().c_str(), 1);
    setenv("ODBCINI", (OdbcTestDir() + "/user-odbc.ini").c_str(), 1);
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
