// The other process of the IPC tests.
//   serve PATH [MAXCONN]              a plain server on PATH (taking up to MAXCONN connections)
//   register CLASSID user|system [GID [MODE]]   a registered object, serving until ended
//   -automation                       started by a client: registers $ORVEX_TEST_CLASS_ID for
//                                     this user and ends when its last client leaves
//   connect PATH [nobody]             connects (as nobody), prints the outcome
#include "platform/ipc/RunningObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <grp.h>
#include <unistd.h>

using namespace orvex;

namespace {

// Set by member 9 or by the last client leaving, and looked at by Serve between two dispatches.
bool quit = false;
// Ids of the open connections, kept up to date by the handlers that Serve installs; member 4 goes
// through them to find the other clients.
std::set<std::uint64_t> connections;

// The member numbers are an agreement with IpcTests.cpp, which calls them as bare numbers, so a
// change here needs the same change there.
TIpcReply Answer(TIpcServer& server, const TIpcCaller& caller, std::uint32_t member, const TIpcValues& args,
                 const std::string& scope)
{
    switch (member) {
    case 1: // echo
        return TIpcReply::Ok(args);
    case 2: // an error reply
        return TIpcReply::Fail("Task 'nightly' is unknown", 7);
    case 3: // an event, then the reply
        // Sent before the reply is returned, so the caller gets the event while it is still
        // waiting inside its call.
        server.SendEvent(caller.ConnectionId, 100, args);
        return TIpcReply::Ok({std::int32_t(42)});
    case 4: // an event to every other connection
        for (auto id : connections)
            if (id != caller.ConnectionId)
                server.SendEvent(id, 101, args);
        return TIpcReply::Ok();
    case 8: // who answers
        return TIpcReply::Ok({scope, std::int32_t(getpid())});
    case 9:
        // Just sets the flag, so the reply still goes back to the server object before the loop in
        // Serve can end.
        quit = true;
        return TIpcReply::Ok();
    default:
        return TIpcReply::Fail("Unknown member " + std::to_string(member));
    }
}

// Installs the handlers, reports readiness and then dispatches on this thread until quit is set.
void Serve(TIpcServer& server, const std::string& scope, bool endWithLastClient)
{
    server.SetCallHandler([&](const TIpcCaller& c, std::uint32_t m, const TIpcValues& a) {
        return Answer(server, c, m, a, scope);
    });
    server.OnConnected([](const TIpcCaller& c) { connections.insert(c.ConnectionId); });
    server.OnDisconnected([&](const TIpcCaller& c) {
        connections.erase(c.ConnectionId);
        // Checked on a disconnect and not in the loop, so a server that has just started and has
        // no client yet keeps running until one has come and gone.
        if (endWithLastClient && server.ConnectionCount() == 0)
            quit = true;
    });
    // The tests wait for this line before they connect. It comes after the handlers are in place,
    // and it needs the flush because output to a pipe is buffered and would otherwise stay in this
    // process.
    std::printf("ready\n");
    std::fflush(stdout);
    while (!quit)
        server.Dispatch(-1);
}

} // namespace

// The exit code tells the tests what happened: 0 done, 1 wrong usage, 2 an exception, 3 refused, 4
// unavailable, 5 the switch to nobody failed.
int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "serve" && (argc == 3 || argc == 4)) {
            TIpcServerOptions options;
            options.Rule = TPeerRule::PerUser(geteuid());
            if (argc == 4)
                options.MaxConnections = std::strtoul(argv[3], nullptr, 10);
            TIpcServer server(ListenUnixSocket(argv[2], 0600), options);
            Serve(server, "plain", false);
            return 0;
        }
        if (mode == "register" && argc >= 4) {
            const bool system = std::string(argv[3]) == "system";
            TSystemRegistration reg;
            if (argc > 4)
                reg.Group = gid_t(std::atoi(argv[4]));
            // Read as octal, so "660" becomes 0660.
            if (argc > 5)
                reg.SocketMode = mode_t(std::strtol(argv[5], nullptr, 8));
            auto obj = TRunningObject::Register(argv[2], system ? TRunningScope::System : TRunningScope::User,
                                                TRunningObjectFolders::Default(), {}, reg);
            Serve(obj->Server(), system ? "system" : "user", false);
            return 0;
        }
        if (argc == 2 && IsAutomationSwitch(mode)) {
            const char* id = std::getenv("ORVEX_TEST_CLASS_ID");
            auto obj = TRunningObject::Register(id ? id : "", TRunningScope::User, TRunningObjectFolders::Default());
            Serve(obj->Server(), "automation", true);
            return 0;
        }
        if (mode == "connect" && argc >= 3) {
            if (argc > 3 && std::string(argv[3]) == "nobody") {
                // The order matters: once setuid has given up root, the process may no longer
                // change its groups, so the supplementary groups and the gid go first.
                if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
                    std::printf("cannot switch to nobody: %s\n", std::strerror(errno));
                    return 5;
                }
            }
            try {
                auto client = TIpcClient::Connect(argv[2], 10000);
                // An echo after connecting shows that the server really serves this peer and did
                // not just take the connection.
                client->Call(1, {std::int32_t(1)});
                std::printf("connected\n");
                return 0;
            } catch (const EIpcRefused& e) {
                std::printf("refused: %s\n", e.what());
                return 3;
            } catch (const EIpcUnavailable& e) {
                std::printf("unavailable: %s\n", e.what());
                return 4;
            }
        }
    } catch (const std::exception& e) {
        // Goes to the output stream because the tests read the message with WaitLine, which
        // returns lines of that stream.
        std::printf("error: %s\n", e.what());
        std::fflush(stdout);
        return 2;
    }
    std::fprintf(stderr, "usage: serve PATH [MAXCONN] | register CLASSID user|system [GID [MODE]] | -automation | connect PATH [nobody]\n");
    return 1;
}
