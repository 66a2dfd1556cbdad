#include "metadata/mysql/SshTunnel.h"

#include "framework/NamedStrings.h"
#include "platform/registry/Registry.h"

#include <libssh/libssh.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvex {

namespace {

// Range and retry count for a local port picked at random, which happens only when the settings
// give port 0.
constexpr int kFirstLocalPort = 1024;
constexpr int kLocalPortRange = 48126; // 1024 .. 49150
constexpr int kPortRetries = 100;

// The text belongs to the session, so it is copied into the string before an exception can free
// the session.
std::string SshErrorText(ssh_session session) { return session ? ssh_get_error(session) : "out of memory"; }

// Writes the whole buffer to a blocking socket; false when the peer is gone.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // could end the whole process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A write may take only part of the data, so it is repeated with the rest. A result of 0 counts as
// failure, which keeps the loop from spinning.
bool ChannelWriteAll(ssh_channel channel, const char* data, std::size_t size)
{
    while (size > 0) {
        const int n = ssh_channel_write(channel, data, static_cast<std::uint32_t>(size));
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// One open tunnel: the SSH session, the listening socket on 127.0.0.1 and its forwarding thread.
class TSSHItem {
public:
    // Starts at 1 for the caller that opened the tunnel; guarded by FLock in TSSHGlobal.
    int UseCount = 1;
    ssh_session Session = nullptr;
    std::string DestHost;
    int DestPort = 0;
    // Set by Listen. Users release the tunnel by this number, so it also serves as the tunnel's
    // identity.
    int SourcePort = 0;
    int ListenFd = -1;
    // A pipe that ends the thread: Forward polls the read end, and the destructor writes to the
    // other.
    int WakeFd[2] = {-1, -1};
    std::thread Thread;

    // The thread must end first, since it uses the session and the descriptors released below.
    // When opening failed before Start, there is no thread to join and only what was already
    // created is released.
    ~TSSHItem()
    {
        if (Thread.joinable()) {
            const char stop = 1;
            [[maybe_unused]] const ssize_t n = ::write(WakeFd[1], &stop, 1);
            Thread.join();
        }
        for (int fd : {ListenFd, WakeFd[0], WakeFd[1]})
            if (fd >= 0)
                ::close(fd);
        if (Session != nullptr) {
            if (ssh_is_connected(Session))
                ssh_disconnect(Session);
            ssh_free(Session);
        }
    }

    // Listens on 127.0.0.1 only; false with errno EADDRINUSE when the port is taken.
    bool Listen(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw ESSHError(fmt::format("Cannot open a socket: {}", std::strerror(errno)));
        // Lets a port be bound again while closed connections on it are still in TIME_WAIT. A port
        // with a live listener still fails with EADDRINUSE.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
            // close may change errno, so the value is kept for the test and the message.
            const int error = errno;
            ::close(fd);
            if (error == EADDRINUSE) {
                errno = error;
                return false;
            }
            throw ESSHError(fmt::format("Cannot listen on 127.0.0.1:{}: {}", port, std::strerror(error)));
        }
        // The item takes the socket only on success, so a failed call leaves it unchanged and
        // Listen can be tried again with another port. Clients can connect from now on and wait in
        // the queue until the thread accepts them.
        ListenFd = fd;
        SourcePort = port;
        return true;
    }

    // The pipe must exist before the thread, which polls it at once. The thread keeps a pointer to
    // this item, so the item must not move; the list holds it by unique_ptr for that.
    void Start()
    {
        if (::pipe2(WakeFd, O_CLOEXEC) != 0)
            throw ESSHError(fmt::format("Cannot start the tunnel: {}", std::strerror(errno)));
        Thread = std::thread([this] { Forward(); });
    }

private:
    // One local client and its SSH channel. Each direction ends on its own, and the pair is closed
    // once both flags are set. Nothing closes Fd or Channel automatically; Forward does it by
    // hand.
    struct TConnection {
        int Fd;
        ssh_channel Channel;
        bool SocketEof = false;
        bool ChannelEof = false;
    };

    // Each round waits, accepts a new client, moves data from sockets to channels, then from
    // channels to sockets, and removes finished pairs. On leaving the loop it closes what is left,
    // so the channels are gone before the destructor frees the session.
    void Forward()
    {
        std::vector<TConnection> connections;
        std::vector<char> buffer(32768);
        for (;;) {
            std::vector<pollfd> fds;
            // The entries have fixed places: 0 is the pipe, 1 the listener, 2 the SSH socket, and
            // 3 + i belongs to connections[i].
            fds.push_back({WakeFd[0], POLLIN, 0});
            fds.push_back({ListenFd, POLLIN, 0});
            // Its result is never looked at; it only ends the wait early, as the channels are read
            // in each round anyway.
            fds.push_back({ssh_get_fd(Session), POLLIN, 0});
            // A socket at its end stays readable, so asking for POLLIN again would end each wait
            // at once.
            for (const TConnection& c : connections)
                fds.push_back({c.Fd, static_cast<short>(c.SocketEof ? 0 : POLLIN), 0});
            // A bounded wait: the SSH library may already hold data it read for a channel.
            const int ready = ::poll(fds.data(), fds.size(), 50);
            // After an interrupting signal the revents are still 0, so the round goes on and just
            // reads the channels.
            if (ready < 0 && errno != EINTR)
                break;
            if (fds[0].revents != 0)
                break;
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    ssh_channel channel = ssh_channel_new(Session);
                    // The server connects to the destination as part of this call. If that fails,
                    // the local client sees its connection closed.
                    if (channel != nullptr &&
                        ssh_channel_open_forward(channel, DestHost.c_str(), DestPort, "127.0.0.1", SourcePort) == SSH_OK) {
                        connections.push_back({fd, channel});
                    } else {
                        if (channel != nullptr)
                            ssh_channel_free(channel);
                        ::close(fd);
                    }
                }
            }
            // Connections accepted just now have no poll entry yet: they are read next round.
            for (std::size_t i = 0; i + 3 < fds.size(); ++i) {
                TConnection& c = connections[i];
                if (!c.SocketEof && (fds[3 + i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(c.Fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                        continue;
                    if (n > 0) {
                        // Setting both flags gives up the pair at once; the removal step below
                        // closes it.
                        if (!ChannelWriteAll(c.Channel, buffer.data(), static_cast<std::size_t>(n)))
                            c.SocketEof = c.ChannelEof = true;
                    } else {
                        // The client has finished sending or failed. Only the end of its data is
                        // passed on, so the remote side can still send the rest of its answer.
                        c.SocketEof = true;
                        ssh_channel_send_eof(c.Channel);
                    }
                }
            }
            for (TConnection& c : connections) {
                // Reads until the channel has nothing more at hand, since it can hold more than
                // one buffer of data.
                while (!c.ChannelEof) {
                    const int n = ssh_channel_read_nonblocking(c.Channel, buffer.data(),
                                                               static_cast<std::uint32_t>(buffer.size()), 0);
                    if (n > 0) {
                        if (!WriteAll(c.Fd, buffer.data(), static_cast<std::size_t>(n)))
                            c.SocketEof = c.ChannelEof = true;
                        continue;
                    }
                    // A result of 0 alone only means no data yet; it is the end only when the
                    // channel is at EOF or closed. The shutdown passes that end to the client,
                    // which may go on sending.
                    if (n < 0 || ssh_channel_is_eof(c.Channel) || ssh_channel_is_closed(c.Channel)) {
                        c.ChannelEof = true;
                        ::shutdown(c.Fd, SHUT_WR);
                    }
                    break;
                }
            }
            std::erase_if(connections, [](TConnection& c) {
                if (!(c.SocketEof && c.ChannelEof))
                    return false;
                ::close(c.Fd);
                ssh_channel_close(c.Channel);
                ssh_channel_free(c.Channel);
                return true;
            });
            if (!ssh_is_connected(Session))
                break;
        }
        for (TConnection& c : connections) {
            ::close(c.Fd);
            ssh_channel_close(c.Channel);
            ssh_channel_free(c.Channel);
        }
    }
};

TSSHGlobal::TSSHGlobal() = default;

// Destroying the items joins their threads with FLock held. This cannot deadlock, because the
// forwarding threads never take FLock.
TSSHGlobal::~TSSHGlobal()
{
    std::lock_guard lock(FLock);
    FItems.clear();
}

void TSSHGlobal::SetKeyPath(const std::string& path)
{
    std::lock_guard lock(FLock);
    FKeyPath = path;
}

// The source is called by AcquireTunnel with FLock held. It must not return negative numbers,
// since the remainder taken there keeps the sign.
void TSSHGlobal::SetRandomSource(std::function<int()> source)
{
    std::lock_guard lock(FLock);
    FRandom = std::move(source);
}

int TSSHGlobal::TunnelCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FItems.size());
}

int TSSHGlobal::UseCount(int localPort) const
{
    std::lock_guard lock(FLock);
    const TSSHItem* item = FindByLocalPort(localPort);
    return item ? item->UseCount : 0;
}

// The caller holds FLock. A localPort of 0 accepts a tunnel on any local port.
TSSHItem* TSSHGlobal::FindTunnel(const std::string& destHost, const std::string& destPort, int localPort) const
{
    for (const auto& item : FItems)
        if (item->DestHost == destHost && std::to_string(item->DestPort) == destPort &&
            (localPort == 0 || item->SourcePort == localPort))
            return item.get();
    return nullptr;
}

TSSHItem* TSSHGlobal::FindByLocalPort(int localPort) const
{
    for (const auto& item : FItems)
        if (item->SourcePort == localPort)
            return item.get();
    return nullptr;
}

// Returning lets the login go ahead; throwing stops it. The caller holds FLock, which covers
// FKeyPath.
void TSSHGlobal::ValidateServerKey(const std::string& host, const std::string& keyType, const std::string& keyBase64,
                                   const std::string& fingerprint)
{
    // The key type is part of the kept text, so a server that shows a key of another type counts
    // as changed.
    const std::string key = keyType + " " + keyBase64;
    TRegistry registry;
    if (registry.OpenKey(FKeyPath, true) && registry.ValueExists(host)) {
        const std::string known = registry.ReadString(host);
        if (known == key)
            return;
        throw ESSHError(FormatNamedString(
            "SSSHHostKeyChanged",
            "The SSH server %s shows a host key that differs from the one kept for it (new key %s). "
            "The connection was refused; remove the kept key only when the server's key was changed on purpose.",
            host, fingerprint));
    }
    // First contact: the key is trusted and kept under the host's name.
    registry.WriteString(host, key);
}

// FLock is held until the tunnel runs, so two callers cannot build the same one twice, and other
// calls wait while a connection is being made.
void TSSHGlobal::AcquireTunnel(ISSHTunnelSettings& settings, const std::string& destHost, const std::string& destPort)
{
    std::lock_guard lock(FLock);
    if (TSSHItem* shared = FindTunnel(destHost, destPort, settings.GetSSHLocalPort())) {
        ++shared->UseCount;
        if (settings.GetSSHLocalPort() == 0)
            settings.SetSSHLocalPort(shared->SourcePort);
        return;
    }
    int destPortNumber = 0;
    {
        // The number must fill the whole text: "3306x" and " 3306" are both refused.
        const auto r = std::from_chars(destPort.data(), destPort.data() + destPort.size(), destPortNumber);
        if (destPort.empty() || r.ec != std::errc() || r.ptr != destPort.data() + destPort.size())
            throw ESSHError(FormatNamedString("SInvalidInteger", "'%s' is not a valid integer value", destPort));
    }
    // From here on the item owns what is opened, so an exception below releases the session and
    // the socket.
    auto item = std::make_unique<TSSHItem>();
    item->DestHost = destHost;
    item->DestPort = destPortNumber;
    item->Session = ssh_new();
    if (item->Session == nullptr)
        throw ESSHError("Cannot create an SSH session");
    ssh_session session = item->Session;
    const std::string host = settings.GetSSHHost();
    const std::string user = settings.GetSSHLogin();
    const unsigned port = static_cast<unsigned>(settings.GetSSHPort());
    const int no = 0;
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no); // the user's own ssh settings play no part
    ssh_options_set(session, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    // Without a user name libssh logs in with the name of the local account.
    if (!user.empty())
        ssh_options_set(session, SSH_OPTIONS_USER, user.c_str());
    if (ssh_connect(session) != SSH_OK)
        throw ESSHError(FormatNamedString("SSSHConnectFailed", "Cannot connect to the SSH server %s: %s", host,
                                          SshErrorText(session)));
    {
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(session, &key) != SSH_OK)
            throw ESSHError(fmt::format("The SSH server {} showed no host key: {}", host, SshErrorText(session)));
        unsigned char* hash = nullptr;
        std::size_t hashLength = 0;
        char* base64 = nullptr;
        std::string fingerprint, text;
        if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == 0) {
            char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
            fingerprint = fp ? fp : "";
            ssh_string_free_char(fp);
            ssh_clean_pubkey_hash(&hash);
        }
        if (ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK) {
            text = base64;
            ssh_string_free_char(base64);
        }
        // The type is read while the key exists. The key is then freed by hand before
        // ValidateServerKey, which may throw.
        const std::string type = ssh_key_type_to_char(ssh_key_type(key));
        ssh_key_free(key);
        ValidateServerKey(host, type, text, fingerprint);
    }
    // The login comes after the host key check, so no password is sent to a server whose key was
    // refused.
    int auth = SSH_AUTH_DENIED;
    if (settings.GetSSHUseKeyFile()) {
        ssh_key privateKey = nullptr;
        const std::string passphrase = settings.GetSSHKeyPassphrase();
        if (ssh_pki_import_privkey_file(settings.GetSSHKeyFile().c_str(), passphrase.empty() ? nullptr : passphrase.c_str(),
                                        nullptr, nullptr, &privateKey) != SSH_OK)
            throw ESSHError(FormatNamedString("SSSHKeyFile", "Cannot read the SSH key file %s",
                                              settings.GetSSHKeyFile()));
        // The null name means the user set in the session options.
        auth = ssh_userauth_publickey(session, nullptr, privateKey);
        ssh_key_free(privateKey);
    } else {
        auth = ssh_userauth_password(session, nullptr, settings.GetSSHPassword().c_str());
    }
    if (auth != SSH_AUTH_SUCCESS)
        throw ESSHError(FormatNamedString("SSSHAuthFailed", "The SSH server %s refused the login of %s: %s", host,
                                          user, SshErrorText(session)));
    const int configured = settings.GetSSHLocalPort();
    if (configured != 0) {
        // A port fixed in the settings is not replaced by another when it is taken. Listen returns
        // false only for EADDRINUSE, which is why the message can name that error.
        if (!item->Listen(configured))
            throw ESSHError(fmt::format("Cannot listen on 127.0.0.1:{}: {}", configured, std::strerror(EADDRINUSE)));
    } else {
        std::function<int()> random = FRandom;
        if (!random) {
            // The engine is shared because std::function copies its target, and copies must
            // continue one sequence rather than repeat it.
            auto engine = std::make_shared<std::mt19937>(
                static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
            random = [engine] { return std::uniform_int_distribution<int>(0, kLocalPortRange)(*engine); };
        }
        int retries = kPortRetries;
        for (;;) {
            // The remainder fits other ranges to the ports: 50000 % 48127 is 1873, which gives
            // port 2897.
            const int port = kFirstLocalPort + random() % (kLocalPortRange + 1);
            if (item->Listen(port))
                break;
            // Tested before it is lowered, so 100 retries follow the first attempt and the 101st
            // failure throws.
            if (retries-- == 0)
                throw ESSHError(fmt::format("Cannot listen on 127.0.0.1:{}: {}", port, std::strerror(EADDRINUSE)));
        }
        // The caller learns here which port to connect to and later to release.
        settings.SetSSHLocalPort(item->SourcePort);
    }
    item->Start();
    FItems.push_back(std::move(item));
}

// An unknown port is ignored. Erasing the last user's item stops and joins its thread before this
// returns, and the loop ends there because the iterator is no longer valid.
void TSSHGlobal::ReleaseTunnel(int localPort)
{
    std::lock_guard lock(FLock);
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if ((*it)->SourcePort != localPort)
            continue;
        if ((*it)->UseCount <= 1)
            FItems.erase(it);
        else
            --(*it)->UseCount;
        return;
    }
}

// Built on first use and destroyed at program exit, which ends tunnels that are still open.
TSSHGlobal& SSHGlobal()
{
    static TSSHGlobal global;
    return global;
}

void OpenSSHTunnel(ISSHTunnelSettings& settings, const std::string& destHost, const std::string& destPort)
{
    SSHGlobal().AcquireTunnel(settings, destHost, destPort);
}

// Takes the local port that the settings hold after OpenSSHTunnel; one call is due for each
// successful open.
void CloseSSHTunnel(int localPort) { SSHGlobal().ReleaseTunnel(localPort); }

} // namespace orvex
