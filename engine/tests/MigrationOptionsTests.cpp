/*
 * Checks how the options object derives its folders from a documents folder, how its settings
 * survive a save and a load through an XML file, and how the console command line is put together.
 * The fixture gives each options test a scratch directory holding the documents folder, the config
 * file and the machine key file. The product constants are set before an options object is built,
 * because the product title becomes a folder name.
 */
#include "engine/MigrationOptions.h"
#include "metadata/PasswordCoding.h"
#include "engine/tests/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace orvex;
namespace fs = std::filesystem;

namespace {

class TTestConsts : public TMigrateAppConsts {
public:
    std::string ProductTitle() const override { return "Orvex Test"; }
    std::string ShortProductName() const override { return "OrvexTest"; }
};

// Options made under a documents folder of the test's choosing, kept in a file of its own.
class TTestOptions : public TMsOptions {
public:
    TTestOptions(const std::string& documents, std::string configFile)
        : TMsOptions(documents), FConfigFile(std::move(configFile))
    {
    }
    // While the base constructor runs, a virtual call doesn't reach this override and FConfigFile
    // isn't set yet, so the name applies only after construction.
    std::string GetLocalConfigFileName() const override { return FConfigFile; }

private:
    std::string FConfigFile;
};

class MigrationOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAppConsts(AppConstsClass<TTestConsts>());
        // The process id keeps test processes running at once apart; tests within one process
        // reuse the path, hence the removal first.
        dir = fs::temp_directory_path() / fmt::format("orvex-options-{}", ::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir / "docs");
        SetMachineKeySettings(TMachineKeySettings::ForFile((dir / "machine.key").string()));
    }
    void TearDown() override
    {
        // Drops the setting that names the key file before the directory holding that file goes.
        SetMachineKeySettings({});
        fs::remove_all(dir);
    }
    fs::path dir;
};

using orvex::testing::ReadFileBytes;

} // namespace

TEST_F(MigrationOptions, DefaultsAndFolders)
{
    // With no documents folder the derived paths stay empty, while the switches keep their
    // defaults.
    TTestOptions none("", (dir / "config.xml").string());
    EXPECT_EQ(none.ScriptDirectory, "");
    EXPECT_EQ(none.AutoLogDir, "");
    EXPECT_TRUE(none.EnableAutoLogSaving);
    EXPECT_TRUE(none.SQLLogFailedOnly);
    EXPECT_FALSE(none.EnableSQLLog);

    TTestOptions o((dir / "docs").string(), (dir / "config.xml").string());
    const fs::path product = dir / "docs" / "Orvex Test";
    EXPECT_EQ(o.ScriptDirectory, product.string());
    EXPECT_EQ(o.ProjectDirectory, (product / "Projects").string());
    EXPECT_EQ(o.AutoLogDir, (product / "Logs").string());
    // Nothing but the constructor has run here, so construction itself creates these folders.
    EXPECT_TRUE(fs::is_directory(product / "Projects"));
    EXPECT_TRUE(fs::is_directory(product / "Logs"));
}

TEST_F(MigrationOptions, SavedListsAndSealedConnectionStrings)
{
    const fs::path config = dir / "config.xml";
    std::ofstream(config) << ""; // an existing local file is the one used
    TTestOptions o((dir / "docs").string(), config.string());
    o.ConnectionStringMRUList = {"Provider=SQLOLEDB;Password=mru-secret;Data Source=x", "Provider=MSDASQL;DSN=a"};
    o.HostMRUList = {"srv1", "srv2"};
    o.Host = "srv1";
    o.Login = "sa";
    o.EnableSQLLog = true;
    o.AutoLogDir = (dir / "logs2").string();
    o.Save();
    EXPECT_EQ(o.ConnectionStringMRUList[0], "Provider=SQLOLEDB;Password=mru-secret;Data Source=x")
        << "the list in memory stays readable";

    const std::string text = ReadFileBytes(config);
    EXPECT_EQ(text.find("mru-secret"), std::string::npos);
    EXPECT_NE(text.find("<ConnectionStringMRUList>"), std::string::npos);
    // Our elements follow the shared ones, in their order.
    const auto pos = [&](const char* e) { return text.find(e); };
    // A missing element gives npos, the largest value, so a missing left-hand name fails the
    // comparison.
    EXPECT_LT(pos("<AskLoadProject>"), pos("<ConnectionStringMRUList>"));
    EXPECT_LT(pos("<HostMRUList>"), pos("<ScriptDirectory>"));
    EXPECT_LT(pos("<AutoLogDir>"), pos("<AppVersion>"));

    // Built without a documents folder, so the values compared below have to come from the file.
    TTestOptions back("", config.string());
    EXPECT_TRUE(back.Load());
    EXPECT_EQ(back.ConnectionStringMRUList, o.ConnectionStringMRUList);
    EXPECT_EQ(back.HostMRUList, o.HostMRUList);
    EXPECT_EQ(back.Host, "srv1");
    EXPECT_TRUE(back.EnableSQLLog);
    EXPECT_TRUE(fs::is_directory(dir / "logs2")) << "a named log folder is created on load";
}

TEST(MigrateConsoleCommandLine, QuotingAndSwitches)
{
    // With the log flag false, both the log path and the /O asked for are left out.
    EXPECT_EQ(BuildMigrateConsoleCommandLine("/p/a b.oxp", false, "/l.txt", true), "\"/p/a b.oxp\"");
    EXPECT_EQ(BuildMigrateConsoleCommandLine("/p/x.oxp", true, "/l/log.txt", false), "\"/p/x.oxp\" -log=\"/l/log.txt\"");
    EXPECT_EQ(BuildMigrateConsoleCommandLine("/p/x.oxp", true, "/l.txt", true), "\"/p/x.oxp\" -log=\"/l.txt\" /O");
    // Quotes inside the path are doubled: say "hi" becomes say ""hi"" within the outer pair.
    EXPECT_EQ(BuildMigrateConsoleCommandLine("/p/say \"hi\".oxp", false, "", false), "\"/p/say \"\"hi\"\".oxp\"");
    TTestConsts consts;
    EXPECT_EQ(consts.BuildConsoleCommandLine("a", true, "b", true), "\"a\" -log=\"b\" /O");
}
