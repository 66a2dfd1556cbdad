#pragma once
// Runs one task's project through the automation server of the product the task names, on a
// thread of its own, and hands the outcome to a callback.
//
// This system's product (id 2) is the Orvex_com library, found through its registration and
// loaded with dlopen. The sibling products (ids 1 and 4) are not part of this system: their
// runners look for a registration, and without one the run fails naming the product.
#include "automation/OrvexComClient.h"
#include "scheduler/service/TaskModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
    void Abort() override;

private:
    std::mutex FLock; // guards FObject against an Abort from another thread
    IOrvexCOM* FObject = nullptr;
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

// One task run. Created idle; Start runs it on a new thread; the destructor waits for the end.
class TTaskThread {
public:
    using TFinished = std::function<void(TTaskThread* sender, TTaskResult result, const std::string& msg,
                                         const std::string& log)>;

    TTaskThread(std::int32_t toolId, std::string projectFile, std::string logFile);
    ~TTaskThread();
    TTaskThread(const TTaskThread&) = delete;
    TTaskThread& operator=(const TTaskThread&) = delete;

    TFinished OnFinished; // called on the task's thread; must only hand the outcome over

    void Start();
    // Asks the current runner to stop; nothing when there is none (not made yet, or gone).
    void Abort();
    // Waits for the thread's end (nothing when it never started or has been waited for).
    void WaitFor();

    std::int32_t ToolID() const { return FToolID; }

private:
    void Execute();

    std::int32_t FToolID;
    std::string FProjectFile;
    std::string FLogFile;
    std::mutex FLock; // guards FWrapper between the task's thread and Abort
    std::unique_ptr<TAppComExecWrapper> FWrapper;
    std::thread FThread;
};

} // namespace orvex
