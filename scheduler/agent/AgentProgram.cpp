/*
 * Starts the agent, runs its event loop and takes it down again. AgentProgramMain registers the
 * products and sets the log file, then hands over to one of two modes. Standalone opens an engine
 * through TAgentProgram and shares it with the main window, while the automation server passes
 * new-task requests to that window. Automation has a TNewTaskEngine instead and ends when its
 * client has gone. In both modes the server's callback holds a reference to a local object, so the
 * server must go before that object does.
 */
#include "scheduler/agent/AgentProgram.h"

#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/ui/MsgDialogs.h"
#include "products/ProductConsts.h"
#include "scheduler/agent/AgentComServer.h"
#include "scheduler/agent/AgentEngine.h"
#include "scheduler/agent/AgentProducts.h"
#include "scheduler/agent/SchedulerMainF.h"
#include "scheduler/agent/ServiceManager.h"
#include "scheduler/service/EventLog.h"

#include <QApplication>

#include <fmt/format.h>

namespace orvex {

namespace {

void LogInfo(const std::string& line) { GetEventLog().LogInfo(line); }
void LogError(const std::string& line) { GetEventLog().LogError(line); }

} // namespace

// Constructor and destructor are defined here because the header only declares TAgentEngine, and
// the unique_ptr needs the full type to delete it.
TAgentProgram::TAgentProgram() = default;
TAgentProgram::~TAgentProgram() { Stop(); }

bool TAgentProgram::Start()
{
    FEngine = std::make_unique<TAgentEngine>();
    FEngine->Folders = Folders;
    if (!ServerProgram.empty())
        FEngine->ServerProgram = ServerProgram;
    {
        // The inner block ends the service manager's life before the engine is opened.
        TServiceManager manager;
        manager.Open();
        const std::string service = TSchedulerAppConsts::ServiceName();
        if (manager.ServiceExists(service)) {
            if (manager.GetServiceState(service) == 3) {
                FEngine->ConnectToRunningInstance = true;
            } else {
                // The numbers answer the buttons in order: 100 starts the service and connects to
                // it, 200 goes on with ConnectToRunningInstance untouched, and another answer,
                // such as 300 for Close, makes Start return false.
                const int answer = MessageDlgCustom(
                    FormatNamedString("sStartSchedulerService",
                                      "%s isn't started.\nDo you wish to start the service or run scheduler as "
                                      "application?",
                                      TSchedulerAppConsts().ProductTitle()),
                    TMsgDlgType::mtConfirmation,
                    {GetNamedString("sStartServiceButton", "Start service"),
                     GetNamedString("sRunAsApplicationButton", "Run as application"),
                     GetNamedString("sCloseButton", "Close")},
                    {100, 200, 300}, 0, 2);
                if (answer == 100) {
                    LogInfo("Service start pending");
                    LogInfo(manager.StartServiceAndWait(service, 30) ? "Service started." : "Service start fail.");
                    FEngine->ConnectToRunningInstance = true;
                } else if (answer != 200) {
                    return false;
                }
            }
        }
    }
    FEngine->Open();
    return true;
}

// Can be called repeatedly: once the engine is released, later calls return at once, so the
// destructor may follow an explicit Stop. An exception from Close is logged and goes no further,
// because the destructor runs this too, and the engine is released either way.
void TAgentProgram::Stop()
{
    if (!FEngine)
        return;
    try {
        FEngine->Close();
    } catch (const std::exception& e) {
        LogError(e.what());
    }
    FEngine.reset();
}

TfmAgentStub::TfmAgentStub(QWidget* parent) : TfmBase(parent)
{
    setObjectName("fmAgentStub");
    setWindowTitle("Velmora Scheduler Agent");
    resize(width(), 0);
}

int StartAsStandalone(QApplication& app)
{
    LogInfo("Agent: starting as standalone...");
    TAgentProgram program;
    try {
        if (!program.Start())
            return 0;
    } catch (const std::exception& e) {
        LogError(e.what());
        ShowError(e.what());
        return 1;
    }
    const bool showWindow = !program.Engine()->Options.MinimizeToTrayOnStartup;
    app.setApplicationDisplayName(QString::fromStdString(TSchedulerAgentAppConsts().ProductTitle()));
    // Declared after the program, so the window is destroyed first and does not outlive the engine
    // it was given.
    TfmSchedulerMain window;
    std::unique_ptr<TAgentComServer> server;
    int code = 0;
    try {
        LogInfo("Agent: registering Agent COM Server...");
        server = std::make_unique<TAgentComServer>(
            [&window](std::int32_t id, const std::string& file) { window.AddTaskFor(id, file); }, program.Folders);
        LogInfo("Agent: registering Agent COM Server...OK");
        window.SetEngine(program.Engine());
        // Without a tray a hidden window could not be reached: it is shown whatever the option says.
        if (showWindow || !window.HasTray())
            window.show();
        LogInfo("Agent: starting as standalone...OK");
        // Closing the last window no longer ends the loop, so the agent can live on in the tray;
        // the window's Exited signal is what quits.
        QObject::connect(&window, &TfmSchedulerMain::Exited, &app, &QCoreApplication::quit);
        app.setQuitOnLastWindowClosed(false);
        code = app.exec();
    } catch (const std::exception& e) {
        LogError(e.what());
        ShowError(e.what());
        code = 1;
    }
    LogInfo("Agent: unregistering Agent COM Server...");
    // Reached after a normal end and after a caught exception alike. The order matters: the server
    // goes first because its callback uses the window, then the window lets go of the engine, and
    // then Stop destroys the engine.
    server.reset();
    LogInfo("Agent: unregistering Agent COM Server...OK");
    window.SetEngine(nullptr);
    program.Stop();
    return code;
}

int StartAsAutomation(QApplication& app)
{
    try {
        LogInfo("Agent: starting as automation...");
        // Without this, closing a new-task dialog as the last window could end the process before
        // its client has gone.
        app.setQuitOnLastWindowClosed(false);
        TfmAgentStub stub;
        TNewTaskEngine engine;
        LogInfo("Agent: registering COM Server...");
        TAgentComServer server(
            [&engine](std::int32_t id, const std::string& file) { engine.NewTaskDialog(id, file); },
            TRunningObjectFolders::Default());
        // One creation per process: when its client has gone, the process ends.
        server.OnLastClientGone = [&app] { app.quit(); };
        LogInfo("Agent: registering COM Server...OK");
        LogInfo("Agent: starting as automation...OK");
        app.exec();
        LogInfo("Agent: unregistering COM Server...");
        server.Revoke();
        LogInfo("Agent: unregistering COM Server...OK");
    } catch (const std::exception& e) {
        // Failures are only logged here; unlike the standalone mode, no message box appears.
        LogError(e.what());
        return 1;
    }
    return 0;
}

int AgentProgramMain(QApplication& app, bool automation)
{
    RegisterAgentProducts();
    // The file name is set before the first line is logged.
    GetEventLog().SetFileName(JoinPath(SchedulerDataFolder(), "agentlog.txt"));
    LogInfo("Agent initializing...");
    LogInfo("Agent initializing...OK");
    return automation ? StartAsAutomation(app) : StartAsStandalone(app);
}

} // namespace orvex
