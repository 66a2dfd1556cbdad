// A program that links the framework but asks only for platform texts: nothing here refers to
// the keyed-text code, so only the framework's link options keep its hook in the program.
#include "platform/base/PlatformText.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace orvex {
namespace {

TEST(PlatformTextLink, FrameworkHookIsInstalledWithoutAnyFrameworkCall)
{
    EXPECT_NE(GetPlatformTextHook(), nullptr);
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("orvex-texts-link-{}", ::getpid());
    std::string message;
    try {
        TRegistry reg(HKEY_CURRENT_USER, TRegistryLocation::InFolder(folder));
        reg.ReadInteger("Missing");
    } catch (const ERegistryException& e) {
        message = e.what();
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(message, "Failed to get data for 'Missing'"); // the hook answers defaults without a table
}

} // namespace
} // namespace orvex
