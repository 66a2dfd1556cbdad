#include "scheduler/engine/SchedulerServer.h"

#include "scheduler/service/EventLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace orvex {

namespace {

void Info(const std::string& line) { GetEventLog().LogInfo(line); }
void Error(const std::string& line) { GetEventLog().LogError(line); }

// Runs work; an exception becomes an error line made of the prefix and its message, which is
// answered too (empty: the work was done).
template <typename F>
std::string Guard(const char* prefix, F&& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        Error(std::string(prefix) + e.what());
        return std::string(prefix) + e.what();
    }
    return {};
}

// A change asked of a server without a working engine is not done: the caller must know.
std::string NoEngine(const char* prefix)
{
    const std::string line = std::string(prefix) + "The scheduler engine is not started.";
    Error(line);
    return line;
}

const std::string& TextArg(const TIpcValues& args, std::size_t i)
{
    if (i >= args.size() || !std::holds_alternative<std::string>(args[i]))
        throw EIpcError(fmt::format("Argument {} must be a text.", i + 1));
    return std::get<std::string>(args[i]);
}

// A change that was not done is answered as a failure: the caller must not take it as done.
TIpcReply Answer(const std::string& error) { return error.empty() ? TIpcReply::Ok() : TIpcReply::Fail(error); }

std::int32_t IntArg(const TIpcValues& args, std::size_t i)
{
    if (i >= args.size() || !std::holds_alternative<std::int32_t>(args[i]))
        throw EIpcError(fmt::format("Argument {} must be an integer.", i + 1));
    return std::get<std::int32_t>(args[i]);
}

} // namespace

TVelmoraSchedulerCOMServer::TVelmoraSchedulerCOMServer()
{
    Info("COM Server: Initializing...");
    Info("COM Server: Initialized.");
}

TVelmoraSchedulerCOMServer::~TVelmoraSchedulerCOMServer()
{
    if (FEngine)
        Stop();
    GetEventLog().RemoveLogMsgProc(this);
    RevokeActiveServer();
    Info("COM Server: Destroyed.");
}

bool TVelmoraSchedulerCOMServer::MaySeeAll(std::optional<uid_t> uid)
{
    return !uid || *uid == 0 || *uid == geteuid();
}

bool TVelmoraSchedulerCOMServer::MaySee(const TTask& task, std::optional<uid_t> uid)
{
    return MaySeeAll(uid) || task.OwnerUid == static_cast<std::int64_t>(*uid);
}

// Each member's task names are their own: the engine and the database keep a member's task
// under its name, a mark no document can carry and the member's user id. Root's and the
// service's account's tasks (and those from before owners) keep their plain names.
namespace {

constexpr char kOwnerMark = kTaskOwnerMark;

std::string OwnerName(std::int64_t uid) { return UserNameOf(uid); }

} // namespace

std::string TVelmoraSchedulerCOMServer::KeyOf(const std::string& name, std::optional<uid_t> owner)
{
    if (MaySeeAll(owner))
        return name;
    return name + kOwnerMark + std::to_string(*owner);
}

std::string TVelmoraSchedulerCOMServer::NameOf(const TTask& task)
{
    const std::string& key = task.Name();
    const auto mark = key.rfind(kOwnerMark);
    if (mark != std::string::npos && key.compare(mark + 1, std::string::npos, std::to_string(task.OwnerUid)) == 0)
        return key.substr(0, mark);
    return key;
}

std::string TVelmoraSchedulerCOMServer::ShownName(const TTask& task, std::optional<uid_t> viewer)
{
    const std::string name = NameOf(task);
    // Root sees every member's tasks: their owners tell apart tasks of the same name.
    if (MaySeeAll(viewer) && name.size() != task.Name().size())
        return name + " (" + OwnerName(task.OwnerUid) + ")";
    return name;
}

TTask* TVelmoraSchedulerCOMServer::Visible(const std::string& name) const
{
    if (!FEngine)
        return nullptr;
    if (!MaySeeAll(FCallerUid)) {
        TTask* task = FEngine->FindTask(KeyOf(name, FCallerUid));
        return task && MaySee(*task, FCallerUid) ? task : nullptr;
    }
    if (TTask* task = FEngine->FindTask(name); task && task->Name() == ShownName(*task, FCallerUid))
        return task;
    for (int i = 0; i < FEngine->TaskCount(); ++i)
        if (ShownName(FEngine->TaskAt(i), FCallerUid) == name)
            return &FEngine->TaskAt(i);
    return nullptr;
}

TTask& TVelmoraSchedulerCOMServer::Own(const std::string& name) const
{
    // Another user's task answers as one that does not exist: a member learns nothing of it.
    TTask* task = Visible(name);
    if (!task)
        throw ESchedulerEngineError(fmt::format("Task '{}' not found.", name));
    return *task;
}

std::unique_ptr<TTask> TVelmoraSchedulerCOMServer::TaskFromXml(const std::string& taskXml)
{
    if (taskXml.empty())
        throw ESchedulerEngineError("The task document is empty.");
    TInterprocTask carrier;
    DocumentFromText(carrier, taskXml);
    auto task = std::make_unique<TTask>();
    task->Action.Assign(carrier.Action);
    task->Schedule.Assign(carrier.Schedule);
    if (task->Name().empty())
        throw ESchedulerEngineError("The task has no name.");
    for (unsigned char c : task->Name())
        if (c < 0x20)
            throw ESchedulerEngineError("A task name cannot hold control characters.");
    return task;
}

std::string TVelmoraSchedulerCOMServer::GetTasks()
{
    std::string out;
    if (!FEngine)
        return out;
    try {
        for (int i = 0; i < FEngine->TaskCount(); ++i) {
            TTask& task = FEngine->TaskAt(i);
            if (!MaySee(task, FCallerUid))
                continue;
            TInterprocTask carrier(task.Schedule, task.Action);
            carrier.Schedule.Name = ShownName(task, FCallerUid);
            out += DocumentToText(carrier);
            out += DocumentSeparator;
        }
    } catch (const std::exception& e) {
        Error(std::string("Unable to get tasks: ") + e.what());
        out.clear();
    }
    return out;
}

std::string TVelmoraSchedulerCOMServer::AddTask(const std::string& taskXml)
{
    if (!FEngine)
        return NoEngine("Unable to add task: ");
    return Guard("Unable to add task: ", [&] {
        auto task = TaskFromXml(taskXml);
        // The caller that adds a task owns it: its runs have that user's rights.
        if (FCallerUid)
            task->OwnerUid = *FCallerUid;
        // Only the caller's own names can be taken.
        const std::string key = KeyOf(task->Name(), FCallerUid);
        if (FEngine->FindTask(key))
            throw ESchedulerEngineError(
                fmt::format("Task '{}' is already exist. Please rename the task.", task->Name()));
        task->Schedule.Name = key;
        FEngine->AddTask(std::move(task));
    });
}

std::string TVelmoraSchedulerCOMServer::UpdateTask(const std::string& taskXml)
{
    if (!FEngine)
        return NoEngine("Unable to update task: ");
    return Guard("Unable to update task: ", [&] {
        auto task = TaskFromXml(taskXml);
        task->Schedule.Name = Own(task->Name()).Name();
        FEngine->UpdateTask(std::move(task));
    });
}

std::string TVelmoraSchedulerCOMServer::DeleteTask(const std::string& taskName)
{
    if (!FEngine)
        return NoEngine("Unable to delete task: ");
    return Guard("Unable to delete task: ", [&] {
        FEngine->DeleteTask(Own(taskName).Name());
    });
}

std::string TVelmoraSchedulerCOMServer::RunTask(const std::string& taskName)
{
    if (!FEngine)
        return NoEngine("Unable to run task: ");
    return Guard("Unable to run task: ", [&] {
        FEngine->RunTask(Own(taskName).Name());
    });
}

std::string TVelmoraSchedulerCOMServer::AbortTask(const std::string& taskName)
{
    if (!FEngine)
        return NoEngine("Unable to abort task: ");
    return Guard("Unable to abort task: ", [&] {
        FEngine->StopTask(Own(taskName).Name());
    });
}

std::string TVelmoraSchedulerCOMServer::GetTaskActivity(const std::string& taskName)
{
    std::string out;
    if (FEngine)
        Guard("Unable to get task activity: ", [&] {
            const TTask* task = Visible(taskName);
            if (!task) {
                Info(fmt::format("GetTaskActivity: {} task not found!", taskName));
                return;
            }
            if (TTaskActivity* activity = FEngine->GetTaskActivity(task->Name())) {
                TInterprocTaskActivity carrier(*activity);
                out = DocumentToText(carrier);
            }
        });
    return out;
}

std::string TVelmoraSchedulerCOMServer::GetTaskHistory(const std::string& taskName, std::int32_t maxItemCount)
{
    std::string out;
    if (FEngine)
        Guard("Unable to get task history: ", [&] {
            // A task that is gone leaves no history (it goes with the task).
            const TTask* task = Visible(taskName);
            if (!task)
                return;
            TTaskHistoryCollection history;
            FEngine->GetTaskHistory(task->Name(), maxItemCount, history);
            for (int i = 0; i < history.Count(); ++i) {
                TInterprocTaskHistory carrier(history.Items(i));
                out += DocumentToText(carrier);
                out += DocumentSeparator;
            }
        });
    return out;
}

std::string TVelmoraSchedulerCOMServer::ClearTaskHistory(const std::string& taskName)
{
    if (!FEngine)
        return NoEngine("Unable to clear task history: ");
    return Guard("Unable to clear task history: ", [&] { FEngine->ClearTaskHistory(Own(taskName).Name()); });
}

std::string TVelmoraSchedulerCOMServer::GetHistoryLog(std::int32_t logId)
{
    std::string out;
    if (FEngine)
        Guard("", [&] {
            const TTask* task = FEngine->FindTask(FEngine->Storage.HistoryTaskName(logId));
            if (MaySeeAll(FCallerUid) || (task && MaySee(*task, FCallerUid)))
                out = FEngine->GetHistoryLog(logId);
        });
    return out;
}

std::int32_t TVelmoraSchedulerCOMServer::Paused()
{
    return (!FEngine || !FEngine->IsActive()) ? 1 : 0;
}

std::string TVelmoraSchedulerCOMServer::SetPaused(std::int32_t value)
{
    if (!FEngine)
        return NoEngine("Unable to set pause: ");
    return Guard("Unable to set pause: ", [&] {
        // The pause holds every user's tasks: it is the administrators' (root and the service's
        // account) to set.
        if (!MaySeeAll(FCallerUid))
            throw ESchedulerEngineError("Only root and the service's account may pause or resume the scheduler.");
        FEngine->SetActive((value & 0xFF) != 1);
    });
}

std::string TVelmoraSchedulerCOMServer::SetTaskOwner(const std::string& taskName, std::int32_t uid)
{
    if (!FEngine)
        return NoEngine("Unable to set the task's owner: ");
    return Guard("Unable to set the task's owner: ", [&] {
        if (FCallerUid && *FCallerUid != 0)
            throw ESchedulerEngineError("Only root may give a task an owner.");
        if (uid < 0)
            throw ESchedulerEngineError(fmt::format("{} is not a user id.", uid));
        TTask& task = Own(taskName);
        const std::string name = NameOf(task);
        const std::string key = KeyOf(name, static_cast<uid_t>(uid));
        if (key != task.Name() && FEngine->FindTask(key))
            throw ESchedulerEngineError(fmt::format("{} has a task '{}' already.", OwnerName(uid), name));
        FEngine->SetTaskOwner(task.Name(), static_cast<uid_t>(uid), key);
    });
}

bool TVelmoraSchedulerCOMServer::Start(bool byClient, std::string* error)
{
    // An engine that exists is left as it is: never a second engine on the same data.
    if (FEngine)
        return true;
    Info("COM Server: Starting...");
    try {
        GetEventLog().AddLogMsgProc(this, [this](const std::string& msg, TMsgType type, TMsgSignificance sig) {
            FireOnSchedulerMessage(msg, static_cast<int>(type), static_cast<int>(sig));
        });
        FEngine = std::make_unique<TSchedulerEngine>();
        FEngineByClient = byClient;
        FEngine->Open();
        FEngine->OnTaskStatusChanged = [this](const std::string& name) { FireOnTaskStatusChanged(name); };
        Info("COM Server: Started.");
        return true;
    } catch (const std::exception& e) {
        // An engine that did not open keeps nothing: no task could be stored or run by it.
        FEngine.reset();
        GetEventLog().RemoveLogMsgProc(this);
        Error(std::string("COM Server: Unable to start: ") + e.what());
        if (error)
            *error = e.what();
        return false;
    }
}

std::string TVelmoraSchedulerCOMServer::Stop(bool byClient)
{
    if (byClient && FEngine && !FEngineByClient) {
        // Refused, and answered so: the caller must not take the scheduler for stopped.
        const std::string line = "COM Server: Unable to stop: the scheduler of the service goes on (a client may "
                                 "stop only what a client started).";
        Error(line);
        return line;
    }
    Info("COM Server: Stopping...");
    try {
        GetEventLog().RemoveLogMsgProc(this);
        if (FEngine) {
            std::unique_ptr<TSchedulerEngine> engine = std::move(FEngine);
            if (engine->Storage.IsOpen())
                engine->Close();
        }
        Info("COM Server: Stopped.");
    } catch (const std::exception& e) {
        FEngine.reset();
        Error(std::string("COM Server: Unable to stop: ") + e.what());
        return std::string("COM Server: Unable to stop: ") + e.what();
    }
    return {};
}

void TVelmoraSchedulerCOMServer::ProcessEngineMessages()
{
    if (FEngine)
        FEngine->ProcessMessages();
}

void TVelmoraSchedulerCOMServer::FireOnTaskStatusChanged(const std::string& taskName)
{
    // A member hears only of their own tasks.
    const TTask* task = FEngine ? FEngine->FindTask(taskName) : nullptr;
    if (FEvents && FRegistration && (MaySeeAll(FEventsUid) || (task && MaySee(*task, FEventsUid))))
        FRegistration->Server().SendEvent(FEvents, seTaskStatusChanged,
                                          {task ? ShownName(*task, FEventsUid) : taskName});
}

void TVelmoraSchedulerCOMServer::FireOnSchedulerMessage(const std::string& msg, int msgType, int significance)
{
    // The service's lines go to root and the service's account; a member hears the lines of
    // their own calls only.
    if (!MaySeeAll(FEventsUid) && FEventsUid != FCallerUid)
        return;
    if (!FEvents || !FRegistration)
        return;
    // A member's task appears under its own name in the lines too.
    std::string text = msg;
    for (auto mark = text.find(kOwnerMark); mark != std::string::npos; mark = text.find(kOwnerMark, mark)) {
        auto end = mark + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        text.erase(mark, end - mark);
    }
    FRegistration->Server().SendEvent(FEvents, seSchedulerMessage,
                                      {text, std::int32_t(msgType), std::int32_t(significance)});
}

void TVelmoraSchedulerCOMServer::EventSinkChanged(std::uint64_t connectionId)
{
    FEvents = connectionId;
    Info(connectionId ? "Agent is connected." : "Agent is disconnected.");
}

void TVelmoraSchedulerCOMServer::RegisterActiveServer(TRunningScope scope, const TRunningObjectFolders& folders,
                                                      const TSystemRegistration& system, TIpcServerOptions options)
{
    Info("COM Server: Registering active server...");
    if (!options.Log)
        options.Log = [](const std::string& line) { GetEventLog().LogError("COM Server: " + line); };
    options.Name = "the scheduler service";
    // What one connection can make the service hold: its calls carry a task document or a name
    // (a few KiB), its answers a task list or a history.
    options.MaxFrame = std::min(options.MaxFrame, kSchedulerMaxCall);
    options.MaxOutput = std::min(options.MaxOutput, kSchedulerMaxOutput);
    // And what all of one user's connections, and everyone's, can: no member crowds out the others.
    if (!options.MaxConnectionsPerUser)
        options.MaxConnectionsPerUser = kSchedulerMaxConnectionsPerUser;
    if (!options.MaxHeldPerUser)
        options.MaxHeldPerUser = kSchedulerMaxHeldPerUser;
    if (!options.MaxHeldTotal)
        options.MaxHeldTotal = kSchedulerMaxHeldTotal;
    // All users' connections leave files for the runs and room for the administrators.
    if (!options.MaxConnections)
        options.MaxConnections = kSchedulerMaxConnections;
    if (!options.ReservedConnections)
        options.ReservedConnections = kSchedulerAdministratorConnections;
    if (!options.Privileged)
        options.Privileged = [](const TPeerCredentials& peer) { return MaySeeAll(peer.Uid); };
    FRegistration = TRunningObject::Register(kSchedulerClassId, scope, folders, std::move(options), system);
    TIpcServer& server = FRegistration->Server();
    server.SetCallHandler([this](const TIpcCaller& caller, std::uint32_t member, const TIpcValues& args) {
        return HandleCall(caller, member, args);
    });
    server.OnConnected([this](const TIpcCaller& caller) {
        FEventsUid = caller.Peer.Uid;
        EventSinkChanged(caller.ConnectionId);
    });
    server.OnDisconnected([this](const TIpcCaller&) { EventSinkChanged(0); });
    Info("COM Server: Active server is registered.");
}

void TVelmoraSchedulerCOMServer::RevokeActiveServer()
{
    FEvents = 0;
    FRegistration.reset();
}

TIpcReply TVelmoraSchedulerCOMServer::HandleCall(const TIpcCaller& caller, std::uint32_t member, const TIpcValues& args)
{
    // Who calls decides what the call may see and change (the peer's credentials, never a
    // document's content).
    struct TCaller {
        std::optional<uid_t>& Uid;
        TCaller(std::optional<uid_t>& uid, uid_t caller) : Uid(uid) { Uid = caller; }
        ~TCaller() { Uid.reset(); }
    } current(FCallerUid, caller.Peer.Uid);
    // Malformed arguments are a failure like any other: a logged line, and the call fails.
    try {
        switch (member) {
        case smGetTasks: return TIpcReply::Ok({GetTasks()});
        case smAddTask: return Answer(AddTask(TextArg(args, 0)));
        case smUpdateTask: return Answer(UpdateTask(TextArg(args, 0)));
        case smDeleteTask: return Answer(DeleteTask(TextArg(args, 0)));
        case smRunTask: return Answer(RunTask(TextArg(args, 0)));
        case smAbortTask: return Answer(AbortTask(TextArg(args, 0)));
        case smGetTaskActivity: return TIpcReply::Ok({GetTaskActivity(TextArg(args, 0))});
        case smStart: Start(true); break;
        case smStop: return Answer(Stop(true));
        case smGetTaskHistory: return TIpcReply::Ok({GetTaskHistory(TextArg(args, 0), IntArg(args, 1))});
        case smClearTaskHistory: return Answer(ClearTaskHistory(TextArg(args, 0)));
        case smGetHistoryLog: return TIpcReply::Ok({GetHistoryLog(IntArg(args, 0))});
        case smCheckConnection: CheckConnection(); break;
        case smGetPaused: return TIpcReply::Ok({Paused()});
        case smSetPaused: return Answer(SetPaused(IntArg(args, 0)));
        case smSetTaskOwner: return Answer(SetTaskOwner(TextArg(args, 0), IntArg(args, 1)));
        default: return TIpcReply::Fail(fmt::format("Unknown member {}.", member));
        }
    } catch (const std::exception& e) {
        const std::string line = fmt::format("COM Server: member {}: {}", member, e.what());
        Error(line);
        return TIpcReply::Fail(line);
    }
    return TIpcReply::Ok();
}

} // namespace orvex
