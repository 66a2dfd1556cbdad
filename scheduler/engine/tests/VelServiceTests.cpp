// The service program as a user starts it: a real process on a data and runtime folder of the
// test's own, reached by a real client over its socket. Its task runs the shop project through
// Orvex_com into the recording ODBC driver (no SQL Server runs here).
#include "platform/ipc/RunningObject.h"
#include "platform/process/ChildProcess.h"
#include "scheduler/engine/SchedulerServer.h"
#include "scheduler/engine/tests/EngineTestSupport.h"
#include "scheduler/service/SchedulerClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;

namespace {

std::string TaskDocument(const std::string& name, int toolId, const std::string& project, TDateTime at)
{
    TSchedulerTask schedule;
    schedule.Name = name;
    schedule.TaskType = ttRunOnce;
    schedule.StartDate = at - 1;
    schedule.RunOnceDate = at;
    TTaskAction action;
    action.ToolID = toolId;
    action.ProjectFile = project;
    TInterprocTask carrier(schedule, action);
    return DocumentToText(carrier);
}

std::vector<std::string> SplitDocumentList(const std::string& text)
{
    std::vector<std::string> out;
    std::string::size_type start = 0, end;
    const std::string separator(DocumentSeparator);
    while ((end = text.find(separator, start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    EXPECT_EQ(start, text.size());
    return out;
}

// Events of a client: the status changes and the message lines.
struct TEvents {
    std::vector<std::string> Status;
    std::vector<std::string> Messages;
    void Attach(TIpcClient& client)
    {
        client.SetEventHandler([this](std::uint32_t member, const TIpcValues& args) {
            if (member == seTaskStatusChanged)
                Status.push_back(std::get<std::string>(args.at(0)));
            else if (member == seSchedulerMessage)
                Messages.push_back(std::get<std::string>(args.at(0)));
        });
    }
    bool HasMessage(const std::string& text) const
    {
        return std::find(Messages.begin(), Messages.end(), text) != Messages.end();
    }
};

// Handles the client's events until done() holds.
template <typename F>
void WaitForEvents(TIpcClient& client, F done)
{
    while (!done()) {
        pollfd p{client.Fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 60000), 1);
        client.ProcessEvents();
    }
}

} // namespace

TEST(VelService, ConsoleRunsATaskThroughOrvexCom)
{
    TSchedulerHome home("velservice-console");
    TServiceFolders folders(home);
    TShopRun run("velservice-console-shop");
    TServiceProcess service;
    service.Start({"-c"});
    ASSERT_TRUE(service.WaitForLine("Scheduler: starting as console...OK")) << service.Out() << service.Err();
    const auto lines = service.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Scheduler: starting as console...");
    EXPECT_TRUE(service.HasLine("COM Server: Starting..."));
    EXPECT_TRUE(service.HasLine("COM Server: Started."));

    auto client = ConnectRunning(kSchedulerClassId, folders.Folders());
    ASSERT_TRUE(client);
    TEvents events;
    events.Attach(*client);
    EXPECT_EQ(std::get<std::int32_t>(client->Call(smGetPaused).at(0)), 0);
    EXPECT_EQ(Text(client->Call(smGetTasks)), "");

    // Bad input is refused with its reason and stores nothing.
    EXPECT_THROW(client->Call(smAddTask, {std::string()}), EIpcCallFailed);
    EXPECT_THROW(client->Call(smAddTask, {std::string("<not a document")}), EIpcCallFailed);
    TSchedulerTask badSchedule;
    badSchedule.Name = "bad";
    badSchedule.RepeatInterval = 0;
    TInterprocTask bad(badSchedule, TTaskAction());
    EXPECT_THROW(client->Call(smAddTask, {DocumentToText(bad)}), EIpcCallFailed);
    EXPECT_EQ(Text(client->Call(smGetTasks)), "");
    EXPECT_TRUE(events.HasMessage("Unable to add task: The task document is empty."));
    EXPECT_EQ(std::count_if(events.Messages.begin(), events.Messages.end(),
                            [](const std::string& m) { return m.rfind("Unable to add task: ", 0) == 0; }),
              3);

    // The loop's own start is tested in the engine's tests under a stepped clock; here the
    // task is started at once, as the agent's "Run" does.
    client->Call(smAddTask, {TaskDocument("shop", 2, run.Project.string(), SchedulerNow() + 365)});
    ASSERT_EQ(SplitDocumentList(Text(client->Call(smGetTasks))).size(), 1u);
    client->Call(smRunTask, {std::string("shop")});
    WaitForEvents(*client, [&] { return events.Status.size() >= 2; });
    EXPECT_EQ(events.Status, (std::vector<std::string>{"shop", "shop"}));

    TInterprocTaskActivity activity;
    DocumentFromText(activity, Text(client->Call(smGetTaskActivity, {std::string("shop")})));
    EXPECT_EQ(activity.Activity.LastRunResult, trSuccess) << activity.Activity.LastRunMsg;
    ASSERT_EQ(SplitDocumentList(Text(client->Call(smGetTaskHistory, {std::string("shop"), std::int32_t(0)}))).size(), 1u);

    EXPECT_EQ(service.Stop(SIGINT), 0) << service.Err();
    EXPECT_TRUE(service.HasLine("COM Server: Stopped.")) << service.Out();
    EXPECT_TRUE(service.HasLine("Scheduler: unregistering COM Server...OK"));
    EXPECT_FALSE(std::filesystem::exists(folders.Folders().User + "/" + kSchedulerClassId));

    // One history row in the database, with the run's lines and the activity's last run.
    sqlite3* db = nullptr;
    std::string dbFile;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Folder / "common"))
        if (entry.path().filename() == "SchedulerDB.sqlite")
            dbFile = entry.path().string();
    ASSERT_FALSE(dbFile.empty());
    ASSERT_EQ(sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select count(*), min(resultcode), min(log), min(startdate) from task_log", -1,
                                 &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    EXPECT_EQ(sqlite3_column_int(st, 1), 1);
    EXPECT_THAT(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                HasSubstr("Copying data from visits to dbo.visits..."));
    EXPECT_DOUBLE_EQ(sqlite3_column_double(st, 3), activity.Activity.LastRun);
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The text log has the same lines, with dates.
    EXPECT_THAT(ReadText(std::filesystem::path(dbFile).parent_path() / "schedulerlog.txt"),
                HasSubstr("COM Server: Starting..."));
}

TEST(VelService, EventsGoToTheClientThatConnectedLast)
{
    TSchedulerHome home("velservice-events");
    TServiceFolders folders(home);
    TServiceProcess service;
    service.Start({"-c"});
    ASSERT_TRUE(service.WaitForLine("Scheduler: starting as console...OK")) << service.Out() << service.Err();
    auto first = ConnectRunning(kSchedulerClassId, folders.Folders());
    auto second = ConnectRunning(kSchedulerClassId, folders.Folders());
    ASSERT_TRUE(first && second);
    TEvents one, two;
    one.Attach(*first);
    two.Attach(*second);
    // Events sent to a caller arrive before its reply, so after a call the caller has all of its own.
    const std::string refused = "Unable to add task: The task document is empty.";
    EXPECT_THROW(first->Call(smAddTask, {std::string()}), EIpcCallFailed);
    EXPECT_FALSE(one.HasMessage(refused));
    WaitForEvents(*second, [&] { return two.HasMessage(refused); });

    // After a disconnection nobody receives events until the next client connects.
    second.reset();
    first->Call(smCheckConnection);
    EXPECT_THROW(first->Call(smAddTask, {std::string()}), EIpcCallFailed);
    EXPECT_FALSE(one.HasMessage(refused));
    auto third = ConnectRunning(kSchedulerClassId, folders.Folders());
    TEvents three;
    three.Attach(*third);
    EXPECT_THROW(first->Call(smAddTask, {std::string()}), EIpcCallFailed);
    EXPECT_FALSE(one.HasMessage(refused));
    WaitForEvents(*third, [&] { return three.HasMessage(refused); });
    EXPECT_EQ(service.Stop(SIGINT), 0);
}

TEST(VelService, SecondConsoleOnTheSameDataRunsNothing)
{
    TSchedulerHome home("velservice-second");
    TServiceFolders first(home);
    TServiceProcess one;
    one.Start({"-c"});
    ASSERT_TRUE(one.WaitForLine("Scheduler: starting as console...OK")) << one.Out() << one.Err();
    auto clientOne = ConnectRunning(kSchedulerClassId, first.Folders());
    ASSERT_TRUE(clientOne);
    clientOne->Call(smAddTask, {TaskDocument("t", 3, "/nonexistent.xml", SchedulerNow() + 365)});

    TServiceFolders second(home);
    TServiceProcess two;
    two.Start({"-c"});
    ASSERT_TRUE(two.WaitForLine("Scheduler: starting as console...OK")) << two.Out() << two.Err();
    bool refused = false;
    for (const auto& line : two.Lines())
        if (line.rfind("COM Server: Unable to start: ", 0) == 0 && line.find("already in use") != std::string::npos)
            refused = true;
    EXPECT_TRUE(refused) << two.Out();
    // The second's engine never opened: it holds none of the stored tasks, so none can come due
    // twice, and a run asked of it starts nothing.
    auto clientTwo = ConnectRunning(kSchedulerClassId, second.Folders());
    ASSERT_TRUE(clientTwo);
    EXPECT_EQ(Text(clientTwo->Call(smGetTasks)), "");
    EXPECT_THROW(clientTwo->Call(smRunTask, {std::string("t")}), EIpcCallFailed);
    TEvents events;
    events.Attach(*clientOne);
    clientOne->Call(smRunTask, {std::string("t")});
    WaitForEvents(*clientOne, [&] { return events.Status.size() >= 2; });
    EXPECT_EQ(SplitDocumentList(Text(clientOne->Call(smGetTaskHistory, {std::string("t"), std::int32_t(0)}))).size(), 1u);
    clientTwo.reset();
    EXPECT_EQ(two.Stop(SIGINT), 0);
    EXPECT_EQ(one.Stop(SIGTERM), 0);
}

TEST(VelService, AutomationInstanceServesItsClientAndEndsWhenItLeaves)
{
    TSchedulerHome home("velservice-automation");
    TServiceFolders folders(home);
    auto client = ConnectRunningOrNew(kSchedulerClassId, folders.Folders(), ORVEX_VELSERVICE_PATH);
    ASSERT_TRUE(client);
    // Started by a client: no engine until the client starts one.
    EXPECT_EQ(std::get<std::int32_t>(client->Call(smGetPaused).at(0)), 1);
    client->Call(smStart);
    EXPECT_EQ(std::get<std::int32_t>(client->Call(smGetPaused).at(0)), 0);
    client->Call(smStop);
    EXPECT_EQ(std::get<std::int32_t>(client->Call(smGetPaused).at(0)), 1);
    const std::string lockPath = RunningObjectSocket(folders.Folders().User, kSchedulerClassId) + ".lock";
    client.reset();
    // The instance holds its registration's lock while it lives: taking it waits for its end.
    const int lock = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    close(lock);
    EXPECT_FALSE(ConnectRunning(kSchedulerClassId, folders.Folders()));
    const std::string log = ReadText(std::filesystem::path(SchedulerDataFolder()) / "schedulerlog.txt");
    EXPECT_THAT(log, HasSubstr("Scheduler: starting as automation...OK"));
    EXPECT_THAT(log, HasSubstr("COM Server: Stopped."));
}

TEST(VelService, InstallWritesTheUnitAndUninstallRemovesIt)
{
    TSchedulerHome home("velservice-install");
    const auto folder = home.Folder / "units";
    std::filesystem::create_directories(folder);
    const auto unit = folder / "VelmoraScheduler.service";
    TServiceProcess install;
    install.Start({"-install", folder.string()});
    ASSERT_EQ(install.Wait(), 0) << install.Err();
    const std::string text = ReadText(unit);
    EXPECT_THAT(text, HasSubstr("Type=notify"));
    // Runs take their owner's user: the service keeps the two capabilities for it and no more.
    EXPECT_THAT(text, HasSubstr("\nAmbientCapabilities=CAP_SETGID CAP_SETUID\nCapabilityBoundingSet=CAP_SETGID CAP_SETUID\n"));
    EXPECT_THAT(text, HasSubstr(std::filesystem::canonical(ORVEX_VELSERVICE_PATH).string()));
    // systemd's own rating of the unit's exposure: 2.5 and below of its scale of 10 ("OK").
    if (access("/usr/bin/systemd-analyze", X_OK) == 0 || access("/bin/systemd-analyze", X_OK) == 0) {
        TServiceProcess security;
        security.StartCommand({"systemd-analyze", "security", "--offline=true", "--threshold=25", unit.string()});
        EXPECT_EQ(security.Wait(), 0) << security.Out() << security.Err();
        TServiceProcess verify;
        verify.StartCommand({"systemd-analyze", "verify", unit.string()});
        EXPECT_EQ(verify.Wait(), 0) << verify.Out() << verify.Err();
    } else {
        std::cout << "systemd-analyze is not installed: the unit's exposure is not rated\n";
    }
    TServiceProcess uninstall;
    uninstall.Start({"-uninstall", folder.string()});
    ASSERT_EQ(uninstall.Wait(), 0) << uninstall.Err();
    EXPECT_FALSE(std::filesystem::exists(unit));
}

TEST(VelService, DaemonReportsReadyAndStopsCleanlyOnSigterm)
{
    TSchedulerHome home("velservice-daemon");
    TServiceFolders folders(home);
    // A notify socket of the test's own stands in for systemd.
    const auto notifyPath = home.Folder / "notify";
    const int notifyFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", notifyPath.c_str());
    ASSERT_EQ(bind(notifyFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    setenv("NOTIFY_SOCKET", notifyPath.c_str(), 1);
    setenv("ORVEX_SYSTEM_RUNTIME_DIR", (folders.Runtime / "system").c_str(), 1);
    std::filesystem::create_directories(folders.Runtime / "system");
    TServiceProcess service;
    service.Start({});
    unsetenv("NOTIFY_SOCKET");
    std::string notices;
    while (notices.find("READY=1") == std::string::npos) {
        pollfd p{notifyFd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 60000), 1) << service.Err();
        char buffer[512];
        const ssize_t n = recv(notifyFd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        notices.append(buffer, static_cast<std::size_t>(n)).append("\n");
    }
    const std::string socketPath = (folders.Runtime / "system" / kSchedulerClassId).string();
    EXPECT_TRUE(std::filesystem::exists(socketPath));
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Err();
    unsetenv("ORVEX_SYSTEM_RUNTIME_DIR");
    close(notifyFd);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_THAT(service.Err(), HasSubstr("COM Server: Stopped."));
}

TEST(VelService, AbortEndsARunBlockedBeforeTheProductAndSigtermEndsTheServiceRecordingIt)
{
    TSchedulerHome home("velservice-abort");
    TServiceFolders folders(home);
    // A project file that is a pipe nobody writes: the run blocks opening it, before the
    // product could hear a request to stop.
    const auto fifo = home.Folder / "project.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TServiceProcess service;
    service.Start({"-c"});
    ASSERT_TRUE(service.WaitForLine("Scheduler: starting as console...OK")) << service.Out() << service.Err();
    auto client = ConnectRunning(kSchedulerClassId, folders.Folders());
    ASSERT_TRUE(client);
    TEvents events;
    events.Attach(*client);
    client->Call(smAddTask, {TaskDocument("blocked", 2, fifo.string(), SchedulerNow() + 365)});

    client->Call(smRunTask, {std::string("blocked")});
    WaitForEvents(*client, [&] { return events.Status.size() >= 1; });
    client->Call(smAbortTask, {std::string("blocked")});
    WaitForEvents(*client, [&] { return events.Status.size() >= 2; });
    TInterprocTaskActivity activity;
    DocumentFromText(activity, Text(client->Call(smGetTaskActivity, {std::string("blocked")})));
    EXPECT_EQ(activity.Activity.LastRunResult, trAbort) << activity.Activity.LastRunMsg;
    EXPECT_FALSE(activity.Activity.Started);

    // Stopping the service ends a blocked run too, and records it before the service ends.
    client->Call(smRunTask, {std::string("blocked")});
    WaitForEvents(*client, [&] { return events.Status.size() >= 3; });
    client.reset();
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Err();
    EXPECT_TRUE(service.HasLine("COM Server: Stopped.")) << service.Out();

    std::string dbFile;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Folder / "common"))
        if (entry.path().filename() == "SchedulerDB.sqlite")
            dbFile = entry.path().string();
    ASSERT_FALSE(dbFile.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select count(*), min(resultcode), max(resultcode) from task_log", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    EXPECT_EQ(sqlite3_column_int(st, 1), 4); // trAbort
    EXPECT_EQ(sqlite3_column_int(st, 2), 4);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(VelService, FramesOverTheLimitAreRefusedAndTheLargestAllowedKeepsTheServiceSmall)
{
    TSchedulerHome home("velservice-frames");
    TServiceFolders folders(home);
    TServiceProcess service;
    service.Start({"-c"});
    ASSERT_TRUE(service.WaitForLine("Scheduler: starting as console...OK")) << service.Out() << service.Err();
    const std::string socketPath = RunningObjectSocket(folders.Folders().User, kSchedulerClassId);

    // A frame announcing 30 million Boolean values (60 MB): the connection is closed at its
    // length, before anything of it is kept.
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::uint32_t length = 60000000;
        std::string bytes(reinterpret_cast<const char*>(&length), 4); // little-endian here
        bytes.append(1u << 20, '\0');
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        // The server's welcome, then the end of the connection.
        char buffer[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 60000), 1);
            if (recv(fd, buffer, sizeof buffer, 0) <= 0)
                break;
        }
        close(fd);
    }

    // The largest call the service takes, all Boolean values.
    auto client = ConnectRunning(kSchedulerClassId, folders.Folders());
    ASSERT_TRUE(client);
    const TIpcValues many((kSchedulerMaxCall - 64) / 2, TIpcValue(true));
    client->Call(smCheckConnection, many);
    EXPECT_THROW(client->Call(smCheckConnection, TIpcValues(kSchedulerMaxCall / 2 + 1, TIpcValue(true))), EIpcError);
    auto again = ConnectRunning(kSchedulerClassId, folders.Folders());
    ASSERT_TRUE(again);
    again->Call(smCheckConnection);

    // The most the service ever held.
    std::ifstream status("/proc/" + std::to_string(service.Pid()) + "/status");
    std::string line;
    long peakKb = -1;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            peakKb = std::stol(line.substr(6));
    ASSERT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 64 * 1024) << peakKb << " kB";
    again.reset();
    client.reset();
    EXPECT_EQ(service.Stop(SIGINT), 0);
}

TEST(VelService, HelpAndUnknownArgumentsPrintTheUsageAndStartNothing)
{
    TSchedulerHome home("velservice-usage");
    TServiceFolders folders(home);
    setenv("ORVEX_SYSTEM_RUNTIME_DIR", (folders.Runtime / "system").c_str(), 1);
    const std::vector<std::vector<std::string>> cases = {
        {"-h"}, {"/?"}, {"-C"}, {"-c", "extra"}, {"-daemon"}, {""}, {"-install", "/tmp", "x"},
        {"-taskowner", "root"}, {"-runtask", "x"}, {"-automation", "extra"}, {"/EMBEDDING", "-c"},
    };
    for (const auto& args : cases) {
        TServiceProcess service;
        service.Start(args);
        EXPECT_EQ(service.Wait(), 2) << ::testing::PrintToString(args) << service.Out() << service.Err();
        EXPECT_THAT(service.Err(), HasSubstr("Usage: VelService [-c | -automation | -install [FOLDER]"))
            << ::testing::PrintToString(args);
    }
    // "/" and any letter case take a switch as the usage says: the command is tried (and fails
    // here for its unknown user), not answered with the usage.
    for (const char* taskOwner : {"/taskowner", "-TaskOwner"}) {
        TServiceProcess service;
        service.Start({taskOwner, "no-such-user-of-orvex", "task"});
        EXPECT_EQ(service.Wait(), 1) << taskOwner << service.Err();
        EXPECT_THAT(service.Err(), HasSubstr("\"no-such-user-of-orvex\" is not a user of this system."));
    }
    // --help asks for the usage: it is the answer, on standard output, and no failure.
    {
        TServiceProcess service;
        service.Start({"--help"});
        EXPECT_EQ(service.Wait(), 0) << service.Err();
        EXPECT_THAT(service.Out(), HasSubstr("Usage: VelService [-c | -automation | -install [FOLDER]"));
        EXPECT_THAT(service.Out(), HasSubstr("-taskowner USER TASK"));
    }
    unsetenv("ORVEX_SYSTEM_RUNTIME_DIR");
    // Nothing was started: no socket in either runtime folder, no data folder with a log.
    EXPECT_FALSE(std::filesystem::exists(folders.Runtime / "system"));
    EXPECT_FALSE(std::filesystem::exists(folders.Runtime / "orvex"));
    EXPECT_FALSE(std::filesystem::exists(home.Folder / "common"));
}
