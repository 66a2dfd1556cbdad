// Orvex_capp: runs a saved migration project from the command line.
//   Orvex_capp projectfile [-log=logfile [/A]] [/P] [/O] [-script=scriptfile]
// Exit codes: 0 success, 1 failure, 2 completed with errors, 3 interrupted or usage shown.
//
// Ctrl+C (or SIGTERM) asks the run to stop at its next row, so it ends as interrupted with its
// log complete; a second one ends the process at once, and so does the first when the run has
// not ended within a second and a half (it waits inside a driver call that nothing interrupts,
// e.g. for another connection's lock on a SQLite file). A file size limit ends the run as a
// write error.
#include "automation/ConsoleProgram.h"
#include "platform/base/Heap.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

std::mutex gLiveLock;
std::condition_variable gEnded;
orvex::TOrvexConsoleProgram* gLive = nullptr;

void WatchSignals(sigset_t signals)
{
    int signal = 0;
    bool asked = false;
    while (sigwait(&signals, &signal) == 0) {
        std::unique_lock guard(gLiveLock);
        if (asked || !gLive)
            _exit(orvex::ceInterrupted);
        asked = true;
        gLive->Abort();
        if (!gEnded.wait_for(guard, std::chrono::milliseconds(1500), [] { return gLive == nullptr; })) {
            gLive->WriteForcedInterrupt();
            _exit(orvex::ceInterrupted);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // SQLite's memory statistics take a process-wide lock around every allocation the SQLite ODBC
    // driver makes while it reads (a fifth of the reading time); nothing here or in the driver
    // reads them. The setting is only taken before SQLite starts, so it comes first.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // Nor is a SQLite connection used by two threads at once here (a copy reads its rows on a
    // connection of its own, on one thread), so SQLite's lock around every call on a
    // connection, a tenth of the reading time, is left out.
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    orvex::GrowHeapsInLargeSteps();
    // Signals go to the watcher only; it calls Abort outside any signal handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A file grown past the size limit fails its write (EFBIG), which the run reports, instead
    // of ending the process with the script and log half written.
    std::signal(SIGXFSZ, SIG_IGN);

    auto* program = new orvex::TOrvexConsoleProgram();
    program->SetArguments(argc, argv);
    {
        std::lock_guard guard(gLiveLock);
        gLive = program;
    }
    std::thread(WatchSignals, signals).detach();
    const int code = program->Run();
    {
        std::lock_guard guard(gLiveLock);
        gLive = nullptr;
    }
    gEnded.notify_all();
    delete program;
    return code;
}
