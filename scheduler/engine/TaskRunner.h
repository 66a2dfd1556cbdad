#pragma once
// Runs one task's project through the automation server of the product the task names, on a
// thread of its own, and hands the outcome to a callback.
//
// This system's product (id 2) is the Orvex_com library, found through its registration and
// loaded with dlopen. The sibling products (ids 1 and 4) are not part of this system: their
// runners look for a registration, and without one the run fails naming the product.
#include "automation/OrvexComClient.h"
#include "scheduler/service/TaskModel.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

namespace orvex {

ORVEX_EXCEPTION(EUnknownApplication, Exception);

// A product's result code as a task result: 0 success, 1 failure, 2 errors, 3 abort, else none.
TTaskResult ProductResultToTaskResult(std::int32_t code);

// One run of one product's automation server.
class TAppComExecWrapper {
public:
    virtual ~TAppComExecWrapper() = default;

    // The product's result code; the product's message in resultMsg.
    virtual std::int32_t Execute(const std::string& projectFile, const std::string& logFile,
                                 std::string& resultMsg) = 0;
    // Asks the running product to stop; nothing when none runs. Any thread.
    virtual void Abort() = 0;

    // Execute with the result mapped; log gets the collected output lines joined by CR LF.
    TTaskResult Run(const std::string& projectFile, const std::string& logFile, std::string& resultMsg,
                    std::string& log);
    // One output line of the product. Empty lines before the first text are dropped.
    virtual void CollectMessage(const std::string& msg);

protected:
    std::string FLog;
};

// This system's product through Orvex_com.
class TOrvexComExecWrapper : public TAppComExecWrapper {
public:
    std::int32_t Execute(const std::string& projectFile, const std::string& logFile,
                         std::string& resultMsg) override;
    // An Abort before the product object exists reaches the object as soon as it is made.
    void Abort() override;

private:
    std::mutex FLock; // guards FObject against an Abort from another thread
    IOrvexCOM* FObject = nullptr;
    bool FAbortRequested = false;
};

// A sibling product of the family: found only through its registration.
class TSiblingComExecWrapper : public TAppComExecWrapper {
public:
    TSiblingComExecWrapper(std::int32_t productId, std::string productTitle)
        : FProductId(productId), FProductTitle(std::move(productTitle))
    {
    }
    std::int32_t Execute(const std::string& projectFile, const std::string& logFile,
                         std::string& resultMsg) override;
    void Abort() override {}

private:
    std::int32_t FProductId;
    std::string FProductTitle;
};

class TExportComExecWrapper : public TSiblingComExecWrapper {
public:
    TExportComExecWrapper();
};

class TPernoxComExecWrapper : public TSiblingComExecWrapper {
public:
    TPernoxComExecWrapper();
};

// The runner of a product id; EUnknownApplication "Unable to start: Unknown Application!" for an
// id without one.
std::unique_ptr<TAppComExecWrapper> CreateWrapper(std::int32_t toolId);

// The process's Orvex_com library, loaded once from its registration and kept loaded (its
// static state is not made to be unloaded and loaded again).
const TOrvexComLibrary& RegisteredOrvexComLibrary();

// Each run happens in a process of its own, this program started again with kRunTaskSwitch.
// Under another user's task the process takes that user's id, groups and environment (as a
// scheduled job of that user would have them) before it loads any driver or product, so a run
// has its owner's rights, never the service's.
inline constexpr const char* kRunTaskSwitch = "-runtask";
// The program runs are started from: the service program sets itself; a run without one fails.
void SetTaskRunProgram(const std::string& path);
std::string TaskRunProgram();
// Whether a task without an owner (stored before owners were recorded) or owned by the
// service's own account may run as that account. A user's own scheduler is that user: it may.
// The system service may not: a run under its account could change the service's task
// database, and through it whose rights other tasks run with.
void SetServiceAccountRuns(bool allowed);
bool ServiceAccountRuns();
// What the service keeps of a run's outcome: its message up to kMaxRunMessage bytes, and of its
// collected output the last kMaxRunLog bytes (after a line that says how much was left out).
inline constexpr std::size_t kMaxRunMessage = 64u << 10;
inline constexpr std::size_t kMaxRunLog = 1u << 20;
// How long a run asked to stop may take before its process is killed (milliseconds).
inline constexpr int kAbortGraceMs = 5000;
// The run process's side: reads the run on standard input, runs it, writes the outcome on the
// standard output it was given (the product's own output goes to standard error). Answers the
// process's exit code.
int RunTaskProcess();

// One task run. Created idle; Start runs it on a new thread, which starts the run's process and
// waits for it; the destructor waits for the end.
class TTaskThread {
public:
    using TFinished = std::function<void(TTaskThread* sender, TTaskResult result, const std::string& msg,
                                         const std::string& log)>;

    // owner: the user whose rights the run has; unset: the service's own user.
    TTaskThread(std::int32_t toolId, std::string projectFile, std::string logFile,
                std::optional<uid_t> owner = std::nullopt);
    ~TTaskThread();
    TTaskThread(const TTaskThread&) = delete;
    TTaskThread& operator=(const TTaskThread&) = delete;

    TFinished OnFinished; // called on the task's thread; must only hand the outcome over

    void Start();
    // Asks the run to stop: its process is asked (the product aborts), and killed when it has
    // not ended within kAbortGraceMs; the run then ends as aborted. Any thread; does not wait.
    void Abort();
    // Waits for the thread's end (nothing when it never started or has been waited for).
    void WaitFor();

    std::int32_t ToolID() const { return FToolID; }

private:
    void Execute();

    void RunProcess(TTaskResult& result, std::string& msg, std::string& log);

    std::int32_t FToolID;
    std::string FProjectFile;
    std::string FLogFile;
    std::optional<uid_t> FOwner;
    std::atomic<bool> FAbortRequested{false};
    int FAbortFd = -1; // readable once Abort was called
    std::thread FThread;
};

} // namespace orvex
