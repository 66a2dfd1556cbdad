#pragma once
// Who is on the other end of a local socket (SO_PEERCRED), and whether a socket admits them.
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace orvex {

struct TPeerCredentials {
    pid_t Pid = 0;
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::vector<gid_t> Groups; // supplementary groups
};

// Raises EIpcError when the kernel does not tell.
TPeerCredentials ReadPeerCredentials(int socketFd);

struct TPeerRule {
    uid_t OwnerUid = 0;
    bool AdmitRoot = false;
    std::optional<gid_t> Group; // members (primary or supplementary) are admitted too

    // A per-user socket: its own user and nobody else.
    static TPeerRule PerUser(uid_t uid) { return {uid, false, std::nullopt}; }
    // The system socket: root, the service's account and the members of one group.
    static TPeerRule System(uid_t serviceUid, gid_t group) { return {serviceUid, true, group}; }
};

bool PeerAdmitted(const TPeerRule& rule, const TPeerCredentials& peer);

// The refusal a caller outside the rule is given; what names the service or socket.
std::string PeerRefusalText(const TPeerRule& rule, const std::string& what);

// The group's name, or its number when it has none.
std::string GroupName(gid_t gid);
std::optional<gid_t> FindGroup(const std::string& name);
std::optional<uid_t> FindUser(const std::string& name);

} // namespace orvex
