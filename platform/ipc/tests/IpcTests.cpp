// Two-process tests of the local IPC: the server or registered object runs in a child process.
#include "platform/ipc/RunningObject.h"
#include "platform/base/tests/TestEnvGuard.h"
#include "platform/process/ChildProcess.h"

#include "platform/ipc/tests/FrameBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvex;
using namespace std::chrono_literals;

namespace {

// A folder of its own for each test, removed with all its content, including sockets that killed
// servers leave behind.
struct TTempDir {
    std::string Path;
    TTempDir()
    {
        char t[] = "/tmp/oipcXXXXXX"; // short: socket paths are limited to 107 bytes
        // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a
        // string literal.
        Path = mkdtemp(t);
    }
    ~TTempDir() { std::filesystem::remove_all(Path); }
};

// A child process running the test peer, with its output cut into lines and its error stream
// collected for later checks.
class TPeer {
public:
    // With a fileLimit the peer is started through prlimit, which sets the soft and the hard limit
    // and then runs the peer: 24 gives "prlimit --nofile=24:24 -- PEER ARGS".
    void Start(const std::vector<std::string>& args, int fileLimit = 0)
    {
        std::vector<std::string> argv = {ORVEX_IPC_TEST_PEER};
        if (fileLimit > 0)
            argv.insert(argv.begin(), {"prlimit", "--nofile=" + std::to_string(fileLimit) + ":" + std::to_string(fileLimit), "--"});
        argv.insert(argv.end(), args.begin(), args.end());
        FChild.Start(argv);
    }
    // The next line of its output; what it printed so far when it ends first or the wait runs out.
    std::string WaitLine(int timeoutMs = 10000)
    {
        // A fixed deadline, so that output arriving in pieces does not extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            // Both streams are emptied on each turn; a child that fills a pipe nobody reads would
            // block and not get to its next line.
            FChild.Read(TChildStream::Output, FOut);
            FChild.Read(TChildStream::Error, FErr);
            if (auto nl = FOut.find('\n'); nl != std::string::npos) {
                std::string line = FOut.substr(0, nl);
                // What follows the line break stays in FOut for the next call, as one read may
                // bring several lines.
                FOut.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (FChild.TryWait() || left <= 0)
                return FOut;
            FChild.WaitForEvent(int(left));
        }
    }
    // Waits for the end and answers the exit code; the error stream is collected meanwhile.
    int End()
    {
        while (!FChild.TryWait()) {
            FChild.Read(TChildStream::Error, FErr);
            FChild.WaitForEvent(10000);
        }
        // Picks up what the child wrote between the last read in the loop and its end.
        FChild.Read(TChildStream::Error, FErr);
        return FChild.ExitStatus();
    }
    void Kill()
    {
        // SIGKILL runs no destructors, so a registered object's socket file stays on disk, as
        // after a crash. End then waits, so on return the process is gone and its lock with it.
        kill(FChild.Pid(), SIGKILL);
        End();
    }
    pid_t Pid() const { return FChild.Pid(); }
    const std::string& Errors() const { return FErr; }

private:
    TChildProcess FChild;
    std::string FOut, FErr;
};

// Throws std::bad_variant_access when the value holds another type, which fails the test.
std::string Text(const TIpcValue& v)
{
    return std::get<std::string>(v);
}

// Connects without reading anything. The kernel completes the connect as soon as the socket
// listens, even before the server accepts, so this also works when the server is pumped from the
// same thread.
int RawConnectOnly(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// True when the server's welcome arrives within 10 s.
bool Welcomed(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1)
        return false;
    // A welcome has no fields: four length bytes and then the kind, five bytes in all.
    char welcome[5];
    return recv(fd, welcome, sizeof welcome, MSG_WAITALL) == 5 && welcome[4] == char(TIpcFrameKind::Welcome);
}

// A raw connection that has read the server's welcome.
int RawConnect(const std::string& path)
{
    const int fd = RawConnectOnly(path);
    EXPECT_TRUE(Welcomed(fd));
    return fd;
}

// True when the server closes the connection within 10 s.
bool ClosedByServer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1)
        return false;
    char c;
    // Zero means an orderly end of the stream; a further byte or an error counts as not closed.
    return recv(fd, &c, 1, 0) == 0;
}

using ipc_test::Le32;

// Watches a process by its pid alone, for a server that no TPeer of the test started. A pidfd
// becomes readable when its process ends, and ESRCH on opening means that it was already gone.
bool ProcessEnds(pid_t pid, int timeoutMs)
{
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const bool ended = poll(&p, 1, timeoutMs) == 1;
    close(fd);
    return ended;
}

// Runs a plain server in a child process for each test, on a socket in the test's own folder.
class IpcTwoProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPath = FDir.Path + "/server";
        FServer.Start({"serve", FPath});
        // Connecting before this line could find no socket yet.
        ASSERT_EQ(FServer.WaitLine(), "ready");
    }
    void TearDown() override
    {
        try {
            // Asks the server to quit. A test may already have ended it, as the one on bad frames
            // does; the connect then throws, which is ignored, and End collects the exit.
            TIpcClient::Connect(FPath)->Call(9);
        } catch (const std::exception&) {
        }
        FServer.End();
    }
    TTempDir FDir;
    std::string FPath;
    TPeer FServer;
};

} // namespace

TEST_F(IpcTwoProcesses, CallsAnswerWithEveryArgumentTypeAndErrorText)
{
    auto client = TIpcClient::Connect(FPath);
    const TIpcValues args = {std::int32_t(-123456), true, false, std::string("Täglich \xE2\x82\xAC"), std::string()};
    EXPECT_EQ(client->Call(1, args), args);
    EXPECT_TRUE(client->Call(1).empty());
    try {
        client->Call(2, {std::string("nightly")});
        ADD_FAILURE() << "an error reply did not raise";
    } catch (const EIpcCallFailed& e) {
        EXPECT_STREQ(e.what(), "Task 'nightly' is unknown");
        EXPECT_EQ(e.Status(), 7);
    }
    EXPECT_EQ(client->Call(1, {std::int32_t(5)}), TIpcValues{std::int32_t(5)}) << "the connection outlives an error";
}

// The echo's reply comes in while the outer call is still open, so the client has to match replies
// to calls by id and hold back one that belongs to an outer call. The trace: the event "outer"
// runs the handler, which echoes and then makes call 3 with "inner"; that brings its own event and
// echo before "nested 42", and the outer call returns last with "reply 42".
TEST_F(IpcTwoProcesses, EventsArriveWhileWaitingAndHandlersMayCallBack)
{
    auto client = TIpcClient::Connect(FPath);
    std::vector<std::string> seen;
    client->SetEventHandler([&](std::uint32_t member, const TIpcValues& args) {
        ASSERT_EQ(member, 100u);
        seen.push_back("event " + Text(args.at(0)));
        // A call from inside the handler, while the outer call still waits for its reply.
        const TIpcValues back = client->Call(1, {std::string("back from ") + Text(args.at(0))});
        seen.push_back(Text(back.at(0)));
        if (Text(args.at(0)) == "outer")
            seen.push_back("nested " + std::to_string(std::get<std::int32_t>(client->Call(3, {std::string("inner")}).at(0))));
    });
    const TIpcValues reply = client->Call(3, {std::string("outer")});
    seen.push_back("reply " + std::to_string(std::get<std::int32_t>(reply.at(0))));
    const std::vector<std::string> expected = {"event outer", "back from outer", "event inner", "back from inner",
                                               "nested 42", "reply 42"};
    EXPECT_EQ(seen, expected);
}

TEST_F(IpcTwoProcesses, EventsBetweenCallsWaitForTheOwnersLoop)
{
    auto client = TIpcClient::Connect(FPath);
    std::vector<std::string> seen;
    client->SetEventHandler([&](std::uint32_t member, const TIpcValues& args) {
        seen.push_back(std::to_string(member) + " " + Text(args.at(0)));
    });
    // Another client makes the server send this one an event while it is in no call.
    TIpcClient::Connect(FPath)->Call(4, {std::string("later")});
    // The event may already be in this client's socket, but handlers run just inside a call or
    // ProcessEvents, so nothing has been seen yet.
    EXPECT_TRUE(seen.empty());
    // Waits on the client's descriptor, as the owner's own event loop would.
    pollfd p{client->Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    client->ProcessEvents();
    EXPECT_EQ(seen, std::vector<std::string>{"101 later"});
    client->ProcessEvents(); // nothing more: returns at once
    EXPECT_EQ(seen.size(), 1u);
}

// The stopped server still gets the request in its socket buffer and answers it once it continues.
// That reply, carrying 1, comes ahead of the one to the second call, so without the check of call
// ids the second call would return 1 and not 2.
TEST_F(IpcTwoProcesses, ACallTimesOutAndTheLateReplyIsDropped)
{
    auto client = TIpcClient::Connect(FPath);
    kill(FServer.Pid(), SIGSTOP);
    EXPECT_THROW(client->Call(1, {std::int32_t(1)}, 300), EIpcTimeout);
    kill(FServer.Pid(), SIGCONT);
    EXPECT_EQ(client->Call(1, {std::int32_t(2)}), TIpcValues{std::int32_t(2)});
}

// Each case sends broken bytes on its own raw connection, which the server must close while the
// client connected beforehand keeps getting answers.
TEST_F(IpcTwoProcesses, BadFramesCloseOnlyTheirOwnConnection)
{
    auto good = TIpcClient::Connect(FPath);
    struct Case {
        const char* what;
        std::string bytes;
        bool endWrite; // the sender stops inside the frame
    } cases[] = {
        {"truncated frame", Le32(100) + std::string(10, 'x'), true},
        {"oversized frame", Le32(0xFFFFFFF0u), false},
        {"unknown kind", Le32(1) + "\x2A", false},
        {"a reply from a client", EncodeIpcFrame({TIpcFrameKind::Reply, 1, 0, 0, {}, {}}), false},
    };
    // RawConnect has already taken the welcome off the stream, so the next thing to read is the
    // close.
    for (const auto& c : cases) {
        const int fd = RawConnect(FPath);
        // MSG_NOSIGNAL turns a write to a closed connection into an error result; SIGPIPE would
        // end the whole test program.
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size())) << c.what;
        // The frame announces 100 bytes and brings 10. Unless the sending side ends, the server
        // would rightly go on waiting for the other 90.
        if (c.endWrite)
            shutdown(fd, SHUT_WR);
        EXPECT_TRUE(ClosedByServer(fd)) << c.what;
        close(fd);
        EXPECT_EQ(good->Call(1, {std::string(c.what)}), TIpcValues{std::string(c.what)}) << "after " << c.what;
    }
    EXPECT_NO_THROW(TIpcClient::Connect(FPath)->Call(1));
    good.reset();
    TIpcClient::Connect(FPath)->Call(9);
    // Ends the server before the log is read, because End collects the error stream up to its last
    // line.
    EXPECT_EQ(FServer.End(), 0);
    const std::string& log = FServer.Errors();
    for (const char* line : {"truncated frame", "over the limit", "Unknown frame kind 42", "may only send calls"})
        EXPECT_NE(log.find(line), std::string::npos) << "no log line with '" << line << "' in:\n" << log;
}

// Gives each test an empty user and system folder. The folders are set twice, as FFolders for
// calls made in this process and in the environment for peers, which work them out through
// TRunningObjectFolders::Default(); both must name the same places.
class RunningObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Default() appends /orvex to XDG_RUNTIME_DIR, so the same is done here. The folder does
        // not exist yet; registering creates it.
        FFolders.User = FUser.Path + "/orvex";
        FFolders.System = FSystem.Path;
        FEnv.Set("XDG_RUNTIME_DIR", FUser.Path);
        FEnv.Set("ORVEX_SYSTEM_RUNTIME_DIR", FSystem.Path);
    }
    // Member 8 answers with the scope its server was started with, which tells the instances
    // apart.
    std::string Who(TIpcClient& c) { return Text(c.Call(8).at(0)); }

    const std::string FId = "{71E06F46-54E1-4FDE-A53C-FD2ECD1FAC60}";
    TTempDir FUser, FSystem;
    TRunningObjectFolders FFolders;
    orvex::testing::TEnvGuard FEnv;
};

TEST_F(RunningObjects, ALiveIdCannotRegisterTwiceAndFreesWhenItsOwnerDies)
{
    TPeer owner;
    owner.Start({"register", FId, "user"});
    ASSERT_EQ(owner.WaitLine(), "ready");
    // Tried from this process and then from another one; the second ends with 2, the peer's exit
    // code for an exception.
    EXPECT_THROW(TRunningObject::Register(FId, TRunningScope::User, FFolders), ERunningObjectExists);
    TPeer second;
    second.Start({"register", FId, "user"});
    EXPECT_NE(second.WaitLine().find("already registered"), std::string::npos);
    EXPECT_EQ(second.End(), 2);

    owner.Kill(); // its socket stays behind, with nobody serving it
    ASSERT_TRUE(std::filesystem::exists(RunningObjectSocket(FFolders.User, FId)));
    EXPECT_EQ(ConnectRunning(FId, FFolders), nullptr) << "a dead owner's socket is not a running object";
    auto again = TRunningObject::Register(FId, TRunningScope::User, FFolders);
    // The user's folder must be open to its owner alone, 0700.
    EXPECT_EQ(std::filesystem::status(FFolders.User).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The new registration serves (pumped from here, on this thread).
    const int fd = RawConnectOnly(again->SocketPath());
    // Dispatch runs between connecting and reading because server and client share this thread;
    // RawConnect would wait 10 s for a welcome that nobody is sending.
    again->Server().Dispatch(10000);
    EXPECT_TRUE(Welcomed(fd));
    close(fd);
    // A copy, since SocketPath returns a reference into the object that the next line destroys.
    const std::string path = again->SocketPath();
    again.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "revoking removes the socket";
}

// Goes through the lookup order step by step: no instance, the system's alone, both, and the
// user's dead with its socket still in place.
TEST_F(RunningObjects, TheUsersInstanceIsFoundBeforeTheSystemOne)
{
    EXPECT_EQ(ConnectRunning(FId, FFolders), nullptr);
    TPeer system, user;
    system.Start({"register", FId, "system"});
    ASSERT_EQ(system.WaitLine(), "ready");
    EXPECT_EQ(Who(*ConnectRunning(FId, FFolders)), "system");
    user.Start({"register", FId, "user"});
    ASSERT_EQ(user.WaitLine(), "ready");
    EXPECT_EQ(Who(*ConnectRunning(FId, FFolders)), "user");
    user.Kill();
    EXPECT_EQ(Who(*ConnectRunning(FId, FFolders)), "system") << "a dead user instance is passed over";
    system.Kill();
}

TEST_F(RunningObjects, RunningOrNewStartsTheServerWithItsAutomationSwitch)
{
    // Tells the started server which id to register, as the automation switch carries none.
    FEnv.Set("ORVEX_TEST_CLASS_ID", FId);
    auto client = ConnectRunningOrNew(FId, FFolders, ORVEX_IPC_TEST_PEER, 20000);
    ASSERT_NE(client, nullptr);
    const TIpcValues who = client->Call(8);
    EXPECT_EQ(Text(who.at(0)), "automation");
    // Member 8 also gives the pid, which shows that the server is another process and, further
    // down, that the second client reached the same one.
    const pid_t server = std::get<std::int32_t>(who.at(1));
    EXPECT_NE(server, getpid());
    // A second client reaches the same instance instead of starting another.
    auto second = ConnectRunningOrNew(FId, FFolders, ORVEX_IPC_TEST_PEER, 20000);
    EXPECT_EQ(std::get<std::int32_t>(second->Call(8).at(1)), server);
    // Both clients have to go: the server quits on the disconnect that leaves it without
    // connections.
    second.reset();
    client.reset();
    EXPECT_TRUE(ProcessEnds(server, 10000)) << "the server ends with its last client";
}

// /bin/false ends at once with code 1 and registers nothing. The error must name that exit code,
// so the early end has to be noticed and not just reported as a wait that ran out.
TEST_F(RunningObjects, RunningOrNewReportsAServerThatCannotStart)
{
    try {
        ConnectRunningOrNew(FId, FFolders, "/bin/false", 20000);
        ADD_FAILURE() << "no error";
    } catch (const EIpcUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find("ended (exit code 1)"), std::string::npos) << e.what();
    }
}

// Two separate barriers must give the caller the same answer. With mode 660 the kernel already
// denies the connect, so the client has to word the refusal itself; with 666 the connect succeeds
// and the server refuses after looking at the peer's credentials.
TEST_F(RunningObjects, AUserOutsideTheGroupIsRefusedWithTheGroupsName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can switch a child to nobody; the admission rule itself is covered by IpcPeerRule";
    // mkdtemp makes the folder 0700, which would stop nobody at the folder before either barrier
    // is reached.
    chmod(FSystem.Path.c_str(), 0755); // nobody may reach the socket; the socket decides
    const std::string path = RunningObjectSocket(FSystem.Path, FId);
    struct Case {
        const char* what;
        const char* mode;
    } cases[] = {
        {"the socket's mode keeps nobody out", "660"},
        {"the server's peer check refuses nobody", "666"},
    };
    for (const auto& c : cases) {
        TPeer system;
        system.Start({"register", FId, "system", "0", c.mode});
        ASSERT_EQ(system.WaitLine(), "ready") << c.what;
        TPeer caller;
        caller.Start({"connect", path, "nobody"});
        const std::string line = caller.WaitLine();
        // Exit code 3 stands for EIpcRefused; an unavailable server would give 4.
        EXPECT_EQ(caller.End(), 3) << c.what << ": " << line;
        EXPECT_NE(line.find("only members of the group '" + GroupName(0) + "'"), std::string::npos) << c.what << ": " << line;
        TPeer root;
        // Root must get through in both cases, which shows that the server was running and did not
        // simply turn everyone away.
        root.Start({"connect", path});
        EXPECT_EQ(root.WaitLine(), "connected") << c.what;
        root.End();
        system.Kill();
    }
}

TEST(IpcServerFiles, PastItsFileLimitTheServerRefusesLogsOnceAndServesAgainWhenFilesAreFree)
{
    TTempDir dir;
    const std::string path = dir.Path + "/s";
    TPeer server;
    // A file limit of 24 and no connection limit of its own: accepting runs out of descriptors.
    server.Start({"serve", path, "1000"}, 24);
    ASSERT_EQ(server.WaitLine(), "ready") << server.Errors();
    std::vector<std::unique_ptr<TIpcClient>> clients;
    int refused = 0;
    // More tries than the 24 descriptors allow, and all accepted clients are kept open, so the
    // later ones must be refused with a reason and not left hanging.
    for (int i = 0; i < 40; ++i) {
        try {
            clients.push_back(TIpcClient::Connect(path, 10000));
        } catch (const EIpcRefused& e) {
            ++refused;
            EXPECT_NE(std::string(e.what()).find("no file left"), std::string::npos) << e.what();
        }
    }
    // Just a lower bound, since the server's own descriptors also count towards the 24. The next
    // check makes sure that each of the 40 tries was either accepted or refused.
    EXPECT_GT(clients.size(), 10u);
    EXPECT_EQ(clients.size() + std::size_t(refused), 40u);
    ASSERT_GT(refused, 0);
    // The connections it holds are served on, and once some end, new ones are taken again.
    EXPECT_EQ(clients.front()->Call(1, {std::int32_t(7)}), TIpcValues{std::int32_t(7)});
    // Closes the five newest connections; the server gets their descriptors back once it notices.
    clients.resize(clients.size() - 5);
    auto again = TIpcClient::Connect(path, 10000);
    EXPECT_EQ(again->Call(1, {std::string("back")}), TIpcValues{std::string("back")});
    again->Call(9);
    again.reset();
    clients.clear();
    EXPECT_EQ(server.End(), 0);
    // One line for the whole time without files, not one per try.
    std::size_t lines = 0;
    // Stepping on by one after a hit keeps find from returning the same place again.
    for (std::size_t at = 0; (at = server.Errors().find("accepting a connection failed", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 1u) << server.Errors().substr(0, 2000);
}

// The server runs on a thread of this process, not in a peer, so that the test can supply the
// Privileged callback and change its answer midway.
TEST(IpcServerLimits, AllConnectionsTogetherLeaveTheReservedOnesToPrivilegedPeers)
{
    TTempDir dir;
    const std::string path = dir.Path + "/s";
    // Atomic because the test thread sets it while the callback reads it on the server's thread.
    std::atomic<bool> privileged{false};
    TIpcServerOptions options;
    options.Rule = TPeerRule::PerUser(geteuid());
    options.MaxConnections = 2;
    options.ReservedConnections = 1;
    options.Privileged = [&](const TPeerCredentials&) { return privileged.load(); };
    TIpcServer server(ListenUnixSocket(path, 0600), options);
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        // Dispatch waits at most 20 ms at a time here, so the loop soon sees that stop was set
        // even when no client does anything.
        while (!stop)
            server.Dispatch(20);
    });
    // Answers with the refusal's text, or an empty string when the connection was accepted; the
    // searches below then find nothing and fail.
    const auto refusal = [&] {
        try {
            TIpcClient::Connect(path, 10000);
        } catch (const EIpcRefused& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // With a maximum of 2 and 1 reserved, two ordinary clients fill the server and a third is
    // refused. Once peers count as privileged, a third gets the reserved place and a fourth is
    // refused. The text names 2 both times, the limit without the reserve.
    std::vector<std::unique_ptr<TIpcClient>> clients;
    clients.push_back(TIpcClient::Connect(path, 10000));
    clients.push_back(TIpcClient::Connect(path, 10000));
    EXPECT_NE(refusal().find("as many connections as it can take (2)"), std::string::npos);
    // A privileged peer still finds its room, and no more than that.
    privileged = true;
    clients.push_back(TIpcClient::Connect(path, 10000));
    EXPECT_NE(refusal().find("as many connections as it can take (2)"), std::string::npos);
    clients.clear();
    stop = true;
    // The thread uses server and stop, both locals of this test, so it has to end before they go;
    // destroying a std::thread that was not joined would also terminate the program.
    loop.join();
}
