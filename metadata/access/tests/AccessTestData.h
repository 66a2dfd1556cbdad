#pragma once
// The sample Access files of metadata/access/tests/data. A test that needs a file that is not there
// is skipped with the reason shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef ORVEX_SOURCE_DIR
#error "ORVEX_SOURCE_DIR must be defined (orvex_add_tests does it)"
#endif

namespace orvex::testing {

inline std::string AccessFixture(const std::string& name)
{
    return std::string(ORVEX_SOURCE_DIR) + "/metadata/access/tests/data/" + name;
}

inline bool HaveAccessFixture(const std::string& name) { return std::filesystem::exists(AccessFixture(name)); }

} // namespace orvex::testing

// Skips the current test when the sample file is missing.
#define ORVEX_REQUIRE_ACCESS_FIXTURE(name)                                                             \
    do {                                                                                               \
        if (!::orvex::testing::HaveAccessFixture(name))                                                \
            GTEST_SKIP() << "Access sample file missing: " << ::orvex::testing::AccessFixture(name);   \
    } while (0)
