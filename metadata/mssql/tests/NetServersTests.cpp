// The network list against a browser responder on loopback.
#include "metadata/mssql/NetServers.h"
#include "metadata/mssql/tests/BrowserResponder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvex;
using ::testing::ElementsAre;
using orvex::testing::Answer;
using orvex::testing::TBrowserResponder;

namespace {

// Keys and values alternate, and an empty field (";;") ends each record. MSSQLSERVER is the
// default instance, so it is listed by its host name alone.
const std::string TwoInstances =
    "ServerName;DBHOST;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;tcp;1433;;"
    "ServerName;DBHOST;InstanceName;SQLEXPRESS;IsClustered;No;Version;16.0.1000.6;tcp;50123;;";

} // namespace

TEST(NetServers, ListsAnnouncedInstancesJoinedWithoutTrailingBreak)
{
    TBrowserResponder responder({Answer(TwoInstances)});
    // The default endpoint is shared by the whole process. It is put back after the call so that
    // later users do not ask this test's responder.
    const TSqlBrowserEndpoint saved = DefaultSqlBrowserEndpoint();
    DefaultSqlBrowserEndpoint() = responder.Endpoint();
    std::string names;
    GetSqlServerNames("", names);
    DefaultSqlBrowserEndpoint() = saved;
    EXPECT_EQ(names, "DBHOST\r\nDBHOST\\SQLEXPRESS");
    // With no server named the broadcast request 0x02 goes out; a named server gets 0x03.
    EXPECT_EQ(responder.Request(), 0x02);
}

TEST(NetServers, SilentNetworkGivesEmptyList)
{
    TBrowserResponder responder({});
    TNetServerList list;
    list.ServerType = SV_TYPE_SQLSERVER;
    list.Endpoint = responder.Endpoint();
    // No answer will come, so a short wait keeps the test from sitting out a longer one.
    list.Endpoint.WaitMilliseconds = 50;
    EnumNetServers(list);
    EXPECT_EQ(list.Count(), 0);
}

TEST(NetServers, GarbledAnswerIsIgnoredAndOthersKept)
{
    // The size field declares 0xffff, that is 65535 bytes, but only three follow. This answer
    // costs one log line, and the three instances of the other two answers are still listed in the
    // order they came.
    std::vector<std::uint8_t> garbled{0x05, 0xff, 0xff, 'S', 'e', 'r'};
    TBrowserResponder responder({garbled, Answer("ServerName;OTHER;InstanceName;A;;"), Answer(TwoInstances)});
    TNetServerList list;
    list.ServerType = SV_TYPE_SQLSERVER;
    list.Endpoint = responder.Endpoint();
    std::vector<std::string> log;
    list.OnLog = [&](const std::string& text) { log.push_back(text); };
    EnumNetServers(list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(0).Name, "OTHER\\A");
    EXPECT_EQ(list.GetItem(1).Name, "DBHOST");
    EXPECT_EQ(list.GetItem(2).Name, "DBHOST\\SQLEXPRESS");
    EXPECT_EQ(list.GetItem(2).VersionMajor, 16u);
    EXPECT_EQ(list.GetItem(2).ServerType, SV_TYPE_SQLSERVER);
    EXPECT_EQ(log.size(), 1u);
}

TEST(NetServers, AskedServerGetsUnicastRequestAndRepeatsCountOnce)
{
    // The second answer repeats DBHOST\SQLEXPRESS in lower case. Names are compared without regard
    // to case, so three records give two entries.
    TBrowserResponder responder({Answer(TwoInstances), Answer("ServerName;dbhost;InstanceName;sqlexpress;;")});
    TNetServerList list;
    list.Server = "127.0.0.1";
    list.Endpoint = responder.Endpoint();
    EnumNetServers(list);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(responder.Request(), 0x03);
}

TEST(NetServers, MalformedAnswersAreRefused)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    // Bytes 1 and 2 hold the text length, low byte first: 300 (0x012C) is stored as 0x2C, 0x01.
    // Only the declared length changes here, not the text.
    auto withSize = [](std::string text, std::size_t declared) {
        auto a = Answer(text);
        a[1] = std::uint8_t(declared & 0xff);
        a[2] = std::uint8_t(declared >> 8);
        return a;
    };
    auto wrongKind = Answer(TwoInstances);
    // The first byte marks the kind of message, and anything but 0x05 is refused even when the
    // rest is well formed.
    wrongKind[0] = 0x04;
    // A back slash in a host would blur the line between host and instance in the joined
    // "host\instance" name.
    const std::vector<Case> cases = {
        {"too short", {0x05, 0x01}},
        {"not an answer", wrongKind},
        {"declared longer than sent", withSize(TwoInstances, TwoInstances.size() + 1)},
        {"declared shorter than sent", withSize(TwoInstances, TwoInstances.size() - 5)},
        {"empty", Answer("")},
        {"record without end mark", Answer("ServerName;H;InstanceName;I")},
        {"odd number of fields", Answer("ServerName;H;InstanceName;;")},
        {"no instance name", Answer("ServerName;H;Version;1;;")},
        {"back slash in host", Answer("ServerName;H\\X;InstanceName;I;;")},
        {"control character", Answer("ServerName;H\n;InstanceName;I;;")},
        {"host too long", Answer("ServerName;" + std::string(300, 'h') + ";InstanceName;I;;")},
        {"one bad record spoils the answer", Answer("ServerName;H;InstanceName;I;;ServerName;;InstanceName;J;;")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_FALSE(ParseSqlBrowserAnswer(c.data.data(), c.data.size(), names)) << c.name;
        EXPECT_TRUE(names.empty()) << c.name;
    }
    std::vector<std::string> names;
    // The default instance is recognised in lower case too, and further fields such as tcp are
    // allowed.
    const auto good = Answer("ServerName;H;InstanceName;mssqlserver;;ServerName;H;InstanceName;Two;tcp;1;;");
    EXPECT_TRUE(ParseSqlBrowserAnswer(good.data(), good.size(), names));
    EXPECT_THAT(names, ElementsAre("H", "H\\Two"));
}
