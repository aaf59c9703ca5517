// Who may do what through the service, decided from the peer's credentials alone: members of the
// service group list drives and read NVR disks; root, the service's own user and members of the
// administrators' group (the users the system lets read and write raw drives) may also copy,
// format, stop jobs and read drives that are not NVR disks whole; everyone else is refused.
#pragma once

#include <functional>
#include <string>

#include "platform/peer_identity.h"
#include "protocol/requests.h"

namespace halvex {

struct AccessGroups {
    int members = -1;         // the service group; -1 when it does not exist (no members)
    int administrators = -1;  // -1: root and the service's own user alone
    std::string membersName;
    std::string administratorsName;
};

enum class Standing { Stranger, Member, Administrator };

Standing standingOf(const platform::PeerIdentity& peer, const AccessGroups& groups);

// True for "/N/" (the whole drive N) as an RName's drive prefix alone.
bool namesWholeDrive(const std::string& rname);

// What a request needs. `isNvrDisk` tells whether a whole-drive name is a listed NVR disk.
Standing neededFor(const protocol::Request& request, const std::function<bool(const std::string&)>& isNvrDisk);

// "user alice (uid 1001)".
std::string describePeer(const platform::PeerIdentity& peer);
// Why a peer of `standing` is refused what needs `needed`: "not in group disk" and the like.
std::string refusalReason(Standing needed, const AccessGroups& groups);
// The request in the words of the system log: "format of drive /2/", "copy of drive 1 onto drive 4".
std::string describeRequest(const protocol::Request& request);

}  // namespace halvex
