// Renders the agent's windows into PNG files to be looked at (tools/ui-screenshots.sh).
#include "scheduler/agent/AgentProducts.h"
#include "scheduler/agent/EditTaskF.h"
#include "scheduler/agent/OptionsF.h"
#include "scheduler/engine/SchedulerEngine.h"

#include "framework/ui/testing/UiTesting.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>

#include <filesystem>

using namespace orvex;

TEST(Screenshots, AgentTaskEditorOnEachPageAndPreferences)
{
    // A fixed folder, emptied first, so registry entries of an earlier run cannot change the
    // pictures.
    const auto home = std::filesystem::path(ORVEX_BINARY_DIR) / "scheduler" / "test-tmp" / "agent-screenshots";
    std::filesystem::remove_all(home);
    // This default holds for the whole process, so it is reset at the end of the test.
    TRegistryLocation::SetDefault(TRegistryLocation::InFolder(home / "registry"));
    RegisterAgentProducts();
    {
        TRegistry registry(HKEY_CURRENT_USER);
        registry.CreateKey(TMsAppConsts().GetRegistryKey());
    }
    TInterprocTask task;
    task.Schedule.Name = "Nightly shop copy";
    task.Schedule.WeekDays = {wdMonday, wdWednesday, wdFriday};
    task.Action.ToolID = 2;
    task.Action.ProjectFile = "/home/user/Projects/shop-project.xml";
    task.Action.LogFile = "/home/user/Projects/shop.log";
    // Every period gets a new dialog loaded from the same task, so no picture depends on the one
    // before. The period is chosen after LoadTask, which would otherwise set the task's own.
    for (const char* period : {"Minute", "Hour", "Day", "Week", "Month"}) {
        TfmEditTask dialog;
        dialog.LoadTask(task, true);
        dialog.cbRepeatPeriod->setCurrentText(period);
        // The period in lower case ends the file name: "Week" gives agent-edit-task-week.
        EXPECT_TRUE(test::SaveScreenshot(dialog, QString("agent-edit-task-%1").arg(QString(period).toLower())));
    }
    TfmEditTask once;
    task.Schedule.TaskType = ttRunOnce;
    // False loads the task as an existing one to edit, where the calls above load it as a new one.
    once.LoadTask(task, false);
    EXPECT_TRUE(test::SaveScreenshot(once, "agent-edit-task-once"));

    TSchedulerXmlOptions options;
    TfmOptions preferences;
    preferences.LoadOptions(options);
    EXPECT_TRUE(test::SaveScreenshot(preferences, "agent-preferences-agent"));
    // Same dialog, second page: the options stay loaded and only the tab changes.
    preferences.pcOptions->setCurrentIndex(1);
    EXPECT_TRUE(test::SaveScreenshot(preferences, "agent-preferences-scheduler"));
    TRegistryLocation::ResetDefault();
}
