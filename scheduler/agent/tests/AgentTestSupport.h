#pragma once
// Shared pieces of the agent's tests: a console service on the home's data, waiting in the Qt
// loop for something the service or a child process does, and the end of a registered instance.
#include "scheduler/engine/tests/ServiceTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvex::testing {

// A console service registered in the runtime folder of the test's environment.
struct TConsoleService {
    TServiceProcess Process;
    TConsoleService()
    {
        Process.Start({"-c"});
        if (!Process.WaitForLine("Scheduler: starting as console...OK"))
            throw std::runtime_error("the service did not start: " + Process.Out() + Process.Err());
    }
    ~TConsoleService()
    {
        if (!Stopped)
            Process.Stop(SIGTERM);
    }
    bool Stopped = false;
};

// Runs the Qt loop until the condition holds; a minute without it fails the wait (a fault must
// not hang the run). Nothing here waits on the clock when things work.
inline bool ProcessEventsUntil(const std::function<bool()>& condition)
{
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { expired = true; });
    guard.start(60000);
    while (!condition() && !expired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

// Lets a run that waits inside the product on its project pipe go on: the pipe is opened and
// closed once the product has it open for reading, or left alone once `ended` holds (a stop may
// end the product before it ever opens the pipe).
inline void ReleaseProjectPipe(const std::filesystem::path& fifo, const std::function<bool()>& ended)
{
    QTimer poll; // opening a pipe's other end raises no event of its own
    poll.start(5);
    ProcessEventsUntil([&] {
        const int fd = OpenPipeOnceRead(fifo, [] { return true; }); // one try per turn
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        return ended();
    });
}

// Runs the Qt loop until the child ends (its pidfd becomes readable), then reaps it.
inline int WaitInLoop(TChildProcess& child, std::string* out = nullptr)
{
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child.Pid(), 0));
    if (pidfd < 0)
        throw std::runtime_error("pidfd_open failed");
    bool ended = false;
    {
        QSocketNotifier notifier(pidfd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] { ended = true; });
        ProcessEventsUntil([&] { return ended; });
    }
    close(pidfd);
    child.Wait();
    if (out)
        child.Read(TChildStream::Error, *out);
    return child.ExitStatus();
}

// Waits for the registration lock of the class id in the user's folder: held while the
// registered instance lives.
inline void WaitForInstanceEnd(const TRunningObjectFolders& folders, const std::string& classId)
{
    const std::string lockPath = RunningObjectSocket(folders.User, classId) + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (lock < 0)
        return; // never registered
    flock(lock, LOCK_EX);
    close(lock);
}

} // namespace orvex::testing
