/*
 * Asks the kernel who connected to a local socket and decides whether a rule lets that peer in.
 * ReadPeerCredentials fills the credentials that PeerAdmitted compares with a TPeerRule, and
 * PeerRefusalText words the answer for a peer that fails. The account lookups translate between
 * names and numbers and share no state: each call uses a buffer of its own.
 */
#include "platform/ipc/IpcPeer.h"

#include "platform/base/PlatformText.h"
#include "platform/ipc/IpcFrame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvex {

TPeerCredentials ReadPeerCredentials(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        throw EIpcError(fmt::format("Cannot read the credentials of a peer: {}", std::strerror(errno)));
    TPeerCredentials peer;
    peer.Pid = cred.pid;
    peer.Uid = cred.uid;
    peer.Gid = cred.gid;
    std::vector<gid_t> groups(64);
    socklen_t glen = socklen_t(groups.size() * sizeof(gid_t));
    int rc = getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen);
    // On ERANGE the kernel has written the needed size into glen, so the retry can be sized from
    // it: for 100 groups glen comes back as 400 bytes and the list grows to 101 entries.
    if (rc != 0 && errno == ERANGE) {
        groups.resize(glen / sizeof(gid_t) + 1);
        glen = socklen_t(groups.size() * sizeof(gid_t));
        rc = getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen);
    }
    if (rc != 0)
        throw EIpcError(fmt::format("Cannot read the groups of a peer: {}", std::strerror(errno)));
    // glen now holds the bytes really filled in; without the cut the unused zero entries would
    // pass for membership in group 0.
    groups.resize(glen / sizeof(gid_t));
    peer.Groups = std::move(groups);
    return peer;
}

bool PeerAdmitted(const TPeerRule& rule, const TPeerCredentials& peer)
{
    if (peer.Uid == rule.OwnerUid)
        return true;
    if (rule.AdmitRoot && peer.Uid == 0)
        return true;
    if (!rule.Group)
        return false;
    // The primary group is compared on its own because the supplementary list need not contain it.
    return peer.Gid == *rule.Group || std::find(peer.Groups.begin(), peer.Groups.end(), *rule.Group) != peer.Groups.end();
}

std::string PeerRefusalText(const TPeerRule& rule, const std::string& what)
{
    if (rule.Group)
        return FormatPlatformText("sIpcGroupRefused",
                                  "Access to {} is refused: only members of the group '{}' may use it. An administrator "
                                  "can add you to that group.",
                                  what, GroupName(*rule.Group));
    return FormatPlatformText("sIpcUserRefused", "Access to {} is refused: it belongs to another user.", what);
}

std::string GroupName(gid_t gid)
{
    group g{}, *found = nullptr;
    std::vector<char> buf(16384);
    // A group that does not exist gives a return of 0 with found left null, so both are tested.
    if (getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

std::optional<gid_t> FindGroup(const std::string& name)
{
    group g{}, *found = nullptr;
    std::vector<char> buf(16384);
    if (getgrnam_r(name.c_str(), &g, buf.data(), buf.size(), &found) == 0 && found)
        return found->gr_gid;
    return std::nullopt;
}

std::optional<uid_t> FindUser(const std::string& name)
{
    passwd p{}, *found = nullptr;
    std::vector<char> buf(16384);
    if (getpwnam_r(name.c_str(), &p, buf.data(), buf.size(), &found) == 0 && found)
        return found->pw_uid;
    return std::nullopt;
}

} // namespace orvex
