// A group other than the process's own that the tests may give files to.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace platform {

// Any group as root; a supplementary group as an ordinary user, none when it has no other.
inline std::optional<gid_t> anotherGroup() {
    if (::geteuid() == 0) return static_cast<gid_t>(::getegid() + 4242);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    for (gid_t group : groups) {
        if (group != ::getegid()) return group;
    }
    return std::nullopt;
}

}  // namespace platform
