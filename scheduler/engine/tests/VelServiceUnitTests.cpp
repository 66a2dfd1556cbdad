// The service as its systemd unit runs it: under an unprivileged account whose home is
// /nonexistent, with the state and runtime folders the unit gives it (STATE_DIRECTORY,
// RUNTIME_DIRECTORY), the two capabilities of the unit and a notify socket of the test's own
// standing in for systemd. Members of the service's users' group reach it over its socket.
// Starting it so needs root and the test accounts (the scheduler_test_accounts fixture);
// without them these tests skip.
#include "scheduler/engine/SchedulerServer.h"
#include "scheduler/engine/tests/EngineTestSupport.h"
#include "scheduler/service/SchedulerClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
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

std::string Text(const TIpcValues& values) { return std::get<std::string>(values.at(0)); }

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
        const group* users = getgrnam((prefix + "-sched").c_str());
        if (!service || !one || !two || !users)
            GTEST_SKIP() << "The test accounts " << prefix << "-* are missing.";
        Service = *service;
        One = *one;
        Two = *two;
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
        Process.StartCommand({"setpriv", "--reuid=" + std::to_string(Service.Uid),
                              "--regid=" + std::to_string(Service.Gid), "--groups=" + std::to_string(UsersGroup),
                              "--inh-caps=+setuid,+setgid", "--ambient-caps=+setuid,+setgid", "--no-new-privs", "--",
                              "env", "-i", "HOME=/nonexistent", "USER=" + Service.Name, "LOGNAME=" + Service.Name,
                              "SHELL=/usr/sbin/nologin", "PATH=/usr/local/bin:/usr/bin:/bin",
                              "STATE_DIRECTORY=" + State.string(), "RUNTIME_DIRECTORY=" + (Runtime / "run").string(),
                              "NOTIFY_SOCKET=" + (Runtime / "notify").string(),
                              "ORVEX_SERVICE_USERS_GROUP=" + std::string(ORVEX_TEST_ACCOUNTS) + "-sched",
                              ORVEX_VELSERVICE_PATH});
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
    // source names the probe library as its ODBC driver.
    fs::path PrepareHome(const TAccount& member)
    {
        fs::remove_all(member.Home);
        fs::create_directories(member.Home / ".config" / "orvex");
        RegisterOrvexCom(ORVEX_COM_PATH, HKEY_CURRENT_USER, TRegistryLocation::InFolder(member.Home / ".config" / "orvex"));
        const auto project = WriteShopProject(member.Home, ShopTables(), "OLEDB",
                                              "Provider=MSDASQL;Extended Properties=\"DRIVER=" ORVEX_UID_PROBE_PATH "\"");
        ChownTree(member.Home, member);
        chmod(member.Home.c_str(), 0700);
        return project;
    }

    // A connection made with the member's user and groups (the peer the service sees).
    std::unique_ptr<TIpcClient> ConnectAs(const TAccount& member)
    {
        std::vector<gid_t> saved(static_cast<std::size_t>(getgroups(0, nullptr)));
        saved.resize(static_cast<std::size_t>(getgroups(static_cast<int>(saved.size()), saved.data())));
        const gid_t groups[] = {member.Gid, UsersGroup};
        std::unique_ptr<TIpcClient> client;
        std::string error;
        if (setgroups(2, groups) == 0 && setegid(member.Gid) == 0 && seteuid(member.Uid) == 0) {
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
        EXPECT_TRUE(client) << error;
        return client;
    }

    TAccount Service, One, Two;
    gid_t UsersGroup = 0;
    fs::path Runtime, State;
    std::string Socket;
    int NotifyFd = -1;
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
        two->Call(smRunTask, {std::string("probe")});
        two->Call(smUpdateTask, {TaskDocument("probe", "/nonexistent.xml")});
        two->Call(smDeleteTask, {std::string("probe")});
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

    // The service keeps its data in the unit's state folder.
    EXPECT_TRUE(fs::exists(State / "SchedulerDB.sqlite"));
    EXPECT_THAT(ReadText(State / "schedulerlog.txt"), HasSubstr("Service: Started."));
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
