#pragma once
// The service's working core: the tasks in memory, their schedules on the loop, task runs on
// threads of their own and every finished run recorded in the task database.
//
// Threads: the engine's thread (the one that made it) owns the tasks, the started lists, the
// storage and every activity. The loop thread and the task threads only post messages to the
// engine's queue; the engine's thread handles them in ProcessMessages when the queue's fd is
// readable.
#include "platform/messages/MessageQueue.h"
#include "scheduler/engine/TaskRunner.h"
#include "scheduler/service/Scheduler.h"
#include "scheduler/service/TaskStorage.h"
#include "framework/StoringClasses.h"
#include "framework/XMLStorage.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(ESchedulerEngineError, Exception);
// A change or a run that one of the service's bounds refuses; the message names the bound.
ORVEX_EXCEPTION(ESchedulerLimit, ESchedulerEngineError);

// The options file of the scheduler programs, shared with the agent. The service uses only
// DataDir and writes the rest back as it found them.
class TSchedulerXmlOptions : public TXMLStorage {
    ORVEX_PERSISTENT(TSchedulerXmlOptions, TXMLStorage)
    TSchedulerXmlOptions();

    bool NoticeOnMinimize = true;
    bool ConfirmExit = true;
    std::string DataDir; // with a trailing path delimiter
    bool MinimizeToTrayOnStartup = true;
    bool PauseScheduler = false;
    int MaxActivityItems = 100;
    int MaxLogItems = 100;
    // What the service keeps and does for its users, each bound for one user and for all users
    // together. The administrators (root and the service's account) have a share of their own
    // beside all users', so the users never take their room. A change over a bound is refused
    // with an error that names it; history over its bounds loses its oldest runs.
    int MaxTasksPerUser = 100;
    int MaxTasks = 500;
    // The bytes of the tasks' documents (what listing them answers).
    int MaxTaskBytesPerUser = 1 << 20;
    int MaxTaskBytes = 8 << 20;
    // Runs going on at the same time (each holds a process and its files).
    int MaxRunsPerUser = 4;
    int MaxRuns = 16;
    // The runs a task's history keeps, and the bytes of their messages and output.
    int MaxHistoryPerTask = 100;
    int MaxHistoryBytesPerUser = 64 << 20;
    int MaxHistoryBytes = 512 << 20;
};

// The older, registry-stored form of the same options (under the scheduler's key of the
// current user); only read, to migrate them.
class TSchedulerOptions : public TRegStoringComponent {
    ORVEX_PERSISTENT(TSchedulerOptions, TRegStoringComponent)
    TSchedulerOptions();
    bool NoticeOnMinimize = true;
    bool ConfirmExit = true;
    std::string DataDir;
    bool MinimizeToTrayOnStartup = true;
    bool PauseScheduler = false;
    bool RunAsService = false;
};

// The scheduler's data folder: the unit's state folder ($STATE_DIRECTORY) under systemd, else
// "Velmora Task Scheduler" under the common application data.
std::string SchedulerDataFolder();
// Its options file.
std::string SchedulerConfigFileName();

// Each member's task names are their own: a member's task is kept under its name, this mark
// (which no document can carry) and the member's user id.
inline constexpr char kTaskOwnerMark = '\x1f';
// The service's connections: of all users together (the administrators keep a few beside them),
// and of one user. With the files each run holds (its process's pipes) they leave room in the
// unit's file limit for the database, the log and the pipes of the runs.
inline constexpr std::size_t kSchedulerMaxConnections = 256;
inline constexpr std::size_t kSchedulerAdministratorConnections = 16;
inline constexpr std::size_t kFilesPerRun = 8;
inline constexpr std::size_t kFilesForOthers = 64;

// The name of a user id; the id itself when no user has it.
std::string UserNameOf(std::int64_t uid);
// A task as the log and the administrators see it: a member's task with its owner's name after
// it ("name (user)"), any other by its name.
std::string TaskKeyText(const std::string& key);

class TSchedulerEngine {
public:
    static constexpr const char* StartMessageName = "VELMORA_WM_TASK_TIME_TO_START";
    static constexpr const char* FinishMessageName = "VELMORA_WM_TASK_FINISHED";

    // Starts the loop over an empty list.
    TSchedulerEngine();
    // Stops the runs still going (Close records them) and waits for them; these are not recorded.
    ~TSchedulerEngine();
    TSchedulerEngine(const TSchedulerEngine&) = delete;
    TSchedulerEngine& operator=(const TSchedulerEngine&) = delete;

    TSchedulerXmlOptions Options;
    TScheduler Scheduler;
    TTaskStorage Storage;
    std::function<void(const std::string& taskName)> OnTaskStatusChanged;

    void Open();
    void Close();
    void SetActive(bool active);
    bool IsActive() const { return Scheduler.Running(); }

    // The task is validated and stored before it is scheduled; nothing stays behind on failure.
    void AddTask(std::unique_ptr<TTask> task);
    void UpdateTask(std::unique_ptr<TTask> task);
    void DeleteTask(const std::string& name);
    // The user whose rights the task's runs have, and the name the task is kept under from
    // now on (empty: its name stays); stored before it holds.
    void SetTaskOwner(const std::string& name, uid_t owner, const std::string& newName = {});
    void RunTask(const std::string& name);
    void StopTask(const std::string& name);
    void StopAllTasks();
    // The task's own activity with its next run; null (and a log line) when there is none.
    TTaskActivity* GetTaskActivity(const std::string& name);
    void GetTaskHistory(const std::string& name, int maxCount, TTaskHistoryCollection& collection);
    void ClearTaskHistory(const std::string& name);
    std::string GetHistoryLog(int id);

    // The older programs kept their tasks in this file in the old data folder: a copy of it goes
    // to the new one (an existing file there is never replaced).
    static void MoveOldDatabase(const std::string& oldDir, const std::string& newDir);

    // Root, the service's own account and tasks without owner: not counted among the users.
    static bool IsAdministrator(std::int64_t owner);
    // The runs that may go on at once: MaxRuns, fewer when the file limit leaves room for fewer.
    int RunsAtOnce() const;

    TTask* FindTask(const std::string& name) const { return Tasks.FindByName(name); }
    int TaskCount() const { return Tasks.Count(); }
    TTask& TaskAt(int index) const { return Tasks.Items(index); }
    int StartedCount() const { return static_cast<int>(FStartedTasks.size()); }

    // Readable while a message waits; the owner's loop polls it.
    int Fd() const { return FQueue.Fd(); }
    // Handles every queued message (the engine's thread).
    void ProcessMessages();
    // Handles one message when one comes within timeoutMs; false when none came.
    bool ProcessMessage(int timeoutMs);

private:
    // A start the loop asks for: the task and the moment of its schedule.
    struct TStartRequest {
        std::string Name;
        TDateTime Moment = TaskEmptyDate;
        TDateTime Utc = TaskEmptyDate;
    };
    struct TExecutionResult {
        std::string Msg;
        TTaskResult Result = trNone;
        std::string Log;
        TTaskThread* Thread = nullptr;
    };

    void LoadOptions();
    void HandleMessage(TMessage& message);
    void TaskFinished(TExecutionResult& result);
    void DoStartTask(TSchedulerTask& schedule);
    // due: the loop's start for a moment of the schedule, recorded before the run starts.
    void StartRun(const std::string& name, const TStartRequest* due);
    // Raise ESchedulerLimit naming the bound a change or a run would pass.
    void CheckTaskRoom(const TTask& task, const TTask* replaced) const;
    void CheckRunRoom(const TTask& task) const;
    void StartLoop();
    bool IsStarted(const TTask* task) const;

    TTaskCollection Tasks;
    TMessageQueue FQueue;
    TMessageId FStartMessage;
    TMessageId FFinishMessage;
    std::thread::id FThreadId;
    std::unique_ptr<TSchedulerThread> FLoop;
    bool FOptionsLoaded = false;
    std::vector<std::unique_ptr<TTaskThread>> FStartedTaskThreadList;
    std::vector<TTask*> FStartedTasks;
};

} // namespace orvex
