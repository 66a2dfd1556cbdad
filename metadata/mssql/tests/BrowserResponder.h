#pragma once
// A SQL Server Browser stand-in on loopback for tests: a real UDP socket that answers the first
// request it receives with the datagrams a test gives it.
#include "metadata/mssql/NetServers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace orvex::testing {

// A browser answer carrying text.
inline std::vector<std::uint8_t> Answer(const std::string& text)
{
    std::string raw{char(0x05), char(text.size() & 0xff), char(text.size() >> 8)};
    raw += text;
    return std::vector<std::uint8_t>(raw.begin(), raw.end());
}

// Answers the first request it receives with the given datagrams, then ends.
class TBrowserResponder {
public:
    explicit TBrowserResponder(std::vector<std::vector<std::uint8_t>> answers)
        : FFd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this, answers = std::move(answers)] {
            std::uint8_t request[16];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(FFd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0)
                return;
            FRequest = request[0];
            for (const auto& a : answers)
                ::sendto(FFd, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
        });
    }
    ~TBrowserResponder()
    {
        ::shutdown(FFd, SHUT_RDWR);
        FThread.join();
        ::close(FFd);
    }
    TSqlBrowserEndpoint Endpoint() const { return {"127.0.0.1", FPort, 1000}; }
    int Request() const { return FRequest; }

private:
    int FFd;
    std::uint16_t FPort = 0;
    int FRequest = -1;
    std::thread FThread;
};

} // namespace orvex::testing
