// Who is at the other end of a local connection, as the system tells it (never as the peer says),
// and the user and group names the service speaks of.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct PeerIdentity {
    int user = -1;            // -1: unknown
    int group = -1;           // the peer process's primary group
    std::vector<int> groups;  // every group the peer process had when it connected, primary included
    std::string name;         // the user's name, else its number
    std::string home;         // the user's home folder from the user database, empty when it has none

    bool known() const { return user >= 0; }
    bool isRoot() const { return user == 0; }
    bool inGroup(int wanted) const;
};

// The identity of the calling process, as a peer would see it.
PeerIdentity ownIdentity();
// The name of a group, else its number; empty for -1.
std::string groupNameOf(int group);
// The name of a user, else its number.
std::string userNameOf(int user);

}  // namespace platform
