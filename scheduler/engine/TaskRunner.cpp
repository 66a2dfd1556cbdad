#include "scheduler/engine/TaskRunner.h"

#include <fmt/format.h>
#include "products/ProductConsts.h"

#include <map>

namespace orvex {

TTaskResult ProductResultToTaskResult(std::int32_t code)
{
    switch (code) {
    case 0: return trSuccess;
    case 1: return trFailure;
    case 2: return trErrors;
    case 3: return trAbort;
    default: return trNone;
    }
}

TTaskResult TAppComExecWrapper::Run(const std::string& projectFile, const std::string& logFile,
                                    std::string& resultMsg, std::string& log)
{
    FLog.clear();
    const TTaskResult result = ProductResultToTaskResult(Execute(projectFile, logFile, resultMsg));
    log = FLog;
    return result;
}

void TAppComExecWrapper::CollectMessage(const std::string& msg)
{
    if (!FLog.empty())
        FLog += "\r\n";
    FLog += msg;
}

namespace {

// The run's output lines into the runner's log.
class TCollectingSink : public IOrvexCOMEvents {
public:
    explicit TCollectingSink(TAppComExecWrapper& owner) : FOwner(owner) {}
    void OnWriteMsg(const char* Msg) override { FOwner.CollectMessage(Msg ? Msg : ""); }
    void OnStartImport(std::int32_t) override {}
    void OnTableFinish() override {}

private:
    TAppComExecWrapper& FOwner;
};

void Check(IOrvexCOM& object, std::int32_t status)
{
    if (status == ORVEX_COM_S_OK)
        return;
    char* text = nullptr;
    object.ErrorText(&text);
    std::string message = TakeOrvexComText(text);
    if (message.empty())
        message = fmt::format("The automation call failed (0x{:08X}).", static_cast<std::uint32_t>(status));
    throw EOrvexComError(message);
}

} // namespace

const TOrvexComLibrary& RegisteredOrvexComLibrary()
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<TOrvexComLibrary>> loaded;
    const std::string path = FindComServerLibrary(ProductComClassId(2));
    std::lock_guard guard(lock);
    auto& library = loaded[path];
    if (!library)
        library = std::make_unique<TOrvexComLibrary>(path);
    return *library;
}

std::int32_t TOrvexComExecWrapper::Execute(const std::string& projectFile, const std::string& logFile,
                                           std::string& resultMsg)
{
    TOrvexComObject object = RegisteredOrvexComLibrary().CreateObject();
    TCollectingSink sink(*this);
    Check(*object, object->Advise(&sink));
    {
        std::lock_guard guard(FLock);
        FObject = object.get();
    }
    // The object is released on every path, and never while an Abort reaches it.
    struct TForget {
        TOrvexComExecWrapper& Self;
        ~TForget()
        {
            std::lock_guard guard(Self.FLock);
            Self.FObject = nullptr;
        }
    } forget{*this};
    // The product's own log is rewritten by every run.
    Check(*object, object->Execute(projectFile.c_str(), logFile.c_str(), 0));
    std::int32_t code = 0;
    Check(*object, object->ResultCode(&code));
    char* msg = nullptr;
    Check(*object, object->ResultMsg(&msg));
    resultMsg = TakeOrvexComText(msg);
    object->Unadvise();
    return code;
}

void TOrvexComExecWrapper::Abort()
{
    std::lock_guard guard(FLock);
    if (FObject)
        FObject->SignalAborted();
}

std::int32_t TSiblingComExecWrapper::Execute(const std::string&, const std::string&, std::string&)
{
    const std::string& title = FProductTitle;
    try {
        const std::string path = FindComServerLibrary(ProductComClassId(FProductId));
        throw EOrvexComError(fmt::format("Unable to start: {} ({}) cannot be run by this scheduler.", title, path));
    } catch (const EClassNotRegistered& e) {
        throw EOrvexComError(fmt::format("Unable to start: {} is not installed. {}", title, e.what()));
    }
}

TExportComExecWrapper::TExportComExecWrapper()
    : TSiblingComExecWrapper(TQuillexAppConsts().ProductId(), TQuillexAppConsts().ProductTitle())
{
}

TPernoxComExecWrapper::TPernoxComExecWrapper()
    : TSiblingComExecWrapper(TMyAppConsts().ProductId(), TMyAppConsts().ProductTitle())
{
}

std::unique_ptr<TAppComExecWrapper> CreateWrapper(std::int32_t toolId)
{
    if (toolId == TQuillexAppConsts().ProductId())
        return std::make_unique<TExportComExecWrapper>();
    if (toolId == TMyAppConsts().ProductId())
        return std::make_unique<TPernoxComExecWrapper>();
    if (toolId == TMsAppConsts().ProductId())
        return std::make_unique<TOrvexComExecWrapper>();
    throw EUnknownApplication("Unable to start: Unknown Application!");
}

TTaskThread::TTaskThread(std::int32_t toolId, std::string projectFile, std::string logFile)
    : FToolID(toolId), FProjectFile(std::move(projectFile)), FLogFile(std::move(logFile))
{
}

TTaskThread::~TTaskThread() { WaitFor(); }

void TTaskThread::Start()
{
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

void TTaskThread::WaitFor()
{
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TTaskThread::Abort()
{
    std::lock_guard guard(FLock);
    if (FWrapper)
        FWrapper->Abort();
}

void TTaskThread::Execute()
{
    TTaskResult result = trFailure;
    std::string msg;
    std::string log;
    try {
        {
            auto wrapper = CreateWrapper(FToolID);
            std::lock_guard guard(FLock);
            FWrapper = std::move(wrapper);
        }
        struct TFree {
            TTaskThread& Self;
            ~TFree()
            {
                std::unique_ptr<TAppComExecWrapper> gone;
                std::lock_guard guard(Self.FLock);
                gone = std::move(Self.FWrapper);
            }
        } free{*this};
        // Abort takes the lock and may wait on it; the run itself goes on without it.
        TAppComExecWrapper* wrapper = FWrapper.get();
        result = wrapper->Run(FProjectFile, FLogFile, msg, log);
    } catch (const std::exception& e) {
        result = trFailure;
        msg = e.what();
        log.clear();
    }
    if (OnFinished)
        OnFinished(this, result, msg, log);
}

} // namespace orvex
