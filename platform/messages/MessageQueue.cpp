/*
 * Hands messages from posting threads to one owner through a locked deque, while an eventfd
 * mirrors whether that deque is empty. Post writes to the fd on the step from empty to one
 * message, and Take or Close reads it back to zero on emptying; both sides do so under FLock, so
 * fd and deque cannot drift apart. RegisterMessageName stands apart, with its own lock and table.
 */
#include "platform/messages/MessageQueue.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orvex {

namespace {

// Changes just the bytes a to z, so "Start" and "START" fold alike while the bytes of UTF-8
// sequences stay as they are.
std::string FoldAscii(const std::string& s)
{
    std::string r = s;
    for (auto& c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return r;
}

} // namespace

TMessageId RegisterMessageName(const std::string& name)
{
    if (name.empty())
        throw EMessageQueueError("A message name must not be empty");
    static std::mutex lock;
    static std::map<std::string, TMessageId> ids;
    std::lock_guard guard(lock);
    // The size is read before the insertion: the first name gets 0xC000, the second 0xC001. A
    // known name inserts nothing and keeps its id.
    const auto [it, added] = ids.emplace(FoldAscii(name), TMessageId(0xC000 + ids.size()));
    return it->second;
}

TMessageQueue::TMessageQueue()
{
    FEventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FEventFd < 0)
        throw EMessageQueueError(fmt::format("Cannot create the event fd of a message queue: {}", std::strerror(errno)));
}

TMessageQueue::~TMessageQueue()
{
    close(FEventFd);
}

bool TMessageQueue::Post(TMessage message)
{
    std::lock_guard guard(FLock);
    if (FClosed)
        return false;
    FQueue.push_back(std::move(message));
    // Signalled under the lock so that the fd is readable exactly while something is queued.
    if (FQueue.size() == 1) {
        const std::uint64_t one = 1;
        while (write(FEventFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    return true;
}

bool TMessageQueue::Post(TMessageId id, std::int64_t param)
{
    TMessage m;
    m.Id = id;
    m.Param = param;
    return Post(std::move(m));
}

std::optional<TMessage> TMessageQueue::Take()
{
    std::lock_guard guard(FLock);
    if (FQueue.empty())
        return std::nullopt;
    TMessage m = std::move(FQueue.front());
    FQueue.pop_front();
    if (FQueue.empty()) {
        std::uint64_t count;
        while (read(FEventFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    return m;
}

std::optional<TMessage> TMessageQueue::Wait(int timeoutMs)
{
    if (auto m = Take())
        return m;
    pollfd p{FEventFd, POLLIN, 0};
    int rc;
    while ((rc = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (rc < 0)
        throw EMessageQueueError(fmt::format("Waiting for a message failed: {}", std::strerror(errno)));
    // After a timeout this normally finds the queue empty and answers none.
    return Take();
}

void TMessageQueue::Close()
{
    std::deque<TMessage> dropped;
    {
        std::lock_guard guard(FLock);
        FClosed = true;
        dropped.swap(FQueue);
        std::uint64_t count;
        // With nothing queued the counter is 0 and the non-blocking read fails with EAGAIN, which
        // ends the loop.
        while (read(FEventFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    // Payload destructors run outside the lock: one may post (and be refused) itself.
}

bool TMessageQueue::Closed() const
{
    std::lock_guard guard(FLock);
    return FClosed;
}

std::size_t TMessageQueue::Count() const
{
    std::lock_guard guard(FLock);
    return FQueue.size();
}

} // namespace orvex
