/*
 * Sends a one-byte request over IPv4 UDP and turns the replies into a list of servers.
 * EnumNetServers resolves the target, opens a socket and collects datagrams until a fixed
 * deadline; ParseAnswer checks a datagram and splits it into records, which ParseRecord reads. A
 * datagram is taken whole or not at all, and names already listed are skipped. Network failures go
 * to Log rather than to the caller, and GetSqlServerNames also catches exceptions and joins the
 * names into one string.
 */
#include "metadata/mssql/NetServers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string_view>

namespace orvex {

namespace {

constexpr std::uint8_t BrowserBroadcastRequest = 0x02; // every instance of every host
constexpr std::uint8_t BrowserUnicastRequest = 0x03;   // every instance of the host asked
constexpr std::uint8_t BrowserAnswer = 0x05;
constexpr std::size_t MaxHostLength = 255;
constexpr std::size_t MaxInstanceLength = 128;
// Larger than any datagram, so a truncated read can be told from a whole one.
constexpr std::size_t ReceiveBufferSize = 65536;

bool SameAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

// Keeps empty fields: "a;;b" gives three, and an empty text gives one, which ParseRecord rejects
// as too few. The views point into text and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = text.find(';', start);
        if (semi == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, semi - start));
        start = semi + 1;
    }
}

// A backslash is refused because it separates host and instance in the joined name.
bool PlainName(std::string_view name, std::size_t maxLength)
{
    return !name.empty() && name.size() <= maxLength && name.find('\\') == std::string_view::npos;
}

struct TInstance {
    std::string Name;
    std::uint32_t Major = 0, Minor = 0;
};

// One record "key;value;key;value;..." (the ";;" that ends it already removed).
bool ParseRecord(std::string_view record, TInstance& out)
{
    const auto fields = SplitFields(record);
    // A server and an instance pair already take four fields. With an odd count, fields[i + 1]
    // would read past the end in the last round.
    if (fields.size() < 4 || fields.size() % 2 != 0)
        return false;
    std::string_view server, instance, version;
    for (std::size_t i = 0; i < fields.size(); i += 2) {
        if (SameAscii(fields[i], "ServerName"))
            server = fields[i + 1];
        else if (SameAscii(fields[i], "InstanceName"))
            instance = fields[i + 1];
        else if (SameAscii(fields[i], "Version"))
            version = fields[i + 1];
    }
    // A key that never appeared leaves its view empty, which PlainName refuses, so both names are
    // required while Version is optional.
    if (!PlainName(server, MaxHostLength) || !PlainName(instance, MaxInstanceLength))
        return false;
    out.Name = std::string(server);
    if (!SameAscii(instance, "MSSQLSERVER"))
        out.Name += "\\" + std::string(instance);
    // "15.0.2000.5" gives Major 15 and Minor 0; the rest is ignored. A missing or non-numeric
    // version leaves the zeros of TInstance and does not reject the record.
    const char* p = version.data();
    const char* end = version.data() + version.size();
    auto r = std::from_chars(p, end, out.Major);
    if (r.ec == std::errc() && r.ptr < end && *r.ptr == '.')
        std::from_chars(r.ptr + 1, end, out.Minor);
    return true;
}

bool ParseAnswer(const std::uint8_t* data, std::size_t size, std::vector<TInstance>& instances)
{
    if (size < 3 || data[0] != BrowserAnswer)
        return false;
    // The length is little-endian: bytes 0x2C 0x01 mean 0x012C, or 300, so the datagram must be
    // exactly 303 bytes long.
    const std::size_t declared = std::size_t(data[1]) | (std::size_t(data[2]) << 8);
    if (declared == 0 || declared != size - 3)
        return false;
    std::string_view text(reinterpret_cast<const char*>(data + 3), declared);
    // Read as unsigned so that bytes from 0x80 up pass instead of comparing as negative. Refusing
    // control characters also keeps CR and LF out of names that are later joined by line breaks.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return false;
    // Kept apart from the caller's vector, so a bad record late in the answer discards the earlier
    // ones too.
    std::vector<TInstance> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(";;", start);
        if (end == std::string_view::npos)
            return false; // a record without its end mark: cut short or garbled
        TInstance instance;
        if (!ParseRecord(text.substr(start, end - start), instance))
            return false;
        found.push_back(std::move(instance));
        start = end + 2;
    }
    if (found.empty())
        return false;
    instances.insert(instances.end(), found.begin(), found.end());
    return true;
}

void Log(const TNetServerList& list, const std::string& text)
{
    if (list.OnLog)
        list.OnLog(text);
    else
        std::clog << "SQL Server network list: " << text << '\n';
}

// Owns the descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice. Creation can fail, so Fd() must be tested for a negative
// value.
class TSocket {
public:
    TSocket() : FFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~TSocket()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// Fills only sin_addr; the caller's family and port stay. Text that is not dotted IPv4 goes to a
// name lookup, which may block. The lookup is limited to IPv4, which makes the cast to sockaddr_in
// valid.
bool ResolveAddress(const std::string& host, sockaddr_in& address)
{
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    address.sin_addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    ::freeaddrinfo(result);
    return true;
}

std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

TSqlBrowserEndpoint& DefaultSqlBrowserEndpoint()
{
    static TSqlBrowserEndpoint endpoint;
    return endpoint;
}

TNetServerItem& TNetServerList::Add()
{
    // A later Add may move the vector's storage, so the returned reference must not be kept across
    // it.
    FItems.emplace_back();
    return FItems.back();
}

bool ParseSqlBrowserAnswer(const std::uint8_t* data, std::size_t size, std::vector<std::string>& names)
{
    std::vector<TInstance> instances;
    if (!ParseAnswer(data, size, instances))
        return false;
    for (auto& i : instances)
        names.push_back(std::move(i.Name));
    return true;
}

void EnumNetServers(TNetServerList& list)
{
    list.Clear();
    // Only SQL Servers announce themselves through the browser service.
    if (list.ServerType != 0 && (list.ServerType & SV_TYPE_SQLSERVER) == 0)
        return;
    const bool broadcast = list.Server.empty();
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(list.Endpoint.Port);
    if (!ResolveAddress(broadcast ? list.Endpoint.Address : list.Server, target)) {
        Log(list, "cannot resolve '" + (broadcast ? list.Endpoint.Address : list.Server) + "'");
        return;
    }
    TSocket socket;
    if (socket.Fd() < 0) {
        Log(list, ErrnoText("socket"));
        return;
    }
    const int on = 1;
    // The system refuses to send to a broadcast address until SO_BROADCAST is set on the socket.
    if (broadcast && ::setsockopt(socket.Fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        Log(list, ErrnoText("broadcast"));
        return;
    }
    const std::uint8_t request = broadcast ? BrowserBroadcastRequest : BrowserUnicastRequest;
    if (::sendto(socket.Fd(), &request, 1, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 1) {
        Log(list, ErrnoText("send"));
        return;
    }
    using Clock = std::chrono::steady_clock;
    // The end time is fixed, so a stream of answers cannot extend the wait, and the steady clock
    // ignores changes of the system time. A negative setting counts as zero and collects nothing.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, list.Endpoint.WaitMilliseconds));
    std::vector<std::uint8_t> buffer(ReceiveBufferSize);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{socket.Fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            Log(list, ErrnoText("wait"));
            break;
        }
        if (ready == 0)
            break;
        // With MSG_TRUNC the call returns the datagram's real length even when it exceeds the
        // buffer, which the size test below relies on.
        const ssize_t got = ::recv(socket.Fd(), buffer.data(), buffer.size(), MSG_TRUNC);
        if (got < 0) {
            // An unreachable port on a unicast request comes back as an error: nobody answers.
            if (errno != EINTR)
                Log(list, ErrnoText("receive"));
            if (errno == ECONNREFUSED)
                break;
            continue;
        }
        std::vector<TInstance> instances;
        if (static_cast<std::size_t>(got) > buffer.size() ||
            !ParseAnswer(buffer.data(), static_cast<std::size_t>(got), instances)) {
            Log(list, "an answer that is not a SQL Server Browser answer was ignored");
            continue;
        }
        for (const auto& instance : instances) {
            if (list.Count() >= TNetServerList::MaxEntries)
                return;
            bool known = false;
            // Case is ignored, so "HOST1\DEV" and "host1\dev" share one entry, and the version
            // from the first answer is kept.
            for (int i = 0; i < list.Count() && !known; ++i)
                known = SameAscii(list.GetItem(i).Name, instance.Name);
            if (known)
                continue;
            auto& item = list.Add();
            item.Name = instance.Name;
            item.ServerType = SV_TYPE_SQLSERVER;
            item.VersionMajor = instance.Major;
            item.VersionMinor = instance.Minor;
        }
    }
}

void GetSqlServerNames(const std::string& domain, std::string& names)
{
    names.clear();
    TNetServerList list;
    list.ServerType = SV_TYPE_SQLSERVER;
    list.Domain = domain;
    try {
        // Nothing is appended to names until this returns, so an exception from it leaves the
        // result empty.
        EnumNetServers(list);
        for (int i = 0; i < list.Count(); ++i) {
            if (i > 0)
                names += "\r\n";
            names += list.GetItem(i).Name;
        }
    } catch (const std::exception& error) {
        Log(list, error.what());
    }
}

} // namespace orvex
