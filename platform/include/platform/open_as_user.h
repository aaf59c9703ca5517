// Opening a path with another user's rights: the service reaches paths its clients name, and
// writes files into their home folders, with no more rights than the client itself has.
#pragma once

#include <string>

#include "platform/peer_identity.h"

namespace platform {

// Opens `path` with open(2)'s `flags` and `mode`, the permission checks made for `user` (its
// user, primary and supplementary groups) and files it creates owned by it. Possible only for a
// process running as root (per thread, so other threads keep their rights) or for the process's
// own user. The descriptor, or -errno (-EPERM when the process cannot take the user's rights).
int openAsUser(const PeerIdentity& user, const std::string& path, int flags, unsigned mode = 0);

}  // namespace platform
