// The service as its systemd unit runs it: under an unprivileged account whose home is
// /nonexistent, with the state and runtime folders the unit gives it (STATE_DIRECTORY,
// RUNTIME_DIRECTORY), the two capabilities of the unit, only the environment systemd gives, the
// unit's umask and the soft file limit systemd gives a unit that sets none (1024), and a notify
// socket of the test's own standing in for systemd. Members of the service's users' group reach it over its
// socket; a user outside the group is refused. Starting it so needs root and the test accounts
// (the scheduler_test_accounts fixture); without them these tests skip.
#include "scheduler/engine/SchedulerServer.h"
#include "scheduler/engine/tests/EngineTestSupport.h"
#include "scheduler/service/SchedulerClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

struct TAccount {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
    fs::path Home;
};

std::optional<TAccount> FindAccount(const std::string& name)
{
    const passwd* pw = getpwnam(name.c_str());
    if (!pw)
        return std::nullopt;
    return TAccount{pw->pw_name, pw->pw_uid, pw->pw_gid, pw->pw_dir};
}

void ChownTree(const fs::path& root, const TAccount& owner)
{
    ASSERT_EQ(chown(root.c_str(), owner.Uid, owner.Gid), 0) << root;
    if (!fs::is_directory(root))
        return;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(lchown(entry.path().c_str(), owner.Uid, owner.Gid), 0) << entry.path();
    }
}

std::string TaskDocument(const std::string& name, const std::string& project)
{
    TSchedulerTask schedule;
    schedule.Name = name;
    schedule.TaskType = ttRunOnce;
    schedule.RunOnceDate = SchedulerNow() + 365;
    TTaskAction action;
    action.ToolID = 2;
    action.ProjectFile = project;
    TInterprocTask carrier(schedule, action);
    return DocumentToText(carrier);
}

class VelServiceUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "Starting the service under its own account needs root.";
        const std::string prefix = ORVEX_TEST_ACCOUNTS;
        auto service = FindAccount(prefix + "-svc");
        auto one = FindAccount(prefix + "-m1");
        auto two = FindAccount(prefix + "-m2");
        auto outsider = FindAccount(prefix + "-out");
        const group* users = getgrnam((prefix + "-sched").c_str());
        if (!service || !one || !two || !outsider || !users)
            GTEST_SKIP() << "The test accounts " << prefix << "-* are missing.";
        Service = *service;
        One = *one;
        Two = *two;
        Outsider = *outsider;
        // The members' homes are the accounts' own: one test at a time uses them (the lock is
        // waited for, and goes with this process).
        HomesLock = open((One.Home.parent_path() / ".homes.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(HomesLock, 0);
        ASSERT_EQ(flock(HomesLock, LOCK_EX), 0);
        UsersGroup = users->gr_gid;

        char pattern[] = "/tmp/ovu-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        Runtime = pattern;
        fs::permissions(Runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        State = TestFolder(std::string("unit-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                "state";
        fs::create_directories(State);
        ChownTree(State, Service);
        chmod(State.c_str(), 0750);
        fs::create_directories(Runtime / "run");
        ChownTree(Runtime / "run", Service);
        Socket = (Runtime / "run" / kSchedulerClassId).string();

        // The stand-in for systemd's notify socket; the service's account sends to it.
        const auto notify = Runtime / "notify";
        NotifyFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", notify.c_str());
        ASSERT_EQ(bind(NotifyFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        chmod(notify.c_str(), 0666);
    }
    void TearDown() override
    {
        if (HomesLock >= 0)
            close(HomesLock);
        if (NotifyFd >= 0)
            close(NotifyFd);
        std::error_code ec;
        if (!Runtime.empty())
            fs::remove_all(Runtime, ec);
    }

    // The service program as the unit starts it: its account and the users' group, the
    // capabilities to take a task owner's user (and no way to gain more), and only the
    // environment systemd gives.
    void StartService()
    {
        Process.StartCommand({"prlimit", "--nofile=1024:", "--", "setpriv",
                              "--reuid=" + std::to_string(Service.Uid), "--regid=" + std::to_string(Service.Gid),
                              "--groups=" + std::to_string(UsersGroup), "--inh-caps=+setuid,+setgid",
                              "--ambient-caps=+setuid,+setgid", "--bounding-set=-all,+setuid,+setgid",
                              "--no-new-privs", "--", "sh", "-c", "umask 027 && exec \"$@\"", "sh",
                              "env", "-i", "HOME=/nonexistent", "USER=" + Service.Name, "LOGNAME=" + Service.Name,
                              "SHELL=/usr/sbin/nologin", "PATH=/usr/local/bin:/usr/bin:/bin",
                              "STATE_DIRECTORY=" + State.string(), "RUNTIME_DIRECTORY=" + (Runtime / "run").string(),
                              "NOTIFY_SOCKET=" + (Runtime / "notify").string(),
                              "ORVEX_SERVICE_USERS_GROUP=" + std::string(ORVEX_TEST_ACCOUNTS) + "-sched",
                              ORVEX_VELSERVICE_PATH});
    }

    // A VelService command as root gives it (its system folder is the service's runtime folder).
    int RunAsRoot(const std::vector<std::string>& args, std::string& out)
    {
        TServiceProcess command;
        std::vector<std::string> argv{"env", "ORVEX_SYSTEM_RUNTIME_DIR=" + (Runtime / "run").string(),
                                      ORVEX_VELSERVICE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        command.StartCommand(argv);
        const int status = command.Wait();
        out = command.Out() + command.Err();
        return status;
    }

    // The service's options file, with what `set` changes.
    void WriteOptions(const std::function<void(TSchedulerXmlOptions&)>& set)
    {
        TSchedulerXmlOptions options;
        options.DataDir = State.string() + "/";
        set(options);
        options.SaveToFile((State / "config.xml").string());
        ChownTree(State, Service);
    }

    // The most memory the service held so far, and what it holds now (kB).
    long Memory(const char* field) const
    {
        std::ifstream status("/proc/" + std::to_string(Process.Pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field, 0) == 0)
                return std::stol(line.substr(std::strlen(field)));
        return -1;
    }

    // Reads the notices until one holds `want` or the service has ended; true when it came.
    bool WaitForNotice(const std::string& want)
    {
        for (int waited = 0; waited < 120 && Notices.find(want) == std::string::npos; ++waited) {
            pollfd p{NotifyFd, POLLIN, 0};
            if (poll(&p, 1, 500) == 1) {
                char buffer[512];
                const ssize_t n = recv(NotifyFd, buffer, sizeof buffer, 0);
                if (n > 0)
                    Notices.append(buffer, static_cast<std::size_t>(n)).append("\n");
                continue;
            }
            if (Process.Ended())
                break;
        }
        return Notices.find(want) != std::string::npos;
    }

    // A member's home: Orvex_com registered in the member's own registry and a project whose
    // source names a probe library (by default the one that tells who loaded it) as its ODBC
    // driver.
    fs::path PrepareHome(const TAccount& member, const std::string& driver = ORVEX_UID_PROBE_PATH)
    {
        fs::remove_all(member.Home);
        fs::create_directories(member.Home / ".config" / "orvex");
        RegisterOrvexCom(ORVEX_COM_PATH, HKEY_CURRENT_USER, TRegistryLocation::InFolder(member.Home / ".config" / "orvex"));
        const auto project = WriteShopProject(member.Home, ShopTables(), "OLEDB",
                                              "Provider=MSDASQL;Extended Properties=\"DRIVER=" + driver + "\"");
        ChownTree(member.Home, member);
        chmod(member.Home.c_str(), 0700);
        return project;
    }

    // A connection made with the user's id and groups (the peer the service sees): the users'
    // group too unless outside.
    std::unique_ptr<TIpcClient> TryConnectAs(const TAccount& user, std::string& error, bool outside = false)
    {
        std::vector<gid_t> saved(static_cast<std::size_t>(getgroups(0, nullptr)));
        saved.resize(static_cast<std::size_t>(getgroups(static_cast<int>(saved.size()), saved.data())));
        const gid_t groups[] = {user.Gid, UsersGroup};
        std::unique_ptr<TIpcClient> client;
        if (setgroups(outside ? 1 : 2, groups) == 0 && setegid(user.Gid) == 0 && seteuid(user.Uid) == 0) {
            try {
                client = TIpcClient::Connect(Socket);
            } catch (const std::exception& e) {
                error = e.what();
            }
        } else {
            error = std::strerror(errno);
        }
        EXPECT_EQ(seteuid(0), 0);
        EXPECT_EQ(setegid(0), 0);
        EXPECT_EQ(setgroups(saved.size(), saved.data()), 0);
        return client;
    }
    std::unique_ptr<TIpcClient> ConnectAs(const TAccount& member)
    {
        std::string error;
        auto client = TryConnectAs(member, error);
        EXPECT_TRUE(client) << error;
        return client;
    }

    TAccount Service, One, Two, Outsider;
    gid_t UsersGroup = 0;
    fs::path Runtime, State;
    std::string Socket;
    int NotifyFd = -1;
    int HomesLock = -1;
    std::string Notices;
    TServiceProcess Process;
};

} // namespace

TEST_F(VelServiceUnit, MembersTaskRunsWithTheMembersRightsAndOnlyTheMemberSeesIt)
{
    const auto projectOne = PrepareHome(One);
    PrepareHome(Two);
    StartService();
    ASSERT_TRUE(WaitForNotice("READY=1")) << Process.Err();

    auto one = ConnectAs(One);
    ASSERT_TRUE(one);
    one->Call(smAddTask, {TaskDocument("probe", projectOne.string())});
    ASSERT_EQ(SplitDocuments(Text(one->Call(smGetTasks))).size(), 1u);

    // Another member sees nothing of it, and can neither run, change nor delete it.
    {
        auto two = ConnectAs(Two);
        ASSERT_TRUE(two);
        EXPECT_EQ(Text(two->Call(smGetTasks)), "");
        EXPECT_EQ(Text(two->Call(smGetTaskActivity, {std::string("probe")})), "");
        EXPECT_EQ(Text(two->Call(smGetTaskHistory, {std::string("probe"), std::int32_t(0)})), "");
        EXPECT_THROW(two->Call(smRunTask, {std::string("probe")}), EIpcCallFailed);
        EXPECT_THROW(two->Call(smUpdateTask, {TaskDocument("probe", "/nonexistent.xml")}), EIpcCallFailed);
        EXPECT_THROW(two->Call(smDeleteTask, {std::string("probe")}), EIpcCallFailed);
    }
    EXPECT_FALSE(fs::exists(One.Home / "probe-uid"));
    TInterprocTask kept;
    const auto documents = SplitDocuments(Text(one->Call(smGetTasks)));
    ASSERT_EQ(documents.size(), 1u);
    DocumentFromText(kept, documents[0]);
    EXPECT_EQ(kept.Action.ProjectFile, projectOne.string());

    // The member runs it; events go to the connection made last (and none after a
    // disconnection until the next connection).
    one.reset();
    one = ConnectAs(One);
    ASSERT_TRUE(one);
    std::vector<std::string> status;
    one->SetEventHandler([&](std::uint32_t member, const TIpcValues& args) {
        if (member == seTaskStatusChanged)
            status.push_back(std::get<std::string>(args.at(0)));
    });
    one->Call(smRunTask, {std::string("probe")});
    while (status.size() < 2) {
        pollfd p{one->Fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 60000), 1) << Process.Err();
        one->ProcessEvents();
    }
    TInterprocTaskActivity activity;
    DocumentFromText(activity, Text(one->Call(smGetTaskActivity, {std::string("probe")})));
    // The probe is no driver: the run fails, and says why.
    EXPECT_EQ(activity.Activity.LastRunResult, trFailure);
    EXPECT_FALSE(activity.Activity.LastRunMsg.empty());
    // The library the project names was loaded by the member, in the member's environment.
    const std::string ids = std::to_string(One.Uid) + " " + std::to_string(One.Uid) + "\n";
    EXPECT_EQ(ReadText(One.Home / "probe-uid"), ids);
    EXPECT_FALSE(fs::exists(Two.Home / "probe-uid"));

    // The service keeps its data in the unit's state folder; its log names the member's task as
    // root sees it, with no character of the key the service keeps it under.
    EXPECT_TRUE(fs::exists(State / "SchedulerDB.sqlite"));
    const std::string log = ReadText(State / "schedulerlog.txt");
    EXPECT_THAT(log, HasSubstr("Service: Started."));
    EXPECT_THAT(log, HasSubstr("Task 'probe (" + One.Name + ")' is added."));
    EXPECT_THAT(log, HasSubstr("Scheduler engine: probe (" + One.Name + ") task is started."));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n'; }),
              0);
    one.reset();
    EXPECT_EQ(Process.Stop(SIGTERM), 0) << Process.Err();
}

TEST_F(VelServiceUnit, DamagedDatabaseEndsTheServiceWithoutReady)
{
    std::ofstream(State / "SchedulerDB.sqlite") << "this is not a database, it only has the name of one";
    ChownTree(State, Service);
    StartService();
    EXPECT_FALSE(WaitForNotice("READY=1"));
    ASSERT_TRUE(Process.Ended());
    EXPECT_NE(Process.Wait(), 0);
    EXPECT_THAT(Process.Err(), HasSubstr("Service: Start failed: Unable to open the scheduler database"));
    EXPECT_FALSE(fs::exists(Socket));
}

namespace {

// A member's connection with the status changes it hears.
struct TWatched {
    std::unique_ptr<TIpcClient> Client;
    std::vector<std::string> Status;
    explicit TWatched(std::unique_ptr<TIpcClient> client) : Client(std::move(client))
    {
        if (Client)
            Client->SetEventHandler([this](std::uint32_t member, const TIpcValues& args) {
                if (member == seTaskStatusChanged)
                    Status.push_back(std::get<std::string>(args.at(0)));
            });
    }
    // Waits (a minute at most) until count status changes came; false when they did not.
    bool WaitStatus(std::size_t count)
    {
        while (Status.size() < count) {
            pollfd p{Client->Fd(), POLLIN, 0};
            if (poll(&p, 1, 60000) != 1)
                return false;
            Client->ProcessEvents();
        }
        return true;
    }
    TTaskActivity Activity(const std::string& name)
    {
        TInterprocTaskActivity activity;
        DocumentFromText(activity, Text(Client->Call(smGetTaskActivity, {name})));
        return activity.Activity;
    }
};

// The result codes of the history rows in the service's database.
std::vector<int> HistoryResults(const fs::path& database)
{
    std::vector<int> codes;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "select resultcode from task_log order by id", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                codes.push_back(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return codes;
}

// True while some process has the pipe open for reading.
bool PipeHasReader(const fs::path& fifo)
{
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

} // namespace

// Every call of the interface from the task's owner, another member, root and a user outside
// the group, with what each must get.
TEST_F(VelServiceUnit, EveryCallAnswersEachCallerAsItsRightsAllow)
{
    const auto project = PrepareHome(One);
    PrepareHome(Two);
    StartService();
    ASSERT_TRUE(WaitForNotice("READY=1")) << Process.Err();
    TWatched owner(ConnectAs(One));
    ASSERT_TRUE(owner.Client);
    owner.Client->Call(smAddTask, {TaskDocument("mine", project.string())});
    owner.Client->Call(smRunTask, {std::string("mine")});
    ASSERT_TRUE(owner.WaitStatus(2)) << Process.Err();
    auto other = ConnectAs(Two);
    auto root = TIpcClient::Connect(Socket);
    ASSERT_TRUE(other && root);
    TInterprocTaskHistory row;
    const auto rows = SplitDocuments(Text(owner.Client->Call(smGetTaskHistory, {std::string("mine"), std::int32_t(0)})));
    ASSERT_EQ(rows.size(), 1u);
    DocumentFromText(row, rows[0]);
    const std::int32_t logId = row.History.ID;
    const std::string notFound = "Task 'mine' not found.";
    const std::string pausing = "Only root and the service's account may pause or resume the scheduler.";
    const std::string owning = "Only root may give a task an owner.";

    enum TWho { Owner, Other, Root };
    enum TAnswer { Fails, Nothing, Empty, NotEmpty, Zero, One1 };
    struct TRow {
        TWho Who;
        std::uint32_t Member;
        TIpcValues Args;
        TAnswer Answer;
        std::string Error; // a part of the error text of a call that fails
    };
    const auto name = [](const char* n) { return TIpcValue(std::string(n)); };
    const TIpcValue mineOfOne(std::string("mine (") + One.Name + ")");
    const TIpcValue mineOfTwo(std::string("mine (") + Two.Name + ")");
    const TRow rows1[] = {
        // Another member learns nothing of the task and changes nothing of it: a task of another
        // is answered as one that does not exist.
        {Other, smGetTasks, {}, Empty, ""},
        {Other, smGetTaskActivity, {name("mine")}, Empty, ""},
        {Other, smGetTaskHistory, {name("mine"), std::int32_t(0)}, Empty, ""},
        {Other, smGetHistoryLog, {logId}, Empty, ""},
        {Other, smUpdateTask, {TaskDocument("mine", "/nonexistent.xml")}, Fails, notFound},
        {Other, smUpdateTask, {TaskDocument("nosuch", "/nonexistent.xml")}, Fails, "Task 'nosuch' not found."},
        {Other, smRunTask, {name("mine")}, Fails, notFound},
        {Other, smAbortTask, {name("mine")}, Fails, notFound},
        {Other, smDeleteTask, {name("mine")}, Fails, notFound},
        {Other, smClearTaskHistory, {name("mine")}, Fails, notFound},
        {Other, smRunTask, {name("nosuch")}, Fails, "Task 'nosuch' not found."},
        // Calls without their argument or with an empty document.
        {Other, smAddTask, {}, Fails, "Argument 1 must be a text."},
        {Other, smAddTask, {name("")}, Fails, "The task document is empty."},
        {Other, smGetTaskHistory, {name("mine")}, Fails, "Argument 2 must be an integer."},
        // The pause and a task's owner are the administrators'.
        {Other, smSetPaused, {std::int32_t(1)}, Fails, pausing},
        {Owner, smSetPaused, {std::int32_t(1)}, Fails, pausing},
        {Other, smSetTaskOwner, {name("mine"), std::int32_t(Two.Uid)}, Fails, owning},
        {Owner, smSetTaskOwner, {name("mine"), std::int32_t(Two.Uid)}, Fails, owning},
        // A member cannot stop the service's scheduler; starting it again leaves it as it is.
        {Other, smStop, {}, Fails, "Unable to stop: the scheduler of the service goes on"},
        {Owner, smStop, {}, Fails, "Unable to stop: the scheduler of the service goes on"},
        {Other, smStart, {}, Nothing, ""},
        {Other, smGetPaused, {}, Zero, ""},
        {Other, smCheckConnection, {}, Nothing, ""},
        {Owner, smGetTasks, {}, NotEmpty, ""},
        {Owner, smGetTaskActivity, {name("mine")}, NotEmpty, ""},
        {Owner, smGetTaskHistory, {name("mine"), std::int32_t(0)}, NotEmpty, ""},
        {Owner, smGetHistoryLog, {logId}, Nothing, ""},
        {Owner, smCheckConnection, {}, Nothing, ""},
        // Each member's task names are their own: the other member has a "mine" too.
        {Other, smAddTask, {TaskDocument("mine", "/nonexistent.xml")}, Nothing, ""},
        {Other, smAddTask, {TaskDocument("mine", "/nonexistent.xml")}, Fails, "Task 'mine' is already exist."},
        {Other, smGetTasks, {}, NotEmpty, ""},
        // Root sees and may do everything; a member's task shows with its owner.
        {Root, smGetTasks, {}, NotEmpty, ""},
        {Root, smGetTaskActivity, {mineOfOne}, NotEmpty, ""},
        {Root, smGetTaskHistory, {mineOfOne, std::int32_t(0)}, NotEmpty, ""},
        {Root, smGetTaskHistory, {name("mine"), std::int32_t(0)}, Empty, ""},
        {Root, smDeleteTask, {mineOfTwo}, Nothing, ""},
        {Other, smGetTasks, {}, Empty, ""},
        {Root, smSetPaused, {std::int32_t(1)}, Nothing, ""},
        {Owner, smGetPaused, {}, One1, ""},
        {Root, smSetPaused, {std::int32_t(0)}, Nothing, ""},
        {Other, smGetPaused, {}, Zero, ""},
        {Root, smSetTaskOwner, {name("nosuch"), std::int32_t(One.Uid)}, Fails, "Task 'nosuch' not found."},
        {Root, smSetTaskOwner, {mineOfOne, std::int32_t(One.Uid)}, Nothing, ""},
        {Root, 999, {}, Fails, "Unknown member 999."},
        // The owner changes, empties and deletes it.
        {Owner, smUpdateTask, {TaskDocument("mine", project.string())}, Nothing, ""},
        {Owner, smAbortTask, {name("mine")}, Nothing, ""},
        {Owner, smClearTaskHistory, {name("mine")}, Nothing, ""},
        {Owner, smGetTaskHistory, {name("mine"), std::int32_t(0)}, Empty, ""},
        {Owner, smDeleteTask, {name("mine")}, Nothing, ""},
        {Owner, smGetTasks, {}, Empty, ""},
    };
    std::size_t index = 0;
    for (const auto& r : rows1) {
        TIpcClient& client = r.Who == Owner ? *owner.Client : r.Who == Other ? *other : *root;
        const std::string what = "row " + std::to_string(index++) + ", member " + std::to_string(r.Member);
        try {
            const TIpcValues answer = client.Call(r.Member, r.Args);
            EXPECT_NE(r.Answer, Fails) << what << " answered success";
            switch (r.Answer) {
            case Empty: EXPECT_EQ(Text(answer), "") << what; break;
            case NotEmpty: EXPECT_NE(Text(answer), "") << what; break;
            case Zero: EXPECT_EQ(std::get<std::int32_t>(answer.at(0)), 0) << what; break;
            case One1: EXPECT_EQ(std::get<std::int32_t>(answer.at(0)), 1) << what; break;
            default: break;
            }
        } catch (const EIpcCallFailed& e) {
            EXPECT_EQ(r.Answer, Fails) << what << ": " << e.what();
            EXPECT_THAT(e.what(), HasSubstr(r.Error)) << what;
        }
        // What another member tried left the task as it was, and never ran it.
        if (r.Member == smClearTaskHistory && r.Who == Other) {
            const auto documents = SplitDocuments(Text(owner.Client->Call(smGetTasks)));
            ASSERT_EQ(documents.size(), 1u);
            TInterprocTask kept;
            DocumentFromText(kept, documents[0]);
            EXPECT_EQ(kept.Action.ProjectFile, project.string());
            EXPECT_EQ(HistoryResults(State / "SchedulerDB.sqlite").size(), 1u);
        }
    }
    // The owner's own run was the only one.
    EXPECT_EQ(HistoryResults(State / "SchedulerDB.sqlite").size(), 0u); // cleared by the owner

    // A user outside the group is refused at the door, with the group named.
    std::string refusal;
    EXPECT_FALSE(TryConnectAs(Outsider, refusal, true));
    EXPECT_THAT(refusal, HasSubstr(std::string(ORVEX_TEST_ACCOUNTS) + "-sched"));

    owner.Client.reset();
    other.reset();
    root.reset();
    EXPECT_EQ(Process.Stop(SIGTERM), 0) << Process.Err();
}

TEST_F(VelServiceUnit, AbortAndStopEndAMembersRunAndRecordItAsAborted)
{
    PrepareHome(One);
    // A project file that is a pipe nobody writes: the member's run blocks opening it, where
    // the product cannot hear a request to stop; only ending its process ends it.
    const auto fifo = One.Home / "project.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), One.Uid, One.Gid), 0);
    StartService();
    ASSERT_TRUE(WaitForNotice("READY=1")) << Process.Err();
    TWatched one(ConnectAs(One));
    ASSERT_TRUE(one.Client);
    one.Client->Call(smAddTask, {TaskDocument("blocked", fifo.string())});

    one.Client->Call(smRunTask, {std::string("blocked")});
    ASSERT_TRUE(one.WaitStatus(1));
    one.Client->Call(smAbortTask, {std::string("blocked")});
    ASSERT_TRUE(one.WaitStatus(2)) << Process.Err();
    const TTaskActivity aborted = one.Activity("blocked");
    EXPECT_EQ(aborted.LastRunResult, trAbort) << aborted.LastRunMsg;
    EXPECT_FALSE(aborted.Started);
    EXPECT_FALSE(PipeHasReader(fifo)) << "the run's process is still there";

    // Stopping the service ends the run that goes on, records it, and the service ends.
    one.Client->Call(smRunTask, {std::string("blocked")});
    ASSERT_TRUE(one.WaitStatus(3));
    one.Client.reset();
    EXPECT_EQ(Process.Stop(SIGTERM), 0) << Process.Err();
    EXPECT_FALSE(PipeHasReader(fifo)) << "the run's process outlived the service";
    EXPECT_EQ(HistoryResults(State / "SchedulerDB.sqlite"), (std::vector<int>{trAbort, trAbort}));
}

TEST_F(VelServiceUnit, TaskWithoutOwnerRunsOnlyOnceRootGivesItOne)
{
    const auto project = PrepareHome(One);
    // The database of a service from before owners were recorded, with a task of the member's
    // project (disabled: only asked runs start it).
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((State / "SchedulerDB.sqlite").c_str(), &db), SQLITE_OK);
        const std::string sql = ReadText(ORVEX_SOURCE_DIR "/scheduler/service/tests/data/old-scheduler-db.sql") +
                                "; insert into task values ('old', 2, '" + project.string() +
                                "', '', null, 1, 1, 45292.0, null, 0.5, 0, 2, null, null);";
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_close(db);
        ChownTree(State, Service);
    }
    StartService();
    ASSERT_TRUE(WaitForNotice("READY=1")) << Process.Err();
    TWatched root(TIpcClient::Connect(Socket));
    // Under the service's own account a run could change the service's data: it is refused.
    try {
        root.Client->Call(smRunTask, {std::string("old")});
        ADD_FAILURE() << "a task without owner was run";
    } catch (const EIpcCallFailed& e) {
        EXPECT_THAT(e.what(), HasSubstr("has no owner of its own"));
        EXPECT_THAT(e.what(), HasSubstr("VelService -taskowner USER TASK"));
    }
    EXPECT_TRUE(root.Status.empty());

    std::string out;
    EXPECT_NE(RunAsRoot({"-taskowner", "no-such-user-of-orvex", "old"}, out), 0);
    EXPECT_THAT(out, HasSubstr("is not a user of this system"));
    EXPECT_NE(RunAsRoot({"-taskowner", One.Name, "no such task"}, out), 0);
    EXPECT_THAT(out, HasSubstr("not found"));
    ASSERT_EQ(RunAsRoot({"-taskowner", One.Name, "old"}, out), 0) << out;
    EXPECT_THAT(out, HasSubstr("now belongs to " + One.Name));
    // Events go to the connection made last: the command's took them.
    root.Client.reset();
    TWatched admin(TIpcClient::Connect(Socket));

    // Now it is the member's (root sees it with its owner): it runs with the member's rights
    // and without any capability.
    admin.Client->Call(smRunTask, {std::string("old (") + One.Name + ")"});
    ASSERT_TRUE(admin.WaitStatus(2)) << Process.Err();
    EXPECT_EQ(ReadText(One.Home / "probe-uid"), std::to_string(One.Uid) + " " + std::to_string(One.Uid) + "\n");
    const std::string rights = ReadText(One.Home / "probe-rights");
    EXPECT_THAT(rights, HasSubstr("CapPrm:\t0000000000000000\n"));
    EXPECT_THAT(rights, HasSubstr("CapEff:\t0000000000000000\n"));
    EXPECT_THAT(rights, HasSubstr("CapAmb:\t0000000000000000\n"));
    EXPECT_THAT(rights, ::testing::Not(HasSubstr("setuid(0): succeeded")));
    auto one = ConnectAs(One);
    EXPECT_EQ(SplitDocuments(Text(one->Call(smGetTasks))).size(), 1u);
    one.reset();
    admin.Client.reset();
    EXPECT_EQ(Process.Stop(SIGTERM), 0) << Process.Err();
}

namespace {

// A raw connection to the service's socket with a user's id and groups; -1 when refused at connect.
int RawConnect(const std::string& socketPath, uid_t uid, const std::vector<gid_t>& groups, gid_t gid)
{
    std::vector<gid_t> saved(static_cast<std::size_t>(getgroups(0, nullptr)));
    saved.resize(static_cast<std::size_t>(getgroups(static_cast<int>(saved.size()), saved.data())));
    int fd = -1;
    if (setgroups(groups.size(), groups.data()) == 0 && setegid(gid) == 0 && seteuid(uid) == 0) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    EXPECT_EQ(seteuid(0), 0);
    EXPECT_EQ(setegid(0), 0);
    EXPECT_EQ(setgroups(saved.size(), saved.data()), 0);
    return fd;
}

// The first frame the server sends on a raw connection (a minute at most).
std::optional<TIpcFrame> FirstFrame(int fd)
{
    TIpcFrameReader reader;
    char buffer[4096];
    for (;;) {
        if (auto frame = reader.Next())
            return frame;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1)
            return std::nullopt;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::nullopt;
        reader.Append(buffer, static_cast<std::size_t>(n));
    }
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// What one member can make the service hold is bounded for all of the member's connections
// together, another member is still served, and the memory goes back when the member leaves.
TEST_F(VelServiceUnit, OneMemberCannotMakeTheServiceHoldMoreOrCrowdOutTheOthers)
{
    PrepareHome(One, ORVEX_FLOOD_PROBE_PATH);
    PrepareHome(Two);
    // Room for the member's tasks of large answers.
    WriteOptions([](TSchedulerXmlOptions& options) { options.MaxTaskBytesPerUser = 4 << 20; });
    StartService();
    ASSERT_TRUE(WaitForNotice("READY=1")) << Process.Err();
    const long start = Memory("VmRSS:");
    ASSERT_GT(start, 0);

    // A run whose driver floods the outcome with 60 MB: the service reads no more of it than it
    // keeps of a run, and records why the run failed.
    TWatched one(ConnectAs(One));
    one.Client->Call(smAddTask, {TaskDocument("flood", (One.Home / "shop-project.xml").string())});
    one.Client->Call(smRunTask, {std::string("flood")});
    ASSERT_TRUE(one.WaitStatus(2)) << Process.Err();
    const TTaskActivity flooded = one.Activity("flood");
    EXPECT_EQ(flooded.LastRunResult, trFailure);
    EXPECT_THAT(flooded.LastRunMsg, HasSubstr("larger than the"));

    // Tasks whose list is a large answer (four project paths of 500 kB).
    for (int i = 0; i < 4; ++i)
        one.Client->Call(smAddTask, {TaskDocument("big" + std::to_string(i), "/" + std::string(500000, 'p'))});

    // The member opens connection after connection: each sends most of a call of the largest
    // size and stops, or asks for that list again and again without reading.
    const std::vector<gid_t> groups{One.Gid, UsersGroup};
    TIpcFrame call;
    call.Kind = TIpcFrameKind::Call;
    call.CallId = 1;
    call.Member = smGetTasks;
    const std::string listCall = EncodeIpcFrame(call);
    std::string halfCall(4, '\0');
    const std::uint32_t length = kSchedulerMaxCall - 64;
    for (int i = 0; i < 4; ++i)
        halfCall[i] = static_cast<char>(length >> (8 * i));
    halfCall.append(length - 1024, '\x01');
    // First most of a call of the largest size on each connection: one user's connections are
    // counted, and one more is refused with the reason.
    std::vector<int> held;
    std::size_t refused = 0;
    std::string refusal;
    auto connect = [&] {
        const int fd = RawConnect(Socket, One.Uid, groups, One.Gid);
        EXPECT_GE(fd, 0);
        const auto first = fd >= 0 ? FirstFrame(fd) : std::nullopt;
        EXPECT_TRUE(first);
        if (first && first->Kind == TIpcFrameKind::Welcome)
            return fd;
        ++refused;
        if (first)
            refusal = first->Text;
        close(fd);
        return -1;
    };
    for (int i = 0; i < 32; ++i)
        if (const int fd = connect(); fd >= 0) {
            held.push_back(fd);
            EXPECT_TRUE(SendAll(fd, halfCall));
        }
    EXPECT_EQ(held.size(), kSchedulerMaxConnectionsPerUser - 1); // the member's agent holds one
    EXPECT_EQ(refused, 32 - held.size());
    EXPECT_THAT(refusal, HasSubstr("at most " + std::to_string(kSchedulerMaxConnectionsPerUser) + " connections"));
    // Another member is served meanwhile.
    auto two = ConnectAs(Two);
    ASSERT_TRUE(two);
    EXPECT_EQ(Text(two->Call(smGetTasks)), "");
    const long halfCalls = Memory("VmHWM:");
    for (int fd : held)
        close(fd);
    held.clear();
    one.Client->Call(smCheckConnection, {}, 300000);

    // Then that list asked for on each connection and not read: what waits unread for the
    // member is bounded over all of the member's connections, so the service closes some of
    // them; the others get their whole answer once they read.
    for (int i = 0; i < 15; ++i)
        if (const int fd = connect(); fd >= 0) {
            held.push_back(fd);
            EXPECT_TRUE(SendAll(fd, listCall));
        }
    // The service answers the calls in turn (building each list takes a while): a long wait,
    // on the other member's connection.
    two->Call(smCheckConnection, {}, 300000);
    const long unread = Memory("VmHWM:");
    std::size_t answered = 0, closed = 0;
    for (int fd : held) {
        TIpcFrameReader reader(kSchedulerMaxOutput);
        char buffer[65536];
        for (;;) {
            const auto frame = reader.Next();
            if (frame && frame->Kind == TIpcFrameKind::Reply) {
                ++answered;
                break;
            }
            pollfd p{fd, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 60000), 1);
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ++closed;
                break;
            }
            reader.Append(buffer, static_cast<std::size_t>(n));
        }
    }
    EXPECT_GT(closed, 0u);
    EXPECT_GT(answered, 0u);
    EXPECT_EQ(answered + closed, held.size());
    EXPECT_EQ(Text(two->Call(smGetTasks, {}, 300000)), "");
    const long peak = Memory("VmHWM:");
    std::cout << "service memory: " << halfCalls << " kB at most with the half-sent calls, " << unread
              << " kB with the unread answers (" << closed << " of " << held.size() << " closed)\n";
    for (int fd : held)
        close(fd);
    one.Client->Call(smCheckConnection, {}, 300000);
    two->Call(smCheckConnection, {}, 300000);
    const long after = Memory("VmRSS:");
    EXPECT_LT(peak - start, 48 * 1024) << "the service grew from " << start << " kB to " << peak << " kB";
    EXPECT_LT(after - start, 24 * 1024) << "the service keeps " << after << " kB after the member left (from "
                                         << start << " kB)";
    std::cout << "service memory: " << start << " kB at start, " << peak << " kB at most, " << after
              << " kB after the member left\n";
    one.Client.reset();
    two.reset();
    EXPECT_EQ(Process.Stop(SIGTERM), 0) << Process.Err();
}

// A scheduler that a user started for themselves with capabilities in hand (as a service's
// account holds them): the user's task runs as the user, and keeps none of them.
TEST_F(VelServiceUnit, RunOfAUsersOwnSchedulerKeepsNoCapabilityItWasStartedWith)
{
    const auto project = PrepareHome(Two);
    const fs::path runtime = Runtime / "two";
    fs::create_directories(runtime);
    ChownTree(runtime, Two);
    chmod(runtime.c_str(), 0700);
    Process.StartCommand({"setpriv", "--reuid=" + std::to_string(Two.Uid), "--regid=" + std::to_string(Two.Gid),
                          "--groups=" + std::to_string(Two.Gid), "--inh-caps=+setuid,+setgid",
                          "--ambient-caps=+setuid,+setgid", "--", "env", "-i", "HOME=" + Two.Home.string(),
                          "USER=" + Two.Name, "PATH=/usr/local/bin:/usr/bin:/bin",
                          "XDG_RUNTIME_DIR=" + runtime.string(),
                          "ORVEX_COMMON_DATA_DIR=" + (Two.Home / "common").string(), ORVEX_VELSERVICE_PATH, "-c"});
    ASSERT_TRUE(Process.WaitForLine("Scheduler: starting as console...OK")) << Process.Out() << Process.Err();
    Socket = RunningObjectSocket((runtime / "orvex").string(), kSchedulerClassId);
    TWatched two(ConnectAs(Two));
    ASSERT_TRUE(two.Client);
    two.Client->Call(smAddTask, {TaskDocument("probe", project.string())});
    two.Client->Call(smRunTask, {std::string("probe")});
    ASSERT_TRUE(two.WaitStatus(2)) << Process.Out();
    EXPECT_EQ(ReadText(Two.Home / "probe-uid"), std::to_string(Two.Uid) + " " + std::to_string(Two.Uid) + "\n");
    const std::string rights = ReadText(Two.Home / "probe-rights");
    EXPECT_THAT(rights, HasSubstr("CapPrm:\t0000000000000000\n"));
    EXPECT_THAT(rights, HasSubstr("CapEff:\t0000000000000000\n"));
    EXPECT_THAT(rights, HasSubstr("CapAmb:\t0000000000000000\n"));
    EXPECT_THAT(rights, ::testing::Not(HasSubstr("setuid(0): succeeded")));
    two.Client.reset();
    EXPECT_EQ(Process.Stop(SIGINT), 0) << Process.Out();
}

namespace {

// How long a call took, in milliseconds.
template <typename F>
long long Timed(F&& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The error a call fails with; empty when it succeeds.
std::string Refusal(TIpcClient& client, std::uint32_t member, const TIpcValues& args)
{
    try {
        client.Call(member, args);
    } catch (const EIpcCallFailed& e) {
        return e.what();
    }
    return {};
}

// A pipe in the member's home that a run's product blocks on when it opens it as its project:
// only ending the run's process ends such a run.
fs::path BlockingProject(const TAccount& member, const std::string& name)
{
    const fs::path fifo = member.Home / (name + ".fifo");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(chown(fifo.c_str(), member.Uid, member.Gid), 0);
    return fifo;
}

} // namespace

// Small bounds in the service's options: one member at each of them while another member adds,
// runs, lists and stops, and is served at once; each refusal names its bound; root still has
// room; and the service's stop ends every run within 10 s, each recorded.
TEST_F(VelServiceUnit, OneMemberAtEveryBoundLeavesRoomForTheOthersAndTheStopEndsEveryRun)
{
    PrepareHome(One);
    PrepareHome(Two);
    WriteOptions([](TSchedulerXmlOptions& options) {
        options.MaxTasksPerUser = 3;
        options.MaxTasks = 5;
        options.MaxTaskBytesPerUser = 6000;
        options.MaxTaskBytes = 12000;
        options.MaxRunsPerUser = 2;
        options.MaxRuns = 3;
        options.MaxHistoryPerTask = 2;
    });
    StartService();
    ASSERT_TRUE(WaitForNotice("READY=1")) << Process.Err();
    TWatched one(ConnectAs(One));
    ASSERT_TRUE(one.Client);

    // Tasks: three are the member's share, the fourth is refused naming the bound; a task that
    // would hold more bytes than the member's share is refused as well.
    for (const char* name : {"a", "b", "c"})
        one.Client->Call(smAddTask, {TaskDocument(name, BlockingProject(One, name).string())});
    EXPECT_THAT(Refusal(*one.Client, smAddTask, {TaskDocument("d", "/nonexistent.xml")}),
                HasSubstr("at most 3 tasks of one user (MaxTasksPerUser)"));
    EXPECT_THAT(Refusal(*one.Client, smUpdateTask, {TaskDocument("c", "/" + std::string(5000, 'p'))}),
                HasSubstr("at most 6000 bytes (MaxTaskBytesPerUser)"));
    // Runs: two at a time are the member's share.
    one.Client->Call(smRunTask, {std::string("a")});
    one.Client->Call(smRunTask, {std::string("b")});
    ASSERT_TRUE(one.WaitStatus(2));
    EXPECT_THAT(Refusal(*one.Client, smRunTask, {std::string("c")}),
                HasSubstr("At most 2 runs of one user go on at a time (MaxRunsPerUser)"));

    // The other member is served at once meanwhile: adds, runs, lists and stops.
    TWatched two(ConnectAs(Two));
    ASSERT_TRUE(two.Client);
    const auto blocked = BlockingProject(Two, "x");
    std::vector<long long> served;
    served.push_back(Timed([&] { two.Client->Call(smAddTask, {TaskDocument("x", blocked.string())}); }));
    served.push_back(Timed([&] { two.Client->Call(smRunTask, {std::string("x")}); }));
    ASSERT_TRUE(two.WaitStatus(1));
    served.push_back(Timed([&] { EXPECT_EQ(SplitDocuments(Text(two.Client->Call(smGetTasks))).size(), 1u); }));
    // All members' runs together are bounded too; so are their tasks.
    two.Client->Call(smAddTask, {TaskDocument("y", "/nonexistent.xml")});
    EXPECT_THAT(Refusal(*two.Client, smRunTask, {std::string("y")}),
                HasSubstr("At most 3 runs of all users go on at a time (MaxRuns)"));
    EXPECT_THAT(Refusal(*two.Client, smAddTask, {TaskDocument("z", "/nonexistent.xml")}),
                HasSubstr("at most 5 tasks of all its users together (MaxTasks)"));
    served.push_back(Timed([&] { two.Client->Call(smAbortTask, {std::string("x")}); }));
    for (const long long ms : served)
        EXPECT_LT(ms, 1000);
    std::cout << "the other member's add, run, list and stop took " << ::testing::PrintToString(served) << " ms\n";
    ASSERT_TRUE(two.WaitStatus(2)) << Process.Err();
    EXPECT_EQ(two.Activity("x").LastRunResult, trAbort);
    // History: a task keeps its newest two runs.
    for (int i = 0; i < 3; ++i) {
        two.Client->Call(smRunTask, {std::string("y")});
        ASSERT_TRUE(two.WaitStatus(4 + 2 * i)) << Process.Err();
    }
    const auto rows = SplitDocuments(Text(two.Client->Call(smGetTaskHistory, {std::string("y"), std::int32_t(0)})));
    EXPECT_EQ(rows.size(), 2u);
    // The administrators keep room of their own beside all users'.
    auto root = TIpcClient::Connect(Socket);
    EXPECT_EQ(Refusal(*root, smAddTask, {TaskDocument("admin", "/nonexistent.xml")}), "");

    // Root stops the service while the member's two runs go on where no request to stop
    // reaches them: both end, are recorded, and the service is gone within 10 s.
    one.Client.reset();
    two.Client.reset();
    root.reset();
    const long long stop = Timed([&] { EXPECT_EQ(Process.Stop(SIGTERM), 0) << Process.Err(); });
    EXPECT_LT(stop, 10000);
    std::cout << "the service stopped with two runs going on in " << stop << " ms\n";
    EXPECT_FALSE(PipeHasReader(One.Home / "a.fifo"));
    EXPECT_FALSE(PipeHasReader(One.Home / "b.fifo"));
    const auto results = HistoryResults(State / "SchedulerDB.sqlite");
    EXPECT_EQ(std::count(results.begin(), results.end(), static_cast<int>(trAbort)), 3);
}
