#pragma once
// Length-prefixed frames of the local IPC: a 32-bit little-endian body length, then the body,
// whose first byte is the frame kind. Values are 32-bit integers, Booleans and UTF-8 texts.
#include "platform/base/Exception.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvex {

class EIpcError : public Exception {
public:
    using Exception::Exception;
};
// The peer cannot be reached, the connection was lost, refused, timed out or broke the protocol.
class EIpcUnavailable : public EIpcError {
public:
    using EIpcError::EIpcError;
};
class EIpcRefused : public EIpcUnavailable {
public:
    using EIpcUnavailable::EIpcUnavailable;
};
class EIpcTimeout : public EIpcUnavailable {
public:
    using EIpcUnavailable::EIpcUnavailable;
};
// A frame that breaks the format: the connection that sent it is closed.
class EIpcBadFrame : public EIpcError {
public:
    using EIpcError::EIpcError;
};
// The server answered a call with an error status.
class EIpcCallFailed : public EIpcError {
public:
    EIpcCallFailed(const std::string& message, std::int32_t status) : EIpcError(message), FStatus(status) {}
    std::int32_t Status() const { return FStatus; }

private:
    std::int32_t FStatus;
};

using TIpcValue = std::variant<std::int32_t, bool, std::string>;
using TIpcValues = std::vector<TIpcValue>;

enum class TIpcFrameKind : std::uint8_t {
    Call = 1,    // client -> server: call id, member id, arguments
    Reply = 2,   // server -> client: call id, status, error text, out values
    Event = 3,   // server -> client, one-way: member id, arguments
    Welcome = 4, // server -> client after the peer check admitted it
    Refused = 5, // server -> client before closing: the reason
};

struct TIpcFrame {
    TIpcFrameKind Kind = TIpcFrameKind::Call;
    std::uint32_t CallId = 0;
    std::uint32_t Member = 0;
    std::int32_t Status = 0;
    std::string Text; // error text of a reply, reason of a refusal
    TIpcValues Values;
};

constexpr std::size_t kIpcDefaultMaxFrame = 64u << 20;

// The frame with its length prefix.
std::string EncodeIpcFrame(const TIpcFrame& frame);

// Collects bytes as they arrive and cuts them into frames.
class TIpcFrameReader {
public:
    explicit TIpcFrameReader(std::size_t maxFrame = kIpcDefaultMaxFrame) : FMaxFrame(maxFrame) {}
    void Append(const char* data, std::size_t size) { FBuffer.append(data, size); }
    // The next whole frame, or none while it is incomplete. Raises EIpcBadFrame for a length over
    // the limit (as soon as the prefix is in) and for a body that breaks the format.
    std::optional<TIpcFrame> Next();
    // Bytes of a frame that has begun but not ended (a truncated frame when the stream ends).
    bool Partial() const { return FBuffer.size() > FPos; }
    // The bytes received and not yet taken as frames.
    std::size_t Pending() const { return FBuffer.size() - FPos; }

private:
    std::size_t FMaxFrame;
    std::string FBuffer;
    std::size_t FPos = 0;
};

TIpcFrame DecodeIpcBody(std::string_view body);

std::string IpcValueText(const TIpcValue& value); // for messages and logs

} // namespace orvex
