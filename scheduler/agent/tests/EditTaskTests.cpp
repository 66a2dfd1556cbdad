// The task editor offscreen, over the agent's product table; installed products are
// registrations in a registry of the test's own, and recent projects come from the real
// Orvex_com.
#include "scheduler/agent/AgentDates.h"
#include "scheduler/agent/AgentProducts.h"
#include "scheduler/agent/EditTaskF.h"
#include "scheduler/engine/tests/ServiceTestSupport.h"

#include "framework/BaseAppConsts.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "platform/registry/Registry.h"
#include "products/ProductConsts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <fstream>

using namespace orvex;
using namespace orvex::testing;

namespace {

// Each test gets a home named after it and starts without a registered Orvex_com; a test that
// needs products calls Install before it creates the dialog, whose list shows what is installed.
class EditTask : public ::testing::Test {
protected:
    EditTask() : Home(::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        RegisterAgentProducts();
        UnregisterOrvexCom();
    }
    // Installed: the product's automation library is registered (what a run needs); Orvex_com
    // is the real one, the siblings' a file that exists.
    static void Install(std::initializer_list<std::int32_t> ids)
    {
        TRegistry registry(HKEY_CURRENT_USER);
        for (std::int32_t id : ids) {
            if (id == 2) {
                RegisterOrvexCom(ORVEX_COM_PATH);
                continue;
            }
            registry.OpenKey("\\Software\\Classes\\CLSID\\" + ProductComClassId(id) + "\\InprocServer32", true);
            registry.WriteString("", ORVEX_COM_PATH);
        }
    }
    // Reads the product ids stored with the items, in the order shown, so a test can check order
    // and content in one comparison.
    static std::vector<int> Ids(const QComboBox& box)
    {
        std::vector<int> ids;
        for (int i = 0; i < box.count(); ++i)
            ids.push_back(box.itemData(i).toInt());
        return ids;
    }
    static TInterprocTask Task(const std::string& name, int toolId)
    {
        TInterprocTask task;
        task.Schedule.Name = name;
        task.Action.ToolID = toolId;
        task.Action.ProjectFile = "/p/project.xml";
        return task;
    }
    TSchedulerHome Home;
};

} // namespace

TEST_F(EditTask, ProductListPutsInstalledProductsFirst)
{
    Install({1, 2, 4});
    TfmEditTask dialog;
    // The order is the dialog's own and not that of Install, which was given 1, 2, 4. With nothing
    // installed the same three products come as 4, 1, 2, as a later test shows.
    EXPECT_EQ(Ids(*dialog.cbApplication), (std::vector<int>{2, 1, 4}));
    EXPECT_EQ(dialog.cbApplication->currentIndex(), 0);
    EXPECT_EQ(dialog.cbApplication->currentText(), "Velmora Orvex");
    EXPECT_TRUE(TAppComServers::IsProductInstalled(2));
    // 1000 has a title but no registration, and 77 is not a known id at all; both answer false
    // without an error.
    EXPECT_FALSE(TAppComServers::IsProductInstalled(1000));
    EXPECT_FALSE(TAppComServers::IsProductInstalled(77));
    // Asked twice on purpose: a first question about an unknown id must leave nothing behind that
    // changes the second answer.
    EXPECT_FALSE(TAppComServers::IsProductInstalled(77));
    EXPECT_EQ(TAppEnumerator::GetProductTitle(1000), "Dolvane");
    // Indexes just outside the table, one below and one above, give null.
    EXPECT_EQ(TAppEnumerator::Items(-1), nullptr);
    EXPECT_EQ(TAppEnumerator::Items(TAppEnumerator::Count()), nullptr);
}

TEST_F(EditTask, ProductIsInstalledByItsRegistrationNotByItsSettings)
{
    // Settings of a product that was used once, but no library to run: not installed.
    TRegistry settings(HKEY_CURRENT_USER);
    settings.CreateKey(TAppEnumerator::FindByProductId(2)->GetRegistryKey());
    EXPECT_FALSE(TAppComServers::IsProductInstalled(2));
    // A registered library that is gone cannot run either.
    RegisterOrvexCom(std::string(ORVEX_BINARY_DIR) + "/nonexistent/libOrvex_com.so");
    EXPECT_FALSE(TAppComServers::IsProductInstalled(2));
    // Registered for the machine only, never used by this user: installed, and offered first.
    UnregisterOrvexCom();
    RegisterOrvexCom(ORVEX_COM_PATH, HKEY_LOCAL_MACHINE);
    TRegistry(HKEY_CURRENT_USER).DeleteKey(TAppEnumerator::FindByProductId(2)->GetRegistryKey());
    EXPECT_TRUE(TAppComServers::IsProductInstalled(2));
    TfmEditTask dialog;
    EXPECT_EQ(dialog.cbApplication->itemText(0), "Velmora Orvex");
    EXPECT_EQ(dialog.cbApplication->itemData(0).toInt(), 2);
}

TEST_F(EditTask, WithoutInstalledProductsNothingIsChosenAndOkWaits)
{
    TfmEditTask dialog;
    // A tool id of -1 means that no product is set. With an installed product the dialog would
    // choose that one; here there is none, so the selection stays empty.
    dialog.LoadTask(Task("Nightly", -1), true);
    EXPECT_EQ(Ids(*dialog.cbApplication), (std::vector<int>{4, 1, 2}));
    for (int i = 0; i < dialog.cbApplication->count(); ++i)
        EXPECT_TRUE(dialog.cbApplication->itemText(i).endsWith(" (Not installed)"));
    EXPECT_EQ(dialog.cbApplication->currentIndex(), -1);
    // The tests call UpdateActions by hand after a change, because that is where the state of OK
    // is worked out.
    dialog.UpdateActions();
    EXPECT_FALSE(dialog.aOK()->isEnabled());
    // Index 2 is product 2 in the list above. It is not installed, yet OK becomes available: that
    // matter is raised only when the dialog is confirmed.
    dialog.cbApplication->setCurrentIndex(2);
    dialog.UpdateActions();
    EXPECT_TRUE(dialog.aOK()->isEnabled());
    // Name and project are needed as well, blanks do not count.
    dialog.teTaskName->setText("  ");
    dialog.UpdateActions();
    EXPECT_FALSE(dialog.aOK()->isEnabled());
}

TEST_F(EditTask, ToolIdSelectsItsProductOrAppendsThePartnerEdition)
{
    Install({2});
    // Pairs of the task's tool id and the id expected to be selected. Product 1 is chosen although
    // it is not installed, 1000 is appended to the list, -1 falls to the installed product 2, and
    // the unknown 77 selects nothing.
    const std::pair<int, int> cases[] = {{2, 2}, {1, 1}, {1000, 1000}, {-1, 2}, {77, -1}};
    for (const auto& [toolId, selected] : cases) {
        TfmEditTask dialog;
        dialog.LoadTask(Task("t", toolId), false);
        const int index = dialog.cbApplication->currentIndex();
        // Without a selection the item data would convert to 0, so an index below zero is turned
        // into -1 to match the table.
        EXPECT_EQ(index < 0 ? -1 : dialog.cbApplication->currentData().toInt(), selected) << toolId;
        if (toolId == 1000) {
            EXPECT_EQ(index, dialog.cbApplication->count() - 1);
            EXPECT_EQ(dialog.cbApplication->currentText(), "Dolvane");
        }
    }
}

TEST_F(EditTask, PeriodChoosesItsPageAndWeekNeedsADay)
{
    Install({2});
    TfmEditTask dialog;
    dialog.LoadTask(Task("t", 2), true);
    struct TCase {
        const char* Period;
        QWidget* Page;
        bool ExecutionTime;
    };
    // Day and Month need no details and share the empty page. Minute and Hour repeat within the
    // day, so the execution time is disabled for them.
    const TCase cases[] = {{"Minute", dialog.tsMinutes, false}, {"Hour", dialog.tsHours, false},
                           {"Day", dialog.tsEmpty, true},       {"Week", dialog.tsWeek, true},
                           {"Month", dialog.tsEmpty, true}};
    // Cleared before the loop, so that every period is tried without a single chosen day.
    for (QCheckBox* day : dialog.cbWeekDays)
        day->setChecked(false);
    for (const auto& c : cases) {
        dialog.cbRepeatPeriod->setCurrentText(c.Period);
        EXPECT_EQ(dialog.pcRecurringSpec->currentWidget(), c.Page) << c.Period;
        EXPECT_EQ(dialog.teExecutionTime->isEnabled(), c.ExecutionTime) << c.Period;
        dialog.UpdateActions();
        // With no day ticked, only the week page holds OK back; the other periods ignore the days.
        EXPECT_EQ(dialog.aOK()->isEnabled(), c.Page != dialog.tsWeek) << c.Period;
    }
    dialog.cbRepeatPeriod->setCurrentText("Week");
    // One day is enough to release OK.
    dialog.cbWeekDays[6]->setChecked(true);
    dialog.UpdateActions();
    EXPECT_TRUE(dialog.aOK()->isEnabled());
}

TEST_F(EditTask, StartOnceDisablesTheRecurringPanel)
{
    TfmEditTask dialog;
    dialog.show();
    dialog.cbRepeatPeriod->setCurrentText("Minute");
    EXPECT_TRUE(dialog.edStartOnSecond->isEnabled());
    EXPECT_FALSE(dialog.deRepeatUntil->isEnabled());
    // click() also emits the clicked signal, which setChecked() does not, so the dialog reacts as
    // it would to a user.
    dialog.cbRepeatUntil->click();
    EXPECT_TRUE(dialog.deRepeatUntil->isEnabled());
    EXPECT_FALSE(dialog.edRunOnceStartDate->isEnabled());
    dialog.rbStartOnce->click();
    ASSERT_TRUE(dialog.rbStartOnce->isChecked());
    // The date of "repeat until" and the second were both enabled above, so their being disabled
    // now comes from the choice of a single start. The casts give the list one common element
    // type.
    for (QWidget* w : {static_cast<QWidget*>(dialog.deStartDate), static_cast<QWidget*>(dialog.seRepeatEach),
                       static_cast<QWidget*>(dialog.pcRecurringSpec), static_cast<QWidget*>(dialog.edStartOnSecond),
                       static_cast<QWidget*>(dialog.deRepeatUntil)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(dialog.edRunOnceStartDate->isEnabled());
    EXPECT_TRUE(dialog.edRunOnceStartTime->isEnabled());
}

TEST_F(EditTask, NegativeMinuteOrSecondBecomesZero)
{
    TfmEditTask dialog;
    dialog.show();
    for (QSpinBox* box : {dialog.edStartOnMinute, dialog.edStartOnSecond}) {
        // Starting from 30 makes sure that the zero below is a result and not a value left from
        // the beginning.
        box->setValue(30);
        box->setFocus();
        box->selectAll();
        // Typed over the selected text, as a user would do it. A box that merely refused the minus
        // sign would end at 5, not at 0.
        QTest::keyClicks(box, "-5");
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(box->value(), 0) << box->objectName().toStdString();
        EXPECT_EQ(box->maximum(), 59);
    }
}

TEST_F(EditTask, ConfirmingAProductNotInstalledAsksWithItsTitle)
{
    TfmEditTask dialog;
    dialog.LoadTask(Task("Nightly", 1), true);
    dialog.show();
    QString asked;
    // Builds a dialog step for a given answer. The step runs after this lambda has returned, so it
    // holds the result by value, while the text goes to the test's own variable by reference.
    const auto answer = [&asked](int result) {
        return [&asked, result](QDialog& box) {
            asked = static_cast<TMessageDlgForm&>(box).TextLabel()->text();
            box.done(result);
        };
    };
    test::OnNextModal(answer(mrNo));
    // Needed before the click: a disabled button ignores the mouse, and the question would never
    // come.
    dialog.UpdateActions();
    QTest::mouseClick(dialog.bOk(), Qt::LeftButton);
    EXPECT_TRUE(asked.startsWith("Velmora Pernox is not installed on your computer and the task will be failed."))
        << asked.toStdString();
    // No returns to the open editor; Yes, given below, accepts the task although the product is
    // missing.
    EXPECT_TRUE(dialog.isVisible());
    test::OnNextModal(answer(mrYes));
    QTest::mouseClick(dialog.bOk(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(EditTask, CarrierRoundTripsAndCancelLeavesIt)
{
    Install({2});
    TInterprocTask task = Task("Weekly copy", 2);
    // A reference into the task, so the values set here are the ones that LoadTask reads. The
    // numbers all differ, so two fields swapped on the way through the dialog would show: minute
    // 12 and second 34, for example.
    TSchedulerTask& s = task.Schedule;
    s.TaskType = ttRecurring;
    s.StartDate = 46000;
    s.RepeatInterval = 3;
    s.RepeatPeriod = rpWeek;
    s.ExecuteTime = 0.75;
    s.FinishByDate = true;
    s.FinishDate = 46100;
    s.RunOnceDate = 46050.5;
    s.WeekDays = {wdTuesday, wdSunday};
    s.StartAtMinute = 12;
    s.StartAtSecond = 34;
    s.Disabled = true;
    task.Action.LogFile = "/p/run.log";

    TfmEditTask dialog;
    dialog.LoadTask(task, false);
    // An existing task keeps its name: with false as the second argument the name field is locked
    // and the title speaks of editing.
    EXPECT_FALSE(dialog.teTaskName->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), "Edit Scheduled Task");
    TInterprocTask back;
    dialog.SaveTask(back);
    // Comparing the written documents covers every field they hold at once, including the log file
    // and the disabled flag.
    EXPECT_EQ(DocumentToText(back), DocumentToText(task));

    test::OnNextModal([](QDialog& d) { d.done(QDialog::Rejected); });
    TInterprocTask kept = Task("x", 2);
    const std::string before = DocumentToText(kept);
    // A rejected dialog returns false and must not write to the task it was given, which the text
    // taken before proves.
    EXPECT_FALSE(EditTaskDialog(kept, true));
    EXPECT_EQ(DocumentToText(kept), before);
    test::OnNextModal([](QDialog& d) {
        auto& editor = static_cast<TfmEditTask&>(d);
        EXPECT_EQ(editor.windowTitle(), "Add Scheduled Task");
        editor.teTaskName->setText("renamed");
        editor.UpdateActions();
        QTest::mouseClick(editor.bOk(), Qt::LeftButton);
    });
    EXPECT_TRUE(EditTaskDialog(kept, true));
    // The accepted values arrive in the same object that the cancelled dialog left alone.
    EXPECT_EQ(kept.Schedule.Name, "renamed");
}

TEST_F(EditTask, ProjectDropDownListsTheRecentProjectsOfOrvexCom)
{
    Install({2});
    const auto config = Home.Folder / "common" / "Morvath" / "Velmora Orvex" / "config.xml";
    std::filesystem::create_directories(config.parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the drop-down reads it. The second path holds a blank and an escaped ampersand, which must
    // come back as a plain one.
    std::ofstream(config) << "<?xml version=\"1.0\" standalone =\"yes\"?>\r\n<Root>\r\n  <RecentProjects>\r\n"
                             "    <item0>/p/one.xml</item0>\r\n    <item1>/p/with blank &amp; more.xml</item1>\r\n"
                             "  </RecentProjects>\r\n</Root>\r\n";
    TfmEditTask dialog;
    dialog.LoadTask(Task("t", 2), true);
    dialog.show();
    QTest::mouseClick(dialog.feProjectFile->DropDownButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.feProjectFile->HistoryItems, (QStringList{"/p/one.xml", "/p/with blank & more.xml"}));
    const auto actions = dialog.feProjectFile->HistoryMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    // Triggers the second entry directly, without a mouse position in the popup; its path goes
    // into the edit field.
    actions[1]->trigger();
    EXPECT_EQ(dialog.feProjectFile->FileName(), "/p/with blank & more.xml");
    // Triggering an action from code does not close the popup, so it is closed here.
    dialog.feProjectFile->HistoryMenu()->close();

    // The sibling products are not part of this system; other ids have no list.
    std::vector<std::string> list{"stale"};
    try {
        TAppComServers::FillRecentProjects(1, list);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // rfind with position 0 is a test for the beginning of the text; whatever follows the
        // first sentence is not compared.
        EXPECT_EQ(std::string(e.what()).rfind("Velmora Pernox is not installed.", 0), 0u) << e.what();
    }
    TAppComServers::FillRecentProjects(77, list);
    EXPECT_TRUE(list.empty());
}
