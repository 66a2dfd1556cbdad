/*
 * Carries out one import from the arguments to an exit code: it opens the log, loads the project,
 * connects source and destination, runs the engine and translates its end state. Run in the base
 * class fixes the order of these steps and calls virtual methods that the derived classes fill in.
 * Log lines wait in memory until the source is open and ConfirmLog has checked that the log is
 * none of the run's inputs. Abort and WriteForcedInterrupt reach the running engine through a
 * pointer with a lock of its own.
 */
#include "automation/ConsoleProgram.h"
#include "platform/base/TextChecks.h"

#include "automation/ConsoleKeys.h"
#include "products/ProductConsts.h"
#include "engine/ScriptDestination.h"
#include "metadata/MetaObject.h"
#include "engine/MigrationOptions.h"
#include "engine/MsEngine.h"
#include "engine/MsImportEngine.h"
#include "engine/MsSqlDatabase.h"
#include "metadata/PasswordCoding.h"
#include "engine/ProjectInfo.h"
#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/XMLStorage.h"
#include "framework/XMLWriter.h"
#include "metadata/access/AccessMeta.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/oledb/OleDbMeta.h"
#include "platform/odbc/OdbcInstaller.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex {

namespace {

// Takes the error number as an argument: callers save errno first wherever another call, such as
// close, could change it before the text is made.
std::string SystemMessage(int error) { return std::strerror(error); }

// Lines on a Linux terminal end in LF only; texts that carry CR LF line breaks are written so.
// A message for the log or the terminal: its own line ends (CR LF) stay, every other control
// character is escaped, so no name, path or value inside it can start a line of its own.
std::string ForLog(const std::string& text)
{
    // Cuts the text at each CR LF, escapes the pieces and puts the breaks back. "ab\r\nc" has its
    // break at 2, so "ab" is escaped, the search goes on from 4, and "c" is left for the line
    // after the loop. A lone CR or LF lies inside a piece and is escaped with it.
    std::string out;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        out += ShowControlChars(std::string_view(text).substr(start, end - start));
        out += "\r\n";
        start = end + 2;
    }
    out += ShowControlChars(std::string_view(text).substr(start));
    return out;
}

std::string ForTerminal(const std::string& text)
{
    const std::string escaped = ForLog(text);
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n')
            continue;
        out += escaped[i];
    }
    return out;
}

// Loops because write may take fewer bytes than asked: of 100 bytes it may take 60, and the next
// turn sends the other 40. EINTR repeats the call; another error throws, and the bytes written
// before it stay in the file.
void WriteAll(int fd, const std::string& data)
{
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Exception(fmt::format("Cannot write to the log file. {}", SystemMessage(errno)));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The local date and time as "yyyy-mm-dd hh:nn:ss".
std::string NowText()
{
    std::time_t now = std::time(nullptr);
    // localtime_r fills this local struct, where localtime would use one shared by all threads.
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

// "/usr/bin/tool" gives "tool", a name without a slash comes back whole, and a path that ends in a
// slash gives an empty text.
std::string BaseName(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Device and inode together identify a file, so a hard link, a symbolic link followed by stat or
// another spelling of the path still matches. Comparing names would miss these.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether another open file of the process (descriptor `except` left out) is the same file
// as `file`.
bool OpenElsewhere(const struct stat& file, int except)
{
    // With an error code passed in, a directory that cannot be opened gives an empty walk, and the
    // answer is then false.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long fd = std::strtol(name.c_str(), &end, 10);
        if (name.empty() || !end || *end != '\0' || fd == except)
            continue;
        // Through the descriptor's link, not fstat: other threads open and close descriptors
        // meanwhile, and one closed since the listing is then merely not found.
        struct stat info {};
        // S_ISREG passes over terminals, pipes, sockets and the directory descriptor that this
        // walk itself holds open.
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && SameFile(info, file))
            return true;
    }
    return false;
}

// The files mapped into the process: its program and every library loaded so far (an ODBC
// driver among them once a connection is open).
std::vector<std::string> MappedFiles()
{
    std::vector<std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The path is the last column of a maps line, and the first slash after a space marks its
        // start. Lines for anonymous memory, the heap or the stack have none and are skipped.
        const std::size_t slash = line.find(" /");
        if (slash == std::string::npos)
            continue;
        std::string path = line.substr(slash + 1);
        // The kernel adds " (deleted)", ten characters, to the path of a mapped file that has
        // since been removed; such a text is no name to look up.
        if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0)
            continue;
        // One library often has several mappings in a row, so comparing with the last entry drops
        // the neighbouring repeats. A repeat that remains only costs the caller one more stat.
        if (files.empty() || files.back() != path)
            files.push_back(std::move(path));
    }
    return files;
}

[[noreturn]] void RefuseOutput(const std::string& output, const std::string& input)
{
    throw EConsoleError(FormatNamedString("sOutputIsInput",
                                          "The file \"%s\" cannot be written: it is the same file as \"%s\".",
                                          output, input));
}

// For a match found through an open descriptor, where no input name is at hand for the message.
[[noreturn]] void RefuseOpenOutput(const std::string& output)
{
    throw EConsoleError(FormatNamedString("sOutputInUse",
                                          "The file \"%s\" cannot be written: the run reads it (the source "
                                          "database or another input).",
                                          output));
}

// Lets a switch be typed in either case: "/p" equals "/P". Whole texts are compared, so "/Px" does
// not match.
bool SameTextAscii(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Clears the running engine under the lock on every path, so Abort from another thread never
// reaches a freed engine.
class TEngineSlot {
public:
    // Create this after the engine and let it go before the engine is freed; the pointer seen by
    // other threads is then either null or a live engine.
    TEngineSlot(std::mutex& lock, TBaseImportEngine*& slot, TBaseImportEngine* engine) : FLock(lock), FSlot(slot)
    {
        std::lock_guard guard(FLock);
        FSlot = engine;
    }
    ~TEngineSlot()
    {
        // Waits while another thread is inside RequestAbort or ForceStop under the same lock, so
        // the engine cannot be freed in the middle of that call.
        std::lock_guard guard(FLock);
        FSlot = nullptr;
    }
    TEngineSlot(const TEngineSlot&) = delete;
    TEngineSlot& operator=(const TEngineSlot&) = delete;

private:
    std::mutex& FLock;
    TBaseImportEngine*& FSlot;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TBaseConsoleProgram

TBaseConsoleProgram::TBaseConsoleProgram() = default;

// The derived parts are already gone here, so the virtual calls made by CloseLog reach the base
// versions. After a Run there is nothing left to close, since Run has closed the log itself.
TBaseConsoleProgram::~TBaseConsoleProgram() { CloseLog(); }

void TBaseConsoleProgram::SetArguments(int argc, const char* const* argv)
{
    // A null entry becomes an empty text instead of being dropped, so the arguments after it keep
    // their positions.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    SetArguments(argc > 0 && argv[0] ? std::string(argv[0]) : std::string(), std::move(arguments));
}

void TBaseConsoleProgram::SetArguments(std::string programName, std::vector<std::string> arguments)
{
    FProgramName = BaseName(programName);
    FArguments = std::move(arguments);
    // Keeps ParseCommandLine from reading the process's own command line. An empty list set here
    // therefore counts as a call without arguments.
    FHaveArguments = true;
}

void TBaseConsoleProgram::ReadProcessCommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::size_t start = 0;
    // Each word in cmdline ends in a zero byte. "prog\0a\0\0" gives "prog", "a" and an empty third
    // word; the last zero byte ends that word and starts no fourth one.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        words.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    std::string program = words.empty() ? std::string() : words.front();
    if (!words.empty())
        words.erase(words.begin());
    SetArguments(program, std::move(words));
}

TBaseOptions& TBaseConsoleProgram::Options()
{
    // Made on first use, since a virtual CreateOptions called from the base constructor would not
    // reach the derived class.
    if (!FOptions)
        FOptions = CreateOptions();
    return *FOptions;
}

void TBaseConsoleProgram::LoadOptions() { Options().Load(); }

std::vector<std::string> TBaseConsoleProgram::InputFileNames() const
{
    // Does not create the options just to name their file: before LoadOptions there is no options
    // file to protect.
    if (!FOptions)
        return {};
    return {FOptions->GetOptionsFileName()};
}

void TBaseConsoleProgram::ParseCommandLine()
{
    if (!FHaveArguments)
        ReadProcessCommandLine();
    const auto& args = FArguments;
    // "--help" too, as every installed program answers it.
    FShowHelp = args.empty() || args[0] == "\\?" || args[0] == "\\h" || args[0] == "-h" || args[0] == "--help";
    FPause = false;
    FAppendLog = false;
    FLogFileName.clear();
    // Words not known here, such as the project file or -script=, are passed over; the derived
    // class reads those. The slash switches match in either case, -log= only as written, and the
    // last -log= counts.
    for (const auto& arg : args) {
        if (SameTextAscii(arg, "/P"))
            FPause = true;
        else if (SameTextAscii(arg, "/A"))
            FAppendLog = true;
        else if (SameTextAscii(arg, "/O"))
            FOpenLog = true;
        else if (arg.rfind("-log=", 0) == 0)
            FLogFileName = arg.substr(5);
    }
}

void TBaseConsoleProgram::OpenLog()
{
    if (FLogFileName.empty())
        return;
    CloseLog();
    int fd;
    if (FAppendLog) {
        // Without O_CREAT a missing file is an error in append mode. O_APPEND puts each write at
        // the end of the file as it is at that moment.
        fd = ::open(FLogFileName.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            throw EFOpenError(FormatNamedString("SFOpenErrorEx", "Cannot open file \"%s\". %s", FLogFileName,
                                                SystemMessage(errno)));
    } else {
        // No O_TRUNC here: the old content has to survive until ConfirmLog has found that the file
        // is not an input.
        fd = ::open(FLogFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            throw EFCreateError(FormatNamedString("SFCreateErrorEx", "Cannot create file \"%s\". %s", FLogFileName,
                                                  SystemMessage(errno)));
    }
    // Another run writing the same log at the same moment is refused (writes denied to others);
    // the file is emptied only once it is ours.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since close may change errno. EWOULDBLOCK means that someone else holds
        // the lock; other codes are failures of the locking itself and keep the system's text.
        const int error = errno;
        ::close(fd);
        const std::string reason = error == EWOULDBLOCK
            ? GetNamedString("sLogFileInUse", "The file is being used by another process.")
            : SystemMessage(error);
        if (FAppendLog)
            throw EFOpenError(FormatNamedString("SFOpenErrorEx", "Cannot open file \"%s\". %s", FLogFileName, reason));
        throw EFCreateError(FormatNamedString("SFCreateErrorEx", "Cannot create file \"%s\". %s", FLogFileName, reason));
    }
    // The first of two checks. It refuses a log that is an input already known by name, such as
    // the project file; ConfirmLog repeats it when more inputs are known. Closing the descriptor
    // also gives up the lock.
    struct stat log {};
    if (::fstat(fd, &log) == 0) {
        for (const std::string& input : InputFileNames()) {
            struct stat info {};
            if (!input.empty() && ::stat(input.c_str(), &info) == 0 && SameFile(info, log)) {
                ::close(fd);
                RefuseOutput(FLogFileName, input);
            }
        }
    }
    // From here WriteLog collects its lines in memory, until ConfirmLog sets the flag.
    FLogFd = fd;
    FLogConfirmed = false;
    FLogWaiting.clear();
}

void TBaseConsoleProgram::ConfirmLog()
{
    // CloseLog and SealLog call this while they hold the same lock, so the mutex must be one that
    // its owner can lock again; with a plain one the thread would wait for itself. The early
    // return makes a repeated call harmless, so the file is not emptied twice.
    std::lock_guard guard(FLogLock);
    if (FLogFd < 0 || FLogConfirmed)
        return;
    struct stat log {};
    bool refused = false;
    std::string input;
    if (::fstat(FLogFd, &log) == 0) {
        for (const std::string& name : InputFileNames()) {
            struct stat info {};
            if (!name.empty() && ::stat(name.c_str(), &info) == 0 && SameFile(info, log)) {
                refused = true;
                input = name;
            }
        }
        // Finds inputs whose names are not in the list, such as a database file that a driver has
        // opened. The log's own descriptor is left out, or the log would match itself.
        if (!refused && OpenElsewhere(log, FLogFd))
            refused = true;
    }
    if (refused) {
        ::close(FLogFd);
        // Reset before the throw, so CloseLog does not close the same number again; by then it
        // could belong to another file.
        FLogFd = -1;
        FLogWaiting.clear();
        if (!input.empty())
            RefuseOutput(FLogFileName, input);
        RefuseOpenOutput(FLogFileName);
    }
    // The old content goes here and not earlier. Append mode skips this and keeps it.
    if (!FAppendLog && ::ftruncate(FLogFd, 0) != 0) {
        const int error = errno;
        ::close(FLogFd);
        FLogFd = -1;
        throw EFCreateError(FormatNamedString("SFCreateErrorEx", "Cannot create file \"%s\". %s", FLogFileName,
                                              SystemMessage(error)));
    }
    // The flag is set and the buffer emptied before the write, so lines whose writing fails are
    // not written a second time by a later call.
    FLogConfirmed = true;
    std::string waiting;
    waiting.swap(FLogWaiting);
    WriteAll(FLogFd, waiting);
}

void TBaseConsoleProgram::CloseLog()
{
    std::lock_guard guard(FLogLock);
    // A run that fails before the source is open has not confirmed its log yet. Its waiting lines,
    // the error among them, get into the file through this call.
    if (FLogFd >= 0 && !FLogConfirmed) {
        try {
            ConfirmLog();
        } catch (const std::exception& e) {
            // An error the run has already reported keeps its place; the log's own failure is
            // stored only when there is none. It is not thrown on, because the destructor calls
            // this method too and an exception leaving a destructor ends the process.
            if (FResultMessage.empty())
                FResultMessage = e.what();
            try {
                WriteLine(e.what());
            } catch (...) {
            }
        }
    }
    if (FLogFd >= 0) {
        ::close(FLogFd);
        FLogFd = -1;
    }
}

void TBaseConsoleProgram::WriteLog(const std::string& text)
{
    // The lock covers both the choice and the write, so a line cannot be added to the waiting text
    // while ConfirmLog moves that text into the file.
    std::lock_guard guard(FLogLock);
    if (FLogSealed)
        return;
    if (FLogFd >= 0 && !FLogConfirmed)
        FLogWaiting += ForLog(text) + "\r\n";
    else if (FLogFd >= 0)
        WriteAll(FLogFd, ForLog(text) + "\r\n");
}

void TBaseConsoleProgram::SealLog(const std::vector<std::string>& lines)
{
    // Held to the end of the method: the run's thread can write no log line between these, and
    // after the seal its lines are dropped.
    std::lock_guard guard(FLogLock);
    if (FLogSealed)
        return;
    // The terminal comes first, so the user sees the lines even if the log then fails.
    for (const std::string& line : lines)
        WriteLine(line);
    if (FLogFd >= 0 && !FLogConfirmed) {
        try {
            ConfirmLog();
        } catch (const std::exception& e) {
            WriteLine(e.what()); // a log that is one of the run's inputs stays as it was
        }
    }
    for (const std::string& line : lines)
        WriteLog(line);
    // Must come last, since WriteLog ignores everything once this is set.
    FLogSealed = true;
}

void TBaseConsoleProgram::WriteLine(const std::string& text)
{
    // Text and line end go out in one fwrite, so output from another thread does not fall between
    // them. The flush makes the line visible at once even when standard output is a pipe.
    std::string line = ForTerminal(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void TBaseConsoleProgram::Write(const std::string& text)
{
    std::string part = ForTerminal(text);
    // A progress dot has no line end, so without the flush a line-buffered terminal would hold it
    // back.
    std::fwrite(part.data(), 1, part.size(), stdout);
    std::fflush(stdout);
}

void TBaseConsoleProgram::WriteMessage(const std::string& text)
{
    // WriteLine is virtual, so a derived program can send the text elsewhere, such as to a host's
    // event, while the log still gets its copy.
    WriteLine(text);
    WriteLog(text);
}

void TBaseConsoleProgram::WriteBanner()
{
    // Without application constants the banner shrinks to the blank line below.
    if (const TBaseAppConsts* consts = AppConsts()) {
        WriteLine(consts->ProductTitle() + " " + GetVersionText());
        WriteLine(FormatNamedString("sCopyrightFmt", "Copyright (c) %s. All rights reserved.",
                                    consts->CompanyClass().DisplayName()));
    }
    WriteLine("");
}

void TBaseConsoleProgram::WaitForKey()
{
    // The reader returns at once when standard input is not a terminal, so /P does not hold up a
    // scheduled run.
    TConsoleKeys keys;
    keys.WaitForKey();
}

void TBaseConsoleProgram::OpenLogFile(const std::string& fileName) { OpenDocument(fileName); }

int TBaseConsoleProgram::Run()
{
    FResultMessage.clear();
    int result = ceFailure;
    try {
        // The order matters: OpenLog needs the log name from the arguments, and its check needs
        // the input files that the options and the arguments name.
        LoadOptions();
        ParseCommandLine();
        OpenLog();
        WriteBanner();
        // Showing the usage ends with ceInterrupted, since nothing was imported. A program that is
        // not interactive goes on to Execute whatever FShowHelp says.
        if (FInteractive && FShowHelp) {
            WriteLine("");
            PrintUsage();
            result = ceInterrupted;
        } else {
            result = Execute();
        }
    } catch (const std::exception& e) {
        result = ceFailure;
        // Stored before it is written, so a closed terminal or a full disk cannot lose the
        // message.
        FResultMessage = e.what();
        try {
            WriteLine(FResultMessage);
            WriteLog(FResultMessage);
        } catch (const std::exception&) {
            // The message stays in FResultMessage; the exit code already says the run failed.
        }
    } catch (...) {
        result = ceFailure;
        FResultMessage = GetNamedString("sUnknownError", "Unknown error");
    }
    // Comes before the pause and OpenLogFile, so the file is complete and its lock is gone when
    // another program opens it.
    CloseLog();
    if (FInteractive) {
        try {
            if (FPause) {
                WriteLine("");
                WriteLine(GetNamedString("sPleasePressKey", "Press any key to continue . . ."));
                WaitForKey();
            }
            struct stat info {};
            if (FOpenLog && !FLogFileName.empty() && ::stat(FLogFileName.c_str(), &info) == 0)
                OpenLogFile(FLogFileName);
        } catch (const std::exception&) {
            // The run is over and its result stands; a console that cannot pause changes nothing.
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// TMigrateConsoleProgram

TMigrateConsoleProgram::TMigrateConsoleProgram() = default;

TMigrateConsoleProgram::~TMigrateConsoleProgram() = default;

void TMigrateConsoleProgram::Abort()
{
    // Both steps are needed. With no engine in the slot the flag waits for the first Progress
    // call; with one in the slot, its Run may just be starting and clear the direct request, and
    // the flag then brings it back.
    FAbortPending.store(true);
    std::lock_guard guard(FEngineLock);
    if (FImportEngine)
        FImportEngine->RequestAbort();
}

void TMigrateConsoleProgram::SetActivity(const std::string& step, const std::string& operation)
{
    // Step and operation change together under the lock, because WriteForcedInterrupt may read
    // them from another thread.
    std::lock_guard guard(FActivityLock);
    FStep = step;
    FOperation = operation;
}

void TMigrateConsoleProgram::WriteForcedInterrupt()
{
    TForcedStop stop;
    bool running = false;
    {
        // The engine and activity locks are taken one after the other, never together, so no lock
        // order arises between them. Holding this one during ForceStop keeps the engine alive for
        // the call.
        std::lock_guard guard(FEngineLock);
        if (FImportEngine) {
            stop = FImportEngine->ForceStop();
            running = true;
        }
    }
    std::string activity;
    {
        std::lock_guard guard(FActivityLock);
        activity = FOperation.empty() ? FStep : FStep + " " + FOperation;
    }
    std::vector<std::string> lines{""};
    if (running && stop.InTable) {
        lines.push_back(FormatNamedString("sRecordsProcessed", "Records processed: %d", stop.Processed));
        lines.push_back(FormatNamedString("sRecordsInsertedCount", "Records inserted: %d", stop.Inserted));
        // Rows whose commit did not return are not counted as failed: 1000 processed, 940 inserted
        // and 50 in doubt leave 10 failed.
        const std::int64_t failed = stop.Processed - stop.Inserted - stop.InDoubt;
        if (failed > 0)
            lines.push_back(FormatNamedString("sRecordsFailedCount", "Records failed: %d", failed));
    }
    if (running && stop.InTable && stop.InDoubt > 0)
        lines.push_back(FormatNamedString("sRecordsInDoubt",
                                          "Records whose commit did not return: %d (the destination may keep them)",
                                          stop.InDoubt));
    // When an engine was running, exactly one of these texts is added, by the first state that
    // applies: a script, a commit under way, a rolled back run, then the general case. Without an
    // engine nothing is said about the destination.
    if (running && stop.Script)
        lines.push_back(GetNamedString("sScriptEndsAtInterrupt",
                                       "The script file ends with the last whole statement written before the "
                                       "interruption; it holds the rows counted as inserted."));
    else if (running && stop.RunCommitUnderWay)
        lines.push_back(GetNamedString("sRunCommitInDoubt",
                                       "The run's transaction was being committed: the destination keeps either every "
                                       "row this log counts as inserted or none of them."));
    else if (running && stop.RunRolledBack)
        lines.push_back(GetNamedString("sRunRolledBack",
                                       "The destination server rolls back the run's transaction: it keeps none of the "
                                       "rows this log counts as inserted."));
    else if (running)
        lines.push_back(GetNamedString("sDestinationRollsBack",
                                       "The destination server rolls back what the run had not committed."));
    lines.push_back(FormatNamedString("sInterruptedDuring",
                                      "Interrupted by user during \"%s\": the call under way did not return, so the "
                                      "run was ended there.",
                                      ShowControlChars(activity)));
    // After this the run's thread can add nothing to the log, so these lines stay its end.
    SealLog(lines);
}

void TMigrateConsoleProgram::PrintUsage()
{
    std::string typeName;
    if (const TBaseAppConsts* consts = AppConsts())
        typeName = consts->ProjectTypeName();
    WriteLine(FormatNamedString("sUsage",
                                "Usage:\r\n%s projectfile [-log=logfile [/A]] [/P] [/O] [-script=scriptfile]\r\n"
                                "  projectfile - %s Project File\r\n"
                                "  logfile     - log file name\r\n"
                                "  /A          - append existing log file\r\n"
                                "  /P          - pause on completion\r\n"
                                "  /O          - open the log file when the run has ended\r\n"
                                "  scriptfile  - write the SQL script into this file instead of copying to the server\r\n"
                                "  -h          - show this text (also --help, \\? or \\h, in place of the project file)",
                                ProgramName(), typeName));
}

void TMigrateConsoleProgram::ParseCommandLine()
{
    TBaseConsoleProgram::ParseCommandLine();
    // The first argument is the project file whatever it looks like, so -script= is looked for
    // from the second one on. Its prefix has 8 characters, hence the substr below.
    FProjectFile = Arguments().empty() ? std::string() : Arguments().front();
    for (std::size_t i = 1; i < Arguments().size(); ++i)
        if (Arguments()[i].rfind("-script=", 0) == 0)
            FScriptFileName = Arguments()[i].substr(8);
}

std::vector<std::string> TMigrateConsoleProgram::InputFileNames() const
{
    // Files read and closed again, which the open-file check cannot see: overwriting the machine
    // key would make every password sealed with it unreadable.
    std::vector<std::string> inputs = TBaseConsoleProgram::InputFileNames();
    // May be empty or name a missing file; the callers skip empty names and those that stat cannot
    // find.
    inputs.push_back(FProjectFile);
    for (std::string& key : MachineKeyFiles())
        inputs.push_back(std::move(key));
    for (std::string& ini : odbc::OdbcConfigurationFiles())
        inputs.push_back(std::move(ini));
    // The driver libraries a connection loads: overwritten, the next run could not connect.
    for (std::string& library : odbc::OdbcDriverLibraries())
        if (library.find('/') != std::string::npos)
            inputs.push_back(std::move(library));
    // This part grows as drivers are loaded, so each check has to ask for the list anew instead of
    // keeping an earlier one.
    for (std::string& mapped : MappedFiles())
        inputs.push_back(std::move(mapped));
    // Known only after the project has been loaded: the check in OpenLog comes too early for it,
    // those in ConfirmLog and CheckOutputFile do not.
    if (!FSourceFileDSN.empty())
        inputs.push_back(FSourceFileDSN);
    return inputs;
}

void TMigrateConsoleProgram::CheckOutputFile(const std::string& output, const std::vector<std::string>& others) const
{
    struct stat file {};
    if (output.empty() || ::stat(output.c_str(), &file) != 0)
        return; // a new file is no input
    // The others are the run's further outputs. Comparing with them keeps two outputs from sharing
    // one file, and the message can name the one that clashes.
    std::vector<std::string> names = InputFileNames();
    names.insert(names.end(), others.begin(), others.end());
    for (const std::string& input : names) {
        struct stat info {};
        if (!input.empty() && ::stat(input.c_str(), &info) == 0 && SameFile(info, file))
            RefuseOutput(output, input);
    }
    // The run has not opened this output itself yet, so -1 leaves no descriptor out and a match
    // means another use. A device such as /dev/null is not refused for being open.
    if (S_ISREG(file.st_mode) && OpenElsewhere(file, -1))
        RefuseOpenOutput(output);
}

void TMigrateConsoleProgram::WriteLine(const std::string& text)
{
    TBaseConsoleProgram::WriteLine(text);
    // LogLine reads this flag to learn whether the cursor still stands behind a row of dots.
    FDotsPending = false;
}

void TMigrateConsoleProgram::Write(const std::string& text)
{
    TBaseConsoleProgram::Write(text);
    FDotsPending = true;
}

void TMigrateConsoleProgram::ApplyDestinationSettings(TMsSqlDatabase& database, const TDestConnectionInfo& info)
{
    // Has to come before Connect. An override calls this version and then adds the settings of its
    // own kind of server.
    database.SetName(info.DBName);
    database.Host = info.Host;
    database.Port = info.Port;
    database.Login = info.Login;
    database.Password = info.Password;
}

void TMigrateConsoleProgram::Progress(TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text)
{
    // An abort asked for before the engine ran (Run clears the request when it starts) is
    // handed on here, on the run's own thread. Called for many rows: read before writing.
    if (FAbortPending.load(std::memory_order_relaxed) && FAbortPending.exchange(false))
        sender.RequestAbort();
    // A new step clears the operation, so an interrupt message cannot join a step with an
    // operation of the one before.
    if (code == ipcStep)
        SetActivity(text, std::string());
    else if (code == ipcOperation) {
        std::lock_guard guard(FActivityLock);
        FOperation = text;
    }
    switch (code) {
    case ipcRowCount:
        // A table of 1000 rows gets a step of 50 and so 20 dots. Below 20 rows the step is 0,
        // which switches the dots off in the cases below.
        FDotStep = static_cast<int>(value / 20);
        FDotBase = 0;
        // A dot is drawn at the step's multiples alone: the rows between need not be told.
        sender.SetProcessedStep(FDotStep);
        break;
    case ipcProcessed:
        // Rows come one by one: between two multiples of the step nothing is written, and
        // nothing need be divided.
        if (value > FDotBase && value - FDotBase < FDotStep)
            break;
        // With a step of 50, row 50 draws a dot and moves the base to 50; rows 51 to 99 leave at
        // the test above, and row 100 draws the next.
        if (FDotStep != 0 && value % FDotStep == 0)
            Write(".");
        // Rounded down, so the base stays on a multiple even when calls skip rows: 130 with a step
        // of 50 draws no dot but moves the base to 100.
        if (FDotStep != 0)
            FDotBase = value - value % FDotStep;
        break;
    case ipcTableFinished:
        // With a step of 0 no dots were drawn, so there is no line to end.
        if (FDotStep != 0)
            WriteLine("");
        break;
    default:
        break;
    }
}

void TMigrateConsoleProgram::LogLine(const std::string& text, bool, bool, bool bold)
{
    // After dots, the first empty WriteLine ends their line and the second makes the blank line.
    // Both go past the log, which gets the text alone.
    if (bold) {
        if (FDotsPending)
            WriteLine("");
        WriteLine("");
    }
    WriteMessage(text);
}

std::unique_ptr<TCoreDatabase> TMigrateConsoleProgram::CreateSourceDatabase(const TProjectInfo& project)
{
    const TSourceConnectionInfo& info = project.SourceDatabase();
    std::unique_ptr<TCoreDatabase> database;
    switch (info.GetConnectionKind()) {
    case sckODBC:
    case sckODBCFileDSN: {
        auto odbc = std::make_unique<TODBCDatabase>();
        odbc->UseFileDSN = info.GetConnectionKind() == sckODBCFileDSN;
        // The project's user and password are handed on only with SpecAuth; otherwise the new
        // object keeps its own defaults. Access, below, gets them in either case.
        if (info.SpecAuth) {
            odbc->Login = info.AccessUser;
            odbc->Password = info.AccessPwd;
        }
        database = std::move(odbc);
        break;
    }
    case sckOLEDB:
        database = std::make_unique<TOleDbDatabase>();
        break;
    case sckMSAccess:
        database = std::make_unique<TAccessDatabase>();
        database->Login = info.AccessUser;
        database->Password = info.AccessPwd;
        break;
    default:
        throw EConsoleError(FormatNamedString("sSourceKindNotAvailable",
                                              "The project's source connection type \"%s\" is not available here.",
                                              info.ConnectionType));
    }
    // Common to all kinds, so a new case above needs to set only what is special to it.
    database->SetName(info.DBName);
    database->ConnectionTimeout = info.ConnectTimeout;
    database->CommandTimeout = info.CommandTimeout;
    return database;
}

void TMigrateConsoleProgram::PrepareScriptDestination(TProjectInfo& project, TCoreDatabase& source,
                                                      TMsSqlDatabase& destination)
{
    for (const std::string& warning : BuildScriptDestination(project, source, destination))
        WriteMessage(warning);
}

int TMigrateConsoleProgram::Execute()
{
    WriteMessage("");
    WriteMessage(FormatNamedString("sImportStarted", "%s: Import started", NowText()));

    std::unique_ptr<TProjectInfo> project = MsEngine().NewProject();
    std::unique_ptr<TCoreDatabase> source;
    std::unique_ptr<TMsSqlDatabase> destination;

    // Clean-up in this order on every path: destination, source, project.
    auto cleanUp = [&]() {
        // A pointer already reset is skipped, so calling this again after a clean-up that broke
        // off does not repeat the finished part.
        if (destination) {
            if (destination->GetConnected())
                destination->Disconnect();
            destination.reset();
        }
        if (source) {
            if (source->GetConnected())
                source->Disconnect();
            source.reset();
        }
        project.reset();
    };

    try {
        WriteMessage(FormatNamedString("sLoadingProject", "Loading project '%s'...", ShowControlChars(FProjectFile)));
        SetActivity(FormatNamedString("sLoadingProject", "Loading project '%s'...", FProjectFile), std::string());
        // Shared by two failures: a file that is not XML, and one that loads but is not a complete
        // project.
        const auto brokenProject = [this] {
            std::string typeName = AppConsts() ? AppConsts()->ProjectTypeName() : std::string();
            return FormatNamedString("sBrokenProject",
                                     "Can't load the \"%s\" file.\r\nIt's broken or isn't a correct %s Project File.",
                                     FProjectFile, typeName);
        };
        try {
            project->LoadFromFile(FProjectFile);
        } catch (const EXMLReaderException& e) {
            // Not XML at all: the file is named, and where the reader stopped.
            throw EConsoleError(brokenProject() + "\r\n" + e.what());
        }
        // A value the project's settings cannot take (a Boolean "Yes", a number "1e3") leaves
        // the setting as it was: said here, where the user looks, not silently.
        // So are elements the load did not read and columns left out of the copy; a run that
        // warned ends as completed with errors, never as a plain success.
        int warnings = 0;
        for (const auto& skipped : project->SkippedDetails()) {
            WriteMessage(FormatNamedString("sProjectValueIgnored",
                                           "Warning: the value \"%s\" of <%s> in line %d of the project file is "
                                           "not valid; it was ignored and the setting keeps its previous value.",
                                           ShowControlChars(skipped.Text), ShowControlChars(skipped.Name), skipped.Line));
            ++warnings;
        }
        for (const std::string& warning : project->LoadWarnings()) {
            WriteMessage(warning);
            ++warnings;
        }
        // Shown but not added to the count, so these do not change the run's result.
        for (const std::string& warning : TakeMachineKeyWarnings())
            WriteMessage(warning);
        // For a file DSN, DBName holds the path of that file. It is kept here so that the output
        // checks further down count it among the inputs.
        if (project->SourceDatabase().GetConnectionKind() == sckODBCFileDSN)
            FSourceFileDSN = project->SourceDatabase().DBName;
        if (!project->IsComplete())
            throw EConsoleError(brokenProject());
        const bool scriptMode = !FScriptFileName.empty();
        // A script needs no server, so a project without a destination is refused only when rows
        // are to be copied.
        if (!scriptMode && !project->HasDestination())
            throw EConsoleError(NoDestinationMessage(*project));
        CheckProjectPasswords(*project);
        WriteMessage(GetNamedString("sOK", "OK"));

        source = CreateSourceDatabase(*project);
        WriteMessage(GetNamedString("sConnectingToSourceDB", "Connecting to the source database..."));
        SetActivity(GetNamedString("sConnectingToSourceDB", "Connecting to the source database..."), std::string());
        if (!source->Connect())
            throw EConsoleError(GetNamedString("sConnectionAborted", "Connection aborted!"));
        WriteMessage(GetNamedString("sOK", "OK"));

        destination = MsEngine().NewDestinationDatabase();
        ApplyDestinationSettings(*destination, project->DestinationDatabase());
        if (scriptMode) {
            // No server: the destination is the offline model of the converted tables.
            WriteMessage(FormatNamedString("sPreparingScript", "Preparing the script file '%s'...", ShowControlChars(FScriptFileName)));
            SetActivity(FormatNamedString("sPreparingScript", "Preparing the script file '%s'...", FScriptFileName),
                        std::string());
            project->ScriptMode = true;
            project->ScriptTarget().FileName = FScriptFileName;
            PrepareScriptDestination(*project, *source, *destination);
        } else {
            WriteMessage(GetNamedString("sConnectingToDestDB", "Connecting to the destination database..."));
            SetActivity(GetNamedString("sConnectingToDestDB", "Connecting to the destination database..."), std::string());
            if (!destination->Connect())
                throw EConsoleError(GetNamedString("sConnectionAborted", "Connection aborted!"));
            // The tables with their columns, as the wizard reads them: each value is checked
            // against its column on this road too. A server that does not answer the columns
            // query leaves the names.
            try {
                MsEngine().GetTables(*destination).Refresh();
            } catch (const std::exception&) {
                MsEngine().GetTables(*destination).RefreshNames();
            }
        }
        WriteMessage(GetNamedString("sOK", "OK"));
        WriteSourceWarnings(*source, *project);

        // The source is open now: an output that is one of its files is refused before
        // anything is written to it.
        ConfirmLog();
        if (scriptMode)
            CheckOutputFile(FScriptFileName, {FLogFileName});
        // The SQL log is compared with both other outputs as well. An empty name, as for a run
        // without a script, is passed over in the comparison.
        if (project->DataOptions().UseSQLLogFile)
            CheckOutputFile(project->DataOptions().SQLLogFileName, {FLogFileName, FScriptFileName});
        int result = RunImport(*project, *source, *destination);
        // Only a plain success is lowered: with two skipped values ceSuccess becomes
        // ceCompletedWithErrors, while a failure or an interruption stays what it is.
        if (result == ceSuccess && warnings > 0)
            result = ceCompletedWithErrors;
        cleanUp();
        return result;
    } catch (...) {
        try {
            cleanUp();
        } catch (const std::exception& e) {
            WriteLog(e.what()); // the first error is the one that is reported
        }
        // The inner handler has ended by now, so this passes on the error that stopped the run and
        // not one from the clean-up. Run stores it and writes it out.
        throw;
    }
}

std::string TMigrateConsoleProgram::NoDestinationMessage(const TProjectInfo& project) const
{
    // A project saved on the script road has no destination: say what is missing and how to
    // run it after all.
    const TDestConnectionInfo& dest = project.DestinationDatabase();
    // With both values empty this becomes "server (Host) and database (DBName)"; with only one
    // empty, that part stands alone without the "and".
    std::string missing;
    if (dest.Host.empty())
        missing = GetNamedString("sNoDestinationServer", "server (Host)");
    if (dest.DBName.empty())
        missing += (missing.empty() ? "" : GetNamedString("sNoDestinationAnd", " and ")) +
                   GetNamedString("sNoDestinationDatabase", "database (DBName)");
    return FormatNamedString("sNoDestination",
                             "The project \"%s\" names no destination %s, so there is no server to copy to.\r\n"
                             "Add -script=<script file> to write the transfer as a script file, or open the "
                             "project in the wizard and choose the destination.",
                             FProjectFile, missing);
}

void TMigrateConsoleProgram::WriteSourceWarnings(const TCoreDatabase& source, const TProjectInfo& project)
{
    // The tables the run copies; the columns of the others are never read.
    const TNameIndex tables(source.Tables()), views(source.Views());
    // Holds the source's own items, so a table counts as copied by being the same object and not
    // by the spelling of its name.
    std::set<const TCoreNamedItem*> copied;
    for (const TImportTable* table : project.ImportTableList().CopiedTables())
        for (const TNameIndex* list : {&tables, &views})
            if (const TCoreNamedItem* item = list->FindByQualifiedName(table->SourceTable))
                copied.insert(item);
    for (int i = 0; i < source.WarningCount(); ++i) {
        const TCoreWarningMessage& w = *source.GetWarning(i);
        // A table whose columns were read after the list was refreshed has columns after all.
        if (w.Code == cwNoFields) {
            // Tables are searched first, then views. A warning for an object found in neither is
            // still written, since nothing shows that it does not matter.
            const TCoreNamedItem* item = tables.FindByName(w.ObjectName, w.SchemaName);
            if (!item)
                item = views.FindByName(w.ObjectName, w.SchemaName);
            auto* fields = dynamic_cast<ICoreFieldsSource*>(const_cast<TCoreNamedItem*>(item));
            // Drops the warning for an object the run does not copy, or for one that has columns
            // by now.
            if (item && (!copied.count(item) || (fields && fields->GetFields().Count() > 0)))
                continue;
        }
        std::string what;
        switch (w.Code) {
        case cwUnknownFieldType:
            what = GetNamedString("sWarnUnknownFieldType", "the column's type is not known here; the column is left out");
            break;
        case cwNoFields: what = GetNamedString("sWarnNoFields", "no columns were found"); break;
        case 102: what = GetNamedString("sWarnIndexNotRead", "an index could not be read"); break;
        case 103: what = GetNamedString("sWarnAutoIncrementNotRead", "the auto-numbered columns could not be read"); break;
        default: what = GetNamedString("sWarnOther", "see the source"); break;
        }
        // Schema S, table T and column F give "S.T.F"; an empty schema or column is left out
        // together with its dot.
        std::string object = w.SchemaName.empty() ? w.ObjectName : w.SchemaName + "." + w.ObjectName;
        if (!w.FieldName.empty())
            object += "." + w.FieldName;
        object = ShowControlChars(object);
        WriteMessage(FormatNamedString("sSourceWarning", "Warning %d: %s: %s", w.Code, object, what));
    }
}

int TMigrateConsoleProgram::RunImport(TProjectInfo& project, TCoreDatabase& source, TMsSqlDatabase& destination)
{
    std::unique_ptr<TBaseImportEngine> engine = MsEngine().NewImportEngine();
    engine->SetSourceDatabase(&source);
    engine->SetDestDatabase(&destination);
    engine->SetProject(&project);
    // Without a script the run copies rows into the existing tables; a script holds the
    // tables as well.
    engine->SetDataOnly(!project.ScriptMode);
    // Progress and LogLine are called through this program, so an override in a derived class gets
    // the engine's reports too. The engine ends with this method, so the captured pointer does not
    // outlive the program.
    engine->OnProgress = [this](TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text) {
        Progress(sender, code, value, text);
    };
    engine->OnLog = [this](TBaseImportEngine&, const std::string& text, bool newParagraph, bool error, bool bold) {
        LogLine(text, newParagraph, error, bold);
    };

    {
        // The inner block clears the slot as soon as Run returns or throws, while the engine still
        // exists. Its result can then be read below without another thread reaching it through the
        // slot.
        TEngineSlot slot(FEngineLock, FImportEngine, engine.get());
        engine->Run();
    }
    FResultMessage = engine->ResultText();
    // A state not listed here falls to ceFailure, so a new one cannot pass as a success by
    // accident.
    switch (engine->ResultState()) {
    case irsCompleted:
        return ceSuccess;
    case irsAborted:
        return ceFailure;
    case irsInterrupted:
        return ceInterrupted;
    case irsCompletedWithErrors:
        return ceCompletedWithErrors;
    default:
        return ceFailure;
    }
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TBaseOptions> TBaseOrvexConsoleProgram::CreateOptions() { return MsEngine().NewOptions(); }

void TBaseOrvexConsoleProgram::ApplyDestinationSettings(TMsSqlDatabase& database, const TDestConnectionInfo& info)
{
    TMigrateConsoleProgram::ApplyDestinationSettings(database, info);
    // The settings arrive as the base type. If they are of another kind the cast gives null, and
    // WinAuth keeps the value the database object already has.
    if (auto* ms = dynamic_cast<const TMsDestConnectionInfo*>(&info))
        database.WinAuth = ms->WinAuth;
}

// Done in the constructor, before Run can reach the banner or the usage text, which both ask for
// application constants.
TOrvexConsoleProgram::TOrvexConsoleProgram() { SetMsAppConsts(); }

} // namespace orvex
