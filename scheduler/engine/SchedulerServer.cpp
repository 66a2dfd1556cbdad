#include "scheduler/engine/SchedulerServer.h"

#include "scheduler/service/EventLog.h"

#include <fmt/format.h>

namespace orvex {

namespace {

void Info(const std::string& line) { GetEventLog().LogInfo(line); }
void Error(const std::string& line) { GetEventLog().LogError(line); }

// Runs work; an exception becomes an error line made of the prefix and its message.
template <typename F>
void Guard(const char* prefix, F&& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        Error(std::string(prefix) + e.what());
    }
}

const std::string& TextArg(const TIpcValues& args, std::size_t i)
{
    if (i >= args.size() || !std::holds_alternative<std::string>(args[i]))
        throw EIpcError(fmt::format("Argument {} must be a text.", i + 1));
    return std::get<std::string>(args[i]);
}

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
            TInterprocTask carrier(task.Schedule, task.Action);
            out += DocumentToText(carrier);
            out += DocumentSeparator;
        }
    } catch (const std::exception& e) {
        Error(std::string("Unable to get tasks: ") + e.what());
        out.clear();
    }
    return out;
}

void TVelmoraSchedulerCOMServer::AddTask(const std::string& taskXml)
{
    if (FEngine)
        Guard("Unable to add task: ", [&] { FEngine->AddTask(TaskFromXml(taskXml)); });
}

void TVelmoraSchedulerCOMServer::UpdateTask(const std::string& taskXml)
{
    if (FEngine)
        Guard("Unable to update task: ", [&] { FEngine->UpdateTask(TaskFromXml(taskXml)); });
}

void TVelmoraSchedulerCOMServer::DeleteTask(const std::string& taskName)
{
    if (FEngine)
        Guard("Unable to delete task: ", [&] { FEngine->DeleteTask(taskName); });
}

void TVelmoraSchedulerCOMServer::RunTask(const std::string& taskName)
{
    if (FEngine)
        Guard("Unable to run task: ", [&] { FEngine->RunTask(taskName); });
}

void TVelmoraSchedulerCOMServer::AbortTask(const std::string& taskName)
{
    if (FEngine)
        Guard("Unable to abort task: ", [&] { FEngine->StopTask(taskName); });
}

std::string TVelmoraSchedulerCOMServer::GetTaskActivity(const std::string& taskName)
{
    std::string out;
    if (FEngine)
        Guard("Unable to get task activity: ", [&] {
            if (TTaskActivity* activity = FEngine->GetTaskActivity(taskName)) {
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
            TTaskHistoryCollection history;
            FEngine->GetTaskHistory(taskName, maxItemCount, history);
            for (int i = 0; i < history.Count(); ++i) {
                TInterprocTaskHistory carrier(history.Items(i));
                out += DocumentToText(carrier);
                out += DocumentSeparator;
            }
        });
    return out;
}

void TVelmoraSchedulerCOMServer::ClearTaskHistory(const std::string& taskName)
{
    if (FEngine)
        Guard("Unable to clear task history: ", [&] { FEngine->ClearTaskHistory(taskName); });
}

std::string TVelmoraSchedulerCOMServer::GetHistoryLog(std::int32_t logId)
{
    std::string out;
    if (FEngine)
        Guard("", [&] { out = FEngine->GetHistoryLog(logId); });
    return out;
}

std::int32_t TVelmoraSchedulerCOMServer::Paused()
{
    return (!FEngine || !FEngine->IsActive()) ? 1 : 0;
}

void TVelmoraSchedulerCOMServer::SetPaused(std::int32_t value)
{
    if (FEngine)
        Guard("Unable to set pause: ", [&] { FEngine->SetActive((value & 0xFF) != 1); });
}

void TVelmoraSchedulerCOMServer::Start(bool byClient)
{
    // An engine that exists is left as it is: never a second engine on the same data.
    if (FEngine)
        return;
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
    } catch (const std::exception& e) {
        Error(std::string("COM Server: Unable to start: ") + e.what());
    }
}

void TVelmoraSchedulerCOMServer::Stop(bool byClient)
{
    if (byClient && FEngine && !FEngineByClient) {
        Info("COM Server: The scheduler of the service goes on: a client may stop only what a client started.");
        return;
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
    }
}

void TVelmoraSchedulerCOMServer::ProcessEngineMessages()
{
    if (FEngine)
        FEngine->ProcessMessages();
}

void TVelmoraSchedulerCOMServer::FireOnTaskStatusChanged(const std::string& taskName)
{
    if (FEvents && FRegistration)
        FRegistration->Server().SendEvent(FEvents, seTaskStatusChanged, {taskName});
}

void TVelmoraSchedulerCOMServer::FireOnSchedulerMessage(const std::string& msg, int msgType, int significance)
{
    if (FEvents && FRegistration)
        FRegistration->Server().SendEvent(FEvents, seSchedulerMessage,
                                          {msg, std::int32_t(msgType), std::int32_t(significance)});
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
    FRegistration = TRunningObject::Register(kSchedulerClassId, scope, folders, std::move(options), system);
    TIpcServer& server = FRegistration->Server();
    server.SetCallHandler([this](const TIpcCaller& caller, std::uint32_t member, const TIpcValues& args) {
        return HandleCall(caller, member, args);
    });
    server.OnConnected([this](const TIpcCaller& caller) { EventSinkChanged(caller.ConnectionId); });
    server.OnDisconnected([this](const TIpcCaller&) { EventSinkChanged(0); });
    Info("COM Server: Active server is registered.");
}

void TVelmoraSchedulerCOMServer::RevokeActiveServer()
{
    FEvents = 0;
    FRegistration.reset();
}

TIpcReply TVelmoraSchedulerCOMServer::HandleCall(const TIpcCaller&, std::uint32_t member, const TIpcValues& args)
{
    // Malformed arguments are a failure like any other: a logged line and a normal answer.
    try {
        switch (member) {
        case smGetTasks: return TIpcReply::Ok({GetTasks()});
        case smAddTask: AddTask(TextArg(args, 0)); break;
        case smUpdateTask: UpdateTask(TextArg(args, 0)); break;
        case smDeleteTask: DeleteTask(TextArg(args, 0)); break;
        case smRunTask: RunTask(TextArg(args, 0)); break;
        case smAbortTask: AbortTask(TextArg(args, 0)); break;
        case smGetTaskActivity: return TIpcReply::Ok({GetTaskActivity(TextArg(args, 0))});
        case smStart: Start(true); break;
        case smStop: Stop(true); break;
        case smGetTaskHistory: return TIpcReply::Ok({GetTaskHistory(TextArg(args, 0), IntArg(args, 1))});
        case smClearTaskHistory: ClearTaskHistory(TextArg(args, 0)); break;
        case smGetHistoryLog: return TIpcReply::Ok({GetHistoryLog(IntArg(args, 0))});
        case smCheckConnection: CheckConnection(); break;
        case smGetPaused: return TIpcReply::Ok({Paused()});
        case smSetPaused: SetPaused(IntArg(args, 0)); break;
        default: return TIpcReply::Fail(fmt::format("Unknown member {}.", member));
        }
    } catch (const std::exception& e) {
        Error(fmt::format("COM Server: member {}: {}", member, e.what()));
    }
    return TIpcReply::Ok();
}

} // namespace orvex
