#pragma once
// Shared pieces of the tests that run the scheduler service as a program: a data folder and a
// registry of the test's own (the scheduler's data folder lives under the common application
// data) with Orvex_com registered, the service process read line by line, and the runtime
// folder where it registers.
#include "automation/OrvexComClient.h"
#include "platform/ipc/RunningObject.h"
#include "platform/process/ChildProcess.h"
#include "platform/registry/Registry.h"
#include "scheduler/engine/TaskRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvex::testing {

// A common data folder and a registry under a fresh folder, Orvex_com registered in it.
class TSchedulerHome {
public:
    explicit TSchedulerHome(const std::string& name)
        : Folder(std::filesystem::path(ORVEX_BINARY_DIR) / "scheduler" / "test-tmp" / name)
    {
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        const char* old = std::getenv("ORVEX_COMMON_DATA_DIR");
        FOldCommon = old ? old : "";
        old = std::getenv("XDG_CONFIG_HOME");
        FOldConfig = old ? old : "";
        setenv("ORVEX_COMMON_DATA_DIR", (Folder / "common").c_str(), 1);
        TRegistryLocation::SetDefault(TRegistryLocation::InFolder(Folder / "registry"));
        RegisterOrvexCom(ORVEX_COM_PATH);
        // Task runs start the service program (a test program is none).
        SetTaskRunProgram(ORVEX_VELSERVICE_PATH);
        // Runs happen in processes of their own, which find Orvex_com through the user's registry.
        setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
        RegisterOrvexCom(ORVEX_COM_PATH, HKEY_CURRENT_USER, TRegistryLocation::InFolder(Folder / "config" / "orvex"));
    }
    ~TSchedulerHome()
    {
        setenv("ORVEX_COMMON_DATA_DIR", FOldCommon.c_str(), 1);
        setenv("XDG_CONFIG_HOME", FOldConfig.c_str(), 1);
        TRegistryLocation::ResetDefault();
    }
    std::filesystem::path Folder;

private:
    std::string FOldCommon;
    std::string FOldConfig;
};

// A VelService process with its standard output read line by line.
class TServiceProcess {
public:
    void Start(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{ORVEX_VELSERVICE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        FChild.Start(argv);
    }
    // A command line that starts the service program in some environment of its own.
    void StartCommand(const std::vector<std::string>& argv) { FChild.Start(argv); }
    // True once the process has ended (it is reaped then).
    bool Ended()
    {
        FChild.Read(TChildStream::Output, FOut);
        FChild.Read(TChildStream::Error, FErr);
        return FChild.Reaped() || FChild.TryWait();
    }
    pid_t Pid() const { return FChild.Pid(); }
    // Reads until a line equal to `line` arrived; false when the process ended first.
    bool WaitForLine(const std::string& line)
    {
        for (;;) {
            for (const auto& l : Lines())
                if (l == line)
                    return true;
            if (FChild.Reaped() || FChild.TryWait()) {
                FChild.Read(TChildStream::Output, FOut);
                return HasLine(line);
            }
            FChild.WaitForEvent(60000);
            FChild.Read(TChildStream::Output, FOut);
            FChild.Read(TChildStream::Error, FErr);
        }
    }
    bool HasLine(const std::string& line) const
    {
        for (const auto& l : Lines())
            if (l == line)
                return true;
        return false;
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::string::size_type start = 0, end;
        while ((end = FOut.find('\n', start)) != std::string::npos) {
            lines.push_back(FOut.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    int Stop(int signal)
    {
        kill(FChild.Pid(), signal);
        while (!FChild.TryWait()) {
            FChild.WaitForEvent(60000);
            FChild.Read(TChildStream::Output, FOut);
            FChild.Read(TChildStream::Error, FErr);
        }
        FChild.Read(TChildStream::Output, FOut);
        FChild.Read(TChildStream::Error, FErr);
        return FChild.ExitStatus();
    }
    // Waits for the process to end by itself.
    int Wait()
    {
        while (!FChild.TryWait()) {
            FChild.WaitForEvent(60000);
            FChild.Read(TChildStream::Output, FOut);
            FChild.Read(TChildStream::Error, FErr);
        }
        FChild.Read(TChildStream::Output, FOut);
        FChild.Read(TChildStream::Error, FErr);
        return FChild.ExitStatus();
    }
    const std::string& Out() const { return FOut; }
    const std::string& Err() const { return FErr; }

private:
    TChildProcess FChild;
    std::string FOut, FErr;
};

// The process's environment for a data and runtime folder under the home.
// The runtime folder is a short one under /tmp: socket paths are limited to 107 bytes.
struct TServiceFolders {
    std::filesystem::path Runtime;
    explicit TServiceFolders(const TSchedulerHome& home)
    {
        char pattern[] = "/tmp/ovs-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        Runtime = pattern;
        setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
        // The child finds Orvex_com through the user's registry of the home.
        setenv("XDG_CONFIG_HOME", (home.Folder / "config").c_str(), 1);
        RegisterOrvexCom(ORVEX_COM_PATH, HKEY_CURRENT_USER, TRegistryLocation::InFolder(home.Folder / "config" / "orvex"));
    }
    ~TServiceFolders()
    {
        std::error_code ec;
        std::filesystem::remove_all(Runtime, ec);
    }
    TRunningObjectFolders Folders() const { return {(Runtime / "orvex").string(), (Runtime / "system").string()}; }
};

// Opens a run's project pipe for writing once the product has it open for reading, and returns
// the descriptor (blocking again), or -1 when `waitEnded` finds the run over first: a product
// that ends before it reads its project would leave a blocking open hanging for good.
// `waitEnded` waits a little for the run's news and tells whether the run has ended.
inline int OpenPipeOnceRead(const std::filesystem::path& fifo, const std::function<bool()>& waitEnded)
{
    for (;;) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO || waitEnded())
            return -1;
    }
}

} // namespace orvex::testing
