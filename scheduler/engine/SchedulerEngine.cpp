#include "scheduler/engine/SchedulerEngine.h"

#include "framework/BaseAppConsts.h"
#include "framework/StoringClasses.h"
#include "framework/SysUtils.h"
#include "platform/registry/Registry.h"
#include "products/ProductConsts.h"
#include "scheduler/service/EventLog.h"
#include "scheduler/service/SchedulerClock.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace orvex {

ORVEX_PUBLISHED(TSchedulerXmlOptions,
    .Prop("NoticeOnMinimize", &TSchedulerXmlOptions::NoticeOnMinimize)
    .Prop("ConfirmExit", &TSchedulerXmlOptions::ConfirmExit)
    .Prop("DataDir", &TSchedulerXmlOptions::DataDir)
    .Prop("MinimizeToTrayOnStartup", &TSchedulerXmlOptions::MinimizeToTrayOnStartup)
    .Prop("PauseScheduler", &TSchedulerXmlOptions::PauseScheduler)
    .Prop("MaxActivityItems", &TSchedulerXmlOptions::MaxActivityItems)
    .Prop("MaxLogItems", &TSchedulerXmlOptions::MaxLogItems))

namespace {

std::string WithTrailingDelimiter(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

void Info(const std::string& line) { GetEventLog().LogInfo(line); }
void Error(const std::string& line) { GetEventLog().LogError(line); }

} // namespace

ORVEX_PUBLISHED(TSchedulerOptions,
    .Prop("NoticeOnMinimize", &TSchedulerOptions::NoticeOnMinimize)
    .Prop("ConfirmExit", &TSchedulerOptions::ConfirmExit)
    .Prop("DataDir", &TSchedulerOptions::DataDir)
    .Prop("MinimizeToTrayOnStartup", &TSchedulerOptions::MinimizeToTrayOnStartup)
    .Prop("PauseScheduler", &TSchedulerOptions::PauseScheduler)
    .Prop("RunAsService", &TSchedulerOptions::RunAsService))

std::string SchedulerDataFolder()
{
    // Under its systemd unit the service keeps its data in the state folder the unit gives it
    // (the service's account has no home); the first one when the unit names several.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state == '/') {
        std::string folder(state);
        return folder.substr(0, folder.find(':'));
    }
    return TSchedulerAppConsts().GetDataFolder();
}
std::string SchedulerConfigFileName() { return JoinPath(SchedulerDataFolder(), "config.xml"); }

TSchedulerXmlOptions::TSchedulerXmlOptions() : DataDir(WithTrailingDelimiter(SchedulerDataFolder())) {}

TSchedulerOptions::TSchedulerOptions() : DataDir(WithTrailingDelimiter(SchedulerDataFolder()))
{
    SetRootKey(HKEY_CURRENT_USER);
    SetKeyPath(TSchedulerAppConsts().GetRegistryKey());
}

TSchedulerEngine::TSchedulerEngine()
    : FStartMessage(RegisterMessageName(StartMessageName)), FFinishMessage(RegisterMessageName(FinishMessageName)),
      FThreadId(std::this_thread::get_id())
{
    Scheduler.OnStartTask = [this](TSchedulerTask& schedule) { DoStartTask(schedule); };
    StartLoop();
}

TSchedulerEngine::~TSchedulerEngine()
{
    // No more messages: a run that ends from now on is not recorded.
    FQueue.Close();
    Scheduler.Terminate();
    FLoop.reset();
    for (auto& thread : FStartedTaskThreadList)
        thread->Abort();
    FStartedTaskThreadList.clear();
    FStartedTasks.clear();
}

void TSchedulerEngine::StartLoop()
{
    if (FLoop)
        return;
    FLoop = std::make_unique<TSchedulerThread>(Scheduler);
    FLoop->Start();
}

void TSchedulerEngine::Open()
{
    LoadOptions();
    Storage.Open(Options.DataDir);
    Info("Scheduler engine: Storage is opened.");
    Tasks = Storage.LoadTasks();
    for (int i = 0; i < Tasks.Count(); ++i)
        Scheduler.AddSchedule(&Tasks.Items(i).Schedule);
    SetActive(true);
    Info("Scheduler engine: Opened.");
}

void TSchedulerEngine::Close()
{
    SetActive(false);
    StopAllTasks();
    // Every run ends within the abort grace period (its process is killed after it) and is
    // recorded before the storage closes.
    while (!FStartedTaskThreadList.empty())
        if (!ProcessMessage(kAbortGraceMs * 4))
            break;
    // Only options this engine made (migrated or defaults) are written: a file that was loaded
    // stays as the agent last saved it.
    if (FOptionsLoaded == false)
        Options.SaveToFile(SchedulerConfigFileName());
    Storage.Close();
    Info("Scheduler engine: Storage is closed.");
    Info("Scheduler engine: Closed.");
}

void TSchedulerEngine::LoadOptions()
{
    const std::string config = SchedulerConfigFileName();
    if (std::filesystem::exists(config)) {
        Options.LoadFromFile(config);
        FOptionsLoaded = true;
        return;
    }
    FOptionsLoaded = false;
    TSchedulerOptions old;
    old.Load();
    Options.NoticeOnMinimize = old.NoticeOnMinimize;
    Options.ConfirmExit = old.ConfirmExit;
    Options.MinimizeToTrayOnStartup = old.MinimizeToTrayOnStartup;
    Options.PauseScheduler = old.PauseScheduler;
    MoveOldDatabase(old.DataDir, Options.DataDir);
}

void TSchedulerEngine::MoveOldDatabase(const std::string& oldDir, const std::string& newDir)
{
    namespace fs = std::filesystem;
    fs::create_directories(newDir);
    if (oldDir.empty())
        return;
    const fs::path from = fs::path(oldDir) / "SchedulerDB.mdb";
    const fs::path to = fs::path(newDir) / "SchedulerDB.mdb";
    std::error_code ec;
    if (!fs::exists(from, ec) || fs::exists(to, ec) || fs::equivalent(from.parent_path(), to.parent_path(), ec))
        return;
    // Kept beside the task database for the user: its tasks are not read from it.
    if (fs::copy_file(from, to, fs::copy_options::none, ec))
        Info(fmt::format("Scheduler engine: the old task database is copied to '{}'.", to.string()));
    else
        Error(fmt::format("Scheduler engine: unable to copy the old task database '{}': {}", from.string(),
                          ec.message()));
}

void TSchedulerEngine::SetActive(bool active)
{
    if (active) {
        Info("Scheduler engine: Actived.");
        StartLoop();
    } else {
        if (FLoop) {
            Scheduler.Terminate();
            FLoop->WaitFor();
            FLoop.reset();
        }
        Info("Scheduler engine: Unactived.");
    }
}

bool TSchedulerEngine::IsStarted(const TTask* task) const
{
    for (const TTask* t : FStartedTasks)
        if (t == task)
            return true;
    return false;
}

void TSchedulerEngine::AddTask(std::unique_ptr<TTask> task)
{
    if (Tasks.FindByName(task->Name()))
        throw ESchedulerEngineError(
            fmt::format("Task '{}' is already exist. Please rename the task.", task->Name()));
    task->Schedule.Validate();
    // Stored first: a task that cannot be stored is neither run nor kept in memory.
    Storage.AddTask(*task);
    const std::string name = task->Name();
    TTask& added = Tasks.Items(Tasks.Add(std::move(task)));
    Scheduler.AddSchedule(&added.Schedule);
    Info(fmt::format("Task '{}' is added.", name));
}

void TSchedulerEngine::UpdateTask(std::unique_ptr<TTask> task)
{
    const int index = Tasks.IndexOfName(task->Name());
    if (index < 0) {
        Info(fmt::format("UpdateTask: {} task not found!", task->Name()));
        return;
    }
    if (IsStarted(&Tasks.Items(index)))
        throw ESchedulerEngineError(fmt::format("Task '{}' is running and cannot be changed now.", task->Name()));
    task->Schedule.Validate();
    // A task keeps the owner it was added by, whoever changes it.
    task->OwnerUid = Tasks.Items(index).OwnerUid;
    Storage.UpdateTask(*task);
    const std::string name = task->Name();
    TTask* added = task.get();
    std::unique_ptr<TTask> old;
    {
        // The loop must never see the old schedule after it is freed.
        std::lock_guard lock(Scheduler.Lock());
        old = Tasks.Replace(index, std::move(task));
        Scheduler.UpdateSchedule(&added->Schedule);
    }
    Info(fmt::format("Task '{}' is updated.", name));
}

void TSchedulerEngine::SetTaskOwner(const std::string& name, uid_t owner, const std::string& newName)
{
    TTask* task = Tasks.FindByName(name);
    if (!task)
        throw ESchedulerEngineError(fmt::format("Task '{}' not found.", name));
    if (IsStarted(task))
        throw ESchedulerEngineError(fmt::format("Task '{}' is running and cannot be changed now.", name));
    const bool rename = !newName.empty() && newName != name;
    if (rename && Tasks.FindByName(newName))
        throw ESchedulerEngineError(fmt::format("Task '{}' is already exist. Please rename the task.", newName));
    const std::int64_t old = task->OwnerUid;
    task->OwnerUid = owner;
    try {
        // One transaction would be neater; a rename without the owner is undone by hand.
        if (rename)
            Storage.RenameTask(name, newName);
        TTask renamed;
        renamed.Action.Assign(task->Action);
        renamed.Schedule.Assign(task->Schedule);
        renamed.Schedule.Name = rename ? newName : name;
        renamed.OwnerUid = owner;
        try {
            Storage.UpdateTask(renamed);
        } catch (...) {
            if (rename)
                Storage.RenameTask(newName, name);
            throw;
        }
    } catch (...) {
        task->OwnerUid = old;
        throw;
    }
    if (rename) {
        // The loop must never see the schedule while its name changes.
        std::lock_guard lock(Scheduler.Lock());
        task->Schedule.Name = newName;
    }
    Info(fmt::format("Task '{}' now belongs to user id {}.", rename ? newName : name, owner));
}

void TSchedulerEngine::DeleteTask(const std::string& name)
{
    TTask* task = Tasks.FindByName(name);
    if (!task) {
        Info(fmt::format("DeleteTask: '{}' task not found.", name));
        return;
    }
    if (IsStarted(task))
        throw ESchedulerEngineError(fmt::format("Task '{}' is running and cannot be deleted now.", name));
    Storage.DeleteTask(*task);
    std::unique_ptr<TTask> gone;
    {
        std::lock_guard lock(Scheduler.Lock());
        Scheduler.DeleteSchedule(name);
        gone = Tasks.Remove(task);
    }
    Info(fmt::format("Task '{}' is deleted.", name));
}

void TSchedulerEngine::RunTask(const std::string& name)
{
    TTask* task = Tasks.FindByName(name);
    if (!task) {
        Info(fmt::format("RunTask: {} task not found!", name));
        return;
    }
    if (task->Activity.Started)
        throw ESchedulerEngineError(fmt::format("RunTask: {} task is already started!", name));
    if ((task->OwnerUid < 0 || task->OwnerUid == static_cast<std::int64_t>(geteuid())) && !ServiceAccountRuns())
        throw ESchedulerEngineError(fmt::format(
            "Task '{}' has no owner of its own: the service does not run tasks under its own account. "
            "Root gives it an owner with \"VelService -taskowner USER TASK\".",
            name));
    task->Activity.Started = true;
    task->Activity.RunDate = SchedulerNow();
    if (OnTaskStatusChanged)
        OnTaskStatusChanged(name);
    std::optional<uid_t> owner;
    if (task->OwnerUid >= 0)
        owner = static_cast<uid_t>(task->OwnerUid);
    auto thread = std::make_unique<TTaskThread>(task->Action.ToolID, task->Action.ProjectFile, task->Action.LogFile,
                                                owner);
    thread->OnFinished = [this](TTaskThread* sender, TTaskResult result, const std::string& msg,
                                const std::string& log) {
        FQueue.Post(MakeMessage(FFinishMessage, TExecutionResult{msg, result, log, sender}));
    };
    TTaskThread* started = thread.get();
    FStartedTasks.push_back(task);
    FStartedTaskThreadList.push_back(std::move(thread));
    started->Start();
    Info(fmt::format("Scheduler engine: {} task is started.", name));
}

void TSchedulerEngine::StopTask(const std::string& name)
{
    for (std::size_t i = 0; i < FStartedTasks.size(); ++i)
        if (FStartedTasks[i]->Schedule.Name == name) {
            FStartedTaskThreadList[i]->Abort();
            return;
        }
    Info(fmt::format("StopTask: {} task not found!", name));
}

void TSchedulerEngine::StopAllTasks()
{
    for (auto& thread : FStartedTaskThreadList)
        thread->Abort();
}

TTaskActivity* TSchedulerEngine::GetTaskActivity(const std::string& name)
{
    TTask* task = Tasks.FindByName(name);
    if (!task) {
        Info(fmt::format("GetTaskActivity: {} task not found!", name));
        return nullptr;
    }
    task->Activity.NextRunDate = Scheduler.NextRunOf(task->Schedule);
    return &task->Activity;
}

void TSchedulerEngine::GetTaskHistory(const std::string& name, int maxCount, TTaskHistoryCollection& collection)
{
    Storage.GetTaskHistory(name, maxCount, collection);
}

void TSchedulerEngine::ClearTaskHistory(const std::string& name) { Storage.ClearHistory(name); }

std::string TSchedulerEngine::GetHistoryLog(int id) { return Storage.GetHistoryLog(id); }

void TSchedulerEngine::DoStartTask(TSchedulerTask& schedule)
{
    FQueue.Post(MakeMessage(FStartMessage, schedule.Name));
}

void TSchedulerEngine::ProcessMessages()
{
    while (auto message = FQueue.Take())
        HandleMessage(*message);
}

bool TSchedulerEngine::ProcessMessage(int timeoutMs)
{
    auto message = FQueue.Wait(timeoutMs);
    if (!message)
        return false;
    HandleMessage(*message);
    return true;
}

void TSchedulerEngine::HandleMessage(TMessage& message)
{
    if (message.Id == FFinishMessage) {
        try {
            if (auto* result = message.PayloadAs<TExecutionResult>())
                TaskFinished(*result);
        } catch (const std::exception& e) {
            Error(std::string("WM_TASK_FINISHED fail: ") + e.what());
        }
    } else if (message.Id == FStartMessage) {
        try {
            if (auto* name = message.PayloadAs<std::string>())
                RunTask(*name);
        } catch (const std::exception& e) {
            Error(std::string("Unable to run task: ") + e.what());
        }
    }
}

void TSchedulerEngine::TaskFinished(TExecutionResult& result)
{
    std::size_t index = 0;
    while (index < FStartedTaskThreadList.size() && FStartedTaskThreadList[index].get() != result.Thread)
        ++index;
    if (index == FStartedTaskThreadList.size()) {
        Error("FStartedTaskThreadList.IndexOf(TaskResult.FThread) = -1");
        return;
    }
    TTask* task = FStartedTasks[index];
    FStartedTasks.erase(FStartedTasks.begin() + static_cast<long>(index));
    // Freeing the thread object waits for the thread's very end.
    FStartedTaskThreadList.erase(FStartedTaskThreadList.begin() + static_cast<long>(index));
    Info(fmt::format("{}: Task '{}' is finished.", DateTimeToStr(SchedulerNow()), task->Name()));
    TTaskActivity& activity = task->Activity;
    activity.Started = false;
    activity.LastRun = activity.RunDate;
    activity.LastRunResult = result.Result;
    activity.LastRunMsg = result.Msg;
    activity.LastRunLog = result.Log;
    Storage.SaveTaskResult(task->Name(), activity.LastRunResult, activity.LastRun, SchedulerNow(),
                           activity.LastRunMsg, activity.LastRunLog);
    if (OnTaskStatusChanged)
        OnTaskStatusChanged(task->Name());
}

} // namespace orvex
