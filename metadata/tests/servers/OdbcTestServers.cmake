# The ODBC test databases as CTest fixtures: odbc_sqlite, odbc_postgresql, odbc_mariadb.
# A test folder includes this file and requires the fixtures it needs; its tests call
# UseOdbcTestEnvironment() of OdbcTestEnv.h, which points the driver manager at the files below.
include_guard(GLOBAL)

set(ORVEX_ODBC_TEST_DIR ${PROJECT_BINARY_DIR}/odbc-test)
set(ORVEX_ODBC_TEST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/odbc-test-server.sh)

set(_orvex_odbc_dirs
  /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc /usr/lib64/odbc /usr/lib/odbc /usr/local/lib/odbc
  /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib64 /usr/lib /usr/local/lib)
find_file(ORVEX_SQLITE_ODBC_DRIVER NAMES libsqlite3odbc.so PATHS ${_orvex_odbc_dirs} NO_DEFAULT_PATH)
find_file(ORVEX_POSTGRESQL_ODBC_DRIVER NAMES psqlodbcw.so PATHS ${_orvex_odbc_dirs} NO_DEFAULT_PATH)
find_file(ORVEX_MARIADB_ODBC_DRIVER NAMES libmaodbc.so PATHS ${_orvex_odbc_dirs} NO_DEFAULT_PATH)

# Drivers the tests use, by full path, so the machine's own odbcinst.ini plays no part. They stay
# loaded until the process ends (DontDLClose), so a leak check at exit can still name them.
set(_ini "")
foreach(pair "Orvex SQLite3|ORVEX_SQLITE_ODBC_DRIVER" "Orvex PostgreSQL Unicode|ORVEX_POSTGRESQL_ODBC_DRIVER"
             "Orvex MariaDB Unicode|ORVEX_MARIADB_ODBC_DRIVER")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 _name)
  list(GET pair 1 _var)
  if(${_var})
    string(APPEND _ini "[${_name}]\nDescription=${_name} (Orvex tests)\nDriver=${${_var}}\nUsageCount=1\nDontDLClose=1\n\n")
  else()
    message(WARNING "ODBC driver for \"${_name}\" not found: its tests will fail")
  endif()
endforeach()
file(MAKE_DIRECTORY ${ORVEX_ODBC_TEST_DIR})
file(CONFIGURE OUTPUT ${ORVEX_ODBC_TEST_DIR}/odbcinst.ini CONTENT "${_ini}")

if(ORVEX_BUILD_TESTS)
  foreach(kind sqlite postgresql mariadb)
    add_test(NAME odbc_${kind}_start
      COMMAND bash ${ORVEX_ODBC_TEST_SCRIPT} start ${kind} ${ORVEX_ODBC_TEST_DIR})
    add_test(NAME odbc_${kind}_stop
      COMMAND bash ${ORVEX_ODBC_TEST_SCRIPT} stop ${kind} ${ORVEX_ODBC_TEST_DIR})
    set_tests_properties(odbc_${kind}_start PROPERTIES FIXTURES_SETUP odbc_${kind} TIMEOUT 180)
    set_tests_properties(odbc_${kind}_stop PROPERTIES FIXTURES_CLEANUP odbc_${kind} TIMEOUT 120)
  endforeach()
endif()
