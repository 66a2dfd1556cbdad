// SSH tunnels through the sshd of ssh-test-server.sh (loopback, the test user, a key made for the
// run) to the MariaDB test server.
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/SshTunnel.h"
#include "metadata/mysql/tests/MyTestEnv.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvex;
using namespace orvex::testing;

namespace {

// A socket listening on a loopback port inside the tunnels' range (busy while it lives).
struct TBusyPort {
    int Fd = -1;
    int Port = 0;
    // Tries one port after another from the given one and keeps the first that can be both bound
    // and listened on; Port then tells which it was. A socket that fails is closed before the next
    // try, so no descriptors pile up.
    explicit TBusyPort(int from)
    {
        for (Port = from; Port < 49150; ++Port) {
            Fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(Port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(Fd, 1) == 0)
                return;
            ::close(Fd);
        }
        ADD_FAILURE() << "no free port";
    }
    ~TBusyPort() { ::close(Fd); }
};

// Whether a TCP connection to the address and port is accepted.
bool Accepts(const char* address, int port)
{
    // The connection is closed at once without sending anything, since only the outcome of connect
    // matters.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class SshTunnel : public ::testing::Test {
protected:
    // The random source belongs to the process-wide SSHGlobal, and the one set by a test captures
    // that test's local variables by reference. Resetting it here also covers a test that an
    // assertion ended early; otherwise a later tunnel would call into dead variables.
    void TearDown() override { SSHGlobal().SetRandomSource({}); }
};

} // namespace

TEST_F(SshTunnel, DatabaseConnectsThroughTheGatewayAndKeepsItsHostKey)
{
    TMyDatabase db;
    SetThroughSsh(db);
    ASSERT_TRUE(db.Open());
    EXPECT_GE(db.ServerVersionNumber, 100000);
    EXPECT_EQ(db.ServerOS, 1);
    EXPECT_FALSE(db.LowerCaseTableNames);
    EXPECT_GE(db.Engines.IndexOf("InnoDB"), 0);
    EXPECT_EQ(db.DatabaseCharset, "utf8mb4");
    // Read while the database is open, because Close sets it back to 0.
    const int port = db.GetSSHLocalPort();
    EXPECT_GE(port, 1024);
    EXPECT_LE(port, 49150);
    EXPECT_EQ(db.Connection().Server, "127.0.0.1");
    EXPECT_EQ(SSHGlobal().UseCount(port), 1);
    // The forwarding listens on 127.0.0.1 only.
    EXPECT_TRUE(Accepts("127.0.0.1", port));
    EXPECT_FALSE(Accepts("127.0.0.2", port));

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(SSHGlobal().GetKeyPath()));
    // A public key file holds the type, the key and a comment, separated by blanks. The registry
    // keeps only the first two, so the text is cut at its last blank.
    const std::string hostKey = SshHostKey();
    EXPECT_EQ(registry.ReadString("127.0.0.1"), hostKey.substr(0, hostKey.rfind(' ')))
        << "the first key the gateway shows is kept under its name";
    db.Close();
    EXPECT_EQ(SSHGlobal().TunnelCount(), 0);
    EXPECT_EQ(db.GetSSHLocalPort(), 0);
}

TEST_F(SshTunnel, TwoDatabasesShareOneTunnelUntilTheLastCloses)
{
    TMyDatabase first, second;
    SetThroughSsh(first);
    SetThroughSsh(second);
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    EXPECT_EQ(SSHGlobal().TunnelCount(), 1);
    EXPECT_EQ(second.GetSSHLocalPort(), first.GetSSHLocalPort());
    EXPECT_EQ(SSHGlobal().UseCount(first.GetSSHLocalPort()), 2);
    // Kept in a variable, since the first database forgets its port when it closes while the
    // tunnel goes on living.
    const int port = first.GetSSHLocalPort();
    first.Close();
    EXPECT_EQ(SSHGlobal().UseCount(port), 1);
    EXPECT_EQ(ForEachRow(&second, "SELECT 1", {}), 1) << "the tunnel still carries the other connection";
    second.Close();
    EXPECT_EQ(SSHGlobal().TunnelCount(), 0);
    // Dropping the tunnel from the count is not enough; its listening socket must be gone as well.
    EXPECT_FALSE(Accepts("127.0.0.1", port));
}

TEST_F(SshTunnel, BusyLocalPortIsRetriedAndAConfiguredOneIsNot)
{
    // The start depends on the process id, between 40000 and 43999, so that test processes running
    // side by side rarely fight over the same ports.
    TBusyPort busy(40000 + ::getpid() % 4000);
    // The spare listener is destroyed when the lambda returns, which leaves a port just proven
    // free and different from the busy one.
    const int freePort = [&] { TBusyPort spare(busy.Port + 1); return spare.Port; }(); // free again once closed
    int draws = 0;
    // A draw is an offset from 1024, the lowest tunnel port: to make the tunnel try 40123, the
    // source returns 39099. The first draw leads to the busy port and each later one to the free
    // port, so exactly two draws are expected.
    SSHGlobal().SetRandomSource([&] { return (draws++ == 0 ? busy.Port : freePort) - 1024; });
    TMyDatabase db;
    SetThroughSsh(db);
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(db.GetSSHLocalPort(), freePort);
    db.Close();

    // A configured local port is tried once.
    TMyDatabase fixed;
    SetThroughSsh(fixed);
    fixed.SetSSHLocalPort(busy.Port);
    draws = 0;
    // The tunnel is opened directly, without a database connection. That no draw was made shows
    // that a configured port bypasses the random source, so there is no other port to fall back
    // to.
    EXPECT_THROW(OpenSSHTunnel(fixed, "127.0.0.1", MariaDbPort()), ESSHError);
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(SSHGlobal().TunnelCount(), 0);
}

TEST_F(SshTunnel, ADestinationPortWithALeadingZeroIsAnotherTunnel)
{
    TMyDatabase plain, zero;
    SetThroughSsh(plain);
    SetThroughSsh(zero);
    OpenSSHTunnel(plain, "127.0.0.1", MariaDbPort());
    // Both texts name the same port number, but tunnels are matched by the destination port as
    // text, so the second call does not share the first tunnel.
    OpenSSHTunnel(zero, "127.0.0.1", "0" + MariaDbPort());
    EXPECT_EQ(SSHGlobal().TunnelCount(), 2);
    EXPECT_NE(plain.GetSSHLocalPort(), zero.GetSSHLocalPort());
    // Tunnels opened directly belong to no open database, so each must be released by its local
    // port.
    CloseSSHTunnel(plain.GetSSHLocalPort());
    CloseSSHTunnel(zero.GetSSHLocalPort());
    CloseSSHTunnel(1); // no tunnel there: ignored
    EXPECT_EQ(SSHGlobal().TunnelCount(), 0);
}

TEST_F(SshTunnel, AChangedHostKeyIsRefused)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(SSHGlobal().GetKeyPath(), true));
    // The registry is shared by the tests of this process, and whether a key is already stored
    // depends on which ran before. The old state is remembered so that it can be put back at the
    // end.
    const bool had = registry.ValueExists("127.0.0.1");
    const std::string kept = had ? registry.ReadString("127.0.0.1") : std::string();
    registry.WriteString("127.0.0.1", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOtherKeyOtherKeyOtherKeyOtherKeyOtherKey0");
    TMyDatabase db;
    SetThroughSsh(db);
    // Caught by hand because the text matters too: the user must see which host is meant and the
    // fingerprint of a key.
    try {
        db.Open();
        FAIL() << "no error";
    } catch (const ESSHError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
        EXPECT_NE(text.find("SHA256:"), std::string::npos) << text;
    }
    EXPECT_FALSE(db.GetConnected());
    EXPECT_EQ(SSHGlobal().TunnelCount(), 0);
    TRegistry restore;
    ASSERT_TRUE(restore.OpenKey(SSHGlobal().GetKeyPath(), true));
    // Without this step the wrong key would stay stored, and later tests would be refused by the
    // same gateway. If there was no value before, it is removed, so that the next connection
    // stores the key anew.
    if (had)
        restore.WriteString("127.0.0.1", kept);
    else
        restore.DeleteValue("127.0.0.1");
}

TEST_F(SshTunnel, ARefusedLoginLeavesNoTunnel)
{
    TMyDatabase db;
    SetThroughSsh(db);
    // With the key file switched off, the login has only the wrong password to offer.
    db.SetSSHUseKeyFile(false);
    db.SetSSHPassword("not the key");
    EXPECT_THROW(db.Open(), ESSHError);
    EXPECT_EQ(SSHGlobal().TunnelCount(), 0);
}
