#pragma once
// The scheduler's server object: how the agent lists, adds, changes, deletes, starts and stops
// tasks, reads their activity and history, pauses the scheduler, and receives the service's
// messages and task status changes as events. It owns the engine from Start to Stop.
//
// Over the local IPC a failure is a logged error line (and with it a message event); a change
// that was not done (add, update, delete, run) is besides answered as a failure.
#include "platform/ipc/RunningObject.h"
#include "scheduler/engine/SchedulerEngine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace orvex {

// The class id under which the running object is registered.
inline constexpr const char* kSchedulerClassId = "{71E06F46-54E1-4FDE-A53C-FD2ECD1FAC60}";

// The largest call the server takes, and what may wait unread for one client.
inline constexpr std::size_t kSchedulerMaxCall = 1u << 20;
inline constexpr std::size_t kSchedulerMaxOutput = 16u << 20;
// What all connections of one user, and of everyone, may make the service hold: an agent needs
// a connection or two and one answer at a time.
inline constexpr std::size_t kSchedulerMaxConnectionsPerUser = 16;
inline constexpr std::size_t kSchedulerMaxHeldPerUser = kSchedulerMaxOutput + 4 * kSchedulerMaxCall;
inline constexpr std::size_t kSchedulerMaxHeldTotal = 64u << 20;

// Member ids of the calls.
enum TSchedulerMember : std::uint32_t {
    smGetTasks = 201,
    smAddTask = 202,
    smUpdateTask = 203,
    smDeleteTask = 204,
    smRunTask = 205,
    smAbortTask = 206,
    smGetTaskActivity = 207,
    smStart = 208,
    smStop = 209,
    smGetTaskHistory = 210,
    smClearTaskHistory = 211,
    smGetHistoryLog = 212,
    smCheckConnection = 213,
    smGetPaused = 214,
    smSetPaused = 215, // the property's put; its get is 214
    smSetTaskOwner = 216, // (task name, user id): root gives a task the user whose rights its runs have
};

// Member ids of the one-way events.
enum TSchedulerEvent : std::uint32_t {
    seTaskStatusChanged = 201, // (task name)
    seSchedulerMessage = 202,  // (message, type 0..2, significance 0..2)
};

class TVelmoraSchedulerCOMServer {
public:
    TVelmoraSchedulerCOMServer();
    // Stops an engine that still exists.
    ~TVelmoraSchedulerCOMServer();
    TVelmoraSchedulerCOMServer(const TVelmoraSchedulerCOMServer&) = delete;
    TVelmoraSchedulerCOMServer& operator=(const TVelmoraSchedulerCOMServer&) = delete;

    // ---- the members
    std::string GetTasks();
    // These answer the logged error line when the change was not done, else empty. A task the
    // caller may not see is not found, as one that does not exist.
    std::string AddTask(const std::string& taskXml);
    std::string UpdateTask(const std::string& taskXml);
    std::string DeleteTask(const std::string& taskName);
    std::string RunTask(const std::string& taskName);
    std::string AbortTask(const std::string& taskName);
    std::string GetTaskActivity(const std::string& taskName);
    // byClient: a client asked (over IPC); the host's own start and stop pass false. A client's
    // Stop ends only an engine that a client's Start made. False (the reason in error) when the
    // engine could not open: then there is none. Stop answers the logged error line when the
    // engine goes on (a client's Stop of the service's engine, or a failure), else empty.
    bool Start(bool byClient = false, std::string* error = nullptr);
    std::string Stop(bool byClient = false);
    std::string GetTaskHistory(const std::string& taskName, std::int32_t maxItemCount);
    std::string ClearTaskHistory(const std::string& taskName);
    std::int32_t Paused();
    // Only root and the service's account may pause: the pause holds every user's tasks.
    std::string SetPaused(std::int32_t value);
    std::string GetHistoryLog(std::int32_t logId);
    void CheckConnection() {}
    // Root only: a task stored before owners were recorded, or one a user should take over,
    // gets the user whose rights its runs have.
    std::string SetTaskOwner(const std::string& taskName, std::int32_t uid);

    // ---- the IPC side
    // Registers the object as the running object of its class id and serves calls on it.
    void RegisterActiveServer(TRunningScope scope, const TRunningObjectFolders& folders,
                              const TSystemRegistration& system = {}, TIpcServerOptions options = {});
    void RevokeActiveServer();
    TRunningObject* Registration() const { return FRegistration.get(); }
    TIpcReply HandleCall(const TIpcCaller& caller, std::uint32_t member, const TIpcValues& args);
    // The connection that receives events (the one that connected last; none after any
    // disconnection until the next connection).
    void EventSinkChanged(std::uint64_t connectionId);

    TSchedulerEngine* Engine() const { return FEngine.get(); }
    // Polls nothing: the owner's loop polls the engine's fd and the server's fd and calls these.
    void ProcessEngineMessages();

    // Root and the service's own account see every task; any other user only the tasks they
    // added. No caller (the host itself): everything.
    static bool MaySeeAll(std::optional<uid_t> uid);
    static bool MaySee(const TTask& task, std::optional<uid_t> uid);
    // Each member's task names are their own. The name the engine keeps a task of that name
    // and owner under; the name its owner gave it; the name a user sees it under (root sees a
    // member's task with the member's user name after it).
    static std::string KeyOf(const std::string& name, std::optional<uid_t> owner);
    static std::string NameOf(const TTask& task);
    static std::string ShownName(const TTask& task, std::optional<uid_t> viewer);

private:
    // The task the current caller sees under that name, if any.
    TTask* Visible(const std::string& name) const;
    // The same, or ESchedulerEngineError "not found" (also for another user's task).
    TTask& Own(const std::string& name) const;
    void FireOnTaskStatusChanged(const std::string& taskName);
    void FireOnSchedulerMessage(const std::string& msg, int msgType, int significance);
    std::unique_ptr<TTask> TaskFromXml(const std::string& taskXml);

    std::uint64_t FEvents = 0;
    std::optional<uid_t> FEventsUid;  // the user of the connection that receives events
    std::optional<uid_t> FCallerUid;  // the user of the call being handled
    std::unique_ptr<TRunningObject> FRegistration;
    std::unique_ptr<TSchedulerEngine> FEngine;
    bool FEngineByClient = false;
};

} // namespace orvex
