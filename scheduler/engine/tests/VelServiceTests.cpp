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

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;

namespace {

// A VelService process with its standard output read line by line.
class TServiceProcess {
public:
    void Start(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{ORVEX_VELSERVICE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        FChild.Start(argv);
    }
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

std::vector<std::string> SplitDocuments(const std::string& text)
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

} // namespace

TEST(VelService, ConsoleRunsADueTaskThroughOrvexCom)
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
    std::vector<std::string> statusEvents;
    std::vector<std::string> messages;
    client->SetEventHandler([&](std::uint32_t member, const TIpcValues& args) {
        if (member == seTaskStatusChanged)
            statusEvents.push_back(std::get<std::string>(args.at(0)));
        else if (member == seSchedulerMessage)
            messages.push_back(std::get<std::string>(args.at(0)));
    });
    EXPECT_EQ(std::get<std::int32_t>(client->Call(smGetPaused).at(0)), 0);
    EXPECT_EQ(std::get<std::string>(client->Call(smGetTasks).at(0)), "");

    // Bad input is refused with its reason and stores nothing.
    client->Call(smAddTask, {std::string()});
    client->Call(smAddTask, {std::string("<not a document")});
    TSchedulerTask badSchedule;
    badSchedule.Name = "bad";
    badSchedule.RepeatInterval = 0;
    TInterprocTask bad(badSchedule, TTaskAction());
    client->Call(smAddTask, {DocumentToText(bad)});
    EXPECT_EQ(std::get<std::string>(client->Call(smGetTasks).at(0)), "");

    client->Call(smAddTask, {TaskDocument("shop", 2, run.Project.string(), SchedulerNow() + 2.0 / 86400)});
    const auto tasks = SplitDocuments(std::get<std::string>(client->Call(smGetTasks).at(0)));
    ASSERT_EQ(tasks.size(), 1u);
    while (statusEvents.size() < 2) {
        pollfd p{client->Fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 60000), 1) << service.Out();
        client->ProcessEvents();
    }
    EXPECT_EQ(statusEvents, (std::vector<std::string>{"shop", "shop"}));
    EXPECT_THAT(messages, ::testing::Contains("Unable to add task: The task document is empty."));
    int badDocuments = 0;
    for (const auto& m : messages)
        if (m.rfind("Unable to add task: ", 0) == 0)
            ++badDocuments;
    EXPECT_EQ(badDocuments, 3);

    // Running it again while started is refused; the engine's state is read before it ends.
    const std::string activityText = std::get<std::string>(client->Call(smGetTaskActivity, {std::string("shop")}).at(0));
    TInterprocTaskActivity activity;
    DocumentFromText(activity, activityText);
    EXPECT_EQ(activity.Activity.LastRunResult, trSuccess) << activity.Activity.LastRunMsg;
    const auto history = SplitDocuments(
        std::get<std::string>(client->Call(smGetTaskHistory, {std::string("shop"), std::int32_t(0)}).at(0)));
    ASSERT_EQ(history.size(), 1u);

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

TEST(VelService, SecondConsoleOnTheSameDataCannotStartItsEngine)
{
    TSchedulerHome home("velservice-second");
    TServiceFolders first(home);
    TServiceProcess one;
    one.Start({"-c"});
    ASSERT_TRUE(one.WaitForLine("Scheduler: starting as console...OK")) << one.Out() << one.Err();
    TServiceFolders second(home);
    TServiceProcess two;
    two.Start({"-c"});
    ASSERT_TRUE(two.WaitForLine("Scheduler: starting as console...OK")) << two.Out() << two.Err();
    bool refused = false;
    for (const auto& line : two.Lines())
        if (line.rfind("COM Server: Unable to start: ", 0) == 0 && line.find("already in use") != std::string::npos)
            refused = true;
    EXPECT_TRUE(refused) << two.Out();
    EXPECT_EQ(two.Stop(SIGINT), 0);
    EXPECT_EQ(one.Stop(SIGTERM), 0);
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
