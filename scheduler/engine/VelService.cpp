// The scheduler service program. No argument: the service (in the foreground under its systemd
// unit); "-c": a console host whose log lines go to standard output; "-automation" or
// "-embedding": a per-user instance a client started, which ends when its last client leaves;
// "-install" / "-uninstall" [FOLDER]: the systemd unit; "-taskowner USER TASK": root gives a
// task of the service an owner. "-runtask" is the process of one task run, which the service
// starts itself. Anything else prints the usage and fails.
#include "framework/SysUtils.h"
#include "platform/service/ServiceHost.h"
#include "platform/service/ServiceUnit.h"
#include "platform/shell/ProgramSwitches.h"
#include "products/ProductConsts.h"
#include "scheduler/engine/SchedulerServer.h"
#include "scheduler/engine/SchedulerUnit.h"
#include "scheduler/service/EventLog.h"

#include <fmt/format.h>

#include <grp.h>
#include <malloc.h>
#include <poll.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

using namespace orvex;

namespace {

constexpr const char* kUsage =
    "Usage: VelService [-c | -automation | -install [FOLDER] | -uninstall [FOLDER] | -taskowner USER TASK]\n"
    "  Without an option: the scheduler service, as its systemd unit starts it.\n"
    "  -c          console host: the scheduler for the current user, its log lines on\n"
    "              standard output, until Ctrl+C\n"
    "  -automation, -embedding\n"
    "              the current user's scheduler started by a client (the agent); it ends\n"
    "              when its last client leaves\n"
    "  -install    (as root) sets the service up: its account and group, its unit enabled\n"
    "              at boot (the packaged unit where the package installed one), Orvex_com\n"
    "              registered for every user; with FOLDER only writes the unit file there\n"
    "  -uninstall  (as root) disables the unit and removes the file -install wrote; with\n"
    "              FOLDER only removes the unit file there\n"
    "  -taskowner USER TASK\n"
    "              (as root) gives the service's task TASK to USER, whose rights its runs\n"
    "              then have\n"
    "  The switches are also written with \"/\", in any letter case (but -c).\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n";

// Serves until the host is asked to stop, or (automation) until the last client has left.
void Serve(TServiceHost* host, TVelmoraSchedulerCOMServer& server, bool endWithLastClient)
{
    bool hadClient = false;
    for (;;) {
        std::vector<pollfd> fds;
        if (host)
            fds.push_back({host->StopFd(), POLLIN, 0});
        TIpcServer* ipc = server.Registration() ? &server.Registration()->Server() : nullptr;
        if (ipc)
            fds.push_back({ipc->Fd(), POLLIN, 0});
        if (TSchedulerEngine* engine = server.Engine())
            fds.push_back({engine->Fd(), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            throw Exception(fmt::format("poll failed: {}", std::strerror(errno)));
        if (host && host->StopRequested())
            return;
        if (ipc)
            ipc->Dispatch(0);
        server.ProcessEngineMessages();
        if (ipc) {
            if (ipc->ConnectionCount() > 0)
                hadClient = true;
            else if (endWithLastClient && hadClient)
                return;
        }
    }
}

void LogToHost(TServiceHost& host)
{
    GetEventLog().AddLogMsgProc(&host, [&host](const std::string& msg, TMsgType type, TMsgSignificance) {
        host.Log(msg, type == mtError     ? TServiceLogLevel::Error
                      : type == mtWarning ? TServiceLogLevel::Warning
                                          : TServiceLogLevel::Info);
    });
}

int RunConsole()
{
    TServiceHost host(TServiceMode::Console);
    LogToHost(host);
    TEventLog& log = GetEventLog();
    try {
        log.LogInfo("Scheduler: starting as console...");
        TVelmoraSchedulerCOMServer server;
        log.LogInfo("Scheduler: registering COM Server...");
        server.RegisterActiveServer(TRunningScope::User, TRunningObjectFolders::Default());
        log.LogInfo("Scheduler: registering COM Server...OK");
        server.Start();
        log.LogInfo("Scheduler: starting as console...OK");
        Serve(&host, server, false);
        server.Stop();
        log.LogInfo("Scheduler: unregistering COM Server...");
        server.RevokeActiveServer();
        log.LogInfo("Scheduler: unregistering COM Server...OK");
    } catch (const std::exception& e) {
        log.LogError(fmt::format("Scheduler: Start failed: {}.", e.what()));
        GetEventLog().RemoveLogMsgProc(&host);
        return 1;
    }
    GetEventLog().RemoveLogMsgProc(&host);
    return 0;
}

int RunAutomation()
{
    TServiceHost host(TServiceMode::Console);
    TEventLog& log = GetEventLog();
    try {
        log.LogInfo("Scheduler: starting as automation...");
        TVelmoraSchedulerCOMServer server;
        server.RegisterActiveServer(TRunningScope::User, TRunningObjectFolders::Default());
        log.LogInfo("Scheduler: starting as automation...OK");
        Serve(&host, server, true);
    } catch (const std::exception& e) {
        log.LogError(fmt::format("Scheduler: Start failed: {}.", e.what()));
        return 1;
    }
    return 0;
}

int RunService()
{
    TServiceHost host(TServiceMode::Daemon);
    LogToHost(host);
    TEventLog& log = GetEventLog();
    std::unique_ptr<TVelmoraSchedulerCOMServer> server;
    // The service's own account runs no task: its runs could change the service's data.
    SetServiceAccountRuns(false);
    try {
        log.LogInfo("Service: Starting...");
        server = std::make_unique<TVelmoraSchedulerCOMServer>();
        // The socket admits root, the service's account and the members of the users' group
        // (ORVEX_SERVICE_USERS_GROUP names another one, as tests do).
        TSystemRegistration system;
        const char* usersGroup = std::getenv("ORVEX_SERVICE_USERS_GROUP");
        if (const group* g = getgrnam(usersGroup && *usersGroup ? usersGroup : kServiceUsersGroup))
            system.Group = g->gr_gid;
        TRunningObjectFolders folders = TRunningObjectFolders::Default();
        // The runtime folder the unit gives the service (the first when it names several).
        if (const char* runtime = std::getenv("RUNTIME_DIRECTORY"); runtime && *runtime == '/') {
            folders.System = runtime;
            folders.System = folders.System.substr(0, folders.System.find(':'));
        }
        server->RegisterActiveServer(TRunningScope::System, folders, system);
        // A service without a working engine would take tasks it cannot keep: it does not start,
        // and systemd marks the unit failed.
        std::string why;
        if (!server->Start(false, &why))
            throw Exception(why);
        host.Ready("Scheduling tasks");
        log.LogInfo("Service: Started.");
    } catch (const std::exception& e) {
        const std::string line = fmt::format("Service: Start failed: {}.", e.what());
        log.LogError(line);
        openlog(TSchedulerAppConsts::ServiceName().c_str(), LOG_PID, LOG_DAEMON);
        syslog(LOG_ERR, "%s", line.c_str());
        closelog();
        server.reset();
        GetEventLog().RemoveLogMsgProc(&host);
        return 1;
    }
    try {
        Serve(&host, *server, false);
        host.Stopping();
        server->Stop();
        server->RevokeActiveServer();
        server.reset();
    } catch (const std::exception& e) {
        log.LogError(fmt::format("Service: Stop failed: {}.", e.what()));
        GetEventLog().RemoveLogMsgProc(&host);
        return 1;
    }
    GetEventLog().RemoveLogMsgProc(&host);
    return 0;
}

// Asks the running system service to give a task its owner.
int RunTaskOwner(const std::string& user, const std::string& task)
{
    try {
        const passwd* pw = getpwnam(user.c_str());
        if (!pw && !user.empty() && user.find_first_not_of("0123456789") == std::string::npos)
            pw = getpwuid(static_cast<uid_t>(std::stoul(user)));
        if (!pw)
            throw Exception("\"" + user + "\" is not a user of this system.");
        const std::string socket =
            RunningObjectSocket(TRunningObjectFolders::Default().System, kSchedulerClassId);
        auto client = TIpcClient::Connect(socket);
        client->Call(smSetTaskOwner, {task, static_cast<std::int32_t>(pw->pw_uid)});
        std::cout << "Task '" << task << "' now belongs to " << pw->pw_name << "." << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

int RunInstall(const TServiceCommandLine& command, bool install)
{
    try {
        TInstallOptions options =
            command.UnitFolder.empty() ? TInstallOptions() : TInstallOptions::ForFolder(command.UnitFolder);
        options.Log = [](const std::string& line) { std::cout << line << std::endl; };
        if (install) {
            const std::string program = std::filesystem::canonical("/proc/self/exe").string();
            InstallService(SchedulerUnitSettings(program), options);
            if (command.UnitFolder.empty()) {
                // Runs of every user find the product through the machine's registration.
                const std::string library = BundledOrvexComLibrary();
                if (access(library.c_str(), R_OK) != 0)
                    throw Exception("Cannot read \"" + library +
                                    "\": register Orvex_com for every user with Orvex_comreg -machine LIBRARY.");
                RegisterOrvexCom(library, HKEY_LOCAL_MACHINE);
                options.Log("Registered Orvex_com for every user: " + library);
            }
        } else {
            UninstallService(TSchedulerAppConsts::ServiceName(), options);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto code = AnswerHelpOrVersion(argc, argv, "VelService", kUsage))
        return *code;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Large buffers (a big call, an answer, a run's outcome) are mapped apart and go back to the
    // system when freed, so what a client made the service hold is not kept after it.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    RegisterProductTable();
    // A task's run, started by the service in a process of its own (with its owner's rights).
    if (args.size() == 1 && args[0] == kRunTaskSwitch)
        return RunTaskProcess();
    if (args.size() == 3 && SwitchIs(args[0], "taskowner"))
        return RunTaskOwner(args[1], args[2]);
    const TServiceCommandLine command = ParseServiceCommandLine(args);
    if (command.Command == TServiceCommand::Usage) {
        std::cerr << kUsage;
        return 2;
    }
    std::error_code ec;
    SetTaskRunProgram(std::filesystem::read_symlink("/proc/self/exe", ec).string());
    if (command.Command != TServiceCommand::Install && command.Command != TServiceCommand::Uninstall)
        GetEventLog().SetFileName(JoinPath(SchedulerDataFolder(), "schedulerlog.txt"));
    switch (command.Command) {
    case TServiceCommand::Console: return RunConsole();
    case TServiceCommand::Automation: return RunAutomation();
    case TServiceCommand::Install: return RunInstall(command, true);
    case TServiceCommand::Uninstall: return RunInstall(command, false);
    case TServiceCommand::Daemon: break;
    case TServiceCommand::Usage: return 2;
    }
    return RunService();
}
