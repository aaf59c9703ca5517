// Unix domain stream sockets with bounded waits (poll) and writes that never raise SIGPIPE.
#include "platform/local_socket.h"

#include "access_acl.h"
#include "platform/debug.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The limit keeps one byte of sun_path unused, so the memset's zero terminates the name; with
// Linux's 108-byte sun_path, 107 characters fit. An empty path also fails.
bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() > socketPathLimit()) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// Rounded up, so a wait of a fraction of a millisecond still waits rather than looking once.
int remainingMilliseconds(Clock::time_point deadline) {
    // A passed deadline gives 0, so poll only looks; longer waits are capped at the largest int,
    // the type poll takes.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
}

// Polls one descriptor for `events`, restarting after signals; the revents, 0 on timeout, -1 on failure.
int pollOne(int descriptor, short events, std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so a restart after EINTR waits only for what is left. The
    // returned revents may hold only POLLHUP, POLLERR or POLLNVAL without the requested event;
    // callers judge those.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int result = ::poll(&entry, 1, remainingMilliseconds(deadline));
        if (result > 0) return entry.revents;
        if (result == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Failures of chmod and chown go unreported; a negative id reaches chown as the all-ones value,
// which leaves that id unchanged, so user or group may be set alone.
void applyRule(const std::string& path, const AccessRule& rule) {
    ::chmod(path.c_str(), rule.mode);
    if (rule.group >= 0 || rule.user >= 0) {
        [[maybe_unused]] const int ignored = ::chown(path.c_str(), static_cast<uid_t>(rule.user),
                                                     static_cast<gid_t>(rule.group));
    }
    if (rule.secondGroup >= 0 && !grantGroupAccess(path, rule.secondGroup, rule.mode)) {
        debugOut("## socket ## no ACL for group %d on %s: %s\n", rule.secondGroup, path.c_str(), std::strerror(errno));
    }
}

}  // namespace

size_t socketPathLimit() { return sizeof(sockaddr_un::sun_path) - 1; }

// The source keeps -1, so its destructor closes nothing.
LocalSocket::LocalSocket(LocalSocket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

// The self check keeps a self-move from closing the descriptor it would keep.
LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    if (this != &other) {
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

LocalSocket::~LocalSocket() { close(); }

LocalSocket LocalSocket::connectTo(const std::string& path) {
    ConnectFailure ignored = ConnectFailure::None;
    return connectTo(path, ignored);
}

LocalSocket LocalSocket::connectTo(const std::string& path, ConnectFailure& failure) {
    // Preset to Other, so a bad path, a failed socket call and any connect errno not mapped below
    // all report Other.
    failure = ConnectFailure::Other;
    sockaddr_un address{};
    if (!fillAddress(path, address)) return LocalSocket();
    LocalSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return socket;
    if (::connect(socket.descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EACCES || errno == EPERM) failure = ConnectFailure::NotAllowed;
        // ECONNREFUSED: a socket file with no listener behind it.
        if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) failure = ConnectFailure::NobodyListens;
        return LocalSocket();
    }
    failure = ConnectFailure::None;
    return socket;
}

// Polls up to timeout, then takes what is queued, at most capacity bytes, without blocking. A
// zero-byte recv means the peer shut down and is reported as Closed, as is a reset.
ReadResult LocalSocket::readSome(void* buffer, size_t capacity, std::chrono::milliseconds timeout) {
    if (!valid() || capacity == 0) return {IoStatus::Failed, 0};
    const int ready = pollOne(descriptor_, POLLIN, timeout);
    if (ready < 0) return {IoStatus::Failed, 0};
    if (ready == 0) return {IoStatus::TimedOut, 0};
    for (;;) {
        const ssize_t got = ::recv(descriptor_, buffer, capacity, MSG_DONTWAIT);
        if (got > 0) return {IoStatus::Done, static_cast<size_t>(got)};
        if (got == 0) return {IoStatus::Closed, 0};
        if (errno == EINTR) continue;
        // Readiness without data is reported as a timeout, so the caller may simply retry.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::TimedOut, 0};
        return {errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed, 0};
    }
}

// Each wait for room gets the whole timeout afresh, so the total time can exceed it. MSG_NOSIGNAL
// turns a gone peer into EPIPE, reported as Closed; size 0 returns Done at once.
IoStatus LocalSocket::writeAll(const void* data, size_t size, std::chrono::milliseconds timeout) {
    if (!valid()) return IoStatus::Failed;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t written = 0;
    while (written < size) {
        const ssize_t sent = ::send(descriptor_, bytes + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            written += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno == EPIPE || errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed;
        }
        const int ready = pollOne(descriptor_, POLLOUT, timeout);
        if (ready == 0) return IoStatus::TimedOut;
        if (ready < 0 || (ready & (POLLERR | POLLHUP)) != 0) return IoStatus::Closed;
    }
    return IoStatus::Done;
}

bool LocalSocket::peerOpen() const { return valid() && !waitPeerClosed(std::chrono::milliseconds(0)); }

bool LocalSocket::waitPeerClosed(std::chrono::milliseconds timeout) const {
    if (!valid()) return true;
    // POLLRDHUP reports the peer shutting its writing side even with unread data queued; a failed
    // poll or an invalid socket counts as closed.
    const int ready = pollOne(descriptor_, POLLRDHUP, timeout);
    return ready < 0 || (ready & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int LocalSocket::peerUser() const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED gives the peer's user at connect time; -1 when the socket is invalid or the
    // query fails.
    if (!valid() || ::getsockopt(descriptor_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
    return static_cast<int>(credentials.uid);
}

void LocalSocket::shutdownBoth() {
    if (valid()) ::shutdown(descriptor_, SHUT_RDWR);
}

void LocalSocket::close() {
    // Reset to -1 so a later close or the destructor never closes a number another open may have
    // reused.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

LocalListener::LocalListener(LocalListener&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)),
      socketFile_(std::exchange(other.socketFile_, {})) {}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    if (this != &other) {
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
        socketFile_ = std::exchange(other.socketFile_, {});
    }
    return *this;
}

LocalListener::~LocalListener() { close(); }

LocalListener LocalListener::create(const std::string& path, const AccessRule& rule) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) return LocalListener();
    LocalListener listener;
    listener.descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (!listener.valid()) return LocalListener();
    ::unlink(path.c_str());
    if (::bind(listener.descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return LocalListener();
    listener.path_ = path;
    // Recorded right after bind, so close removes only this listener's own file.
    listener.socketFile_ = fileIdentityOf(path);
    applyRule(path, rule);
    // The rule is applied before listen, so no client connects before the permissions are set; a
    // failure here leaves path_ set, so the discarded listener's destructor removes the file.
    if (::listen(listener.descriptor_, SOMAXCONN) != 0) return LocalListener();
    return listener;
}

LocalSocket LocalListener::accept(std::chrono::milliseconds timeout) {
    if (!valid()) return LocalSocket();
    const int ready = pollOne(descriptor_, POLLIN, timeout);
    // A timeout or poll failure gives an invalid socket; the non-blocking listener keeps accept4
    // from hanging if the connection went away after poll.
    if (ready <= 0) return LocalSocket();
    return LocalSocket(::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC));
}

void LocalListener::close() {
    if (descriptor_ < 0) return;
    // Checked while the socket still holds its file, so a newer one cannot have reused it.
    if (!path_.empty()) removeIfStillNamed(path_, socketFile_);
    ::close(descriptor_);
    descriptor_ = -1;
    path_.clear();
    socketFile_ = {};
}

std::vector<bool> ReadinessSet::wait(std::chrono::milliseconds timeout) const {
    std::vector<pollfd> entries;
    for (int descriptor : descriptors_) entries.push_back({descriptor, POLLIN, 0});
    std::vector<bool> ready(entries.size(), false);
    // A negative count would make poll wait forever.
    const auto bound = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, std::numeric_limits<int>::max());
    // No retry on EINTR: an interrupted or failed poll, like a timeout, yields all false. Any
    // revents, hangup or error included, marks a descriptor ready by its index.
    const int result = ::poll(entries.data(), entries.size(), static_cast<int>(bound));
    if (result <= 0) return ready;
    for (size_t index = 0; index < entries.size(); ++index) ready[index] = entries[index].revents != 0;
    return ready;
}

}  // namespace platform
