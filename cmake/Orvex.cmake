include(GNUInstallDirs)
# The automation library is loaded by path (its registration names it), never linked: a private
# folder of the package, not the public library folder.
set(ORVEX_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/orvex)

# orvex_program(target [LIBRARY])
#   A deliverable. The programs find each other beside themselves, so the build puts them all in
#   one folder (build/bin), as the install does; the automation library sits there too, where
#   its registration tool looks first. Installed, programs go to bin and the library to the
#   package's private library folder.
function(orvex_program target)
  cmake_parse_arguments(A "LIBRARY" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  # Relocations read-only once loaded (full RELRO), as Debian builds its programs.
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  if(A_LIBRARY)
    install(TARGETS ${target} LIBRARY DESTINATION ${ORVEX_INSTALL_PRIVATE_LIBDIR} COMPONENT runtime)
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endfunction()

# orvex_add_library(name SOURCES ... [DEPS ...])
#   A static library whose headers are included as "<folder>/Header.h" from the repo root.
function(orvex_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# orvex_test_code(target)
#   How test code is compiled. Unoptimised: optimising the expanded test macros was close to a
#   third of a cold build's time, and the code under test keeps its libraries' optimisation. A few
#   sources to a unit: each source repeated the parse of GoogleTest, the standard library and Qt
#   and their template instances, most of a test object's time. ORVEX_UNITY_TESTS=OFF compiles
#   them one by one (quicker after a change to one test file). Sources of a unit share its
#   anonymous namespace: a helper repeated in two sources is shared from a test header, and
#   helpers that differ take different names (the dialect tests keep theirs in a namespace
#   named after the file).
option(ORVEX_UNITY_TESTS "Compile test sources a few to a unit" ON)
# Test programs whose unit takes GoogleTest's mocking header first: one source's
# `using namespace orvex` would make `testing` ambiguous to a later source including it.
set(ORVEX_TEST_MOCKS_FIRST orvex_mssql_tests orvex_engine_tests)
# Test code shares a precompiled header of GoogleTest and the standard library (the Qt test
# programs one more, with the Qt Widgets headers they use): parsing them was most of what was
# left of a unit's time. One program builds each header and the others reuse it, so their
# flags must match its own; GCC checks that (-Winvalid-pch) and parses the headers as text
# where they do not. QTest stays out of the Qt header: its test programs each define their own
# folders (QT_TESTCASE_BUILDDIR), which GCC compares.
option(ORVEX_TEST_PCH "Test programs share a precompiled header" ON)
set(ORVEX_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <algorithm> <filesystem> <fstream>
  <functional> <map> <set> <sstream> <string> <vector>)
set(ORVEX_TEST_PCH_QT_HEADERS <QApplication> <QCheckBox> <QComboBox> <QDir> <QFile> <QLabel>
  <QLineEdit> <QMenu> <QPushButton> <QRadioButton> <QTabWidget> <QTemporaryDir> <QTimer>
  <QTreeWidget>)
# ccache needs these to cache a compile that reads a precompiled header.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(ORVEX_TEST_PCH_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# orvex_test_pch_host(host [QT])
#   The program that builds a shared precompiled header: a test program of no tests, compiled
#   as test code is, so that its flags are the users' flags.
function(orvex_test_pch_host host)
  cmake_parse_arguments(A "QT" "" "" ${ARGN})
  set(source ${PROJECT_BINARY_DIR}/test-pch/${host}.cpp)
  file(CONFIGURE OUTPUT ${source}
    CONTENT "// Compiled only to build the precompiled header that the test programs share.\n")
  add_executable(${host} ${source})
  target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  set(headers ${ORVEX_TEST_PCH_HEADERS})
  if(A_QT)
    # Qt6::Test would add its folder definitions; its users' library definition is set as theirs is.
    target_link_libraries(${host} PRIVATE Qt6::Widgets)
    target_compile_definitions(${host} PRIVATE QT_TESTLIB_LIB)
    list(APPEND headers ${ORVEX_TEST_PCH_QT_HEADERS})
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${host} PRIVATE -O0)
  endif()
  target_precompile_headers(${host} PRIVATE ${headers})
  if(ORVEX_TEST_PCH_LAUNCHER)
    set_property(TARGET ${host} PROPERTY CXX_COMPILER_LAUNCHER ${ORVEX_TEST_PCH_LAUNCHER})
  endif()
endfunction()

function(orvex_test_code target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(ORVEX_TEST_PCH)
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(type STREQUAL "OBJECT_LIBRARY")
      # Objects for test programs: compiled position-independent as the programs' own (-fPIE,
      # not a library's -fPIC), which the shared header was built with.
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${target} PRIVATE -fPIE)
    endif()
    if("Qt6::Test" IN_LIST libs)
      set(host orvex_test_pch_qt)
      if(NOT TARGET ${host})
        orvex_test_pch_host(${host} QT)
      endif()
    else()
      set(host orvex_test_pch)
      if(NOT TARGET ${host})
        orvex_test_pch_host(${host})
      endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    if(ORVEX_TEST_PCH_LAUNCHER)
      set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${ORVEX_TEST_PCH_LAUNCHER})
    endif()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(ORVEX_UNITY_TESTS AND count GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A source included into the unit counts as a header, where a test fixture in an anonymous
    # namespace would be warned about; in its own source file it is the usual form.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    if(target IN_LIST ORVEX_TEST_MOCKS_FIRST)
      set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE "#include <gmock/gmock.h>")
    endif()
  endif()
endfunction()

# orvex_add_tests(name SOURCES ... [DEPS ...] [ENVIRONMENT k=v ...] [FIXTURES ...] [PINS_SQL])
#   One GoogleTest executable per library, discovered by CTest. PINS_SQL: its tests keep the T-SQL
#   they pin (EXPECT_SQL) and the scripts they write for the T-SQL grammar check, which runs after them.
function(orvex_add_tests name)
  if(NOT ORVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "PINS_SQL" "" "SOURCES;DEPS;ENVIRONMENT;FIXTURES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(A_PINS_SQL)
    target_link_libraries(${name} PRIVATE orvex_pinned_sql)
  endif()
  target_compile_definitions(${name} PRIVATE
    ORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  orvex_test_code(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # Discovery hands PROPERTIES on item by item, so a value with several items (environment
  # settings, fixtures) would keep only its first. They are set from a file CTest reads after
  # the discovered list, each value as one bracket argument.
  set(extra "")
  if(A_ENVIRONMENT)
    string(APPEND extra " ENVIRONMENT [==[${A_ENVIRONMENT}]==]")
  endif()
  if(A_FIXTURES)
    string(APPEND extra " FIXTURES_REQUIRED [==[${A_FIXTURES}]==]")
  endif()
  if(A_PINS_SQL)
    string(APPEND extra " FIXTURES_SETUP TsqlPinned")
  endif()
  if(extra)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(CONFIGURE OUTPUT ${file}
      CONTENT "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${extra})\nendif()\n" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

# orvex_folder_library(name [DEPS ...] [OPTIONAL_DEPS ...] [TEST_DEPS ...] [TEST_ENVIRONMENT ...] [TEST_FIXTURES ...]
#                      [TEST_PINS_SQL] [OWN_TESTS])
#   A library of every *.cpp in the folder and one test executable of every tests/*.cpp.
#   OPTIONAL_DEPS are linked only once their target exists (folders join the build as they grow).
#   OWN_TESTS: the folder's CMakeLists builds tests/ itself.
function(orvex_folder_library name)
  cmake_parse_arguments(A "TEST_PINS_SQL;OWN_TESTS" "" "DEPS;OPTIONAL_DEPS;TEST_DEPS;TEST_ENVIRONMENT;TEST_FIXTURES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  orvex_add_library(${name} SOURCES ${srcs} DEPS orvex_base ${A_DEPS})
  foreach(dep IN LISTS A_OPTIONAL_DEPS)
    if(TARGET ${dep})
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  set(tests "")
  if(NOT A_OWN_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(tests)
    set(pins "")
    if(A_TEST_PINS_SQL)
      set(pins PINS_SQL)
    endif()
    orvex_add_tests(${name}_tests SOURCES ${tests} DEPS ${name} ${A_TEST_DEPS}
      ENVIRONMENT ${A_TEST_ENVIRONMENT} FIXTURES ${A_TEST_FIXTURES} ${pins})
  endif()
endfunction()

# orvex_add_qt_tests(name SOURCES ... [DEPS ...] [ENVIRONMENT ...] [FIXTURES ...] [PINS_SQL])
#   A Qt Widgets test program: run offscreen, with the shared main, modal-box script and
#   screenshot support of framework/ui/testing.
function(orvex_add_qt_tests name)
  cmake_parse_arguments(A "PINS_SQL" "" "SOURCES;DEPS;ENVIRONMENT;FIXTURES" ${ARGN})
  set(pins "")
  if(A_PINS_SQL)
    set(pins PINS_SQL)
  endif()
  orvex_add_tests(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} orvex_ui_testing Qt6::Test
    ENVIRONMENT QT_QPA_PLATFORM=offscreen ${A_ENVIRONMENT} FIXTURES ${A_FIXTURES} ${pins})
  if(TARGET ${name})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()
