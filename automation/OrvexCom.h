#pragma once
// The automation library Orvex_com: runs a saved migration project for a host program without
// any window, reporting its messages, progress and result.
//
// The library (libOrvex_com.so) exports one C function, OrvexComCreateObject. A host finds the
// library through its registration (automation/OrvexComClient.h), loads it with dlopen, creates
// an object, connects a sink if it wants the run's messages, calls Execute and reads ResultCode
// and ResultMsg afterwards:
//
//   IOrvexCOM* com = create(ORVEX_COM_INTERFACE_VERSION);
//   com->Advise(&mySink);
//   com->Execute("/path/project.xml", "/path/run.log", 0);
//   int code = 0; com->ResultCode(&code);
//   char* msg = nullptr; com->ResultMsg(&msg); ... free(msg);
//   com->Release();
//
// Only these plain interfaces cross the boundary: no C++ library types, no exceptions. Texts are
// UTF-8, zero-terminated. Ownership:
//   - text arguments are only read during the call;
//   - a text the library answers through a char** out parameter is allocated with malloc and
//     belongs to the caller, who frees it with free() (one C library serves the whole process);
//     on failure the out parameter is set to null;
//   - the event sink is not owned: it must stay valid until Unadvise or Release; when either is
//     called on another thread while Execute runs, an event that had begun may still be running
//     or about to reach the sink (neither call waits for a handler, which may be waiting for
//     that thread), so the sink must then stay valid until that Execute has returned;
//   - the object is created by the factory and destroyed by Release, never by delete; a Release
//     while a call is in progress (a run's Execute, or any other member on another thread) takes
//     effect when that call has returned, whatever point the call has reached.
//
// Threads: Execute runs the whole migration on the calling thread and fires the sink's events on
// that thread. SignalAborted may be called from any other thread while Execute runs (or after it
// has ended: then it does nothing). One object runs one Execute at a time; create several
// objects for parallel runs. Every other member is for the thread that owns the object.
#include <cstdint>

// Status answers of the members (the values of the COM result codes they stand for).
#define ORVEX_COM_S_OK 0
#define ORVEX_COM_E_FAIL (static_cast<std::int32_t>(0x80004005u))          // failed; see ErrorText
#define ORVEX_COM_E_POINTER (static_cast<std::int32_t>(0x80004003u))       // a null out parameter
#define ORVEX_COM_E_ADVISELIMIT (static_cast<std::int32_t>(0x80040201u))   // a sink is connected already
#define ORVEX_COM_E_BUSY (static_cast<std::int32_t>(0x8001010Au))          // Execute already running

// The version of these interfaces; the factory answers null for any other.
#define ORVEX_COM_INTERFACE_VERSION 1u

// The exported factory's name and type.
#define ORVEX_COM_FACTORY_NAME "OrvexComCreateObject"

// Result codes of a run (ResultCode).
#define ORVEX_COM_RESULT_SUCCESS 0
#define ORVEX_COM_RESULT_FAILURE 1            // any error; the message is in ResultMsg
#define ORVEX_COM_RESULT_COMPLETED_WITH_ERRORS 2
#define ORVEX_COM_RESULT_INTERRUPTED 3

namespace orvex {

// Events of a run, fired on the thread that called Execute.
class IOrvexCOMEvents {
public:
    // One output line of the run (banner, steps, the engine's log lines); an empty line
    // arrives as an empty text. The text is valid during the call only.
    virtual void OnWriteMsg(const char* Msg) = 0;
    // The number of tables the run will copy, once the copy starts.
    virtual void OnStartImport(std::int32_t TableCount) = 0;
    // A table has finished its copy.
    virtual void OnTableFinish() = 0;

protected:
    ~IOrvexCOMEvents() = default;
};

class IOrvexCOM {
public:
    // ---- lifetime and the event connection
    // Destroys the object and disconnects its sink. Released while a call runs (Execute, from
    // another thread or from an event handler), the run goes on without events and the object
    // goes when the last such call returns; a second release of it meanwhile does nothing.
    virtual void Release() = 0;
    // Connects the one sink; ORVEX_COM_E_ADVISELIMIT while another is connected.
    virtual std::int32_t Advise(IOrvexCOMEvents* Sink) = 0;
    // Disconnects the sink (nothing when none is connected).
    virtual std::int32_t Unadvise() = 0;
    // The message of the last failed call of this object (empty after a call that succeeded).
    virtual std::int32_t ErrorText(char** Text) = 0;

    // ---- the automation members
    // Runs the project into the existing destination tables (data only), writing the run's
    // lines to LogFile when it is not empty (appended with AppendLogFile non-zero; the file
    // must then exist). Always answers ORVEX_COM_S_OK once it ran: the outcome is read from
    // ResultCode and ResultMsg (ORVEX_COM_E_BUSY when a run of this object is in progress).
    virtual std::int32_t Execute(const char* ProjectFile, const char* LogFile, std::int32_t AppendLogFile) = 0;
    // Asks a run in progress to stop at its next row; the run then ends as interrupted.
    virtual std::int32_t SignalAborted() = 0;
    // The recently used project files of the product's options, as a comma text (items with
    // a blank, comma or double quote in double quotes, inner quotes doubled); empty when none.
    virtual std::int32_t GetRecentProjects(char** List) = 0;
    // The last run's result: 0 success, 1 failure, 2 completed with errors, 3 interrupted;
    // 0 before any run.
    virtual std::int32_t ResultCode(std::int32_t* Value) = 0;
    // The last run's message: the summary after a finished copy, the error message after a
    // failure, empty after a run that ended before the copy.
    virtual std::int32_t ResultMsg(char** Value) = 0;

protected:
    ~IOrvexCOM() = default;
};

} // namespace orvex

// The factory's type: a new object for interfaceVersion ORVEX_COM_INTERFACE_VERSION, else null.
extern "C" {
typedef orvex::IOrvexCOM* (*TOrvexComCreateObject)(std::uint32_t interfaceVersion);
}
