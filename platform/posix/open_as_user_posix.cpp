// Opens a path with a user's rights on a thread of its own. The raw system calls change the
// credentials of that thread alone (the C library's wrappers would change every thread's), so the
// service's other threads keep root's rights while it happens.
#include "platform/open_as_user.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Runs on a fresh thread that ends right after: its changed credentials die with it.
int openWithThreadCredentials(const PeerIdentity& user, const std::string& path, int flags, unsigned mode) {
    std::vector<gid_t> groups(user.groups.begin(), user.groups.end());
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) return -errno;
    if (::syscall(SYS_setresgid, -1, static_cast<gid_t>(user.group), -1) != 0) return -errno;
    // The effective user last: once it is not root, the thread could change nothing else.
    if (::syscall(SYS_setresuid, -1, static_cast<uid_t>(user.user), -1) != 0) return -errno;
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    return descriptor >= 0 ? descriptor : -errno;
}

}  // namespace

int openAsUser(const PeerIdentity& user, const std::string& path, int flags, unsigned mode) {
    if (!user.known() || user.group < 0) return -EPERM;
    if (static_cast<uid_t>(user.user) == ::geteuid() && ::geteuid() != 0) {
        const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        return descriptor >= 0 ? descriptor : -errno;
    }
    if (::geteuid() != 0) return -EPERM;
    int result = -EPERM;
    try {
        std::thread([&] { result = openWithThreadCredentials(user, path, flags, mode); }).join();
    } catch (...) {
        return -EAGAIN;  // no thread could be started
    }
    return result;
}

}  // namespace platform
