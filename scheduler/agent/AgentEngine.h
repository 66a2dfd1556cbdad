#pragma once
// The agent's side of the scheduler service: one client connection to the service's running
// object, the options shared with the service, and the last task list received. Tasks,
// activities and history cross as interchange documents; every failure to reach the service
// becomes ECOMSchedulerUnavailable. Headless: the windows hand the service's events to it
// through their own loop (see AgentEventPump.h).
#include "platform/ipc/RunningObject.h"
#include "scheduler/engine/SchedulerEngine.h"
#include "scheduler/service/EventLog.h"
#include "scheduler/service/TaskModel.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvex {

// The service cannot be reached, or the connection to it broke (refused, closed, timed out).
ORVEX_EXCEPTION(ECOMSchedulerUnavailable, Exception);

// The tasks received from the service; owns them.
class TInterprocTaskList {
public:
    void Add(std::unique_ptr<TInterprocTask> task) { FItems.push_back(std::move(task)); }
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TInterprocTask& Items(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    // The first task whose schedule name equals name exactly (letter case counts), or null.
    TInterprocTask* FindByName(const std::string& name) const;

private:
    std::vector<std::unique_ptr<TInterprocTask>> FItems;
};

// History rows received from the service; owns them.
class TInterprocTaskHistoryList {
public:
    void Add(std::unique_ptr<TInterprocTaskHistory> item) { FItems.push_back(std::move(item)); }
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TInterprocTaskHistory& Items(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }

private:
    std::vector<std::unique_ptr<TInterprocTaskHistory>> FItems;
};

// ---- display routines shared by the agent's windows
std::string RepeatPeriodName(TSchedulerTaskRepeatPeriod period);
// The first of the five names equal to text in any letter case; rpMinute when none is.
TSchedulerTaskRepeatPeriod RepeatPeriodFromName(const std::string& text);
std::string TaskResultName(TTaskResult result);
// A recurring task that finishes by a date its next run has reached, or a run-once task whose
// moment has passed. The next run is not part of the documents: on the agent's side it is 0.
bool IsExpired(const TSchedulerTask& task, TDateTime now);

class TAgentEngine {
public:
    using TTaskStatusEvent = std::function<void(const std::string& taskName, const TTaskActivity& activity)>;

    // Makes the scheduler's constants the process's (options file, data folder, registry key).
    TAgentEngine();
    // Does not disconnect: callers Close first.
    ~TAgentEngine();
    TAgentEngine(const TAgentEngine&) = delete;
    TAgentEngine& operator=(const TAgentEngine&) = delete;

    TSchedulerXmlOptions Options;
    TTaskStatusEvent OnTaskStatusChanged;
    TCustomLogMsgProc OnSchedulerMessage;
    // Bind only to the service's registered object, never start one (the service is running).
    bool ConnectToRunningInstance = false;
    // Where registered objects are found, and the program started for a per-user instance
    // (VelService beside the agent unless set).
    TRunningObjectFolders Folders = TRunningObjectFolders::Default();
    std::string ServerProgram;
    // Called when events from the service wait to be dispatched; the owner's loop then calls
    // DispatchEvents. Events are never handled inside a call to the service.
    std::function<void()> OnEventsQueued;
    // Called after the connection was made or dropped (the event fd changed).
    std::function<void()> OnConnectionChanged;

    bool Opened() const { return FOpened; }
    bool StartedByMe() const { return FStartedByMe; }
    bool IsConnected() const { return FClient != nullptr; }

    // Loads the options (or migrates the older registry ones) and connects.
    void Open();
    // Disconnects when opened and saves the options, also when the service has gone.
    void Close();
    void Connect();
    // Stops the service's engine when this agent started it; failures are ignored.
    void Disconnect();
    void CheckConnection();

    TInterprocTaskList& GetTasks();
    // The task's activity, or null when the service has none of that name.
    std::unique_ptr<TTaskActivity> GetTaskActivity(const std::string& name);
    // Appends at most Options.MaxActivityItems rows, newest first.
    void GetTaskHistory(const std::string& name, TInterprocTaskHistoryList& list);
    std::string GetHistoryLog(int id);
    void AddTask(TInterprocTask& task);
    void UpdateTask(TInterprocTask& task);
    void DeleteTask(const std::string& name);
    void RunTask(const std::string& name);
    void AbortTask(const std::string& name);
    void ClearTaskHistory(const std::string& name);
    bool Paused();
    void SetPaused(bool value);
    // Cached tasks whose activity reports them started (one activity call per task).
    int RunningTaskCount();
    TInterprocTaskList& Tasks() { return FTasks; }

    // The connection's fd (-1 while disconnected): readable when events have arrived.
    int EventFd() const;
    // Reads the events that have arrived without waiting; raises ECOMSchedulerUnavailable when
    // the service has gone.
    void ReadEvents();
    // Handles the queued events in their order.
    void DispatchEvents();

    // A list of documents: each complete one (followed by the separator) becomes a carrier
    // appended to the list; text after the last separator is ignored. A document that cannot
    // be read raises the reader's error; the carriers before it stay.
    static void LoadTaskList(const std::string& text, TInterprocTaskList& list);
    static void LoadHistoryList(const std::string& text, TInterprocTaskHistoryList& list);

private:
    struct TEvent {
        std::uint32_t Member = 0;
        TIpcValues Args;
    };
    TIpcValues Call(std::uint32_t member, const TIpcValues& args = {});
    // Calls without the connection check first (Connect and Disconnect).
    TIpcValues RawCall(std::uint32_t member, const TIpcValues& args = {});
    void LoadOptions();
    void QueueEvent(std::uint32_t member, const TIpcValues& args);
    void DoTaskStatusChanged(const std::string& name);
    void DoSchedulerMessage(const std::string& msg, int msgType, int significance);
    void DropClient();

    std::recursive_mutex FLock;
    std::unique_ptr<TIpcClient> FClient;
    TInterprocTaskList FTasks;
    std::deque<TEvent> FEvents;
    bool FOpened = false;
    bool FStartedByMe = false;
};

} // namespace orvex
