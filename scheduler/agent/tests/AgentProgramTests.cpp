// The agent's start against the service manager (a fake stands in: no service manager runs
// here) and a real service program; the new-task requests of the Calvern client served by an
// agent window in this process or by an agent program that the client starts.
#include "scheduler/agent/AgentComServer.h"
#include "scheduler/agent/AgentEngine.h"
#include "scheduler/agent/AgentProducts.h"
#include "scheduler/agent/AgentProgram.h"
#include "scheduler/agent/EditTaskF.h"
#include "scheduler/agent/SchedulerMainF.h"
#include "scheduler/agent/ServiceManager.h"
#include "scheduler/agent/tests/AgentTestSupport.h"
#include "scheduler/engine/SchedulerServer.h"

#include "framework/BaseAppConsts.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "platform/registry/Registry.h"
#include "products/ProductConsts.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <fstream>
#include <sstream>

using namespace orvex;
using namespace orvex::testing;

namespace {

// Stands in for systemd's service manager, which does not run here.
class TFakeServiceControl : public TServiceControl {
public:
    // Kept apart from the control because the factory builds a new control on each call: counts
    // and the current state carry over from one control to the next. The defaults describe a
    // service that is installed, stopped and starts on request.
    struct TState {
        bool Installed = true;
        TServiceState Current = TServiceState::Stopped;
        TServiceState AfterStart = TServiceState::Running;
        int StartRequests = 0;
        int StateReads = 0;
    };
    explicit TFakeServiceControl(TState& state) : F(state) {}
    bool Exists(const std::string&) override { return F.Installed; }
    TServiceState State(const std::string& name) override
    {
        // Counted before the installed check, so a read that throws is counted too.
        ++F.StateReads;
        if (!F.Installed)
            throw EServiceNotInstalled(name);
        return F.Current;
    }
    std::string Backend() const override { return "fake"; }

protected:
    // Moves straight to AfterStart with no delay. A test that sets AfterStart to Stopped gets a
    // service that takes the request and never comes up.
    void RequestStart(const std::string&) override
    {
        ++F.StartRequests;
        F.Current = F.AfterStart;
    }

private:
    // A reference into the fixture, which has to outlive every control made from it.
    TState& F;
};

// A file that cannot be opened gives an empty string, so the caller sees missing lines and not an
// error.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives each test a home folder named after it and a fake service manager that the test steers
// through Fake. Home is declared before Folders, which is built from it, and Fake before Program,
// so the state is still there while the program is destroyed.
class AgentStart : public ::testing::Test {
protected:
    AgentStart() : Home(::testing::UnitTest::GetInstance()->current_test_info()->name()), Folders(Home)
    {
        RegisterAgentProducts();
        // The factory is static and captures this fixture, so the destructor has to take it out
        // again; otherwise the next manager would call into a destroyed object.
        TServiceManager::SetControlFactory([this] { return std::make_unique<TFakeServiceControl>(Fake); });
        Program.Folders = Folders.Folders();
        Program.ServerProgram = ORVEX_VELSERVICE_PATH;
    }
    ~AgentStart() override
    {
        TServiceManager::SetControlFactory(nullptr);
        // Some tests queue a step for a question that must not come. Left in the queue, it would
        // answer the first dialog of a later test.
        test::ModalSteps().clear();
    }
    // Answers the three-button question with the caption's button; records its text.
    void AnswerStartQuestion(const QString& caption)
    {
        test::OnNextModal([this, caption](QDialog& d) {
            // The reference cast throws when some other dialog comes up, so a wrong window cannot
            // pass for the question.
            auto& box = dynamic_cast<TMessageDlgForm&>(d);
            Question = box.TextLabel()->text().toStdString();
            for (QPushButton* b : box.Buttons())
                if (b->text().remove('&') == caption)
                    return b->click();
            // No button has this caption: the dialog is closed all the same, so the test goes on
            // to its checks and does not hang in the modal loop.
            d.done(-1);
        });
    }
    TSchedulerHome Home;
    TServiceFolders Folders;
    TFakeServiceControl::TState Fake;
    TAgentProgram Program;
    std::string Question;
};

} // namespace

TEST_F(AgentStart, InstalledAndRunningBindsInServiceMode)
{
    // Started before the agent, so that there is a registered instance to bind to.
    TConsoleService service;
    Fake.Current = TServiceState::Running;
    bool asked = false;
    test::OnNextModal([&](QDialog& d) {
        asked = true;
        d.done(-1);
    });
    ASSERT_TRUE(Program.Start());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(Program.Engine()->ConnectToRunningInstance);
    EXPECT_FALSE(Program.Engine()->StartedByMe());
    TfmSchedulerMain window;
    window.SetEngine(Program.Engine());
    EXPECT_EQ(window.windowTitle(), "Velmora Task Scheduler Agent (service mode)");
    // The window lives until the end of the test, so it lets go of the engine before Stop ends it.
    window.SetEngine(nullptr);
    Program.Stop();
}

TEST_F(AgentStart, InstalledAndStoppedAsksAndRunsAsApplication)
{
    // Fake keeps its defaults, installed and stopped, and no console service runs; this is the
    // state that brings up the question.
    AnswerStartQuestion("Run as application");
    ASSERT_TRUE(Program.Start());
    EXPECT_EQ(Question,
              "Velmora Task Scheduler isn't started.\nDo you wish to start the service or run scheduler as application?");
    EXPECT_EQ(Fake.StartRequests, 0);
    // No service instance ran: the agent started one and its engine, and stops both at Exit.
    EXPECT_FALSE(Program.Engine()->ConnectToRunningInstance);
    EXPECT_TRUE(Program.Engine()->StartedByMe());
    Program.Stop();
    // Blocks on the instance's lock file until its holder lets go, so the connect below cannot
    // meet an instance that is still ending.
    WaitForInstanceEnd(Folders.Folders(), kSchedulerClassId);
    EXPECT_FALSE(ConnectRunning(kSchedulerClassId, Folders.Folders()));
}

TEST_F(AgentStart, StoppedServiceAnswers)
{
    // Close: the agent ends.
    AnswerStartQuestion("Close");
    EXPECT_FALSE(Program.Start());
    EXPECT_FALSE(Question.empty());

    // Start service: started and waited for, then bound to the running instance.
    TConsoleService service;
    AnswerStartQuestion("Start service");
    ASSERT_TRUE(Program.Start());
    // The fake only changes its state; the instance the agent binds to is the console service
    // above. The count is for the whole test, so it also shows that Close requested no start.
    EXPECT_EQ(Fake.StartRequests, 1);
    EXPECT_TRUE(Program.Engine()->ConnectToRunningInstance);
    Program.Stop();
}

TEST_F(AgentStart, NotInstalledAsksNothingAndRunsAsApplication)
{
    TConsoleService service;
    Fake.Installed = false;
    bool asked = false;
    test::OnNextModal([&](QDialog& d) {
        asked = true;
        d.done(-1);
    });
    ASSERT_TRUE(Program.Start());
    EXPECT_FALSE(asked);
    // False although a console service is registered: what the service manager says decides the
    // mode, not the presence of an instance.
    EXPECT_FALSE(Program.Engine()->ConnectToRunningInstance);
    Program.Stop();
    test::ModalSteps().clear();
}

TEST_F(AgentStart, ServiceManagerStates)
{
    TServiceManager manager;
    manager.Open();
    // A wait of -1 answers at once, without reading the state.
    EXPECT_TRUE(manager.StartServiceAndWait("VelmoraScheduler", -1));
    EXPECT_EQ(Fake.StateReads, 0);
    // A start request moves Current to AfterStart, which is Running by default, so the stopped
    // state is set again before the next wait.
    Fake.Current = TServiceState::Stopped;
    Fake.AfterStart = TServiceState::Stopped;
    // The request is taken but the state stays Stopped, so the wait runs out and reports false.
    EXPECT_FALSE(manager.StartServiceAndWait("VelmoraScheduler", 30));
    Fake.AfterStart = TServiceState::Running;
    EXPECT_TRUE(manager.StartServiceAndWait("VelmoraScheduler", 30));
    // The successful start above left the fake at Running, which the manager reports as the number
    // 3.
    EXPECT_EQ(manager.GetServiceState("VelmoraScheduler"), 3);

    // Without systemd there is no service manager: not installed, with a log line.
    TServiceManager::SetControlFactory(nullptr);
    TServiceManager none;
    none.Open();
    EXPECT_FALSE(none.ServiceExists("VelmoraScheduler"));
    EXPECT_THROW(none.GetServiceState("VelmoraScheduler"), EServiceNotInstalled);
}

// ---- new-task requests

namespace {

class NewTaskRequest : public AgentStart {
protected:
    NewTaskRequest()
    {
        Fake.Installed = false;
        // Product 2 installed, in this process's registry and in the one child programs read.
        const std::string key = TAppEnumerator::FindByProductId(2)->GetRegistryKey();
        TRegistry(HKEY_CURRENT_USER).CreateKey(key);
        TRegistry(HKEY_CURRENT_USER, TRegistryLocation::InFolder(Home.Folder / "config" / "orvex")).CreateKey(key);
    }
    // Waits in the Qt loop because the agent window that serves the request may live on this very
    // thread; a blocking wait would leave client and window waiting for each other. Returns the
    // exit status, and err receives the child's error stream.
    int RunCalvern(const std::vector<std::string>& args, std::string* err = nullptr)
    {
        TChildProcess child;
        std::vector<std::string> argv{ORVEX_CALVERN_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        child.Start(argv);
        return WaitInLoop(child, err);
    }
};

} // namespace

TEST_F(NewTaskRequest, CalvernRejectsBadArguments)
{
    // Wrong count, wrong id and empty file in turn. "2x" stands for an id that starts as a number
    // but does not end as one.
    const std::vector<std::vector<std::string>> cases = {{}, {"2"}, {"two", "/p.xml"}, {"2x", "/p.xml"},
                                                         {"", "/p.xml"}, {"2", ""}, {"2", "/p.xml", "more"}};
    for (const auto& args : cases) {
        std::string err;
        EXPECT_NE(RunCalvern(args, &err), 0) << args.size();
        EXPECT_NE(err.find("Usage: Calvern PRODUCT_ID PROJECT_FILE"), std::string::npos) << err;
    }
}

TEST_F(NewTaskRequest, ARunningAgentWindowOpensTheEditorAndAddsTheTask)
{
    TConsoleService service;
    ASSERT_TRUE(Program.Start());
    TfmSchedulerMain window;
    window.SetEngine(Program.Engine());
    // Declared after the window its callback refers to, so it is destroyed first and no request
    // can reach a dead window.
    TAgentComServer server([&](std::int32_t id, const std::string& file) { window.AddTaskFor(id, file); },
                           Folders.Folders());
    std::string name, product, project;
    // Runs later, inside RunCalvern, when the request opens the editor. The values are copied out
    // because the editor is gone by the time they are compared.
    test::OnNextModal([&](QDialog& d) {
        auto& editor = dynamic_cast<TfmEditTask&>(d);
        name = editor.teTaskName->text().toStdString();
        product = editor.cbApplication->currentText().toStdString();
        project = editor.feProjectFile->Text().toStdString();
        editor.bOk()->click();
    });
    EXPECT_EQ(RunCalvern({"2", "/projects/nightly load.xml"}), 0);
    EXPECT_EQ(name, "New task");
    EXPECT_EQ(product, "Velmora Orvex");
    // The blank in the path shows that the file travels as one argument and is not split on the
    // way.
    EXPECT_EQ(project, "/projects/nightly load.xml");
    TInterprocTask* added = Program.Engine()->GetTasks().FindByName("New task");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Action.ToolID, 2);
    EXPECT_EQ(added->Action.ProjectFile, "/projects/nightly load.xml");
    EXPECT_NE(window.tlTasks->topLevelItemCount(), 0);

    // Cancel adds nothing and still ends well.
    test::OnNextModal([](QDialog& d) { d.reject(); });
    EXPECT_EQ(RunCalvern({"2", "/projects/other.xml"}), 0);
    // The one task is the one added before; the cancelled request left the count alone.
    EXPECT_EQ(Program.Engine()->GetTasks().Count(), 1);
    window.SetEngine(nullptr);
    Program.Stop();
}

TEST_F(NewTaskRequest, WithoutAnAgentAnAgentProgramServesOneRequestAndEnds)
{
    TConsoleService service;
    const auto agentLog = std::filesystem::path(SchedulerDataFolder()) / "agentlog.txt";
    struct TCase {
        const char* Answer;
        int TasksAfter;
    };
    // The order matters: both rounds use the same service, which keeps its tasks. Cancel first
    // expects 0 and ok then 1; the other way round, cancel would find the task that ok had left.
    for (const TCase& c : {TCase{"cancel", 0}, TCase{"ok", 1}}) {
        // Set in this process so that the programs started from it inherit the answer, and removed
        // again after the round.
        setenv("ORVEX_AGENT_ANSWER", c.Answer, 1);
        EXPECT_EQ(RunCalvern({"2", "/projects/weekly.xml"}), 0) << c.Answer;
        unsetenv("ORVEX_AGENT_ANSWER");
        // The agent program may outlive the client. Waiting for its end keeps the next round from
        // reaching the old agent, which would still have the previous answer.
        WaitForInstanceEnd(Folders.Folders(), kAgentClassId);
        // Asks the service itself, since the agent that added the task has ended by now.
        auto client = ConnectRunning(kSchedulerClassId, Folders.Folders());
        ASSERT_TRUE(client);
        TInterprocTaskList tasks;
        TAgentEngine::LoadTaskList(std::get<std::string>(client->Call(smGetTasks).at(0)), tasks);
        EXPECT_EQ(tasks.Count(), c.TasksAfter) << c.Answer;
    }
    const std::string log = ReadAll(agentLog);
    for (const char* line : {"Agent initializing...OK", "Agent: starting as automation...OK",
                             "editor: New task|Velmora Orvex|/projects/weekly.xml",
                             "Agent: unregistering COM Server...OK"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("Agent: starting as standalone"), std::string::npos);
}
