#pragma once
// The console-run core: runs one saved migration project without any window. It reads the
// options, the command line, opens an optional text log, prints a banner, loads the project,
// connects source and destination, runs the import engine and turns its result into an exit
// code. Every output line goes through WriteLine / Write / WriteLog, which the automation
// library's program sends elsewhere.
//
//   TOrvexConsoleProgram program;
//   program.SetArguments(argc, argv);
//   return program.Run();
#include "platform/base/Exception.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvex {

class TBaseOptions;
class TBaseImportEngine;
class TCoreDatabase;
class TMsSqlDatabase;
class TDestConnectionInfo;
class TProjectInfo;

// The core's own failures (broken project, refused connection).
ORVEX_EXCEPTION(EConsoleError, Exception);

// Exit codes of a run.
enum TConsoleExitCode : int {
    ceSuccess = 0,
    ceFailure = 1,             // any exception, or an import aborted by an error
    ceCompletedWithErrors = 2,
    ceInterrupted = 3,         // interrupted by the user, or the usage was shown
};

class TBaseConsoleProgram {
public:
    TBaseConsoleProgram();
    virtual ~TBaseConsoleProgram();
    TBaseConsoleProgram(const TBaseConsoleProgram&) = delete;
    TBaseConsoleProgram& operator=(const TBaseConsoleProgram&) = delete;

    // The command line ParseCommandLine reads: argv[0] names the program, the rest are its
    // arguments. Without it the process's own command line is read.
    void SetArguments(int argc, const char* const* argv);
    void SetArguments(std::string programName, std::vector<std::string> arguments);

    // The only entry point: the exit code of the run (TConsoleExitCode). Never raises.
    int Run();

    const std::string& ResultMessage() const { return FResultMessage; }
    bool Interactive() const { return FInteractive; }
    // The options, made by CreateOptions on first use and owned.
    TBaseOptions& Options();

protected:
    virtual void PrintUsage() = 0;
    virtual void ParseCommandLine();
    virtual int Execute() = 0;
    // Text and CR LF to the log file when one is open.
    virtual void WriteLog(const std::string& text);
    // Text and a line end to standard output.
    virtual void WriteLine(const std::string& text);
    // Text without a line end to standard output, flushed.
    virtual void Write(const std::string& text);
    virtual std::unique_ptr<TBaseOptions> CreateOptions() = 0;
    // Waits for a key at the end of a run with "/P" (no wait unless standard input is a terminal).
    virtual void WaitForKey();
    // Opens the log file with the desktop's program at the end of a run with "/O".
    virtual void OpenLogFile(const std::string& fileName);

    // The files the run reads and closes again: the project, the options, the machine key, the
    // driver manager's configuration.
    virtual std::vector<std::string> InputFileNames() const;

    void LoadOptions();
    // Opens and locks the log; it is emptied (without /A) and written only once ConfirmLog
    // has made sure that it is none of the run's inputs. Lines wait in memory until then.
    void OpenLog();
    // Refuses a log that is an input file or a file the process has open for another purpose
    // (a source database); otherwise empties it (without /A) and writes the waiting lines.
    void ConfirmLog();
    void CloseLog();
    void WriteBanner();
    // WriteLine, then WriteLog.
    void WriteMessage(const std::string& text);
    // From another thread as the process is ended: writes the waiting lines (the log is
    // confirmed first when it was not yet) and these, and nothing after them.
    void SealLog(const std::vector<std::string>& lines);

    const std::string& ProgramName() const { return FProgramName; }
    const std::vector<std::string>& Arguments() const { return FArguments; }

    bool FPause = false;
    bool FShowHelp = false;
    std::string FLogFileName;
    bool FAppendLog = false;
    bool FInteractive = true;
    std::string FResultMessage;
    bool FOpenLog = false;

private:
    void ReadProcessCommandLine();

    std::recursive_mutex FLogLock; // the log is written by the run and, at a forced end, the signal watcher
    bool FLogSealed = false;
    int FLogFd = -1;
    bool FLogConfirmed = false;
    std::string FLogWaiting;
    std::unique_ptr<TBaseOptions> FOptions;
    bool FHaveArguments = false;
    std::string FProgramName;
    std::vector<std::string> FArguments;
};

class TMigrateConsoleProgram : public TBaseConsoleProgram {
public:
    TMigrateConsoleProgram();
    ~TMigrateConsoleProgram() override;

    // Asks a run in progress to stop at its next row; safe from any thread, also while the run
    // ends. A request that arrives before the copy starts stops it at its first row.
    void Abort();
    // For a run that has not stopped a while after Abort (it waits inside a driver call that
    // does not return: another connection's lock, a huge value being read): the script is cut
    // back to its last whole statement and moved into place, and the output and the log say
    // what was interrupted and the interrupted table's counts as the script holds them; the
    // process is then ended without the run.
    void WriteForcedInterrupt();

    const std::string& ProjectFile() const { return FProjectFile; }
    void SetProjectFile(const std::string& fileName) { FProjectFile = fileName; }
    // Script mode: the whole project (tables and rows) is written as a T-SQL script to this
    // file instead of copying rows into an existing database. Empty: a data-only run.
    const std::string& ScriptFileName() const { return FScriptFileName; }
    void SetScriptFileName(const std::string& fileName) { FScriptFileName = fileName; }

protected:
    void PrintUsage() override;
    void ParseCommandLine() override;
    int Execute() override;
    std::vector<std::string> InputFileNames() const override;
    // Refuses an output file (script, SQL log) that is an input, one of `others`, or a file the
    // process has open.
    void CheckOutputFile(const std::string& output, const std::vector<std::string>& others) const;
    void WriteLine(const std::string& text) override;
    void Write(const std::string& text) override;

    // Copies the project's destination connection settings into the destination database.
    virtual void ApplyDestinationSettings(TMsSqlDatabase& database, const TDestConnectionInfo& info);
    // The engine's progress callback.
    virtual void Progress(TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text);
    // The engine's log callback.
    virtual void LogLine(const std::string& text, bool newParagraph, bool error, bool bold);
    // The source database of the project's connection kind, not connected.
    virtual std::unique_ptr<TCoreDatabase> CreateSourceDatabase(const TProjectInfo& project);
    // Script mode: fills the offline destination with the project's tables converted from the
    // connected source, and the project's prepared script with their CREATE statements.
    virtual void PrepareScriptDestination(TProjectInfo& project, TCoreDatabase& source, TMsSqlDatabase& destination);

    std::string FProjectFile;
    std::string FScriptFileName;
    std::string FSourceFileDSN; // the project's file data source, an input of the run
    int FDotStep = 0;
    std::int64_t FDotBase = 0; // a multiple of FDotStep
    bool FDotsPending = false;

private:
    // The refusal of an online run for a project without a destination.
    std::string NoDestinationMessage(const TProjectInfo& project) const;
    // The source's catalog warnings (unknown column types, unread indexes), one line each.
    void WriteSourceWarnings(const TCoreDatabase& source, const TProjectInfo& project);
    int RunImport(TProjectInfo& project, TCoreDatabase& source, TMsSqlDatabase& destination);

    // What the run is doing, for a forced end: its step and the engine's current operation.
    void SetActivity(const std::string& step, const std::string& operation);
    std::mutex FActivityLock;
    std::string FStep, FOperation;

    std::mutex FEngineLock; // guards FImportEngine against Abort from another thread
    TBaseImportEngine* FImportEngine = nullptr;
    std::atomic<bool> FAbortPending{false};
};

class TBaseOrvexConsoleProgram : public TMigrateConsoleProgram {
protected:
    std::unique_ptr<TBaseOptions> CreateOptions() override;
    void ApplyDestinationSettings(TMsSqlDatabase& database, const TDestConnectionInfo& info) override;
};

// The complete console program of the SQL Server migration product.
class TOrvexConsoleProgram : public TBaseOrvexConsoleProgram {
public:
    // Makes TMsAppConsts the application's constants first.
    TOrvexConsoleProgram();
};

} // namespace orvex
