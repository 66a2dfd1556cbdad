/*
 * Checks where a product's settings live and how they survive a save and a load: product constants
 * give the registry key and folder names, the options go to an XML file, and published properties
 * go to registry keys. A shared fixture points the data folder, the documents folder and the
 * registry at a temporary folder before each test and selects the test product, so the expected
 * paths are all built from that root. Most storage tests save with one object and load into a
 * fresh one preset with other values, so that a value left unread would show.
 */
#include "framework/BaseAppConsts.h"
#include "framework/BaseOptions.h"
#include "framework/RegistryHelpers.h"
#include "framework/StoringClasses.h"
#include "framework/SysUtils.h"
#include "framework/XMLStorage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The current product in each test unless it switches. The short name ends up in the registry key,
// the title in the data and documents folders.
class TTestAppConsts : public TBaseAppConsts {
public:
    std::string ShortProductName() const override { return "Mover"; }
    std::string ProductTitle() const override { return "Data Mover Test"; }
};

// A second product with a fixed version, needed to show the registration order and the version
// text.
class TOtherAppConsts : public TBaseAppConsts {
public:
    std::string ShortProductName() const override { return "Other"; }
    std::string ProductTitle() const override { return "Other Product"; }
    std::string FixedVersion() const override { return "9.8.7.6"; }
};

// The order of these two lines matters: ApplicationConstants expects the second class at the end
// of the list and the first one just before it.
ORVEX_REGISTER_APP_CONSTS(TTestAppConsts);
ORVEX_REGISTER_APP_CONSTS(TOtherAppConsts);

// Every test gets its own temporary home: data folder, documents and registry hives.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep parallel runs and neighbouring tests out of each
        // other's folders. A folder left by a crashed run with the same name is removed next.
        root = fs::temp_directory_path() /
               fmt::format("orvex-set-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "docs");
        ::setenv("ORVEX_COMMON_DATA_DIR", (root / "common").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (root / "docs").c_str(), 1);
        // From here on the registry hives are files below root, so no test touches the user's own
        // settings.
        TRegistryLocation::SetDefault(TRegistryLocation::InFolder(root / "registry"));
        // Selected anew for each test, because ApplicationConstants leaves the other product
        // selected.
        SetAppConsts(AppConstsClass<TTestAppConsts>());
    }
    void TearDown() override
    {
        // The default location goes back first, so that it no longer points into the folder about
        // to be deleted.
        TRegistryLocation::ResetDefault();
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(SettingsTest, ApplicationConstants)
{
    const TBaseAppConsts& c = *AppConsts();
    // There is one instance per constants class, so identity is checked by address here and in the
    // list below.
    EXPECT_EQ(&c, &AppConstsClass<TTestAppConsts>());
    EXPECT_EQ(ApplicationTitle(), "Data Mover Test");
    EXPECT_EQ(c.GetRegistryKey(), "\\Software\\Morvath Software\\Mover");
    EXPECT_EQ(c.GetDataFolder(), (root / "common" / "Morvath" / "Data Mover Test").string());
    EXPECT_EQ(c.GetConfigFileName(), (root / "common" / "Morvath" / "Data Mover Test" / "config.xml").string());
    ::setenv("ORVEX_COMMON_DATA_DIR", (root.string() + "/common/").c_str(), 1);
    // The folder was just set with a trailing slash, which must not end up doubled in the path.
    EXPECT_EQ(c.GetConfigFileName().find("//"), std::string::npos);
    EXPECT_EQ(c.FixedVersion(), "");
    EXPECT_TRUE(c.ShowInAgent());
    EXPECT_EQ(c.CompanyClass().FolderName(), "Morvath");
    // Constants without a default throw when a product does not supply them, instead of returning
    // an empty text.
    EXPECT_THROW(c.ProductId(), EAbstractError);
    EXPECT_THROW(c.MutexName(), EAbstractError);
    EXPECT_FALSE(c.HelpdeskRequestURL().empty());

    // Registration order is kept; this file registered two classes.
    const auto& list = TAppEnumerator::List();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[list.size() - 2], &AppConstsClass<TTestAppConsts>());
    EXPECT_EQ(list.back(), &AppConstsClass<TOtherAppConsts>());
    // Registering a class again puts it at the end of the list.
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TTestAppConsts>());
    EXPECT_EQ(TAppEnumerator::List().back(), &AppConstsClass<TTestAppConsts>());

    // A product's fixed version reaches the version text.
    SetAppConsts(AppConstsClass<TOtherAppConsts>());
    EXPECT_EQ(GetVersionText().rfind("9.8  (build 9876 from ", 0), 0u) << GetVersionText();
}

// ---- options file

class TTestOptions : public TBaseOptions {
public:
    // Takes the place of the program's folder, so a test can decide whether a local file exists.
    // The file name is appended directly, so the value must end in a slash.
    std::string LocalFolder;
    std::string GetLocalConfigFileName() const override { return LocalFolder + "config.xml"; }
};

TEST_F(SettingsTest, OptionsDefaultsAndFolders)
{
    TBaseOptions o;
    const fs::path work = root / "docs" / "Data Mover Test";
    EXPECT_EQ(o.WorkDirectory, work.string());
    EXPECT_EQ(o.ProjectDirectory, (work / "Projects").string());
    EXPECT_EQ(o.LogDirectory, (work / "Logs").string());
    // Nothing but the constructor has run, so creating the options is enough to create the log
    // folder.
    EXPECT_TRUE(fs::is_directory(work / "Logs"));
    EXPECT_EQ(o.ProjectCounter, 1);
    EXPECT_TRUE(o.ConfirmExit && o.LoadProjectMessage && o.AskSaveProject && o.AskLoadProject);
    EXPECT_EQ(o.GetLocalConfigFileName(), GetAppFolder() + "config.xml");
    EXPECT_EQ(GetAppFolder(), fs::canonical("/proc/self/exe").parent_path().string() + "/");
}

// The steps build on each other: no file at all, then a data file made by Save, then a local file
// that takes precedence, then a damaged local file.
TEST_F(SettingsTest, OptionsFileInTheProgramFolderFirstElseInTheDataFolder)
{
    const fs::path program = root / "program";
    fs::create_directories(program);
    const fs::path dataFile = root / "common" / "Morvath" / "Data Mover Test" / "config.xml";

    TTestOptions o;
    o.LocalFolder = program.string() + "/";
    EXPECT_FALSE(o.Load()); // no file anywhere: the defaults stand
    // Even when nothing was loaded, the name already points to where Save will write.
    EXPECT_EQ(o.GetOptionsFileName(), dataFile.string());

    // Without a local file, save creates the data folder chain; a later load reads it.
    o.RecentProjects().Add("/p/one.xml");
    o.ProjectCounter = 4;
    o.AskLoadProject = false;
    o.Save();
    ASSERT_TRUE(fs::exists(dataFile));
    EXPECT_FALSE(fs::exists(program / "config.xml"));
    TTestOptions fromData;
    fromData.LocalFolder = o.LocalFolder;
    ASSERT_TRUE(fromData.Load());
    EXPECT_EQ(fromData.ProjectCounter, 4);
    EXPECT_FALSE(fromData.AskLoadProject);
    EXPECT_EQ(fromData.RecentProjects().Lines(), (std::vector<std::string>{"/p/one.xml"}));

    // A config.xml next to the program wins for load and save; the data file is left alone.
    {
        // Written by hand with one value and an empty section, to tell a missing property from an
        // empty one.
        std::ofstream(program / "config.xml", std::ios::binary)
            << "<?xml version=\"1.0\" standalone =\"yes\"?>\r\n<Root>\r\n  <ProjectCounter>9</ProjectCounter>\r\n"
               "  <RecentProjects>\r\n  </RecentProjects>\r\n</Root>\r\n";
    }
    // Taken before the local save and compared afterwards, which shows that Save wrote to the
    // local file alone.
    const auto dataTime = fs::last_write_time(dataFile);
    TTestOptions local;
    local.LocalFolder = o.LocalFolder;
    // Without this entry an empty list after loading would prove nothing.
    local.RecentProjects().Add("stale");
    ASSERT_TRUE(local.Load());
    EXPECT_EQ(local.GetOptionsFileName(), (program / "config.xml").string());
    EXPECT_EQ(local.ProjectCounter, 9);
    EXPECT_TRUE(local.AskLoadProject);              // missing in the file: the default stays
    EXPECT_EQ(local.RecentProjects().Count(), 0);   // an empty section clears the list
    local.ProjectCounter = 10;
    local.Save();
    TTestOptions again;
    again.LocalFolder = o.LocalFolder;
    again.Load();
    EXPECT_EQ(again.ProjectCounter, 10);
    EXPECT_EQ(fs::last_write_time(dataFile), dataTime);

    // The file layout: the options' properties directly under the root.
    std::ifstream in(program / "config.xml", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The layout is compared byte for byte, CRLF line ends and the blank before the equals sign
    // included. The expected text stops at WorkDirectory, since its value depends on the temporary
    // folder.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" standalone =\"yes\"?>\r\n<Root>\r\n  <RecentProjects>\r\n  </RecentProjects>\r\n"
                         "  <WorkDirectory>", 0), 0u) << text;
    EXPECT_NE(text.find("  <ProjectCounter>10</ProjectCounter>\r\n  <ConfirmExit>True</ConfirmExit>\r\n"), std::string::npos);

    // A damaged file: the reader's error, and the options keep their values.
    {
        // The counter is well formed and comes before the wrong closing tag. It must still not be
        // applied: the value stays at its default 1, not 11.
        std::ofstream(program / "config.xml", std::ios::binary) << "<Root>\r\n  <ProjectCounter>11</ProjectCounter>\r\n</Other>\r\n";
    }
    TTestOptions damaged;
    damaged.LocalFolder = o.LocalFolder;
    EXPECT_THROW(damaged.Load(), EXMLReaderWrongElement);
    EXPECT_EQ(damaged.ProjectCounter, 1);
}

// ---- registry storage

ORVEX_ENUM(TRsMode, rmFast, rmSafe, rmSlow);

class TRsItem : public TCollectionItem {
    ORVEX_PERSISTENT(TRsItem, TCollectionItem)
    std::string Name;
};

class TRsItems : public TCollectionOf<TRsItem> {
    ORVEX_PERSISTENT(TRsItems, TCollection)
};

class TRsPart : public TPersistent {
    ORVEX_PERSISTENT(TRsPart, TPersistent)
    std::string Note;
    // Not published, so the storage neither reads nor writes it. The rebuild test puts a registry
    // value of this name in the key to see that Save leaves it there.
    std::string Old;
};

// Has one member for each kind of property the registry storage handles, from plain numbers to a
// set, a collection, a nested object and a null object.
class TRsSettings : public TRegStoringComponent {
    ORVEX_PERSISTENT(TRsSettings, TRegStoringComponent)
    int Count = 0;
    bool Enabled = false;
    TRsMode Mode = rmFast;
    TSet<TRsMode> Modes;
    double Ratio = 0;
    std::string Text;
    TStringList Lines;
    TRsItems Items;
    TRsPart Part;
    TRsPart* None = nullptr;
    char Letter = 'a';
};

} // namespace

// TRsItems publishes nothing of its own; its elements are stored as numbered subkeys, Item0
// onwards.
ORVEX_PUBLISHED(TRsItem, .Prop("Name", &TRsItem::Name))
ORVEX_PUBLISHED(TRsItems)
ORVEX_PUBLISHED(TRsPart, .Prop("Note", &TRsPart::Note))
ORVEX_PUBLISHED(TRsSettings,
    .Prop("Count", &TRsSettings::Count)
    .Prop("Enabled", &TRsSettings::Enabled)
    .Prop("Mode", &TRsSettings::Mode)
    .Prop("Modes", &TRsSettings::Modes)
    .Prop("Ratio", &TRsSettings::Ratio)
    .Prop("Text", &TRsSettings::Text)
    .Prop("Lines", &TRsSettings::Lines)
    .Prop("Items", &TRsSettings::Items)
    .Prop("Part", &TRsSettings::Part)
    .Prop("None", &TRsSettings::None)
    .Prop("Letter", &TRsSettings::Letter))

namespace {

TEST_F(SettingsTest, RegistryStorageRoundTripAndLayout)
{
    TRsSettings s;
    s.SetKeyPath("\\Software\\Test\\Settings");
    s.Count = -3;
    s.Enabled = true;
    s.Mode = rmSlow;
    s.Modes = {rmFast, rmSlow};
    s.Ratio = 2.75;
    s.Text = "";
    s.Lines = TStringList{"a b", "", "c"};
    // Twelve items are needed to get two-digit subkey names, whose sorted order differs from the
    // numeric one.
    for (const char* n : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}) s.Items.Add().Name = n;
    s.Part.Note = "note";
    ASSERT_TRUE(s.Save()) << s.LastError();
    EXPECT_TRUE(s.Storage().SkippedProperties().empty());

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Test\\Settings"));
    EXPECT_EQ(reg.GetDataType("Count"), TRegDataType::rdInteger);
    // Booleans and enumerations are stored by identifier, so the text survives a change of the
    // ordinals.
    EXPECT_EQ(reg.ReadString("Enabled"), "True");
    EXPECT_EQ(reg.ReadString("Mode"), "rmSlow");
    EXPECT_EQ(reg.GetDataType("Ratio"), TRegDataType::rdBinary);
    EXPECT_TRUE(reg.ValueExists("Text")); // texts are always written
    EXPECT_EQ(reg.ReadString("Lines"), "\"a b\",,c");
    EXPECT_EQ(reg.ReadInteger("Letter"), 'a');
    EXPECT_TRUE(reg.KeyExists("None")); // a null object leaves an empty subkey
    // Without a leading backslash the path is relative to the open key. A set becomes a subkey
    // with one value per identifier of the enumeration, 1 for members and 0 for the rest.
    ASSERT_TRUE(reg.OpenKeyReadOnly("Modes"));
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"rmFast", "rmSafe", "rmSlow"}));
    EXPECT_EQ(reg.ReadInteger("rmSafe"), 0);
    EXPECT_EQ(reg.ReadInteger("rmSlow"), 1);

    TRsSettings back;
    back.SetKeyPath("\\Software\\Test\\Settings");
    // Loading must replace the collection: with this item kept, the count below would be 13.
    back.Items.Add().Name = "old";
    ASSERT_TRUE(back.Load()) << back.LastError();
    EXPECT_EQ(back.Count, -3);
    EXPECT_TRUE(back.Enabled);
    EXPECT_EQ(back.Mode, rmSlow);
    EXPECT_EQ(back.Modes, (TSet<TRsMode>{rmFast, rmSlow}));
    EXPECT_EQ(back.Ratio, 2.75);
    EXPECT_EQ(back.Lines.Lines(), (std::vector<std::string>{"a b", "", "c"}));
    EXPECT_EQ(back.Part.Note, "note");
    ASSERT_EQ(back.Items.Count(), 12); // Item10 and Item11 enumerate before Item2 yet land in order
    for (int i = 0; i < 12; ++i) EXPECT_EQ(back.Items[i].Name, std::to_string(i));
}

TEST_F(SettingsTest, RegistryStorageRebuildsCollectionsAndKeepsOldValues)
{
    const std::string key = "\\Software\\Test\\Rebuild";
    {
        TRegistry reg;
        // Creating the deeper key creates its parent too, so the next call can open that without
        // asking for creation.
        reg.OpenKey(key + "\\Part", true);
        reg.WriteString("Old", "from an older version");
        reg.OpenKey(key, false);
        reg.WriteInteger("Enabled", 1); // booleans once kept as numbers
        reg.WriteString("Mode", "rmUnknown");
    }
    TRsSettings s;
    s.SetKeyPath(key);
    // Differs from the default rmFast, so a reset to the default would be noticed as well.
    s.Mode = rmSafe;
    ASSERT_TRUE(s.Load());
    EXPECT_TRUE(s.Enabled);
    EXPECT_EQ(s.Mode, rmSafe); // an identifier it does not know leaves the value
    s.Items.Add().Name = "a";
    s.Items.Add().Name = "b";
    s.Items.Add().Name = "c";
    ASSERT_TRUE(s.Save());
    // The second save has fewer items than the first. Item1 and Item2 must go from the registry,
    // or the next load would bring them back.
    s.Items.Clear();
    s.Items.Add().Name = "only";
    s.Modes = {};
    ASSERT_TRUE(s.Save());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(key + "\\Items"));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Item0"}));
    ASSERT_TRUE(reg.OpenKeyReadOnly(key + "\\Part"));
    // Unlike a collection, a nested object's subkey is not rebuilt: values the object does not
    // know stay in place.
    EXPECT_EQ(reg.ReadString("Old"), "from an older version");

    TRsSettings back;
    back.SetKeyPath(key);
    // Preset so that loading has to clear it; an empty set is a stored value, not a missing one.
    back.Modes = {rmSafe};
    ASSERT_TRUE(back.Load());
    EXPECT_TRUE(back.Modes.Empty());
    ASSERT_EQ(back.Items.Count(), 1);

    // A missing key loads nothing and succeeds; a value of the wrong type skips that property.
    TRsSettings missing;
    missing.SetKeyPath("\\Software\\Test\\Nothing");
    missing.Count = 8;
    EXPECT_TRUE(missing.Load());
    EXPECT_EQ(missing.Count, 8);
    {
        TRegistry w;
        w.OpenKey(key, false);
        w.WriteString("Count", "not a number");
    }
    // One unreadable value does not fail the load. The property is listed with its reason while
    // the others are still read.
    EXPECT_TRUE(back.Load());
    ASSERT_EQ(back.Storage().SkippedProperties().size(), 1u);
    EXPECT_EQ(back.Storage().SkippedProperties()[0], "Count: Invalid data type for 'Count'");
}

TEST_F(SettingsTest, RegStoringComponentReportsFailuresAsText)
{
    fs::create_directories(root / "registry");
    {
        // The hive file breaks off inside a tag, so each access to it fails until it is removed.
        // Save and Load answer false and leave the reason in LastError instead of throwing.
        std::ofstream(root / "registry" / "HKEY_CURRENT_USER.xml") << "<registry><key";
    }
    TRsSettings s;
    s.SetKeyPath("\\Software\\Test");
    EXPECT_FALSE(s.Save());
    EXPECT_NE(s.LastError().find("is damaged"), std::string::npos) << s.LastError();
    EXPECT_FALSE(s.Load());
    fs::remove(root / "registry" / "HKEY_CURRENT_USER.xml");
    EXPECT_TRUE(s.Load());
    // A successful call also clears the text left by the earlier failure.
    EXPECT_EQ(s.LastError(), "");
}

// ---- registry helpers and recent-entries lists

TEST_F(SettingsTest, RegistryHelpers)
{
    const std::string key = AppConsts()->GetRegistryKey();
    std::string text;
    std::int32_t number = 0;
    bool flag = false;
    EXPECT_FALSE(ReadRegString(key, "Server", text));
    WriteRegString(key, "Server", "db1");
    WriteRegInteger(key, "Port", 1433);
    WriteRegBool(key, "Trusted", true);
    // An empty key path must be accepted without an exception.
    WriteRegString("", "x", "ignored");
    // Written as "Server": value names are matched ignoring case.
    EXPECT_TRUE(ReadRegString(key, "server", text));
    EXPECT_EQ(text, "db1");
    EXPECT_TRUE(ReadRegInteger(key, "Port", number));
    EXPECT_EQ(number, 1433);
    EXPECT_TRUE(ReadRegBool(key, "Trusted", flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(ReadRegInteger(key, "", number));
    // The value was not written under this root, and the read must not fall back to the one where
    // it was.
    EXPECT_FALSE(ReadRegStringFromRoot(HKEY_LOCAL_MACHINE, key, "Server", text));
    EXPECT_THROW(ReadRegString(key, "Port", text), ERegistryException); // a number read as text

    // Values come back ordered by name, whatever order they were written in.
    WriteRegString(key + "\\List", "C", "third");
    WriteRegString(key + "\\List", "a", "first");
    WriteRegString(key + "\\List", "B", "second");
    TStringList list{"stale"};
    ReadRegStringList(&list, key + "\\List");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"first", "second", "third"}));
    // A missing key empties the list instead of leaving the earlier entries.
    ReadRegStringList(&list, key + "\\Missing");
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(SettingsTest, RecentEntriesKeepOrderAndLimit)
{
    const std::string key = "\\Software\\Test\\Recent";
    TStringList list;
    // Each call puts its entry on top, so after ten calls conn10 is at index 0 and conn1 at index
    // 9.
    for (int i = 1; i <= 10; ++i) WriteRegMRUList(&list, "conn" + std::to_string(i), key, 10, "");
    EXPECT_EQ(list[0], "conn10");
    EXPECT_EQ(list[9], "conn1");
    // An eleventh item drops the oldest; values A..J are rewritten newest first.
    WriteRegMRUList(&list, "conn11", key, 10, "");
    ASSERT_EQ(list.Count(), 10);
    EXPECT_EQ(list[9], "conn2");
    // A known item moves to the top (compared ignoring case) instead of repeating.
    WriteRegMRUList(&list, "CONN5", key, 10, "");
    EXPECT_EQ(list.Count(), 10);
    // The spelling already in the list wins over the one passed in.
    EXPECT_EQ(list[0], "conn5");
    EXPECT_EQ(list[1], "conn11");
    TStringList read;
    ReadRegStringList(&read, key);
    // List and registry must agree after each write; the key is read back in name order, which is
    // why the value names have to sort in list order.
    EXPECT_EQ(read.Lines(), list.Lines());
    TRegistry reg;
    reg.OpenKeyReadOnly(key);
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}));
    EXPECT_EQ(reg.ReadString("A"), "conn5");

    // A format names the values; a smaller limit trims; the old values do not linger.
    WriteRegMRUList(&list, "", key, 3, "File%d");
    reg.OpenKeyReadOnly(key);
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"File0", "File1", "File2"}));
    // An empty item adds nothing, so the list is only cut to conn5, conn11 and conn10, numbered
    // from 0.
    EXPECT_EQ(reg.ReadString("File2"), "conn10");
    // No limit: past Z the names still sort in list order.
    TStringList many;
    // Thirty entries go beyond the 26 letters, and a limit of 0 means that none is dropped.
    for (int i = 0; i < 30; ++i) many.Add("e" + std::to_string(i));
    WriteRegMRUList(&many, "", key, 0, "");
    ReadRegStringList(&read, key);
    EXPECT_EQ(read.Lines(), many.Lines());
}

} // namespace
} // namespace orvex
