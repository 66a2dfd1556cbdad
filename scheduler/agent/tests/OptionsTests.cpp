// The preferences dialog offscreen, with the autostart folder under a home of the test's own.
#include "scheduler/agent/OptionsF.h"
#include "scheduler/engine/SchedulerEngine.h"

#include "framework/ui/FileEdits.h"
#include "framework/ui/testing/UiTesting.h"
#include "platform/shell/DesktopEntry.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace orvex;

namespace {

class Preferences : public ::testing::Test {
protected:
    // Each test gets a folder named after it, emptied before use, so entries left by an earlier
    // run cannot decide a result. XDG_CONFIG_HOME has to be set before a dialog opens, because
    // that is where the autostart folder is looked up.
    Preferences()
        : Home(std::filesystem::path(ORVEX_BINARY_DIR) / "scheduler" / "test-tmp" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        std::filesystem::remove_all(Home);
        std::filesystem::create_directories(Home);
        setenv("XDG_CONFIG_HOME", Home.c_str(), 1);
    }
    std::filesystem::path Home;
    // Writes the entry's Exec line as another program may have left it.
    void WriteEntry(const std::string& exec) const
    {
        std::filesystem::create_directories(Home / "autostart");
        std::ofstream(Home / "autostart" / (RunAtLogonName() + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=x\nExec=" << exec << "\n";
    }
    // Queues what the test does in the dialog and which button ends it. It must be called before
    // OptionsDialog, which does not return until the dialog is closed. The handler runs after this
    // method has returned, hence the captures by value.
    static void Answer(bool ok, std::function<void(TfmOptions&)> change)
    {
        test::OnNextModal([ok, change](QDialog& d) {
            auto& dialog = static_cast<TfmOptions&>(d);
            change(dialog);
            if (ok)
                QTest::mouseClick(dialog.bOk(), Qt::LeftButton);
            else
                QTest::mouseClick(dialog.bCancel(), Qt::LeftButton);
        });
    }
};

} // namespace

TEST_F(Preferences, LoadsTheOptionsAndStoresThemOnOk)
{
    TSchedulerXmlOptions options;
    options.ConfirmExit = false;
    options.MaxActivityItems = 7;
    options.MaxLogItems = 250;
    Answer(true, [](TfmOptions& d) {
        EXPECT_EQ(d.windowTitle(), "Preferences");
        EXPECT_EQ(d.pcOptions->currentIndex(), 0);
        EXPECT_FALSE(d.cbConfirmExit->isChecked());
        EXPECT_TRUE(d.cbMinimizeToTray->isChecked());
        EXPECT_FALSE(d.cbRunOnStartup->isChecked());
        EXPECT_EQ(d.seMaxActivityItems->value(), 7);
        EXPECT_EQ(d.seMaxLogItems->value(), 250);
        EXPECT_FALSE(d.deDataDir->isEnabled());
        // The limits refuse 0 and 5.
        d.seMaxActivityItems->setValue(0);
        EXPECT_EQ(d.seMaxActivityItems->value(), 1);
        d.seMaxLogItems->setValue(5);
        EXPECT_EQ(d.seMaxLogItems->value(), 10);
        d.seMaxLogItems->setValue(5000);
        EXPECT_EQ(d.seMaxLogItems->value(), 1000);
        d.cbConfirmExit->setChecked(true);
    });
    // Kept aside because the dialog shows the data folder in a disabled field, and OK must hand it
    // back unchanged.
    const std::string dataDir = options.DataDir;
    EXPECT_TRUE(OptionsDialog(options));
    EXPECT_TRUE(options.ConfirmExit);
    EXPECT_EQ(options.MaxActivityItems, 1);
    EXPECT_EQ(options.MaxLogItems, 1000);
    EXPECT_EQ(options.DataDir, dataDir);
    // The startup box was not touched, so OK must not even create the autostart folder.
    EXPECT_FALSE(std::filesystem::exists(Home / "autostart"));
}

TEST_F(Preferences, CancelChangesNothing)
{
    TSchedulerXmlOptions options;
    Answer(false, [](TfmOptions& d) {
        d.cbConfirmExit->setChecked(false);
        d.cbRunOnStartup->setChecked(true);
        d.seMaxLogItems->setValue(20);
    });
    // The handler changed three controls, yet the result is false and the options still hold their
    // defaults: ConfirmExit true and 100 log items.
    EXPECT_FALSE(OptionsDialog(options));
    EXPECT_TRUE(options.ConfirmExit);
    EXPECT_EQ(options.MaxLogItems, 100);
    EXPECT_FALSE(IsRunAtLogon(RunAtLogonName(), AgentProgramPath()));
}

TEST_F(Preferences, AutostartEntryFollowsOnlyAChangeOfItsBox)
{
    TSchedulerXmlOptions options;
    Answer(true, [](TfmOptions& d) { d.cbRunOnStartup->setChecked(true); });
    ASSERT_TRUE(OptionsDialog(options));
    EXPECT_TRUE(IsRunAtLogon(RunAtLogonName(), AgentProgramPath()));
    // Reads the entry by its literal name, which pins the file name that the last step of this
    // test looks for on disk.
    EXPECT_EQ(ReadRunAtLogonExec("Velmora Task Scheduler"), AgentProgramPath());

    // A stored path with or without quotes, in any letter case, counts as set; leaving the
    // box as it was writes nothing.
    const std::string path = AgentProgramPath();
    QString upper = QString::fromStdString(path).toUpper();
    // Three spellings of one path: plain, quoted and upper case. In each round the box must come
    // up checked and OK must leave the Exec line exactly as written; storing the entry again would
    // replace the quoted and upper-case forms with the plain path.
    for (const std::string& exec : {path, "\"" + path + "\"", upper.toStdString()}) {
        WriteEntry(exec);
        EXPECT_TRUE(IsRunAtLogon(RunAtLogonName(), path)) << exec;
        Answer(true, [](TfmOptions& d) { EXPECT_TRUE(d.cbRunOnStartup->isChecked()); });
        ASSERT_TRUE(OptionsDialog(options));
        EXPECT_EQ(ReadRunAtLogonExec(RunAtLogonName()), exec);
    }
    // The whole path is compared, so a longer one that merely begins with the stored path does not
    // count.
    EXPECT_FALSE(IsRunAtLogon(RunAtLogonName(), path + "-other"));

    // The entry now on disk is the upper-case one from the last round. Clearing the box must
    // remove it although its spelling differs from the program's path.
    Answer(true, [](TfmOptions& d) { d.cbRunOnStartup->setChecked(false); });
    ASSERT_TRUE(OptionsDialog(options));
    EXPECT_FALSE(std::filesystem::exists(Home / "autostart" / "Velmora Task Scheduler.desktop"));
    EXPECT_FALSE(IsRunAtLogon(RunAtLogonName(), path));
}
