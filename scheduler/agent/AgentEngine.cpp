/*
 * Holds the agent's connection to the scheduler service and turns its text answers into tasks,
 * activities and history. Open loads the options and then connects; Close disconnects and saves
 * them. Requests go through Call, which checks the connection first, then RawCall, where Mapped
 * translates the errors. Events take another path: QueueEvent only stores them, and
 * DispatchEvents, run later from the owner's loop, calls the handlers, which may call the service
 * again.
 */
#include "scheduler/agent/AgentEngine.h"

#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "platform/base/Utf.h"
#include "platform/process/ChildProcess.h"
#include "platform/shell/ShellFolders.h"
#include "products/ProductConsts.h"
#include "scheduler/engine/SchedulerServer.h"

#include <filesystem>

namespace orvex {

namespace {

const TSchedulerTaskRepeatPeriod kPeriods[] = {rpMinute, rpHour, rpDay, rpWeek, rpMonth};

// Runs work and sorts its errors in two: a refusal by the service becomes a plain Exception, a
// broken connection ECOMSchedulerUnavailable. An ECOMSchedulerUnavailable raised inside passes
// through unchanged, so Connect can use RawCall within its own Mapped.
template <typename F>
auto Mapped(F&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const EIpcCallFailed& e) {
        // The service answered: what it refused is the user's to see, the connection stands.
        throw Exception(e.what());
    } catch (const EIpcError& e) {
        throw ECOMSchedulerUnavailable(e.what());
    } catch (const EProcessError& e) {
        // The service program for a per-user instance could not be started.
        throw ECOMSchedulerUnavailable(e.what());
    }
}

// The result refers into values. When that is a temporary, the caller must copy the text or finish
// with it in the same expression.
const std::string& TextOf(const TIpcValues& values)
{
    if (values.empty() || !std::holds_alternative<std::string>(values[0]))
        throw ECOMSchedulerUnavailable(
            GetNamedString("sSchedulerBadAnswer", "The Task Scheduler service gave an answer that cannot be read."));
    return std::get<std::string>(values[0]);
}

std::int32_t IntOf(const TIpcValues& values)
{
    if (values.empty() || !std::holds_alternative<std::int32_t>(values[0]))
        throw ECOMSchedulerUnavailable(
            GetNamedString("sSchedulerBadAnswer", "The Task Scheduler service gave an answer that cannot be read."));
    return std::get<std::int32_t>(values[0]);
}

// The complete documents of a list, each loaded into a new carrier handed to add.
template <typename TCarrier, typename TAdd>
void LoadDocuments(const std::string& text, TAdd add)
{
    std::string_view rest(text);
    for (;;) {
        const std::size_t end = rest.find(DocumentSeparator);
        if (end == std::string_view::npos)
            return;
        auto carrier = std::make_unique<TCarrier>();
        DocumentFromText(*carrier, rest.substr(0, end));
        // Added only once it has been read, so a document that raises leaves no half-filled
        // carrier in the list.
        add(std::move(carrier));
        rest.remove_prefix(end + DocumentSeparator.size());
    }
}

} // namespace

// The list keeps ownership: the pointer is good until Clear, which GetTasks calls on the engine's
// own list.
TInterprocTask* TInterprocTaskList::FindByName(const std::string& name) const
{
    for (const auto& item : FItems)
        if (item->Schedule.Name == name)
            return item.get();
    return nullptr;
}

std::string RepeatPeriodName(TSchedulerTaskRepeatPeriod period)
{
    switch (period) {
    case rpMinute: return GetNamedString("sRepeatPeriodMinute", "Minute");
    case rpHour: return GetNamedString("sRepeatPeriodHour", "Hour");
    case rpDay: return GetNamedString("sRepeatPeriodDay", "Day");
    case rpWeek: return GetNamedString("sRepeatPeriodWeek", "Week");
    case rpMonth: return GetNamedString("sRepeatPeriodMonth", "Month");
    }
    return {};
}

// Compares with the names as displayed now, so a text taken from other wording falls back to
// rpMinute.
TSchedulerTaskRepeatPeriod RepeatPeriodFromName(const std::string& text)
{
    for (TSchedulerTaskRepeatPeriod period : kPeriods)
        if (SameTextAscii(text, RepeatPeriodName(period)))
            return period;
    return rpMinute;
}

std::string TaskResultName(TTaskResult result)
{
    switch (result) {
    case trSuccess: return GetNamedString("sTaskResultSuccess", "Success");
    case trFailure: return GetNamedString("sTaskResultFailure", "Failure");
    case trErrors: return GetNamedString("sTaskResultErrors", "Warning");
    case trAbort: return GetNamedString("sTaskResultAbort", "Aborted");
    default: return GetNamedString("sTaskResultNone", "(none)");
    }
}

// The limits differ: a next run equal to the finish date is expired, a run-once task only after
// its moment. With RunOnceDate 45000.5, now = 45000.5 gives false and 45000.6 true. Other task
// types do not expire here.
bool IsExpired(const TSchedulerTask& task, TDateTime now)
{
    if (task.TaskType == ttRecurring)
        return task.FinishByDate && task.NextRun >= task.FinishDate;
    return task.TaskType == ttRunOnce && now > task.RunOnceDate;
}

TAgentEngine::TAgentEngine()
{
    // Must come before LoadOptions and Close, which ask these constants for the options file.
    SetAppConsts(AppConstsClass<TSchedulerAppConsts>());
    ServerProgram = JoinPath(std::filesystem::path(GetProgramFile()).parent_path().string(), "VelService");
}

TAgentEngine::~TAgentEngine() = default;

void TAgentEngine::LoadOptions()
{
    const std::string config = AppConsts()->GetConfigFileName();
    if (std::filesystem::exists(config)) {
        Options.LoadFromFile(config);
        return;
    }
    // Reached only while there is no options file. Close writes one, so the older options are not
    // read again after that. Options not copied here keep their defaults.
    TSchedulerOptions old;
    old.Load();
    Options.NoticeOnMinimize = old.NoticeOnMinimize;
    Options.ConfirmExit = old.ConfirmExit;
    Options.DataDir = old.DataDir;
    Options.MinimizeToTrayOnStartup = old.MinimizeToTrayOnStartup;
    Options.PauseScheduler = old.PauseScheduler;
}

void TAgentEngine::Open()
{
    LoadOptions();
    Connect();
    // Set only after Connect succeeded: Close after a failed Open skips Disconnect but still saves
    // the options.
    FOpened = true;
}

void TAgentEngine::Close()
{
    if (FOpened)
        Disconnect();
    Options.SaveToFile(AppConsts()->GetConfigFileName());
    FOpened = false;
}

void TAgentEngine::Connect()
{
    try {
        Mapped([&] {
            FClient = ConnectToRunningInstance ? ConnectRunning(kSchedulerClassId, Folders)
                                               : ConnectRunningOrNew(kSchedulerClassId, Folders, ServerProgram);
            if (!FClient)
                throw ECOMSchedulerUnavailable(
                    GetNamedString("sSchedulerNotRunning", "The Task Scheduler service is not running."));
            // Set before the first call, so that events arriving while it waits are queued.
            FClient->SetEventHandler(
                [this](std::uint32_t member, const TIpcValues& args) { QueueEvent(member, args); });
            // A per-user instance just started has no engine yet and reads as paused; so does
            // a paused one. Either way the agent starts it, and stops it again when it leaves.
            FStartedByMe = false;
            // Only the low byte counts: 1 and 255 read as paused, 256 does not. Paused masks the
            // answer the same way.
            if ((IntOf(RawCall(smGetPaused)) & 0xFF) != 0) {
                RawCall(smStart);
                FStartedByMe = true;
            }
        });
    } catch (...) {
        // A connection that failed halfway must not stay behind, or IsConnected would report true.
        DropClient();
        throw;
    }
    if (OnConnectionChanged)
        OnConnectionChanged();
}

void TAgentEngine::Disconnect()
{
    try {
        if (FStartedByMe && FClient)
            RawCall(smStop);
    } catch (const std::exception&) {
        // The service may have gone already; nothing is left to stop then.
    }
    FStartedByMe = false;
    DropClient();
    // Comes after DropClient, so a listener asking for EventFd already gets -1.
    if (OnConnectionChanged)
        OnConnectionChanged();
}

void TAgentEngine::DropClient()
{
    FClient.reset();
    // Events of the old connection must not be dispatched over a later one.
    FEvents.clear();
}

void TAgentEngine::CheckConnection()
{
    if (!FClient)
        throw Exception(GetNamedString("sSchedulerIsNil", "Scheduler is nil!"));
    RawCall(smCheckConnection);
}

TIpcValues TAgentEngine::RawCall(std::uint32_t member, const TIpcValues& args)
{
    if (!FClient)
        throw Exception(GetNamedString("sSchedulerIsNil", "Scheduler is nil!"));
    return Mapped([&] { return FClient->Call(member, args); });
}

// Costs two round trips. A connection that is already broken shows up in the check, before the
// request itself is sent.
TIpcValues TAgentEngine::Call(std::uint32_t member, const TIpcValues& args)
{
    CheckConnection();
    return RawCall(member, args);
}

void TAgentEngine::LoadTaskList(const std::string& text, TInterprocTaskList& list)
{
    LoadDocuments<TInterprocTask>(text, [&](std::unique_ptr<TInterprocTask> task) { list.Add(std::move(task)); });
}

void TAgentEngine::LoadHistoryList(const std::string& text, TInterprocTaskHistoryList& list)
{
    LoadDocuments<TInterprocTaskHistory>(
        text, [&](std::unique_ptr<TInterprocTaskHistory> item) { list.Add(std::move(item)); });
}

TInterprocTaskList& TAgentEngine::GetTasks()
{
    // Fetched before the list is cleared, so a failed call leaves the previous tasks in place.
    // After a successful one, pointers and references to the old tasks are invalid.
    const std::string text = TextOf(Call(smGetTasks));
    FTasks.Clear();
    LoadTaskList(text, FTasks);
    return FTasks;
}

std::unique_ptr<TTaskActivity> TAgentEngine::GetTaskActivity(const std::string& name)
{
    const std::string text = TextOf(Call(smGetTaskActivity, {name}));
    if (text.empty())
        return nullptr;
    TInterprocTaskActivity carrier;
    DocumentFromText(carrier, text);
    auto activity = std::make_unique<TTaskActivity>();
    activity->Assign(carrier.Activity);
    return activity;
}

void TAgentEngine::GetTaskHistory(const std::string& name, TInterprocTaskHistoryList& list)
{
    LoadHistoryList(TextOf(Call(smGetTaskHistory, {name, std::int32_t(Options.MaxActivityItems)})), list);
}

std::string TAgentEngine::GetHistoryLog(int id) { return TextOf(Call(smGetHistoryLog, {std::int32_t(id)})); }

// This and the changes below leave FTasks alone; call GetTasks to see their effect.
void TAgentEngine::AddTask(TInterprocTask& task) { Call(smAddTask, {DocumentToText(task)}); }

void TAgentEngine::UpdateTask(TInterprocTask& task) { Call(smUpdateTask, {DocumentToText(task)}); }

void TAgentEngine::DeleteTask(const std::string& name) { Call(smDeleteTask, {name}); }

void TAgentEngine::RunTask(const std::string& name) { Call(smRunTask, {name}); }

void TAgentEngine::AbortTask(const std::string& name) { Call(smAbortTask, {name}); }

void TAgentEngine::ClearTaskHistory(const std::string& name) { Call(smClearTaskHistory, {name}); }

bool TAgentEngine::Paused() { return (IntOf(Call(smGetPaused)) & 0xFF) != 0; }

void TAgentEngine::SetPaused(bool value) { Call(smSetPaused, {std::int32_t(value ? 1 : 0)}); }

// Goes by the list last received, without refreshing it. Each activity request also checks the
// connection, so ten tasks take twenty calls. A failing call ends the count with its exception.
int TAgentEngine::RunningTaskCount()
{
    int count = 0;
    for (int i = 0; i < FTasks.Count(); ++i)
        if (auto activity = GetTaskActivity(FTasks.Items(i).Schedule.Name); activity && activity->Started)
            ++count;
    return count;
}

int TAgentEngine::EventFd() const { return FClient ? FClient->Fd() : -1; }

void TAgentEngine::ReadEvents()
{
    if (!FClient)
        return;
    Mapped([&] { FClient->ProcessEvents(); });
}

void TAgentEngine::QueueEvent(std::uint32_t member, const TIpcValues& args)
{
    // Never handled here: this may run inside a call that waits for its reply, and the handler
    // of a status change calls the service itself.
    FEvents.push_back({member, args});
    if (OnEventsQueued)
        OnEventsQueued();
}

void TAgentEngine::DispatchEvents()
{
    while (!FEvents.empty()) {
        // Taken off the queue before it is handled, since a handler may queue further events or
        // disconnect, which clears the queue. If a handler throws, this event is gone and the
        // later ones stay queued.
        TEvent event = std::move(FEvents.front());
        FEvents.pop_front();
        const TIpcValues& a = event.Args;
        // An event with an unknown member or unfitting arguments is dropped silently.
        if (event.Member == seTaskStatusChanged && !a.empty() && std::holds_alternative<std::string>(a[0]))
            DoTaskStatusChanged(std::get<std::string>(a[0]));
        else if (event.Member == seSchedulerMessage && a.size() >= 3 && std::holds_alternative<std::string>(a[0]) &&
                 std::holds_alternative<std::int32_t>(a[1]) && std::holds_alternative<std::int32_t>(a[2]))
            DoSchedulerMessage(std::get<std::string>(a[0]), std::get<std::int32_t>(a[1]), std::get<std::int32_t>(a[2]));
    }
}

void TAgentEngine::DoTaskStatusChanged(const std::string& name)
{
    // Recursive, because the lock is held during the handler, which may come back here on the same
    // thread.
    std::lock_guard guard(FLock);
    auto activity = GetTaskActivity(name);
    // The event brings only a name; a task that has gone by now has no activity and is not
    // reported.
    if (activity && OnTaskStatusChanged)
        OnTaskStatusChanged(name, *activity);
}

void TAgentEngine::DoSchedulerMessage(const std::string& msg, int msgType, int significance)
{
    if (!OnSchedulerMessage)
        return;
    // Numbers outside the enumerations are not cast: a type above mtError is shown as mtInfo, an
    // unknown significance as msLow.
    const auto type = msgType >= mtInfo && msgType <= mtError ? static_cast<TMsgType>(msgType) : mtInfo;
    const auto sig = significance >= msLow && significance <= msHigh ? static_cast<TMsgSignificance>(significance)
                                                                     : msLow;
    OnSchedulerMessage(msg, type, sig);
}

} // namespace orvex
