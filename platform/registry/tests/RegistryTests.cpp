/*
 * Exercises the registry and the atomic file writer against real files in a temporary folder. The
 * fixture gives each test its own folder and a location that puts both hives there, so the user's
 * own settings are not touched. Most tests write through one TRegistry and check through another,
 * which shows that the data went through the hive file and not just through an object's cache.
 * Others run several writers against one hive, or damage the file first and check that it is left
 * as it was.
 */
#include "platform/registry/Registry.h"
#include "platform/registry/SafeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvex {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep test runs that happen at the same time apart. The folder
        // is emptied first because an aborted run with the same id may have left files.
        folder = fs::temp_directory_path() /
                 fmt::format("orvex-reg-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        location = TRegistryLocation::InFolder(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    TRegistryLocation location;
};

TEST_F(RegistryTest, TypedValuesSurviveANewInstance)
{
    {
        TRegistry reg(HKEY_CURRENT_USER, location);
        // Without canCreate a missing key is refused and nothing is created; the next line then
        // creates all three levels at once.
        ASSERT_FALSE(reg.OpenKey("\\Software\\Maker\\Product", false));
        ASSERT_TRUE(reg.OpenKey("\\Software\\Maker\\Product", true));
        EXPECT_EQ(reg.CurrentPath(), "Software\\Maker\\Product");
        // Characters that XML makes hard to keep: a parser turns CR LF into LF, markup characters
        // need escaping, and U+0001 is not allowed in XML 1.0 at all. The two spaces at the end
        // must survive as well.
        reg.WriteString("Text", "a\r\nb <&> \"q\" \x01 end  ");
        reg.WriteExpandString("Path", "$HOME/x");
        reg.WriteInteger("Neg", -5);
        // 2^40 does not fit in 32 bits, so a value cut to an integer would show up here.
        reg.WriteInt64("Big", 1LL << 40);
        reg.WriteFloat("Ratio", 0.1);
        reg.WriteBinaryData("Raw", TBytes{0, 255, 16});
        reg.WriteMultiString("Lines", {"one", "", "three"});
        reg.WriteBool("Flag", true);
        reg.WriteString("Empty", "");
    }
    TRegistry reg(HKEY_CURRENT_USER, location);
    // Key and value names are looked up in another letter case than they were written in.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\software\\MAKER\\product"));
    EXPECT_EQ(reg.ReadString("text"), "a\r\nb <&> \"q\" \x01 end  ");
    EXPECT_EQ(reg.GetDataType("Path"), TRegDataType::rdExpandString);
    EXPECT_EQ(reg.ReadString("Path"), "$HOME/x");
    EXPECT_EQ(reg.ReadInteger("Neg"), -5);
    EXPECT_EQ(reg.ReadInt64("Big"), 1LL << 40);
    // Compared exactly: 0.1 has no finite binary form, so a detour through rounded decimal text
    // could change the last bits.
    EXPECT_EQ(reg.ReadFloat("Ratio"), 0.1);
    EXPECT_EQ(reg.ReadBinaryData("Raw"), (TBytes{0, 255, 16}));
    EXPECT_EQ(reg.ReadMultiString("Lines"), (std::vector<std::string>{"one", "", "three"}));
    EXPECT_TRUE(reg.ReadBool("Flag"));
    // ReadString gives "" for a missing value too, so only ValueExists proves that the empty
    // string was stored.
    EXPECT_TRUE(reg.ValueExists("Empty"));
    EXPECT_EQ(reg.ReadString("Empty"), "");
    // Names come back in the order and letter case of writing, not sorted.
    EXPECT_EQ(reg.GetValueNames(),
              (std::vector<std::string>{"Text", "Path", "Neg", "Big", "Ratio", "Raw", "Lines", "Flag", "Empty"}));
    // The wrong type or a missing number is an error naming the value; a missing string is "".
    EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
    EXPECT_THROW(reg.ReadString("Neg"), ERegistryException);
    try {
        reg.ReadInteger("Nothing");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to get data for 'Nothing'");
    }
    EXPECT_EQ(reg.ReadString("Nothing"), "");
    // Read-only keys refuse writes.
    EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
    EXPECT_TRUE(fs::exists(folder / "HKEY_CURRENT_USER.xml"));
    // Only the hive that was written to gets a file.
    EXPECT_FALSE(fs::exists(folder / "HKEY_LOCAL_MACHINE.xml"));
}

TEST_F(RegistryTest, KeysEnumerateAndDelete)
{
    TRegistry reg(HKEY_LOCAL_MACHINE, location);
    ASSERT_TRUE(reg.OpenKey("\\A", true));
    ASSERT_TRUE(reg.OpenKey("B\\C", true)); // relative to the current key
    EXPECT_EQ(reg.CurrentPath(), "A\\B\\C");
    reg.WriteInteger("v", 1);
    // Back to A, since CreateKey, GetKeyNames and DeleteKey below work relative to the current
    // key.
    ASSERT_TRUE(reg.OpenKey("\\A", false));
    ASSERT_TRUE(reg.CreateKey("D"));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"B", "D"}));
    EXPECT_TRUE(reg.HasSubKeys());
    EXPECT_TRUE(reg.KeyExists("\\A\\B\\C"));
    // B still holds C, so this also checks that a key goes together with what is below it. The
    // second call finds nothing and returns false.
    EXPECT_TRUE(reg.DeleteKey("B"));
    EXPECT_FALSE(reg.DeleteKey("B"));
    EXPECT_FALSE(reg.KeyExists("\\A\\B\\C"));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"D"}));
    reg.WriteString("s", "x");
    EXPECT_TRUE(reg.DeleteValue("S"));
    EXPECT_FALSE(reg.ValueExists("s"));
    EXPECT_TRUE(fs::exists(folder / "HKEY_LOCAL_MACHINE.xml"));
}

// Two writers at once, in threads and in processes, each with its own registry object: every
// value written by either must be there afterwards.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    constexpr int perWriter = 60;
    auto writer = [this](const std::string& prefix, bool batched) {
        TRegistry reg(HKEY_CURRENT_USER, location);
        reg.OpenKey("\\Shared", true);
        for (int i = 0; i < perWriter; ++i) {
            // A batched round puts two values into one locked step; an unbatched round writes one
            // value in its own step.
            if (batched) reg.BeginUpdate();
            reg.WriteInteger(prefix + std::to_string(i), i);
            if (batched) {
                reg.WriteString(prefix + "s" + std::to_string(i), "x");
                reg.EndUpdate();
            }
        }
    };
    // A child has only the thread that called fork, so a lock held by any other thread at that
    // moment would stay locked in it for good.
    pid_t child = ::fork(); // before any thread starts
    if (child == 0) {
        // The child must leave through _exit: returning from the test body would run TearDown and
        // delete the folder the others are still writing to.
        try {
            writer("p_", false);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    std::thread t1(writer, "t1_", false), t2(writer, "t2_", true);
    writer("main_", true);
    t1.join();
    t2.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    TRegistry reg(HKEY_CURRENT_USER, location);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Shared"));
    // t1_ and p_ write 60 values each, t2_ and main_ 120 each because of their extra strings: 360
    // in all, or 60 * 6.
    EXPECT_EQ(reg.GetValueNames().size(), std::size_t(perWriter * 6));
    for (const char* prefix : {"t1_", "t2_", "p_", "main_"})
        for (int i = 0; i < perWriter; ++i) EXPECT_EQ(reg.ReadInteger(prefix + std::to_string(i)), i) << prefix << i;
}

TEST_F(RegistryTest, BatchedChangesKeepAnotherWritersValues)
{
    TRegistry a(HKEY_CURRENT_USER, location), b(HKEY_CURRENT_USER, location);
    a.OpenKey("\\K", true);
    b.OpenKey("\\K", true);
    a.BeginUpdate();
    a.WriteString("fromA", "1");
    EXPECT_EQ(a.ReadString("fromA"), "1"); // pending changes are visible to their writer
    // If a wrote back the hive as it saw it before this line, fromB would be lost at EndUpdate.
    b.WriteString("fromB", "2");           // lands on disk while a's changes are pending
    // Deleting a key that does not exist must not stop the rest of the batch; fromA is checked
    // below.
    a.DeleteKey("\\Gone");
    a.EndUpdate();
    TRegistry c(HKEY_CURRENT_USER, location);
    c.OpenKeyReadOnly("\\K");
    EXPECT_EQ(c.ReadString("fromA"), "1");
    EXPECT_EQ(c.ReadString("fromB"), "2");
}

TEST_F(RegistryTest, DamagedHiveIsReportedAndKept)
{
    const fs::path hive = folder / "HKEY_CURRENT_USER.xml";
    {
        std::ofstream(hive) << "<registry><key name=\"x\">";
    }
    // Creating the object stays outside the try block: the damage is expected to surface at the
    // first access, not in the constructor.
    TRegistry reg(HKEY_CURRENT_USER, location);
    try {
        reg.KeyExists("\\x");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
    }
    // A change has to read the hive first, so it fails too, and the bytes on disk stay available
    // for repair.
    EXPECT_THROW(reg.CreateKey("\\y"), ERegistryException);
    EXPECT_EQ(ReadWholeFile(hive), "<registry><key name=\"x\">");
}

TEST_F(RegistryTest, AtomicWriteKeepsOldFileOnFailureAndModeOnSuccess)
{
    const fs::path file = folder / "f.txt";
    WriteFileAtomically(file, "one");
    // Owner read and write only, which the usual umask would not produce, so the check below shows
    // that the mode was carried over.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    WriteFileAtomically(file, "two");
    EXPECT_EQ(ReadWholeFile(file), "two");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A folder in the way of the rename: the write fails and leaves nothing behind.
    const fs::path dir = folder / "d";
    fs::create_directories(dir / "inner");
    EXPECT_THROW(WriteFileAtomically(dir, "x"), Exception);
    EXPECT_TRUE(fs::is_directory(dir / "inner"));
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++entries;
    // f.txt and d; a temporary file left behind would be a third entry.
    EXPECT_EQ(entries, 2u);
    EXPECT_THROW(ReadWholeFile(folder / "missing"), Exception);
}

} // namespace
} // namespace orvex
