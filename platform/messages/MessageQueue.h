#pragma once
// A thread-safe message queue that its owner waits on with poll: the queue's event fd is
// readable exactly while a message is queued. Messages are posted from any thread; only the
// owner takes them. A message owns its payload, so nothing a sender freed is ever read.
#include "platform/base/Exception.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace orvex {

ORVEX_EXCEPTION(EMessageQueueError, Exception);

using TMessageId = std::uint32_t;

// The process-wide id of a message name: the same name (ASCII letter case ignored) always
// answers the same id; ids start at 0xC000 so they never meet small fixed ids.
TMessageId RegisterMessageName(const std::string& name);

struct TMessagePayload {
    virtual ~TMessagePayload() = default;
};

template <typename T>
struct TPayloadOf final : TMessagePayload {
    explicit TPayloadOf(T value) : Value(std::move(value)) {}
    T Value;
};

struct TMessage {
    TMessageId Id = 0;
    std::int64_t Param = 0;
    std::unique_ptr<TMessagePayload> Payload;

    // The payload's value when it holds a T, else nullptr.
    template <typename T>
    T* PayloadAs() const
    {
        auto* p = dynamic_cast<TPayloadOf<T>*>(Payload.get());
        return p ? &p->Value : nullptr;
    }
};

template <typename T>
TMessage MakeMessage(TMessageId id, T payload, std::int64_t param = 0)
{
    TMessage m;
    m.Id = id;
    m.Param = param;
    m.Payload = std::make_unique<TPayloadOf<T>>(std::move(payload));
    return m;
}

class TMessageQueue {
public:
    TMessageQueue();
    // Messages still queued are freed with their payloads.
    ~TMessageQueue();
    TMessageQueue(const TMessageQueue&) = delete;
    TMessageQueue& operator=(const TMessageQueue&) = delete;

    // Readable while a message is queued; poll it for POLLIN.
    int Fd() const { return FEventFd; }

    // Queues the message; answers false (and frees it) once the queue is closed.
    bool Post(TMessage message);
    bool Post(TMessageId id, std::int64_t param = 0);

    // The oldest message, or none when the queue is empty. Never blocks.
    std::optional<TMessage> Take();
    // Waits up to timeoutMs (-1: without limit) for a message and takes it.
    std::optional<TMessage> Wait(int timeoutMs);

    // Refuses further posts (a sender that outlives the owner's interest) and frees what is queued.
    void Close();
    bool Closed() const;
    std::size_t Count() const;

private:
    mutable std::mutex FLock;
    std::deque<TMessage> FQueue;
    bool FClosed = false;
    int FEventFd = -1;
};

} // namespace orvex
