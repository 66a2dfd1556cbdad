/*
 * Appends time-stamped lines to a text file owned by one process-wide state object behind a mutex.
 * A write builds its line, settles the file name, opens the file if it is not open yet, then
 * writes and flushes. Setting a name closes the open file and forgets an earlier failure, so the
 * next write creates the newly named file.
 */
#include "framework/TraceLog.h"

#include "framework/SysUtils.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvex {

namespace {

struct TLogState {
    std::mutex Lock;
    std::string FileName;
    std::FILE* File = nullptr;
    bool Failed = false; // the file could not be created: said once on stderr

    ~TLogState()
    {
        if (File)
            std::fclose(File);
    }
};

TLogState& State()
{
    static TLogState state;
    return state;
}

std::string ProgramName()
{
    // Folder and last extension of the running executable's path are dropped; if the link cannot
    // be read, the name falls back to "orvex".
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("orvex") : exe.stem().string();
}

// The user's documents folder, else the temporary folder.
std::filesystem::path DocumentsFolder()
{
    try {
        if (std::string docs = GetPersonalFolder(); !docs.empty())
            return docs;
    } catch (const std::exception&) {
    }
    return std::filesystem::temp_directory_path();
}

} // namespace

std::string TLog::FormatLine(unsigned long threadId, int year, int month, int day, int hour, int minute, int second,
                             std::string_view text)
{
    return fmt::format("{:X} {:04}-{:02}-{:02} {:02}:{:02}:{:02}: {}", threadId, year, month, day, hour, minute, second,
                       text);
}

void TLog::SetFileName(const std::string& fileName)
{
    auto& s = State();
    std::lock_guard lock(s.Lock);
    if (s.File) {
        std::fclose(s.File);
        s.File = nullptr;
    }
    s.FileName = fileName;
    s.Failed = false;
}

std::string TLog::FileName()
{
    auto& s = State();
    std::lock_guard lock(s.Lock);
    if (s.FileName.empty())
        s.FileName = (DocumentsFolder() / (ProgramName() + ".txt")).string();
    return s.FileName;
}

void TLog::Write(std::string_view text)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const std::string line = FormatLine(static_cast<unsigned long>(::syscall(SYS_gettid)), local.tm_year + 1900,
                                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                        text) + "\r\n";
    // FileName takes the same non-recursive mutex, so it has to run before the lock below; called
    // under that lock, the thread would block on itself.
    const std::string fileName = FileName();
    auto& s = State();
    std::lock_guard lock(s.Lock);
    // After a failed open, further lines are dropped without another try until SetFileName resets
    // Failed.
    if (!s.File && !s.Failed) {
        s.File = std::fopen(fileName.c_str(), "wb");
        if (!s.File) {
            s.Failed = true;
            std::fprintf(stderr, "Cannot create the trace file %s\n", fileName.c_str());
        }
    }
    if (s.File) {
        std::fwrite(line.data(), 1, line.size(), s.File);
        // Flushed after each line, so the lines already written are still there if the process
        // crashes later.
        std::fflush(s.File);
    }
}

} // namespace orvex
