// Platform libraries sit below the framework; their texts reach the language table through the
// hook NamedStrings installs.
#include "framework/NamedStrings.h"
#include "platform/ado/Ado.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/ado/AdoErrors.h"
#include "platform/base/PlatformText.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Raises one real error from each platform library and compares its message. The language table
// outlives a single test, so it is emptied both before and after, and texts set by one test cannot
// leak into the next.
class PlatformTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearLanguageTable();
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = fs::temp_directory_path() / fmt::format("orvex-texts-{}", ::getpid());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        ClearLanguageTable();
        fs::remove_all(folder);
    }

    // The message of the error the call raises; fails the test when it raises none.
    template <typename E, typename F>
    static std::string MessageOf(F call)
    {
        // Only the expected type is caught; another exception leaves the helper and fails the test
        // through the test framework.
        try {
            call();
        } catch (const E& e) {
            return e.what();
        }
        // Records the failure without returning, so the helper can still hand back an empty text.
        ADD_FAILURE() << "no error raised";
        return {};
    }

    std::string ProviderError()
    {
        return MessageOf<EDatabaseError>([] { TranslateAdoConnectionString("Provider=Foo.1;Data Source=x"); });
    }
    std::string ClosedError()
    {
        // The connection is never opened, which is what makes Execute fail.
        return MessageOf<EDatabaseError>([] {
            TADOConnection connection;
            connection.Execute("select 1");
        });
    }
    std::string RegistryError()
    {
        return MessageOf<ERegistryException>([this] {
            // Keys are kept under the test's folder, removed in TearDown.
            TRegistry reg(HKEY_CURRENT_USER, TRegistryLocation::InFolder(folder));
            // Creates the key, so the error comes from the missing value and not from a missing
            // key.
            reg.OpenKey("\\Software\\Orvex", true);
            reg.ReadInteger("Missing");
        });
    }

    fs::path folder;
};

TEST_F(PlatformTextTest, DefaultsWithoutALanguageTable)
{
    // The default texts below would not show on their own that the hook is installed.
    ASSERT_NE(GetPlatformTextHook(), nullptr);
    EXPECT_EQ(ProviderError(), "Provider 'Foo.1' is not available on this system.");
    EXPECT_EQ(ClosedError(), "Operation is not allowed when the object is closed.");
    EXPECT_EQ(RegistryError(), "Failed to get data for 'Missing'");
}

TEST_F(PlatformTextTest, LanguageTableTranslatesAdoAndRegistryErrors)
{
    // These texts take their argument at {}, unlike the percent specifiers of the framework's
    // named strings.
    SetLanguageText("sAdoProviderNotAvailable", "Der Anbieter '{}' ist auf diesem System nicht verfügbar.");
    SetLanguageText("sAdoNotConnected", "Nicht erlaubt, solange das Objekt geschlossen ist.");
    SetLanguageText("sRegistryGetDataFailed", "Keine Daten für '{}'");
    EXPECT_EQ(ProviderError(), "Der Anbieter 'Foo.1' ist auf diesem System nicht verfügbar.");
    EXPECT_EQ(ClosedError(), "Nicht erlaubt, solange das Objekt geschlossen ist.");
    EXPECT_EQ(RegistryError(), "Keine Daten für 'Missing'");

    // Texts of the framework's own style, or broken ones, leave the message readable.
    SetLanguageText("sAdoProviderNotAvailable", "Der Anbieter '%s' fehlt.");
    // Two placeholders but one argument: the translation is dropped and the default used.
    SetLanguageText("sRegistryGetDataFailed", "Keine Daten für '{}' {}");
    // A translation with %s has no place for the provider's name, so the default text, which shows
    // Foo.1, is expected instead.
    EXPECT_EQ(ProviderError(), "Provider 'Foo.1' is not available on this system.");
    EXPECT_EQ(RegistryError(), "Failed to get data for 'Missing'");

    ClearLanguageTable();
    EXPECT_EQ(RegistryError(), "Failed to get data for 'Missing'");
}

} // namespace
} // namespace orvex
