/*
 * Runs a single-threaded epoll loop that admits local clients, cuts their bytes into calls, runs
 * the handler and sends back the answers. Dispatch leads to Accept for the listening socket and to
 * ReadFrom or Flush for a client; answers and events go through Queue, which tries to send at once
 * and leaves the rest to EPOLLOUT. Recount keeps the per-user and total byte counts that OverHeld
 * tests. Drop may destroy a connection inside Queue, Flush or a handler, so callers keep its id
 * and look it up again before touching the reference.
 */
#include "platform/ipc/IpcServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvex {

namespace {

constexpr std::uint64_t kListenKey = 0;

sockaddr_un UnixAddress(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too: with the 108 bytes of sun_path on Linux a path of 107
    // bytes passes and one of 108 is refused.
    if (path.size() >= sizeof addr.sun_path)
        throw EIpcError(fmt::format("The socket path '{}' is longer than {} bytes", path, sizeof addr.sun_path - 1));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

std::string Errno(const char* what, const std::string& path)
{
    return fmt::format("{} '{}': {}", what, path, std::strerror(errno));
}

} // namespace

int ListenUnixSocket(const std::string& path, mode_t mode, gid_t group)
{
    // The length limit applies to this longer name: with process id 12345 the suffix adds 9 bytes
    // to path.
    const std::string temp = path + ".new" + std::to_string(getpid());
    const sockaddr_un addr = UnixAddress(temp);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw EIpcError(Errno("Cannot create the socket", path));
    unlink(temp.c_str());
    auto fail = [&](const char* what) {
        // The message is built first, since close and unlink may overwrite errno.
        const std::string message = Errno(what, path);
        close(fd);
        unlink(temp.c_str());
        throw EIpcError(message);
    };
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        fail("Cannot bind the socket");
    if (group != gid_t(-1) && chown(temp.c_str(), uid_t(-1), group) != 0)
        fail("Cannot give the socket to its group");
    if (chmod(temp.c_str(), mode) != 0)
        fail("Cannot set the mode of the socket");
    if (listen(fd, 64) != 0)
        fail("Cannot listen on the socket");
    // Only a listening socket ever carries the final name, so a client never meets a half-made one.
    if (rename(temp.c_str(), path.c_str()) != 0)
        fail("Cannot put the socket in place");
    return fd;
}

// One client's socket with its unfinished input and unsent output. It owns Fd, so erasing the map
// entry closes the socket; OutPos never passes Out.size(), and the bytes before it are already
// sent.
struct TIpcServer::TConnection {
    explicit TConnection(std::size_t maxFrame) : Reader(maxFrame) {}
    ~TConnection()
    {
        if (Fd >= 0)
            close(Fd);
    }
    int Fd = -1;
    TIpcCaller Caller;
    TIpcFrameReader Reader;
    std::string Out;
    std::size_t OutPos = 0;
    bool WantWrite = false;
    std::size_t Held = 0; // counted in the user's and the server's held bytes
};

namespace {

// Room left for the process's other files (its database, logs, the pipes of child processes)
// when the connection limit comes from the open-file limit.
constexpr std::size_t kFilesForOthers = 64;

// Returns 0, meaning no limit, when the file limit is unknown or infinite. Otherwise 64 files are
// set aside, or half of them when there are 128 or fewer: 1024 gives 960, 129 gives 65, 100 gives
// 50 and 1 still gives 1.
std::size_t ConnectionsTheFileLimitAllows()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    const std::size_t files = static_cast<std::size_t>(limit.rlim_cur);
    return files > 2 * kFilesForOthers ? files - kFilesForOthers : std::max<std::size_t>(files / 2, 1);
}

} // namespace

// Owns listenFd from the start, even when it throws. The socket has to be non-blocking, because
// Accept loops until accept4 reports EAGAIN.
TIpcServer::TIpcServer(int listenFd, TIpcServerOptions options) : FOptions(std::move(options)), FListen(listenFd)
{
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    if (FEpoll < 0) {
        close(FListen);
        throw EIpcError(fmt::format("Cannot create an epoll instance: {}", std::strerror(errno)));
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenKey;
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, FListen, &ev);
    if (FOptions.MaxConnections == 0)
        FOptions.MaxConnections = ConnectionsTheFileLimitAllows();
    FReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TIpcServer::~TIpcServer()
{
    // Clients are closed without a call to FOnDisconnected, which only Drop makes.
    FConnections.clear();
    close(FListen);
    close(FEpoll);
    if (FReserveFd >= 0)
        close(FReserveFd);
}

void TIpcServer::LogLine(const std::string& line) const
{
    if (FOptions.Log)
        FOptions.Log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// One round handles at most 32 events; epoll is level-triggered here, so whatever is left is
// reported again by the next call. A signal restarts the wait with the full timeout.
void TIpcServer::Dispatch(int timeoutMs)
{
    // Listening again once something may have freed a descriptor.
    if (!FListenArmed) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kListenKey;
        if (epoll_ctl(FEpoll, EPOLL_CTL_ADD, FListen, &ev) == 0)
            FListenArmed = true;
    }
    epoll_event events[32];
    int n;
    while ((n = epoll_wait(FEpoll, events, 32, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        throw EIpcError(fmt::format("Waiting on the local server failed: {}", std::strerror(errno)));
    for (int i = 0; i < n; ++i) {
        const std::uint64_t id = events[i].data.u64;
        if (id == kListenKey) {
            if (FListenArmed)
                Accept();
            continue;
        }
        // Ids are not reused, so a late event cannot reach a newer client that got the same
        // descriptor number.
        auto it = FConnections.find(id);
        if (it == FConnections.end())
            continue; // dropped by an earlier event of this round
        TConnection& c = *it->second;
        if (events[i].events & EPOLLOUT)
            Flush(c);
        // Flush may have dropped the connection, which leaves c dangling, so the id is checked
        // before reading. A hang-up or error also goes to ReadFrom, whose recv finds the end or
        // the error code.
        if (FConnections.count(id) && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            ReadFrom(c);
    }
}

namespace {

// The reason, as the last frame the peer gets; a peer that is gone (or whose buffer is full)
// misses it.
void SendRefusal(int fd, const std::string& why)
{
    TIpcFrame refusal;
    refusal.Kind = TIpcFrameKind::Refused;
    refusal.Text = why;
    const std::string bytes = EncodeIpcFrame(refusal);
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the process, and MSG_DONTWAIT keeps
    // a full buffer from stalling the loop.
    [[maybe_unused]] auto w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

void TIpcServer::Refuse(int fd, const std::string& why)
{
    SendRefusal(fd, why);
    close(fd);
}

void TIpcServer::ShedConnection()
{
    if (!FOutOfFiles)
        LogLine(fmt::format("{}: accepting a connection failed: {}; connections are refused until files are free",
                            FOptions.Name, std::strerror(errno)));
    FOutOfFiles = true;
    // The reserved descriptor takes the waiting connection, which is told why and closed, so the
    // listening socket does not stay readable and the loop does not spin on it.
    if (FReserveFd >= 0) {
        close(FReserveFd);
        FReserveFd = -1;
        const int fd = accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            Refuse(fd, fmt::format("{} has no file left for a connection now; try again later", FOptions.Name));
        FReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Both are needed, a client taken off the queue and the reserve back in hand; with either
        // missing, the listening socket could go on waking the loop.
        if (fd >= 0 && FReserveFd >= 0)
            return;
    }
    // No descriptor at all: stop listening until a connection ends or the next round.
    epoll_ctl(FEpoll, EPOLL_CTL_DEL, FListen, nullptr);
    FListenArmed = false;
}

// Takes the waiting clients until accept4 has none left. Once c holds the descriptor, a continue
// closes it through the destructor, save where the descriptor is handed to Refuse.
void TIpcServer::Accept()
{
    while (true) {
        const int fd = accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                ShedConnection();
                return;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                LogLine(fmt::format("{}: accepting a connection failed: {}", FOptions.Name, std::strerror(errno)));
            return;
        }
        FOutOfFiles = false;
        if (FReserveFd < 0)
            FReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        auto c = std::make_unique<TConnection>(FOptions.MaxFrame);
        c->Fd = fd;
        try {
            c->Caller.Peer = ReadPeerCredentials(fd);
        } catch (const std::exception& e) {
            LogLine(fmt::format("{}: {}", FOptions.Name, e.what()));
            continue;
        }
        if (!PeerAdmitted(FOptions.Rule, c->Caller.Peer)) {
            TIpcFrame refusal;
            refusal.Kind = TIpcFrameKind::Refused;
            refusal.Text = PeerRefusalText(FOptions.Rule, FOptions.Name);
            const std::string bytes = EncodeIpcFrame(refusal);
            // A fresh socket's buffer takes this small frame whole; a client that is gone misses it.
            [[maybe_unused]] auto w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            LogLine(fmt::format("{}: refused a connection of uid {} (pid {})", FOptions.Name, c->Caller.Peer.Uid,
                                c->Caller.Peer.Pid));
            continue;
        }
        // One user cannot take every place: each has a share, and all together leave room for
        // the process's other files.
        const uid_t uid = c->Caller.Peer.Uid;
        // Creates the entry for a user without connections; the paths below that do not keep the
        // connection erase it again when its count is 0.
        TUserUse& use = FUsers[uid];
        std::string refusal;
        // The per-user share is tested first. With MaxConnections 100 and ReservedConnections 4,
        // an ordinary peer is refused once 100 connections exist and a privileged one once 104 do,
        // whoever holds them.
        if (FOptions.MaxConnectionsPerUser && use.Connections >= FOptions.MaxConnectionsPerUser)
            refusal = fmt::format("{} takes at most {} connections of one user; close one first", FOptions.Name,
                                  FOptions.MaxConnectionsPerUser);
        else if (FOptions.MaxConnections &&
                 FConnections.size() >=
                     FOptions.MaxConnections +
                         (FOptions.Privileged && FOptions.Privileged(c->Caller.Peer) ? FOptions.ReservedConnections
                                                                                      : 0))
            refusal = fmt::format("{} has as many connections as it can take ({}); try again later", FOptions.Name,
                                  FOptions.MaxConnections);
        if (!refusal.empty()) {
            if (!use.RefusalLogged)
                LogLine(fmt::format("{}: refused a connection of uid {}: {}", FOptions.Name, uid, refusal));
            use.RefusalLogged = true;
            if (use.Connections == 0)
                FUsers.erase(uid);
            // Refuse closes fd itself; without this the destructor of c would close the same
            // number a second time, when it may already belong to another file.
            c->Fd = -1;
            Refuse(fd, refusal);
            continue;
        }
        ++use.Connections;
        const std::uint64_t id = FNextId++;
        c->Caller.ConnectionId = id;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
            LogLine(fmt::format("{}: cannot watch a connection: {}", FOptions.Name, std::strerror(errno)));
            if (--use.Connections == 0)
                FUsers.erase(uid);
            continue;
        }
        TConnection& ref = *c;
        FConnections.emplace(id, std::move(c));
        TIpcFrame welcome;
        welcome.Kind = TIpcFrameKind::Welcome;
        Queue(ref, EncodeIpcFrame(welcome));
        // The welcome is queued before the handler runs, so events the handler sends come after
        // it; a welcome that failed has already dropped the client, and ref is then dangling.
        if (FConnections.count(id) && FOnConnected)
            FOnConnected(ref.Caller);
    }
}

// Replaces the connection's old share in both sums by its present one: when it goes from 300 bytes
// to 100, a user total of 500 becomes 300. It must run after a change of Reader, Out or OutPos
// before a limit is tested, and c.Held must equal what the sums contain for this connection, or
// the unsigned totals would wrap.
void TIpcServer::Recount(TConnection& c)
{
    const std::size_t held = c.Reader.Pending() + (c.Out.size() - c.OutPos);
    TUserUse& use = FUsers[c.Caller.Peer.Uid];
    use.Held = use.Held - c.Held + held;
    FHeldTotal = FHeldTotal - c.Held + held;
    c.Held = held;
}

// A total exactly at the limit still passes: with a limit of 1000 and 900 held, 100 more fit and
// 101 do not. A limit of 0 switches its test off.
bool TIpcServer::OverHeld(uid_t uid, std::size_t more) const
{
    auto it = FUsers.find(uid);
    const std::size_t user = it == FUsers.end() ? 0 : it->second.Held;
    return (FOptions.MaxHeldPerUser && user + more > FOptions.MaxHeldPerUser) ||
           (FOptions.MaxHeldTotal && FHeldTotal + more > FOptions.MaxHeldTotal);
}

// Reads until the socket is empty and answers each whole call before reading on, so answers are
// queued in the order of the calls. The id is copied because c may be destroyed along the way.
void TIpcServer::ReadFrom(TConnection& c)
{
    const std::uint64_t id = c.Caller.ConnectionId;
    char buf[65536];
    while (true) {
        const ssize_t n = recv(c.Fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            Drop(id, fmt::format("closed the connection of uid {} after a read error: {}", c.Caller.Peer.Uid,
                                 std::strerror(errno)));
            return;
        }
        if (n == 0) {
            if (c.Reader.Partial())
                Drop(id, fmt::format("closed the connection of uid {}: it ended inside a frame (truncated frame)",
                                     c.Caller.Peer.Uid));
            else
                Drop(id, {});
            return;
        }
        // Half-sent calls of one user (over all of their connections) and of everyone are bounded.
        if (OverHeld(c.Caller.Peer.Uid, std::size_t(n))) {
            const std::string why = fmt::format(
                "{} holds as much of unfinished calls and unread answers as it takes ({} bytes for one user, {} in "
                "all); the connection is closed",
                FOptions.Name, FOptions.MaxHeldPerUser, FOptions.MaxHeldTotal);
            SendRefusal(c.Fd, why);
            Drop(id, fmt::format("closed the connection of uid {}: over the limit of held bytes", c.Caller.Peer.Uid));
            return;
        }
        c.Reader.Append(buf, std::size_t(n));
        Recount(c);
        while (true) {
            std::optional<TIpcFrame> frame;
            try {
                frame = c.Reader.Next();
            } catch (const EIpcBadFrame& e) {
                Drop(id, fmt::format("closed the connection of uid {}: {}", c.Caller.Peer.Uid, e.what()));
                return;
            }
            if (!frame)
                break;
            if (frame->Kind != TIpcFrameKind::Call) {
                Drop(id, fmt::format("closed the connection of uid {}: a client may only send calls",
                                     c.Caller.Peer.Uid));
                return;
            }
            TIpcReply reply;
            if (!FOnCall)
                reply = TIpcReply::Fail(fmt::format("{} answers no calls", FOptions.Name));
            else
                try {
                    reply = FOnCall(c.Caller, frame->Member, frame->Values);
                } catch (const std::exception& e) {
                    // A std::exception from the handler becomes a failed reply with status 1, so
                    // one bad call ends neither the loop nor the connection.
                    reply = TIpcReply::Fail(e.what());
                }
            // The handler may have dropped this very connection.
            if (!FConnections.count(id))
                return;
            TIpcFrame answer;
            answer.Kind = TIpcFrameKind::Reply;
            answer.CallId = frame->CallId;
            answer.Status = reply.Status;
            answer.Text = std::move(reply.Error);
            answer.Values = std::move(reply.Values);
            // The call has left the reader, so its bytes are released before Queue weighs the
            // answer; otherwise both would count against the limits.
            Recount(c);
            Queue(c, EncodeIpcFrame(answer));
            if (!FConnections.count(id))
                return;
        }
        Recount(c);
    }
}

// Appends the bytes and sends what the socket takes. A client over a limit is dropped, not
// trimmed: with the default MaxOutput of 128 MiB, 100 MiB unread and an answer of 30 MiB close it.
// After the call c may be gone.
void TIpcServer::Queue(TConnection& c, const std::string& bytes)
{
    if (c.Out.size() - c.OutPos + bytes.size() > FOptions.MaxOutput || OverHeld(c.Caller.Peer.Uid, bytes.size())) {
        Drop(c.Caller.ConnectionId,
             fmt::format("closed the connection of uid {}: it does not read what it is sent ({} bytes wait unread)",
                         c.Caller.Peer.Uid, c.Out.size() - c.OutPos + bytes.size()));
        return;
    }
    c.Out += bytes;
    Recount(c);
    Flush(c);
}

void TIpcServer::Flush(TConnection& c)
{
    while (c.OutPos < c.Out.size()) {
        const ssize_t n = send(c.Fd, c.Out.data() + c.OutPos, c.Out.size() - c.OutPos, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            // A peer that merely went away gives an empty reason, which Drop does not log.
            Drop(c.Caller.ConnectionId, errno == EPIPE || errno == ECONNRESET
                                            ? std::string()
                                            : fmt::format("closed the connection of uid {} after a write error: {}",
                                                          c.Caller.Peer.Uid, std::strerror(errno)));
            return;
        }
        c.OutPos += std::size_t(n);
    }
    if (c.OutPos == c.Out.size()) {
        // The room of a large answer goes back once it is sent.
        if (c.Out.capacity() > 65536)
            std::string().swap(c.Out);
        else
            c.Out.clear();
        c.OutPos = 0;
    }
    Recount(c);
    const bool want = !c.Out.empty();
    // EPOLLOUT is asked for only while output waits: a socket with free room is ready to write at
    // once, and the level-triggered loop would spin on it.
    if (want != c.WantWrite) {
        epoll_event ev{};
        ev.events = want ? std::uint32_t(EPOLLIN | EPOLLOUT) : std::uint32_t(EPOLLIN);
        ev.data.u64 = c.Caller.ConnectionId;
        epoll_ctl(FEpoll, EPOLL_CTL_MOD, c.Fd, &ev);
        c.WantWrite = want;
    }
}

bool TIpcServer::SendEvent(std::uint64_t connectionId, std::uint32_t member, const TIpcValues& args)
{
    auto it = FConnections.find(connectionId);
    if (it == FConnections.end())
        return false;
    TIpcFrame f;
    f.Kind = TIpcFrameKind::Event;
    f.Member = member;
    f.Values = args;
    Queue(*it->second, EncodeIpcFrame(f));
    return FConnections.count(connectionId) > 0;
}

void TIpcServer::Broadcast(std::uint32_t member, const TIpcValues& args)
{
    // The ids are copied because SendEvent can drop clients, and erasing the current entry during
    // the walk would invalidate the map's iterator.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, c] : FConnections)
        ids.push_back(id);
    for (auto id : ids)
        SendEvent(id, member, args);
}

void TIpcServer::Disconnect(std::uint64_t connectionId)
{
    Drop(connectionId, {});
}

// Ends a connection and takes back its counts; an unknown id is ignored, so a second call does
// nothing. The object lives in c until the end, which keeps Caller valid for the handler, while
// the map no longer knows the id and SendEvent to it returns false.
void TIpcServer::Drop(std::uint64_t id, const std::string& why)
{
    auto it = FConnections.find(id);
    if (it == FConnections.end())
        return;
    std::unique_ptr<TConnection> c = std::move(it->second);
    FConnections.erase(it);
    epoll_ctl(FEpoll, EPOLL_CTL_DEL, c->Fd, nullptr);
    auto use = FUsers.find(c->Caller.Peer.Uid);
    if (use != FUsers.end()) {
        use->second.Held -= c->Held;
        use->second.RefusalLogged = false;
        if (--use->second.Connections == 0)
            FUsers.erase(use);
    }
    FHeldTotal -= c->Held;
    c->Held = 0;
    if (!why.empty())
        LogLine(fmt::format("{}: {}", FOptions.Name, why));
    if (FOnDisconnected)
        FOnDisconnected(c->Caller);
}

} // namespace orvex
