#pragma once
// The SQL Servers of the local network. There is no domain browser here: the list is asked of
// the SQL Server Browser services with one UDP request (broadcast, or sent to one server) and
// filled from the answers that arrive within a short, bounded wait.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvex {

constexpr std::uint32_t SV_TYPE_SQLSERVER = 4;

class TNetServerItem {
public:
    std::uint32_t PlatformId = 0;
    std::string Name; // "host" for a default instance, else "host\instance"
    std::uint32_t VersionMajor = 0;
    std::uint32_t VersionMinor = 0;
    std::uint32_t ServerType = 0;
    std::string Comment;
};

// Where the request goes and how long answers are collected.
struct TSqlBrowserEndpoint {
    std::string Address = "255.255.255.255";
    std::uint16_t Port = 1434;
    int WaitMilliseconds = 1000;
};

// The endpoint every new list starts with; tests point it at a responder on loopback.
TSqlBrowserEndpoint& DefaultSqlBrowserEndpoint();

class TNetServerList {
public:
    static constexpr int MaxEntries = 10000;

    std::string Server; // empty: broadcast on the local network, else asked of that host alone
    std::string Domain; // kept for callers; there are no domains here
    std::uint32_t ServerType = 0;
    TSqlBrowserEndpoint Endpoint = DefaultSqlBrowserEndpoint();
    // Failures are reported here (never shown); stderr when unset.
    std::function<void(const std::string&)> OnLog;

    int Count() const { return static_cast<int>(FItems.size()); }
    TNetServerItem& Add();
    TNetServerItem& GetItem(int index) { return FItems.at(static_cast<std::size_t>(index)); }
    const TNetServerItem& GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TNetServerItem> FItems;
};

// Parses one answer of a SQL Server Browser into instance names ("host" or "host\instance"),
// appended to names. A malformed or oversized answer adds nothing and answers false.
bool ParseSqlBrowserAnswer(const std::uint8_t* data, std::size_t size, std::vector<std::string>& names);

// Clears the list and fills it from the network; any failure leaves it empty (or with what had
// arrived) and is logged.
void EnumNetServers(TNetServerList& list);

// The SQL Servers of the network, joined by CR LF without a trailing break; empty on failure.
void GetSqlServerNames(const std::string& domain, std::string& names);

} // namespace orvex
