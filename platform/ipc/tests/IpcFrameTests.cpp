/*
 * Checks the frame codec and the peer admission rule in memory, with no socket and no second
 * process. Frames go through EncodeIpcFrame into a byte stream and come back out of
 * TIpcFrameReader, which collects bytes by Append and hands out complete frames by Next. Malformed
 * frames are put together by hand with Le32 and Framed, so a mistake in the encoder cannot hide
 * the same mistake in the reader. The admission tests fill in TPeerCredentials themselves and
 * compare the verdict and the refusal text for per-user and system rules.
 */
#include "platform/ipc/IpcFrame.h"
#include "platform/ipc/IpcPeer.h"

#include "platform/ipc/tests/FrameBytes.h"

#include <gtest/gtest.h>

#include <climits>

using namespace orvex;

namespace {

using ipc_test::Le32;

// The length in front counts the body alone, not its own four bytes: a one-byte body gives 01 00
// 00 00 and then that byte.
std::string Framed(const std::string& body)
{
    return Le32(std::uint32_t(body.size())) + body;
}

} // namespace

TEST(IpcFrames, EveryKindAndValueTypeSurvivesTheRoundTrip)
{
    // The integers sit at both ends of the 32-bit range, and the text of 70000 bytes is longer
    // than 65535, so a length held in 16 bits would show up as a cut text.
    const TIpcValues values = {std::int32_t(0), std::int32_t(INT32_MIN), std::int32_t(INT32_MAX), true, false,
                               std::string(), std::string("Zürich \xE2\x82\xAC"), std::string(70000, 'q')};
    std::vector<TIpcFrame> frames(5);
    frames[0] = {TIpcFrameKind::Call, 17, 205, 0, {}, values};
    frames[1] = {TIpcFrameKind::Reply, 17, 0, -3, "Unable to run task: x", values};
    frames[2] = {TIpcFrameKind::Event, 0, 202, 0, {}, {std::string("line"), std::int32_t(2), std::int32_t(2)}};
    frames[3] = {TIpcFrameKind::Welcome, 0, 0, 0, {}, {}};
    frames[4] = {TIpcFrameKind::Refused, 0, 0, 0, "only members of 'g'", {}};
    std::string stream;
    for (const auto& f : frames)
        stream += EncodeIpcFrame(f);

    // Fed one byte at a time, the reader still cuts the same frames.
    TIpcFrameReader reader;
    std::vector<TIpcFrame> got;
    for (char c : stream) {
        reader.Append(&c, 1);
        // Draining after each byte means a frame must come out as soon as its last byte is in, and
        // not sooner.
        while (auto f = reader.Next())
            got.push_back(*f);
    }
    // Bytes left over here would mean that the reader and the encoder disagree on where the last
    // frame ends.
    EXPECT_FALSE(reader.Partial());
    ASSERT_EQ(got.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(got[i].Kind, frames[i].Kind) << i;
        EXPECT_EQ(got[i].CallId, frames[i].CallId) << i;
        EXPECT_EQ(got[i].Member, frames[i].Member) << i;
        EXPECT_EQ(got[i].Status, frames[i].Status) << i;
        EXPECT_EQ(got[i].Text, frames[i].Text) << i;
        EXPECT_EQ(got[i].Values, frames[i].Values) << i;
    }
}

// Each case breaks one rule of the format and must raise EIpcBadFrame with a reason that names
// that rule, since the reason is what a reader of the server's log gets to see.
TEST(IpcFrames, MalformedInputIsRefusedWithItsReason)
{
    // Nine bytes that are valid so far, so the cases built on them fail at the value count or
    // later.
    const std::string call = std::string(1, '\x01') + Le32(1) + Le32(2); // kind, call id, member
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"length over the limit", Le32(1024 + 1), "over the limit"},
        {"empty frame", Le32(0), "empty frame"},
        {"unknown kind", Framed("\x09"), "Unknown frame kind 9"},
        {"field cut short", Framed(std::string(1, '\x01') + "\x01\x00"), "ends inside a field"},
        {"value count beyond the body", Framed(call + Le32(500)), "announces 500 values"},
        {"unknown value type", Framed(call + Le32(1) + "\x07" + Le32(0)), "unknown type"},
        {"Boolean neither 0 nor 1", Framed(call + Le32(1) + "\x02\x05"), "neither 0 nor 1"},
        {"text not UTF-8", Framed(call + Le32(1) + "\x03" + Le32(2) + "\xC3\x28"), "not valid UTF-8"},
        {"text longer than the frame", Framed(call + Le32(1) + "\x03" + Le32(99) + "ab"), "ends inside a field"},
        {"bytes after the last field", Framed(call + Le32(0) + "x"), "after its last field"},
    };
    for (const auto& c : cases) {
        // A fresh reader per case keeps one case's bytes out of the next. With the limit of 1024,
        // the announced 1025 has to be refused from the four length bytes alone, as no body
        // follows them.
        TIpcFrameReader reader(1024);
        reader.Append(c.bytes.data(), c.bytes.size());
        try {
            reader.Next();
            // Reached both when Next returns a frame and when it merely asks for more bytes; a
            // malformed frame must do neither.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const EIpcBadFrame& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(IpcFrames, AnIncompleteFrameWaitsAndShowsAsPartial)
{
    const std::string f = EncodeIpcFrame({TIpcFrameKind::Event, 0, 5, 0, {}, {std::string("abc")}});
    TIpcFrameReader reader;
    reader.Append(f.data(), f.size() - 1);
    // One byte short is not an error: Next answers with nothing and keeps the bytes, and Partial
    // tells this state apart from an empty reader.
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.Partial());
    reader.Append(f.data() + f.size() - 1, 1);
    ASSERT_TRUE(reader.Next());
    EXPECT_FALSE(reader.Partial());
}

// The rules differ on root and on groups: a per-user rule admits one uid and ignores both, while a
// system rule admits root, the service's uid and members of the group, whether the group is
// primary or supplementary.
TEST(IpcPeerRule, AdmitsByUidRootAndGroupAsConfigured)
{
    const uid_t owner = 1000, service = 990;
    const gid_t group = 985;
    struct Case {
        const char* what;
        TPeerRule rule;
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
        bool admitted;
    } cases[] = {
        {"per-user: its own user", TPeerRule::PerUser(owner), owner, 1000, {}, true},
        {"per-user: another user", TPeerRule::PerUser(owner), 1001, 1001, {}, false},
        {"per-user: root is another user", TPeerRule::PerUser(owner), 0, 0, {}, false},
        {"per-user: a shared group is no key", TPeerRule::PerUser(owner), 1001, 1000, {1000}, false},
        {"system: root", TPeerRule::System(service, group), 0, 0, {}, true},
        {"system: the service's account", TPeerRule::System(service, group), service, 990, {}, true},
        {"system: primary group", TPeerRule::System(service, group), 1001, group, {}, true},
        {"system: supplementary group", TPeerRule::System(service, group), 1001, 1001, {27, group}, true},
        {"system: outside the group", TPeerRule::System(service, group), 1001, 1001, {27, 100}, false},
        {"system: nobody", TPeerRule::System(service, group), 65534, 65534, {}, false},
    };
    for (const auto& c : cases) {
        TPeerCredentials peer;
        peer.Uid = c.uid;
        peer.Gid = c.gid;
        peer.Groups = c.groups;
        EXPECT_EQ(PeerAdmitted(c.rule, peer), c.admitted) << c.what;
    }
}

TEST(IpcPeerRule, TheRefusalNamesTheGroupThatMayCall)
{
    const std::string text = PeerRefusalText(TPeerRule::System(990, 0), "the scheduler");
    EXPECT_NE(text.find("the scheduler"), std::string::npos) << text;
    // The expected name is looked up through GroupName and not written out, because the name of
    // group 0 depends on the machine.
    EXPECT_NE(text.find("'" + GroupName(0) + "'"), std::string::npos) << text;
    EXPECT_NE(PeerRefusalText(TPeerRule::PerUser(1000), "x").find("another user"), std::string::npos);
}
