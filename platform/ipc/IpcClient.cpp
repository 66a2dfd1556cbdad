/*
 * Connects to a Unix stream socket, sends call frames and collects replies, all on the caller's
 * thread with no locking or background reader. Bytes travel from Receive into FReader, and
 * HandleFrames takes whole frames out, putting replies into FReplies and passing events to the
 * handler. Call sends its frame, then alternates HandleFrames and Receive until its own id turns
 * up or the deadline passes. FFd is the single sign of being connected: the paths that give up the
 * connection set it to -1 before they throw.
 */
#include "platform/ipc/IpcClient.h"

#include "platform/base/PlatformText.h"
#include "platform/ipc/IpcPeer.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvex {

namespace {

using TClock = std::chrono::steady_clock;

// Turns a deadline into a poll timeout. A negative timeoutMs gives -1, which poll takes as waiting
// without end; a deadline already passed gives 0, so poll only looks and returns.
int RemainingMs(TClock::time_point deadline, int timeoutMs)
{
    if (timeoutMs < 0)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? int(left) : 0;
}

// For a negative timeout the result is simply now, which does no harm because RemainingMs then
// ignores the deadline.
TClock::time_point DeadlineOf(int timeoutMs)
{
    return TClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

} // namespace

std::unique_ptr<TIpcClient> TIpcClient::Connect(const std::string& path, int timeoutMs)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= keeps a byte for the terminating NUL, which the copy of size() + 1 bytes brings
    // along: with Linux's 108-byte sun_path the longest path is 107 characters.
    if (path.size() >= sizeof addr.sun_path)
        throw EIpcUnavailable(fmt::format("The socket path '{}' is too long", path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw EIpcUnavailable(fmt::format("Cannot create a socket: {}", std::strerror(errno)));
    int rc;
    while ((rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // Saved first because close and stat may overwrite errno.
        const int err = errno;
        close(fd);
        if (err == EACCES || err == EPERM) {
            // The socket's mode keeps this user out: name the group that may use it, when it tells.
            struct stat st{};
            // The group is named only when it really decides: mode 0660 passes, since others have
            // no bits and the group may write, while 0666 or a failing stat falls through to the
            // general text.
            if (stat(path.c_str(), &st) == 0 && (st.st_mode & S_IRWXO) == 0 && (st.st_mode & S_IWGRP))
                throw EIpcRefused(PeerRefusalText(TPeerRule{st.st_uid, true, st.st_gid}, path));
            throw EIpcRefused(FormatPlatformText("sIpcNoAccess", "Access to {} is refused: {}", path, std::strerror(err)));
        }
        throw EIpcUnavailable(FormatPlatformText("sIpcNoServer", "No server answers at {}: {}", path, std::strerror(err)));
    }
    // Receive reads until recv reports EAGAIN, so the socket must not block from here on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // From here the client owns the descriptor, so the throws below close it through the
    // destructor.
    std::unique_ptr<TIpcClient> client(new TIpcClient(fd, path));
    const auto deadline = DeadlineOf(timeoutMs);
    // Tries the buffer before waiting, and loops because one read may bring only part of the
    // welcome. The first whole frame decides: anything but Welcome or Refused ends the attempt.
    while (true) {
        std::optional<TIpcFrame> first;
        try {
            first = client->FReader.Next();
        } catch (const EIpcBadFrame& e) {
            throw EIpcUnavailable(fmt::format("The server at {} sent a bad frame: {}", path, e.what()));
        }
        if (first) {
            if (first->Kind == TIpcFrameKind::Welcome)
                return client;
            if (first->Kind == TIpcFrameKind::Refused)
                throw EIpcRefused(first->Text);
            throw EIpcUnavailable(fmt::format("The server at {} did not greet", path));
        }
        if (!client->Receive(RemainingMs(deadline, timeoutMs)))
            throw EIpcTimeout(
                FormatPlatformText("sIpcNoWelcome", "The server at {} did not answer within {} ms", path, timeoutMs));
    }
}

TIpcClient::~TIpcClient()
{
    if (FFd >= 0)
        close(FFd);
}

// Drops the connection and throws. FFd becomes -1 first, so the destructor does not close the
// descriptor a second time and later calls see the client as disconnected.
void TIpcClient::Lost(const std::string& why)
{
    if (FFd >= 0)
        close(FFd);
    FFd = -1;
    throw EIpcUnavailable(FormatPlatformText("sIpcLost", "The connection to {} is lost: {}", FPath, why));
}

// Only moves bytes into FReader: true means something was read or the wait ended, not that a whole
// frame is there, so callers go on to ask the reader.
bool TIpcClient::Receive(int timeoutMs)
{
    if (FFd < 0)
        throw EIpcUnavailable(FormatPlatformText("sIpcNotConnected", "Not connected to {}", FPath));
    pollfd p{FFd, POLLIN, 0};
    int rc;
    while ((rc = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (rc < 0)
        Lost(std::strerror(errno));
    if (rc == 0)
        return false;
    char buf[65536];
    while (true) {
        const ssize_t n = recv(FFd, buf, sizeof buf, 0);
        if (n > 0) {
            FReader.Append(buf, std::size_t(n));
            // A short read means the socket was emptied for now. A full buffer may have left more
            // behind, so the loop reads again and ends at EAGAIN if it had not.
            if (std::size_t(n) < sizeof buf)
                return true;
            continue;
        }
        if (n == 0)
            Lost(FReader.Partial() ? "the server ended inside a frame" : "the server closed it");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        Lost(std::strerror(errno));
    }
}

// Takes every whole frame: replies are kept for their callers, events run now. The handler may
// call again, which reads further frames itself; this loop then goes on with what is left.
void TIpcClient::HandleFrames()
{
    // Checked again for each frame, because a handler's nested call may have lost the connection.
    while (FFd >= 0) {
        std::optional<TIpcFrame> f;
        try {
            f = FReader.Next();
        } catch (const EIpcBadFrame& e) {
            Lost(e.what());
        }
        if (!f)
            return;
        if (f->Kind == TIpcFrameKind::Reply) {
            // Any waiting call's reply is kept, not just the innermost one's: while a handler
            // waits for call 6, the reply to the outer call 5 may arrive first.
            if (FWaiting.count(f->CallId))
                FReplies[f->CallId] = std::move(*f);
            // else: the reply of a call that timed out; nobody waits for it any more.
        } else if (f->Kind == TIpcFrameKind::Event) {
            if (FOnEvent)
                FOnEvent(f->Member, f->Values);
        } else if (f->Kind == TIpcFrameKind::Refused) {
            // The server closes the connection and says why.
            close(FFd);
            FFd = -1;
            throw EIpcRefused(f->Text);
        } else {
            Lost("an unexpected frame kind");
        }
    }
}

void TIpcClient::ProcessEvents()
{
    if (FFd < 0)
        return;
    // The result does not matter: with nothing new to read, HandleFrames just finds no whole
    // frame.
    Receive(0);
    HandleFrames();
}

// Writes the whole buffer, waiting for room when the socket is full. If send takes 60000 of 100000
// bytes, pos moves to 60000 and the next round offers the other 40000.
void TIpcClient::SendAll(const std::string& bytes, int timeoutMs)
{
    const auto deadline = DeadlineOf(timeoutMs);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error, which goes to Lost, instead of a
        // SIGPIPE that would end the process by default.
        const ssize_t n = send(FFd, bytes.data() + pos, bytes.size() - pos, MSG_NOSIGNAL);
        if (n >= 0) {
            pos += std::size_t(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            Lost(std::strerror(errno));
        pollfd p{FFd, POLLOUT, 0};
        int rc;
        while ((rc = poll(&p, 1, RemainingMs(deadline, timeoutMs))) < 0 && errno == EINTR) {
        }
        if (rc == 0)
            throw EIpcTimeout(FormatPlatformText("sIpcSendTimeout", "Sending to {} took over {} ms", FPath, timeoutMs));
    }
}

TIpcValues TIpcClient::Call(std::uint32_t member, const TIpcValues& args)
{
    return Call(member, args, FCallTimeoutMs);
}

TIpcValues TIpcClient::Call(std::uint32_t member, const TIpcValues& args, int timeoutMs)
{
    if (FFd < 0)
        throw EIpcUnavailable(FormatPlatformText("sIpcNotConnected", "Not connected to {}", FPath));
    TIpcFrame call;
    call.Kind = TIpcFrameKind::Call;
    call.CallId = FNextCall++;
    call.Member = member;
    call.Values = args;
    const std::uint32_t id = call.CallId;
    // Taken before sending, so the time spent there counts: with 1000 ms, a send of 300 ms leaves
    // about 700 ms for the reply.
    const auto deadline = DeadlineOf(timeoutMs);
    FWaiting.insert(id);
    // Clears the id however the call ends, by return or throw. After a timeout a late reply thus
    // finds no waiter and is dropped instead of staying in FReplies.
    struct TForget {
        TIpcClient& C;
        std::uint32_t Id;
        ~TForget() { C.FWaiting.erase(Id); C.FReplies.erase(Id); }
    } forget{*this, id};
    SendAll(EncodeIpcFrame(call), timeoutMs);
    while (true) {
        // Must run before Receive: an event handler's nested call may already have stored this
        // reply, and polling first could then wait for bytes that never come.
        HandleFrames();
        auto it = FReplies.find(id);
        if (it != FReplies.end()) {
            TIpcFrame reply = std::move(it->second);
            if (reply.Status != 0)
                throw EIpcCallFailed(reply.Text.empty() ? fmt::format("The call {} failed with status {}", member, reply.Status)
                                                        : reply.Text,
                                     reply.Status);
            return std::move(reply.Values);
        }
        if (!Receive(RemainingMs(deadline, timeoutMs)))
            throw EIpcTimeout(FormatPlatformText("sIpcCallTimeout", "The call {} to {} got no answer within {} ms",
                                                 member, FPath, timeoutMs));
    }
}

} // namespace orvex
