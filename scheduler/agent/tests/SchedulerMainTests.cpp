// The agent's window offscreen against a real console service: listing, adding, running,
// history, the scheduler log, pause, the close and exit rules, and a service that goes away.
#include "scheduler/agent/AgentEngine.h"
#include "scheduler/agent/AgentProducts.h"
#include "scheduler/agent/EditTaskF.h"
#include "scheduler/agent/SchedulerMainF.h"
#include "scheduler/agent/tests/AgentTestSupport.h"

#include "framework/BaseAppConsts.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace orvex;
using namespace orvex::testing;

namespace {

// Builds a task that does not fall due while the tests go on: dates count in days, so the start
// lies 365 days ahead. A run therefore begins only when a test asks for it.
TInterprocTask RunOnceTask(const std::string& name, const std::string& project, int toolId = 2)
{
    TSchedulerTask schedule;
    schedule.Name = name;
    schedule.TaskType = ttRunOnce;
    schedule.RunOnceDate = NowDateTime() + 365;
    TTaskAction action;
    action.ToolID = toolId;
    action.ProjectFile = project;
    return TInterprocTask(schedule, action);
}

std::vector<std::string> Column(const QTreeWidget& tree, int column)
{
    std::vector<std::string> texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts.push_back(tree.topLevelItem(i)->text(column).toStdString());
    return texts;
}

// The run state is kept as a number in column 0's user data; the tests read 1 as running and 0 as
// idle. The row must exist, since a null pointer would be dereferenced.
int State(const QTreeWidgetItem* row) { return row->data(0, Qt::UserRole).toInt(); }

// Finds a top-level row by its exact name, or gives null. The waiting loops call it again on every
// poll instead of keeping the pointer, so a list that is rebuilt in the meantime does not leave
// them with a deleted row.
QTreeWidgetItem* Row(const QTreeWidget& tree, const std::string& name)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        if (tree.topLevelItem(i)->text(0).toStdString() == name)
            return tree.topLevelItem(i);
    return nullptr;
}

// Binary mode keeps the bytes as they are for the comparison with the engine's log. A file that
// cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The text of a message box, and the button with that caption pressed.
void Answer(QDialog& dialog, const QString& caption, std::string* text = nullptr)
{
    // The cast to a reference throws when another kind of dialog came up, so the test fails here
    // instead of reading the wrong widgets.
    auto& box = dynamic_cast<TMessageDlgForm&>(dialog);
    if (text)
        *text = box.TextLabel()->text().toStdString();
    // Captions may carry an '&' for the shortcut key. It is removed from a copy of the text, so
    // the button itself keeps it.
    for (QPushButton* b : box.Buttons())
        if (b->text().remove('&') == caption) {
            b->click();
            return;
        }
    // Without the expected button the dialog is still closed; otherwise its modal loop would hold
    // the test forever.
    ADD_FAILURE() << "no button " << caption.toStdString();
    dialog.done(-1);
}

class MainWindow : public ::testing::Test {
protected:
    MainWindow()
        : Home(::testing::UnitTest::GetInstance()->current_test_info()->name()), Folders(Home),
          Service(std::make_unique<TConsoleService>())
    {
        // The products are registered first because the next line looks one of them up. Its id, 2,
        // is also the default tool of RunOnceTask.
        RegisterAgentProducts();
        TRegistry(HKEY_CURRENT_USER).CreateKey(TAppEnumerator::FindByProductId(2)->GetRegistryKey());
        Engine.Folders = Folders.Folders();
        Engine.ServerProgram = ORVEX_VELSERVICE_PATH;
        Engine.Open();
        // Off here so that leaving does not ask for confirmation; a test about that question turns
        // it on itself.
        Engine.Options.ConfirmExit = false;
    }
    ~MainWindow() override
    {
        // Answers that no dialog used up are dropped, or they would reply to the first dialog of
        // the next test. The window goes before the engine it points to. Close may throw when the
        // service is already gone, and an exception must not leave a destructor.
        test::ModalSteps().clear();
        Window.reset();
        try {
            Engine.Close();
        } catch (const std::exception&) {
        }
    }
    // A second call builds the new window first and then destroys the old one, so references to
    // the earlier window are dead afterwards. SetEngine comes last and fills the list from the
    // tasks the engine has by then.
    TfmSchedulerMain& MakeWindow()
    {
        Window = std::make_unique<TfmSchedulerMain>();
        Window->SetEngine(&Engine);
        return *Window;
    }

    // Members are built in this order and destroyed in reverse: the folders need the home, and the
    // window holds a pointer to the engine, so it must be declared after it.
    TSchedulerHome Home;
    TServiceFolders Folders;
    std::unique_ptr<TConsoleService> Service;
    TAgentEngine Engine;
    std::unique_ptr<TfmSchedulerMain> Window;
};

} // namespace

TEST_F(MainWindow, ListsAddsRunsAndShowsTheRunsHistory)
{
    // Added before the window exists, so the list below shows what SetEngine loads and not what
    // later notices bring.
    for (const char* name : {"New task", "New task1"}) {
        TInterprocTask task = RunOnceTask(name, "/projects/" + std::string(name) + ".xml");
        Engine.AddTask(task);
    }
    TfmSchedulerMain& w = MakeWindow();
    EXPECT_EQ(Column(*w.tlTasks, 0), (std::vector<std::string>{"New task", "New task1"}));
    // The task was given "/projects/New task.xml"; the column shows just the file name.
    EXPECT_EQ(w.tlTasks->topLevelItem(0)->text(1), "New task.xml");
    EXPECT_EQ(w.tlTasks->topLevelItem(0)->text(4), "(none)");
    EXPECT_FALSE(w.paServiceUnavailable->isVisibleTo(&w));
    EXPECT_EQ(w.windowTitle(), "Velmora Task Scheduler Agent");
    EXPECT_EQ(w.tlTasks->currentItem()->text(0), "New task");
    EXPECT_NE(w.reDetails->toPlainText().indexOf("Task name: New task"), -1);
    EXPECT_NE(w.reDetails->toPlainText().indexOf("Application: Velmora Orvex"), -1);

    // The focused task stays focused across a refresh.
    w.tlTasks->setCurrentItem(Row(*w.tlTasks, "New task1"));
    w.RefreshTasks();
    EXPECT_EQ(w.FocusedTaskName(), "New task1");

    // Add Task proposes the first free name; letter case counts. The new task's project comes
    // through a pipe, so its run waits inside the product until the test lets it go.
    const auto fifo = Home.Folder / "project.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string proposed;
    // The answer is queued before the action is triggered, since the editor blocks inside
    // trigger(). Capturing locals by reference works because the handler runs before that call
    // returns.
    test::OnNextModal([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfmEditTask&>(dialog);
        proposed = editor.teTaskName->text().toStdString();
        editor.feProjectFile->SetText(QString::fromStdString(fifo.string()));
        editor.rbStartOnce->setChecked(true);
        // A start one year ahead keeps the scheduler from starting the task by itself, so the run
        // below is the one the test triggers.
        editor.edRunOnceStartDate->setDate(QDate::currentDate().addYears(1));
        editor.UpdateControls();
        editor.bOk()->click();
    });
    w.aAddTask->trigger();
    EXPECT_EQ(proposed, "New task2");
    ASSERT_NE(Row(*w.tlTasks, "New task2"), nullptr);
    // Adding a task does not move the focus, which is why the new row is selected by hand before
    // Run is used.
    EXPECT_EQ(w.FocusedTaskName(), "New task1");

    // Run: the running state, then the result (an empty project: a failure).
    w.tlTasks->setCurrentItem(Row(*w.tlTasks, "New task2"));
    ASSERT_TRUE(w.aRunTask->isEnabled());
    w.aRunTask->trigger();
    // The trigger returns before the window knows of the run; its state arrives with later events,
    // so the test pumps them until the row says 1.
    ASSERT_TRUE(ProcessEventsUntil([&] { return State(Row(*w.tlTasks, "New task2")) == 1; }));
    EXPECT_TRUE(w.aAbortTask->isEnabled());
    EXPECT_FALSE(w.aRunTask->isEnabled());
    // Opening the pipe lets the product read its project and go on. The condition tells the helper
    // when the run is over, in case it ends without reading.
    ReleaseProjectPipe(fifo, [&] { return State(Row(*w.tlTasks, "New task2")) == 0; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return Row(*w.tlTasks, "New task2")->text(4) == "Failure"; }));
    EXPECT_EQ(State(Row(*w.tlTasks, "New task2")), 0);
    EXPECT_NE(Row(*w.tlTasks, "New task2")->text(3), "N\\A");

    // The history row under Today, its log through a private temporary file.
    w.pcTaskDetails->setCurrentWidget(w.tsActivity);
    ASSERT_EQ(w.tlActivity->topLevelItemCount(), 1);
    QTreeWidgetItem* today = w.tlActivity->topLevelItem(0);
    EXPECT_EQ(today->text(0), "Today");
    ASSERT_EQ(today->childCount(), 1);
    EXPECT_EQ(today->child(0)->text(2), "Failure");
    EXPECT_TRUE(w.aClearTaskLog->isEnabled());
    EXPECT_FALSE(w.aViewActivityLog->isEnabled()); // the category is focused
    w.tlActivity->setCurrentItem(today->child(0));
    ASSERT_TRUE(w.aViewActivityLog->isEnabled());
    std::string opened;
    // Replaces the opening of the file, so no viewer starts on the test machine and the path can
    // be checked. Returning true reports success.
    w.OpenFile = [&](const std::string& file) {
        opened = file;
        return true;
    };
    w.aViewActivityLog->trigger();
    ASSERT_FALSE(opened.empty());
    const std::string log = ReadAll(opened);
    EXPECT_FALSE(log.empty());
    // Column 5 of a history row holds the id by which the engine finds the log, and the file must
    // contain that same text.
    EXPECT_EQ(log, Engine.GetHistoryLog(today->child(0)->text(5).toInt()));
    struct stat st{};
    ASSERT_EQ(stat(opened.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 means that the owner
    // alone can read and write the log.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(opened.substr(opened.rfind('/') + 1, 7), "tasklog");
    EXPECT_EQ(opened.substr(opened.size() - 4), ".txt");
    // The action leaves the file on disk, so the test deletes it.
    std::filesystem::remove(opened);

    // With a clock a day later the same run lies under Yesterday.
    w.Now = [] { return NowDateTime() + 1; };
    // Replacing the clock changes nothing on screen until the details are built again. Today is
    // listed even though its one run has moved to Yesterday.
    w.ShowDetails();
    EXPECT_EQ(Column(*w.tlActivity, 0), (std::vector<std::string>{"Today", "Yesterday"}));

    // A task without history shows only Today, and its log can still be cleared.
    w.tlTasks->setCurrentItem(Row(*w.tlTasks, "New task"));
    EXPECT_EQ(Column(*w.tlActivity, 0), (std::vector<std::string>{"Today"}));
    EXPECT_EQ(w.tlActivity->topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(w.aClearTaskLog->isEnabled());

    // Pause shows in the caption.
    w.aPause->trigger();
    EXPECT_EQ(w.windowTitle(), "Velmora Task Scheduler Agent (paused)");
    EXPECT_TRUE(w.aPause->isChecked());
    w.aPause->trigger();
    EXPECT_EQ(w.windowTitle(), "Velmora Task Scheduler Agent");

    // The scheduler log keeps the newest MaxLogItems messages, newest on top.
    w.aClearSchedulerLog->trigger();
    // Twelve messages against a limit of 10 push out numbers 0 and 1. The top row is then message
    // 11, odd and so an error, and the bottom row is message 2, even and so information. The log
    // was cleared first because the earlier steps had written to it.
    Engine.Options.MaxLogItems = 10;
    for (int i = 0; i < 12; ++i)
        Engine.OnSchedulerMessage("message " + std::to_string(i), i % 2 ? mtError : mtInfo, msLow);
    ASSERT_EQ(w.tlSchedulerLog->topLevelItemCount(), 10);
    EXPECT_EQ(w.tlSchedulerLog->topLevelItem(0)->text(2), "message 11");
    EXPECT_EQ(w.tlSchedulerLog->topLevelItem(0)->text(0), "Error");
    EXPECT_EQ(w.tlSchedulerLog->topLevelItem(9)->text(2), "message 2");
    EXPECT_EQ(w.tlSchedulerLog->topLevelItem(9)->text(0), "Information");
}

TEST(ActivityCategories, ByStartTimeAgainstNow)
{
    struct TCase {
        TDateTime Now, Start;
        TActivityCategory Expected;
    };
    // A Wednesday, so the cases can differ by one rule at a time. Monday the 14th shares its week,
    // Tuesday the 8th only its month, and 30 November neither, though it is just 16 days back. 16
    // December 2025 has the same month and the same ISO week number, 51, but another year, so
    // comparing the numbers without the year would misplace it.
    const TDateTime wed = EncodeDateTime(2026, 12, 16, 12); // ISO week 51
    const TCase cases[] = {
        {wed, EncodeDateTime(2026, 12, 16, 0, 0, 1), TActivityCategory::Today},
        {wed, EncodeDateTime(2026, 12, 20, 9), TActivityCategory::Today}, // a future start
        {wed, EncodeDateTime(2026, 12, 15, 23, 59), TActivityCategory::Yesterday},
        {wed, EncodeDateTime(2026, 12, 14, 10), TActivityCategory::LastWeek}, // Monday, same week
        {wed, EncodeDateTime(2026, 12, 8, 10), TActivityCategory::LastMonth},
        {wed, EncodeDateTime(2026, 11, 30, 10), TActivityCategory::Older},
        {wed, EncodeDateTime(2025, 12, 16, 10), TActivityCategory::Older},
        // Saturday 2 January 2027 lies in the last ISO week of 2026, with the Tuesday before it.
        {EncodeDateTime(2027, 1, 2, 12), EncodeDateTime(2026, 12, 29, 10), TActivityCategory::LastWeek},
    };
    // The start is printed on failure, which tells which row of the table went wrong.
    for (const TCase& c : cases)
        EXPECT_EQ(ActivityCategory(c.Start, c.Now), c.Expected) << c.Start;
}

TEST_F(MainWindow, CloseHidesToTheTrayOnlyWhereThereIsOne)
{
    TfmSchedulerMain& w = MakeWindow();
    // With a tray, close() merely hides the window: it is invisible but not finished, and a
    // balloon tells the user about it.
    w.SetTrayAvailable(true);
    w.show();
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Finished());
    EXPECT_EQ(w.BalloonCount(), 1);
    w.ShowWindow();
    w.close();
    EXPECT_EQ(w.BalloonCount(), 1); // the first time only

    // No tray: the close button is Exit, with its question, and no balloon.
    w.SetTrayAvailable(false);
    w.ShowWindow();
    Engine.Options.ConfirmExit = true;
    std::string question;
    // The question must be answered No here: the window then stays both visible and unfinished, so
    // the test can go on with it.
    test::OnNextModal([&](QDialog& d) { Answer(d, "No", &question); });
    w.close();
    EXPECT_EQ(question, "Are you sure you wish to quit Velmora Task Scheduler Agent?");
    EXPECT_FALSE(w.Finished());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.BalloonCount(), 1);

    // The end of the session closes without asking.
    w.SetTrayAvailable(true);
    bool asked = false;
    // A trap instead of an answer. If a question did come up, it would be noted and closed, and
    // the test would fail on the flag instead of hanging.
    test::OnNextModal([&](QDialog& d) {
        asked = true;
        d.done(-1);
    });
    // The tray is available again, so without this notice close() would just hide the window, as
    // at the start of the test.
    w.QueryEndSession();
    w.close();
    EXPECT_TRUE(w.Finished());
    EXPECT_FALSE(asked);
    // The trap was not used up, so it is removed before it can catch a later dialog.
    test::ModalSteps().clear();
}

TEST_F(MainWindow, ExitAsksAboutRunningTasksOnlyInApplicationMode)
{
    // Two runs wait inside the product on their project, read through a pipe.
    std::vector<std::filesystem::path> fifos;
    for (const char* name : {"first", "second"}) {
        fifos.push_back(Home.Folder / (std::string(name) + ".fifo"));
        ASSERT_EQ(mkfifo(fifos.back().c_str(), 0600), 0);
        TInterprocTask task = RunOnceTask(name, fifos.back().string());
        Engine.AddTask(task);
    }
    TfmSchedulerMain& w = MakeWindow();
    Engine.RunTask("first");
    Engine.RunTask("second");
    // Both rows must show running at the same moment, because the question below counts them: "2
    // task(s)".
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return State(Row(*w.tlTasks, "first")) == 1 && State(Row(*w.tlTasks, "second")) == 1; }));
    w.tlTasks->setCurrentItem(Row(*w.tlTasks, "first"));
    EXPECT_TRUE(w.aAbortTask->isEnabled());
    EXPECT_FALSE(w.aEditTask->isEnabled());

    std::string question;
    test::OnNextModal([&](QDialog& d) { Answer(d, "No", &question); });
    w.aExit->trigger();
    EXPECT_EQ(question, "2 task(s) are executing this moment.\nDo you want to stop the task(s) and quit?");
    EXPECT_FALSE(w.Finished());

    // In service mode the tasks keep running in the service: no question.
    Engine.ConnectToRunningInstance = true;
    bool asked = false;
    test::OnNextModal([&](QDialog& d) {
        asked = true;
        d.done(-1);
    });
    // Leaves at once although both runs are still waiting on their pipes; the next part of the
    // test needs them alive.
    w.aExit->trigger();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(w.Finished());
    test::ModalSteps().clear();

    // Back in application mode, Yes asks the service to stop both runs and quits.
    Engine.ConnectToRunningInstance = false;
    // Replaces the finished window, so w must not be used from here on. The new one finds the two
    // runs still going and asks its question again.
    TfmSchedulerMain& again = MakeWindow();
    test::OnNextModal([&](QDialog& d) { Answer(d, "Yes"); });
    again.aExit->trigger();
    EXPECT_TRUE(again.Finished());

    // The runs end, by the stop or when their empty projects arrive, whichever comes first.
    for (size_t i = 0; i < fifos.size(); ++i) {
        const char* name = i == 0 ? "first" : "second";
        ReleaseProjectPipe(fifos[i], [&] { return State(Row(*again.tlTasks, name)) == 0; });
    }
    // The loop above waited for one run at a time; this makes sure that both have ended before the
    // fixture closes the engine and the service.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return State(Row(*again.tlTasks, "first")) == 0 && State(Row(*again.tlTasks, "second")) == 0; }));
}

TEST_F(MainWindow, ALostServiceShowsThePanelAndConnectReopens)
{
    TInterprocTask task = RunOnceTask("kept", "/projects/kept.xml");
    Engine.AddTask(task);
    TfmSchedulerMain& w = MakeWindow();
    EXPECT_FALSE(w.aConnectToService->isVisible());
    std::string message;
    // Queued before the service is killed, because the notice comes up while the events are being
    // processed below.
    test::OnNextModal([&](QDialog& d) { Answer(d, "OK", &message); });
    Service->Process.Stop(SIGKILL);
    // The process was killed through its own member and not through the service object, so the
    // object's flag is set by hand.
    Service->Stopped = true;
    ASSERT_TRUE(ProcessEventsUntil([&] { return !message.empty(); }));
    EXPECT_EQ(message, "Velmora Schediler Service is unavailable.");
    EXPECT_FALSE(Engine.Opened());
    EXPECT_TRUE(w.paServiceUnavailable->isVisibleTo(&w));
    // The task is not lost, though the list is empty: without a connection nothing is shown, and
    // adding is disabled.
    EXPECT_EQ(w.tlTasks->topLevelItemCount(), 0);
    EXPECT_FALSE(w.aAddTask->isEnabled());
    EXPECT_TRUE(w.aConnectToService->isVisible());

    // A new service over the same folders. That "kept" comes back after connecting shows that it
    // was read from storage and not from the window's memory.
    Service = std::make_unique<TConsoleService>();
    w.aConnectToService->trigger();
    EXPECT_TRUE(Engine.Opened());
    EXPECT_FALSE(w.paServiceUnavailable->isVisibleTo(&w));
    EXPECT_EQ(Column(*w.tlTasks, 0), (std::vector<std::string>{"kept"}));
    EXPECT_FALSE(w.aConnectToService->isVisible());
}

TEST(Screenshots, AgentMainWindowPagesAndTrayMenu)
{
    TSchedulerHome home("agent-main-screenshots");
    TServiceFolders folders(home);
    auto service = std::make_unique<TConsoleService>();
    RegisterAgentProducts();
    TAgentEngine engine;
    engine.Folders = folders.Folders();
    engine.ServerProgram = ORVEX_VELSERVICE_PATH;
    engine.Open();
    for (const char* name : {"Nightly shop copy", "Weekly archive", "Month end"}) {
        TInterprocTask task = RunOnceTask(name, std::string("/home/user/Projects/") + name + ".xml");
        // One recurring task gives the details page a weekly schedule to show; 0.75 of a day is
        // 18:00.
        if (std::string(name) == "Weekly archive") {
            task.Schedule.TaskType = ttRecurring;
            task.Schedule.RepeatPeriod = rpWeek;
            task.Schedule.StartDate = NowDateTime();
            task.Schedule.ExecuteTime = 0.75;
            task.Schedule.WeekDays = {wdSaturday};
        }
        engine.AddTask(task);
    }
    {
        TfmSchedulerMain w;
        w.SetEngine(&engine);
        w.tlTasks->setCurrentItem(Row(*w.tlTasks, "Nightly shop copy"));
        w.aRunTask->trigger();
        // The screenshots of the history and the log need a finished run, so the test waits for
        // its result first.
        ASSERT_TRUE(ProcessEventsUntil([&] { return Row(*w.tlTasks, "Nightly shop copy")->text(4) == "Failure"; }));
        w.tlTasks->setCurrentItem(Row(*w.tlTasks, "Weekly archive"));
        EXPECT_TRUE(test::SaveScreenshot(w, "agent-main-details"));
        w.tlTasks->setCurrentItem(Row(*w.tlTasks, "Nightly shop copy"));
        w.pcTaskDetails->setCurrentWidget(w.tsActivity);
        w.tlActivity->expandAll();
        EXPECT_TRUE(test::SaveScreenshot(w, "agent-main-activity"));
        w.pcTaskDetails->setCurrentWidget(w.tsSchedulerLog);
        EXPECT_TRUE(test::SaveScreenshot(w, "agent-main-scheduler-log"));
        w.TrayMenuPopup();
        EXPECT_TRUE(test::SaveScreenshot(*w.pmTray, "agent-tray-menu"));
        w.hide();
        // ServiceUnavailable opens a message box, which would block the test without an answer
        // waiting for it.
        test::OnNextModal([](QDialog& d) { d.done(1); });
        w.ServiceUnavailable();
        EXPECT_TRUE(test::SaveScreenshot(w, "agent-main-unavailable"));
        test::ModalSteps().clear();
        // The window lets go of the engine before it is destroyed, and the inner block ends its
        // life before the engine is closed.
        w.SetEngine(nullptr);
    }
    engine.Close();
}
