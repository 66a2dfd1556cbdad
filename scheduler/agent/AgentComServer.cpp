/*
 * Serves the agent's one remote member, which opens the task editor, and carries out the creation
 * behind it. The constructor registers the object, sets its handlers and only then watches the
 * server's descriptor from the Qt loop. Readable dispatches with the notifier off, and a Revoke
 * arriving in that time just leaves a flag for it. NewTaskDialog opens a TAgentEngine of its own
 * for each call and closes it again on every way out.
 */
#include "scheduler/agent/AgentComServer.h"

#include "framework/NamedStrings.h"
#include "products/ProductConsts.h"
#include "scheduler/agent/AgentEngine.h"
#include "scheduler/agent/AgentProducts.h"
#include "scheduler/agent/EditTaskF.h"
#include "scheduler/agent/ServiceManager.h"

#include <QSocketNotifier>

namespace orvex {

TAgentComServer::TAgentComServer(TNewTaskDialog newTaskDialog, const TRunningObjectFolders& folders, QObject* parent)
    : QObject(parent), FNewTaskDialog(std::move(newTaskDialog))
{
    TIpcServerOptions options;
    options.Name = "the task scheduler agent";
    FRegistration = TRunningObject::Register(kAgentClassId, TRunningScope::User, folders, std::move(options));
    TIpcServer& server = FRegistration->Server();
    server.SetCallHandler([this](const TIpcCaller&, std::uint32_t member, const TIpcValues& args) -> TIpcReply {
        if (member != amNewTaskDialog)
            return TIpcReply::Fail("Unknown member " + std::to_string(member));
        // The values come from another process: a wrong count or type is answered here, before
        // std::get could throw outside the try below.
        if (args.size() != 2 || !std::holds_alternative<std::int32_t>(args[0]) ||
            !std::holds_alternative<std::string>(args[1]))
            return TIpcReply::Fail("NewTaskDialog takes a product id and a project file");
        // An exception from the editor or the service becomes the caller's failed reply and does
        // not pass through Dispatch.
        try {
            FNewTaskDialog(std::get<std::int32_t>(args[0]), std::get<std::string>(args[1]));
        } catch (const std::exception& e) {
            return TIpcReply::Fail(e.what());
        }
        return TIpcReply::Ok();
    });
    server.OnDisconnected([this](const TIpcCaller&) {
        // Queued, so the callback runs after the dispatch that noticed the departure. It is tested
        // again then, as it may have been cleared meanwhile.
        if (FRegistration && FRegistration->Server().ConnectionCount() == 0 && OnLastClientGone)
            QMetaObject::invokeMethod(
                this, [this] { if (OnLastClientGone) OnLastClientGone(); }, Qt::QueuedConnection);
    });
    FNotifier = new QSocketNotifier(server.Fd(), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Readable(); });
}

TAgentComServer::~TAgentComServer() { Revoke(); }

void TAgentComServer::Readable()
{
    if (FServing || !FRegistration)
        return;
    // The editor runs a loop of its own inside the call: no second dispatch meanwhile.
    FServing = true;
    // The descriptor may stay readable while the editor is open, and the notifier would then fire
    // over and over in the editor's loop.
    FNotifier->setEnabled(false);
    FRegistration->Server().Dispatch(0);
    FServing = false;
    if (FRevokeRequested)
        Revoke();
    else
        FNotifier->setEnabled(true);
}

void TAgentComServer::Revoke()
{
    if (FServing) {
        FRevokeRequested = true; // the registration goes when the call has been answered
        return;
    }
    if (FNotifier) {
        FNotifier->setEnabled(false);
        // Revoke can run inside this notifier's own activated signal, by way of Readable, so it
        // must not be deleted at once.
        FNotifier->deleteLater();
        FNotifier = nullptr;
    }
    FRegistration.reset();
}

std::string FirstFreeTaskName(const TInterprocTaskList& tasks)
{
    const std::string base = GetNamedString("sNewTaskName", "New task");
    std::string name = base;
    // With "New task" and "New task1" taken, the result is "New task2".
    for (int i = 1; tasks.FindByName(name); ++i)
        name = base + std::to_string(i);
    return name;
}

void TNewTaskEngine::NewTaskDialog(std::int32_t programId, const std::string& projectFile, QWidget* parent)
{
    bool running = false;
    {
        TServiceManager manager;
        manager.Open();
        const std::string service = TSchedulerAppConsts::ServiceName();
        running = manager.ServiceExists(service) && manager.GetServiceState(service) == 3;
    }
    TAgentEngine engine;
    engine.Folders = Folders;
    if (!ServerProgram.empty())
        engine.ServerProgram = ServerProgram;
    // If true, the engine binds only to the registered object; otherwise it may start
    // ServerProgram.
    engine.ConnectToRunningInstance = running;
    // Closes the engine also when Open or the editor throws. Close can throw itself, and an
    // exception leaving a destructor would end the program.
    struct TCloser {
        TAgentEngine& E;
        ~TCloser()
        {
            try {
                E.Close();
            } catch (const std::exception&) {
            }
        }
    } closer{engine};
    engine.Open();
    TSchedulerTask schedule;
    schedule.Name = FirstFreeTaskName(engine.GetTasks());
    TTaskAction action;
    action.ToolID = programId;
    action.ProjectFile = projectFile;
    TInterprocTask task(schedule, action);
    if (EditTaskDialog(task, true, parent))
        engine.AddTask(task);
}

} // namespace orvex
