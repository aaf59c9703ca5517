// A POSIX access ACL that gives one more group the rights the owning group has.
#pragma once

#include <string>

namespace platform {

// Sets the ACL of `path` to its `mode` plus `group` with the group bits of `mode`; false (errno
// set) where the file system keeps no ACLs.
bool grantGroupAccess(const std::string& path, int group, unsigned mode);

}  // namespace platform
