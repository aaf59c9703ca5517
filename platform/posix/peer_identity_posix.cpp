// Peer credentials of local sockets (SO_PEERCRED, SO_PEERGROUPS) and the user database.
#include "platform/peer_identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/local_socket.h"

namespace platform {
namespace {

struct UserRecord {
    std::string name;
    std::string home;
};

std::optional<UserRecord> userRecord(int user) {
    // A fixed 16384-byte buffer: a record needing more, like an unknown user or a lookup error,
    // yields nullopt. A null home becomes empty.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return UserRecord{entry.pw_name, entry.pw_dir != nullptr ? entry.pw_dir : ""};
}

PeerIdentity identityOf(int user, int group, std::vector<int> groups) {
    PeerIdentity identity;
    identity.user = user;
    identity.group = group;
    // The primary group is appended when missing, so inGroup also matches it.
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    identity.groups = std::move(groups);
    if (const auto record = userRecord(user)) {
        identity.name = record->name;
        identity.home = record->home;
    } else {
        // Without a database entry the name is the decimal user id and home stays empty.
        identity.name = std::to_string(user);
    }
    return identity;
}

// The groups the peer process had when it connected; the user database's when the kernel does
// not tell (before Linux 4.13).
std::vector<int> peerGroups(int descriptor, int user, int group) {
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // On ERANGE the kernel writes the needed byte count into length; the vector grows to that
        // many ids plus one and the call repeats, at most four times. Example: 100 groups give 400
        // bytes and a resize to 101.
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            return {groups.begin(), groups.begin() + length / sizeof(gid_t)};
        }
        if (errno != ERANGE) break;
        groups.resize(length / sizeof(gid_t) + 1);
    }
    const auto record = userRecord(user);
    if (!record) return {};
    int count = 64;
    groups.assign(static_cast<size_t>(count), 0);
    // count is in and out: on failure it comes back as the number of groups needed, and the one
    // retry uses a vector that large; a second failure gives no groups.
    if (::getgrouplist(record->name.c_str(), static_cast<gid_t>(group), groups.data(), &count) < 0) {
        groups.assign(static_cast<size_t>(count), 0);
        if (::getgrouplist(record->name.c_str(), static_cast<gid_t>(group), groups.data(), &count) < 0) return {};
    }
    return {groups.begin(), groups.begin() + count};
}

}  // namespace

bool PeerIdentity::inGroup(int wanted) const {
    // Negative ids never match, so -1 as no group is never a member.
    return wanted >= 0 && std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

PeerIdentity LocalSocket::peerIdentity() const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // Failure returns a default-constructed identity.
    if (!valid() || ::getsockopt(descriptor_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return {};
    const int user = static_cast<int>(credentials.uid);
    const int group = static_cast<int>(credentials.gid);
    return identityOf(user, group, peerGroups(descriptor_, user, group));
}

PeerIdentity ownIdentity() {
    // getgroups(0, nullptr) returns the count; a failure (-1) becomes 0, and the vector is shrunk
    // to what the second call really filled. The effective ids are used, not the real ones.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    return identityOf(static_cast<int>(::geteuid()), static_cast<int>(::getegid()), {groups.begin(), groups.end()});
}

std::string groupNameOf(int group) {
    if (group < 0) return {};
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    // Same fixed buffer as userRecord; an unknown group falls back to its decimal id, a negative
    // one to an empty name.
    if (::getgrgid_r(static_cast<gid_t>(group), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return entry.gr_name;
    return std::to_string(group);
}

std::string userNameOf(int user) {
    const auto record = userRecord(user);
    return record ? record->name : std::to_string(user);
}

}  // namespace platform
