#pragma once
// The automation object behind the Orvex_com library: each Execute runs the console-run core
// with the call's arguments instead of a command line, its output lines and two progress
// moments turned into events.
#include "automation/ConsoleProgram.h"
#include "automation/OrvexCom.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace orvex {

class TOrvexCOMProgram;

// Routes the core's output to the automation object's events.
class TMigrateCOMExtender {
public:
    // Makes the program non-interactive: no usage, no key wait, no log opened afterwards.
    explicit TMigrateCOMExtender(TOrvexCOMProgram& program);

    TOrvexCOMProgram& Program() const { return FProgram; }

    std::function<void()> FOnTableFinish;
    std::function<void(int tableCount)> FOnStartImport;
    std::function<void(const std::string& text)> FOnWriteMsg;

private:
    TOrvexCOMProgram& FProgram;
};

class TOrvexCOMProgram : public TOrvexConsoleProgram {
public:
    TOrvexCOMProgram();

    TMigrateCOMExtender& Extender() { return FExtender; }
    void SetLogFile(const std::string& fileName, bool append)
    {
        FLogFileName = fileName;
        FAppendLog = append;
    }

protected:
    // The client's command line is never read.
    void ParseCommandLine() override {}
    void WriteLine(const std::string& text) override;
    // Progress dots vanish.
    void Write(const std::string&) override {}
    void Progress(TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text) override;

private:
    friend class TMigrateCOMExtender;
    TMigrateCOMExtender FExtender;
};

// The automation object (IOrvexCOM).
class TOrvexCOM final : public IOrvexCOM {
public:
    TOrvexCOM();
    ~TOrvexCOM();
    TOrvexCOM(const TOrvexCOM&) = delete;
    TOrvexCOM& operator=(const TOrvexCOM&) = delete;

    void Release() override;
    std::int32_t Advise(IOrvexCOMEvents* Sink) override;
    std::int32_t Unadvise() override;
    std::int32_t ErrorText(char** Text) override;

    std::int32_t Execute(const char* ProjectFile, const char* LogFile, std::int32_t AppendLogFile) override;
    std::int32_t SignalAborted() override;
    std::int32_t GetRecentProjects(char** List) override;
    std::int32_t ResultCode(std::int32_t* Value) override;
    std::int32_t ResultMsg(char** Value) override;

    // The comma text of the product's recent projects (empty without an options file).
    static std::string RecentProjectsText();

private:
    void EventSinkChanged(IOrvexCOMEvents* sink);
    IOrvexCOMEvents* Sink();
    void FireWriteMsg(const std::string& text);
    void FireStartImport(int tableCount);
    void FireTableFinish();
    std::int32_t Fail(const std::exception& error);
    std::int32_t Succeed();

    // Every member call holds a reference for its whole length, so a Release from another
    // thread (or from an event handler) frees the object only once the last call has returned.
    class TCallRef {
    public:
        explicit TCallRef(TOrvexCOM& object) : FObject(object) { object.FRefs.fetch_add(1, std::memory_order_relaxed); }
        ~TCallRef() { FObject.Unref(); }
        TCallRef(const TCallRef&) = delete;
        TCallRef& operator=(const TCallRef&) = delete;

    private:
        TOrvexCOM& FObject;
    };
    void Unref();
    // Where a test host may hold a call (see OrvexComTestPause in the .cpp).
    void TestPause(const char* point);

    // Guards FEvents only; never held while a handler runs, so a release or disconnection on
    // another thread never waits for the host's own code.
    std::mutex FEventLock;
    IOrvexCOMEvents* FEvents = nullptr;
    std::mutex FProgramLock;            // guards FProgram and FRunning across threads
    TOrvexCOMProgram* FProgram = nullptr;
    bool FRunning = false;
    // The host's reference plus one for each call in progress; the object goes at zero.
    std::atomic<int> FRefs{1};
    // The host's reference was given up (a second Release does nothing while calls still run).
    std::atomic<bool> FReleased{false};
    std::int32_t FResultCode = 0;
    std::string FResultMsg;
    std::string FErrorText;
};

// A copy of text in memory from malloc, for the client to free; null when out of memory.
char* NewClientText(const std::string& text);

} // namespace orvex
