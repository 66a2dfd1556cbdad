#include "automation/ComProgram.h"

#include "products/ProductConsts.h"
#include "engine/ImportEngine.h"
#include "engine/MigrationOptions.h"
#include "framework/NamedStrings.h"

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace orvex {

char* NewClientText(const std::string& text)
{
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// ---------------------------------------------------------------------------------------------

TMigrateCOMExtender::TMigrateCOMExtender(TOrvexCOMProgram& program) : FProgram(program)
{
    program.FInteractive = false;
}

TOrvexCOMProgram::TOrvexCOMProgram() : FExtender(*this) {}

void TOrvexCOMProgram::WriteLine(const std::string& text)
{
    if (FExtender.FOnWriteMsg)
        FExtender.FOnWriteMsg(text);
}

void TOrvexCOMProgram::Progress(TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text)
{
    TOrvexConsoleProgram::Progress(sender, code, value, text);
    if (code == ipcTableFinished) {
        if (FExtender.FOnTableFinish)
            FExtender.FOnTableFinish();
    } else if (code == ipcTableCount) {
        if (FExtender.FOnStartImport)
            FExtender.FOnStartImport(static_cast<int>(value));
    }
}

// ---------------------------------------------------------------------------------------------

TOrvexCOM::TOrvexCOM() { SetMsAppConsts(); }

TOrvexCOM::~TOrvexCOM() { TestPause("object-destroyed"); }

// A host may let go of the object while a call is in progress, from another thread or from one
// of the run's own event handlers: the run goes on without events and the object is freed when
// the last call returns. A second release of that object is ignored. It never waits for a
// handler that runs at that moment: the handler may itself be waiting for the releasing thread.
void TOrvexCOM::Release()
{
    EventSinkChanged(nullptr);
    if (FReleased.exchange(true, std::memory_order_acq_rel))
        return;
    Unref();
}

void TOrvexCOM::Unref()
{
    if (FRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

namespace {

// A test host (a program that loads the library as any host does) may define this function to
// hold a call at a named point, e.g. to release the object from another thread there.
extern "C" {
typedef void (*TOrvexComTestPause)(IOrvexCOM* object, const char* point);
}

TOrvexComTestPause FindTestPause()
{
    static const TOrvexComTestPause pause =
        reinterpret_cast<TOrvexComTestPause>(dlsym(RTLD_DEFAULT, "OrvexComTestPause"));
    return pause;
}

} // namespace

void TOrvexCOM::TestPause(const char* point)
{
    if (TOrvexComTestPause pause = FindTestPause())
        pause(this, point);
}

void TOrvexCOM::EventSinkChanged(IOrvexCOMEvents* sink)
{
    std::lock_guard events(FEventLock);
    FEvents = sink;
}

std::int32_t TOrvexCOM::Advise(IOrvexCOMEvents* Sink)
{
    TCallRef ref(*this);
    if (!Sink)
        return ORVEX_COM_E_POINTER;
    {
        std::lock_guard events(FEventLock);
        if (FEvents)
            return ORVEX_COM_E_ADVISELIMIT;
        FEvents = Sink;
    }
    return Succeed();
}

std::int32_t TOrvexCOM::Unadvise()
{
    TCallRef ref(*this);
    EventSinkChanged(nullptr);
    return Succeed();
}

std::int32_t TOrvexCOM::ErrorText(char** Text)
{
    TCallRef ref(*this);
    if (!Text)
        return ORVEX_COM_E_POINTER;
    *Text = NewClientText(FErrorText);
    return *Text ? ORVEX_COM_S_OK : ORVEX_COM_E_FAIL;
}

std::int32_t TOrvexCOM::Fail(const std::exception& error)
{
    FErrorText = error.what();
    return ORVEX_COM_E_FAIL;
}

std::int32_t TOrvexCOM::Succeed()
{
    FErrorText.clear();
    return ORVEX_COM_S_OK;
}

// The sink is read under the lock and called without it: the lock is never held across the
// host's own code.
IOrvexCOMEvents* TOrvexCOM::Sink()
{
    std::lock_guard events(FEventLock);
    return FEvents;
}

void TOrvexCOM::FireWriteMsg(const std::string& text)
{
    if (IOrvexCOMEvents* sink = Sink())
        sink->OnWriteMsg(text.c_str());
}

void TOrvexCOM::FireStartImport(int tableCount)
{
    if (IOrvexCOMEvents* sink = Sink())
        sink->OnStartImport(tableCount);
}

void TOrvexCOM::FireTableFinish()
{
    if (IOrvexCOMEvents* sink = Sink())
        sink->OnTableFinish();
}

std::int32_t TOrvexCOM::Execute(const char* ProjectFile, const char* LogFile, std::int32_t AppendLogFile)
{
    TCallRef ref(*this);
    TestPause("execute-entered");
    {
        std::lock_guard guard(FProgramLock);
        if (FRunning)
            return ORVEX_COM_E_BUSY;
        FRunning = true;
    }
    FResultCode = ceSuccess;
    FResultMsg.clear();
    try {
        std::unique_ptr<TOrvexCOMProgram> program = std::make_unique<TOrvexCOMProgram>();
        program->SetProjectFile(ProjectFile ? ProjectFile : "");
        program->SetLogFile(LogFile ? LogFile : "", AppendLogFile != 0);
        program->Extender().FOnWriteMsg = [this](const std::string& text) { FireWriteMsg(text); };
        program->Extender().FOnStartImport = [this](int count) { FireStartImport(count); };
        program->Extender().FOnTableFinish = [this] { FireTableFinish(); };
        {
            std::lock_guard guard(FProgramLock);
            FProgram = program.get();
        }
        struct TClear {
            TOrvexCOM& Self;
            ~TClear()
            {
                std::lock_guard guard(Self.FProgramLock);
                Self.FProgram = nullptr;
            }
        } clear{*this};
        FResultCode = program->Run();
        FResultMsg = program->ResultMessage();
    } catch (const std::exception& e) {
        // A failure outside the run (making the program, its options) is a failure like any other.
        FResultCode = ceFailure;
        FResultMsg = e.what();
    } catch (...) {
        FResultCode = ceFailure;
        FResultMsg = GetNamedString("sUnknownError", "Unknown error");
    }
    {
        std::lock_guard guard(FProgramLock);
        FRunning = false;
    }
    TestPause("execute-returning");
    return Succeed();
}

std::int32_t TOrvexCOM::SignalAborted()
{
    TCallRef ref(*this);
    std::lock_guard guard(FProgramLock);
    if (FProgram)
        FProgram->Abort();
    return ORVEX_COM_S_OK;
}

std::string TOrvexCOM::RecentProjectsText()
{
    TMsOptions options;
    options.Load();
    return options.RecentProjects().Count() > 0 ? options.RecentProjects().CommaText() : std::string();
}

std::int32_t TOrvexCOM::GetRecentProjects(char** List)
{
    TCallRef ref(*this);
    if (!List)
        return ORVEX_COM_E_POINTER;
    *List = nullptr;
    try {
        *List = NewClientText(RecentProjectsText());
        if (!*List)
            throw std::bad_alloc();
        return Succeed();
    } catch (const std::exception& e) {
        return Fail(e);
    }
}

std::int32_t TOrvexCOM::ResultCode(std::int32_t* Value)
{
    TCallRef ref(*this);
    if (!Value)
        return ORVEX_COM_E_POINTER;
    *Value = FResultCode;
    return Succeed();
}

std::int32_t TOrvexCOM::ResultMsg(char** Value)
{
    TCallRef ref(*this);
    if (!Value)
        return ORVEX_COM_E_POINTER;
    *Value = NewClientText(FResultMsg);
    if (!*Value)
        return Fail(std::bad_alloc());
    return Succeed();
}

} // namespace orvex
