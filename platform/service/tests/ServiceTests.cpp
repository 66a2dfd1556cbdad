/*
 * Tests the command line, the service host, the unit installer and the service control. The host
 * tests start the test daemon as a child process, point it at a temporary folder through its
 * environment, steer it with signals and judge it by its output, its notifications and its exit
 * code. The unit tests install into temporary folders with options that create no accounts and
 * call no systemctl, so the machine's own services stay as they are.
 */
#include "platform/base/tests/TestEnvGuard.h"
#include "platform/ipc/RunningObject.h"
#include "platform/process/ChildProcess.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvex;

namespace {

// Must equal the id the test daemon registers: the socket's path is worked out from it.
const std::string kClassId = "{7E57DAE0-0000-4000-8000-000000000001}";

struct TTempDir {
    std::string Path;
    TTempDir()
    {
        // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a
        // literal.
        char t[] = "/tmp/osvcXXXXXX";
        Path = mkdtemp(t);
    }
    ~TTempDir() { std::filesystem::remove_all(Path); }
};

// Collects a child's output until a text shows up, the child ends or 10 s pass.
bool WaitForOutput(TChildProcess& child, std::string& out, const std::string& text)
{
    // One deadline for the whole search: each wait gets only the time that is left, so steady
    // output cannot stretch the 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The text was looked for just before, so a closed stream means that it will not come any
        // more.
        if (left <= 0 || !child.StreamOpen(TChildStream::Output))
            return false;
        child.WaitForEvent(int(left));
        child.Read(TChildStream::Output, out);
    }
    return true;
}

// Reads both streams while waiting, so the child cannot block on a full pipe, and once more after
// its end for the last lines. The 10 s bound a single wait, not the whole.
int EndOf(TChildProcess& child, std::string& out, std::string& err)
{
    while (!child.TryWait()) {
        child.Read(TChildStream::Output, out);
        child.Read(TChildStream::Error, err);
        child.WaitForEvent(10000);
    }
    child.Read(TChildStream::Output, out);
    child.Read(TChildStream::Error, err);
    return child.ExitStatus();
}

// A datagram socket standing in for systemd's notification socket.
class TNotifySocket {
public:
    // Create it before the child starts: a datagram sent to a path nobody has bound is lost.
    explicit TNotifySocket(const std::string& path) : FPath(path)
    {
        FFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path holds 108 bytes on Linux; the path used here, such as /tmp/osvcXXXXXX/notify,
        // has 22.
        std::strcpy(addr.sun_path, path.c_str());
        EXPECT_EQ(bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ~TNotifySocket() { close(FFd); }
    // The next notification, or empty after 10 s.
    std::string Next()
    {
        pollfd p{FFd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return {};
        char buf[4096];
        // One recv takes one datagram, so READY=1 and STOPPING=1 are never read as one text.
        const ssize_t n = recv(FFd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
    }

private:
    std::string FPath;
    int FFd = -1;
};

// A file that cannot be opened gives an empty string, which then fails the comparison in the test.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ServiceCommandLine, ChoosesTheModeAsTheProgramExpects)
{
    // "-c" counts only in lower case ("-C" is Usage), while "/INSTALL" shows that the install
    // switch takes any case. An empty argument is still an argument and must not start the daemon.
    struct Case {
        std::vector<std::string> args;
        TServiceCommand command;
        std::string folder;
    } cases[] = {
        {{}, TServiceCommand::Daemon, ""},
        {{"-c"}, TServiceCommand::Console, ""},
        {{"-C"}, TServiceCommand::Usage, ""},
        {{"-c", "x"}, TServiceCommand::Usage, ""},
        {{"--help"}, TServiceCommand::Usage, ""},
        {{"-h"}, TServiceCommand::Usage, ""},
        {{""}, TServiceCommand::Usage, ""},
        {{"-install", "/tmp/units", "x"}, TServiceCommand::Usage, ""},
        {{"-automation"}, TServiceCommand::Automation, ""},
        {{"/Embedding"}, TServiceCommand::Automation, ""},
        {{"-automation", "extra"}, TServiceCommand::Usage, ""},
        {{"/Embedding", "-c"}, TServiceCommand::Usage, ""},
        {{"-install"}, TServiceCommand::Install, ""},
        {{"/INSTALL", "/tmp/units"}, TServiceCommand::Install, "/tmp/units"},
        {{"-uninstall", "/tmp/units"}, TServiceCommand::Uninstall, "/tmp/units"},
        {{"-installx"}, TServiceCommand::Usage, ""},
    };
    for (const auto& c : cases) {
        const TServiceCommandLine r = ParseServiceCommandLine(c.args);
        EXPECT_EQ(r.Command, c.command) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.UnitFolder, c.folder) << ::testing::PrintToString(c.args);
    }
}

TEST(ServiceHost, DaemonReportsReadyAndStoppingAndRemovesItsSocketOnSigterm)
{
    TTempDir dir;
    TNotifySocket notify(dir.Path + "/notify");
    orvex::testing::TEnvGuard env;
    // Set before Start, so that the child inherits both variables.
    env.Set("NOTIFY_SOCKET", dir.Path + "/notify");
    env.Set("ORVEX_SYSTEM_RUNTIME_DIR", dir.Path + "/run");
    TChildProcess daemon;
    daemon.Start({ORVEX_SERVICE_TEST_DAEMON, "daemon"});
    // Waits until the daemon has registered its object; the calls below would otherwise race with
    // its start.
    EXPECT_EQ(notify.Next(), "READY=1");

    const std::string socket = RunningObjectSocket(dir.Path + "/run", kClassId);
    // Asks the running object through its socket, so the test needs no systemd.
    auto control = OpenSocketServiceControl(socket);
    EXPECT_TRUE(control->Exists("orvex-test"));
    EXPECT_EQ(control->State("orvex-test"), TServiceState::Running);
    // The daemon's handler returns its arguments, so "ping" must come back unchanged.
    EXPECT_EQ(TIpcClient::Connect(socket)->Call(1, {std::string("ping")}), TIpcValues{std::string("ping")});

    kill(daemon.Pid(), SIGTERM);
    EXPECT_EQ(notify.Next(), "STOPPING=1");
    std::string out, err;
    EXPECT_EQ(EndOf(daemon, out, err), 0) << err;
    EXPECT_FALSE(std::filesystem::exists(socket));
    // "<6>" is the journal prefix of the info priority; finding it in err shows that daemon mode
    // logs to standard error.
    EXPECT_NE(err.find("<6>Service: Stopped."), std::string::npos) << "daemon lines go to the journal: " << err;
    // The control opened while the service ran must notice that it has gone.
    EXPECT_FALSE(control->Exists("orvex-test"));
}

TEST(ServiceHost, ConsoleModeLogsOnStdoutAndEndsCleanlyOnEitherSignal)
{
    // Each signal gets a new folder and a new child, so nothing left by the first run can help the
    // second.
    for (int sig : {SIGINT, SIGTERM}) {
        TTempDir dir;
        orvex::testing::TEnvGuard env;
        env.Set("ORVEX_SYSTEM_RUNTIME_DIR", dir.Path);
        env.Set("NOTIFY_SOCKET", std::nullopt);
        TChildProcess console;
        console.Start({ORVEX_SERVICE_TEST_DAEMON, "console"});
        std::string out, err;
        // The signal is sent only after this line, so it meets a service that is fully started.
        ASSERT_TRUE(WaitForOutput(console, out, "Service: Started.\n")) << out;
        kill(console.Pid(), sig);
        EXPECT_EQ(EndOf(console, out, err), 0) << strsignal(sig);
        // The whole output is compared: the lines come in this order, without a priority prefix
        // and with nothing between them.
        EXPECT_EQ(out, "Service: Starting...\nService: Started.\nService: Stopping...\nService: Stopped.\n");
        EXPECT_FALSE(std::filesystem::exists(RunningObjectSocket(dir.Path, kClassId)));
    }
}

TEST(ServiceUnit, InstallWritesAUnitSystemdAcceptsAndUninstallRemovesIt)
{
    TTempDir dir;
    TServiceUnitSettings s;
    s.Name = "orvex-test";
    s.Description = "Orvex test service";
    // The last argument holds blanks, "%", "$" and quotes, each of which needs quoting or escaping
    // in ExecStart.
    s.ExecStart = {ORVEX_SERVICE_TEST_DAEMON, "daemon", "50% of $HOME \"quoted\""};
    s.Capabilities = {"CAP_SETGID", "CAP_SETUID"};
    InstallService(s, TInstallOptions::ForFolder(dir.Path));
    const std::string path = dir.Path + "/orvex-test.service";
    const std::string text = ReadFile(path);
    for (const std::string& line : std::vector<std::string>{"Type=notify", "User=orvex", "SupplementaryGroups=orvex-scheduler", "RuntimeDirectory=orvex",
          "StateDirectory=orvex", "WantedBy=multi-user.target", "AmbientCapabilities=CAP_SETGID CAP_SETUID",
          "CapabilityBoundingSet=CAP_SETGID CAP_SETUID",
          "ExecStart=\"" + std::string(ORVEX_SERVICE_TEST_DAEMON) + "\" \"daemon\" \"50%% of $$HOME \\\"quoted\\\"\""})
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " missing in:\n" << text;

    // The check by systemd itself runs only where its tool is installed; elsewhere the test says
    // so and goes on.
    if (access("/usr/bin/systemd-analyze", X_OK) == 0 || access("/bin/systemd-analyze", X_OK) == 0) {
        TChildProcess verify;
        verify.Start({"systemd-analyze", "verify", path});
        std::string out, err;
        EXPECT_EQ(EndOf(verify, out, err), 0) << out << err;
    } else {
        std::cout << "systemd-analyze is not installed: the unit is not verified\n";
    }

    UninstallService("orvex-test", TInstallOptions::ForFolder(dir.Path));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The file is gone and ForFolder names no packaged folders, so a second uninstall has nothing
    // to fall back on.
    EXPECT_THROW(UninstallService("orvex-test", TInstallOptions::ForFolder(dir.Path)), EServiceNotInstalled);
}

// Where a package installed the unit, -install must not put a copy into the administrator's
// folder: a copy there hides every later change the package makes to its unit.
TEST(ServiceUnit, InstallBesideAPackagedUnitEnablesThatOneAndLeavesNoCopyThatHidesIt)
{
    TServiceUnitSettings s;
    s.Name = "orvex-test";
    s.ExecStart = {ORVEX_SERVICE_TEST_DAEMON};
    // The extra line makes the packaged text differ from the generated one, so the two kinds of
    // copy that may be removed are tested apart.
    const std::string packagedText = ServiceUnitText(s) + "# packaged\n";
    // copyStays counts only when writesUnit is false; a written unit is compared with the
    // generated text instead.
    struct Case {
        const char* what;
        std::string packagedProgram; // the program the packaged unit starts; empty: no packaged unit
        std::string copy;            // what the administrator's folder holds beforehand; empty: nothing
        bool copyStays;
        bool writesUnit;
        const char* logs;
    } cases[] = {
        {"packaged unit, no copy", ORVEX_SERVICE_TEST_DAEMON, "", false, false, "drop-in"},
        {"a copy an earlier install wrote", ORVEX_SERVICE_TEST_DAEMON, ServiceUnitText(s), false, false, "Removed"},
        {"a copy of the packaged unit", ORVEX_SERVICE_TEST_DAEMON, packagedText, false, false, "Removed"},
        {"a copy the administrator changed", ORVEX_SERVICE_TEST_DAEMON, ServiceUnitText(s) + "Nice=5\n", true, false,
         "Warning"},
        {"the packaged unit starts another program", "/usr/bin/true", "", false, true, "Wrote"},
        {"no packaged unit", "", "", false, true, "Wrote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir vendor, admin;
        if (!c.packagedProgram.empty()) {
            TServiceUnitSettings p = s;
            p.ExecStart = {c.packagedProgram};
            std::ofstream(vendor.Path + "/orvex-test.service") << ServiceUnitText(p) + "# packaged\n";
        }
        const std::string copy = admin.Path + "/orvex-test.service";
        if (!c.copy.empty())
            std::ofstream(copy) << c.copy;
        TInstallOptions o = TInstallOptions::ForFolder(admin.Path);
        // Set after ForFolder, which clears the list. The first folder does not exist, so the
        // search has to go on to the second.
        o.PackagedUnitFolders = {"/nonexistent/units", vendor.Path};
        std::string log;
        o.Log = [&log](const std::string& line) { log += line + "\n"; };
        // A unit is to be written exactly when no packaged one starts the program.
        EXPECT_EQ(PackagedUnitPath(s, o).empty(), c.writesUnit);
        InstallService(s, o);
        EXPECT_NE(log.find(c.logs), std::string::npos) << log;
        if (c.writesUnit)
            EXPECT_EQ(ReadFile(copy), ServiceUnitText(s));
        else if (c.copyStays)
            EXPECT_EQ(ReadFile(copy), c.copy);
        else
            EXPECT_FALSE(std::filesystem::exists(copy)) << log;
        if (!c.packagedProgram.empty()) {
            // Uninstalling leaves the package's unit where it is.
            std::filesystem::remove(copy);
            // With the copy gone, uninstalling falls back to the packaged unit, which it finds by
            // name alone, even when it starts another program. EnableAtBoot is off, so systemctl
            // is not called.
            UninstallService("orvex-test", o);
            EXPECT_TRUE(std::filesystem::exists(vendor.Path + "/orvex-test.service"));
        }
    }
}

TEST(ServiceUnit, SettingsAUnitCannotHoldAreRefused)
{
    // Each case spoils one setting of this valid set, so a refusal can only come from that
    // setting.
    TServiceUnitSettings good;
    good.Name = "orvex-test";
    good.ExecStart = {"/usr/bin/true"};
    struct Case {
        const char* what;
        TServiceUnitSettings s;
    } cases[] = {{"name with a slash", good}, {"relative program", good}, {"line break in the description", good},
                 {"line break in an argument", good}, {"blank in the user", good},
                 {"line break in a capability", good}, {"line break in a sandboxing line", good},
                 {"sandboxing line that is no directive", good}};
    cases[0].s.Name = "../evil";
    cases[1].s.ExecStart = {"bin/true"};
    cases[2].s.Description = "x\nExecStartPre=/bin/sh";
    cases[3].s.ExecStart = {"/usr/bin/true", "a\nb"};
    cases[4].s.User = "root group";
    cases[5].s.Capabilities = {"CAP_SETUID\nUser=root"};
    // The text before the first "=" is a proper directive name, so it is the check for line breaks
    // that must refuse this one.
    cases[6].s.Hardening = {"ProtectSystem=full\nUser=root"};
    cases[7].s.Hardening = {"[Service] User=root"};
    TTempDir dir;
    for (const auto& c : cases) {
        // Goes through InstallService and not just ServiceUnitText, so that the empty folder below
        // proves that nothing was written before the refusal.
        EXPECT_THROW(InstallService(c.s, TInstallOptions::ForFolder(dir.Path)), EServiceError) << c.what;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path));
}

TEST(ServiceControl, AServiceThatIsNotThereAnswersNotInstalled)
{
    TTempDir dir;
    // The folder is empty, so no service listens on this socket path.
    auto control = OpenServiceControl(RunningObjectSocket(dir.Path, kClassId));
    std::cout << "service control through " << control->Backend() << "\n";
    EXPECT_FALSE(control->Exists("orvex-test-not-installed"));
    // Caught by hand because the message is checked as well as the type.
    try {
        control->State("orvex-test-not-installed");
        ADD_FAILURE() << "no error";
    } catch (const EServiceNotInstalled& e) {
        EXPECT_NE(std::string(e.what()).find("not installed"), std::string::npos) << e.what();
    }
    // Starting is tried only with the socket backend; EServiceNotInstalled would pass too, as it
    // derives from EServiceError.
    if (control->Backend() == "socket") {
        EXPECT_THROW(control->StartAndWait("orvex-test-not-installed", 1), EServiceError);
    }
}
