// The single-instance lock, stop signals and the system log of a foreground daemon.
#include "platform/service_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace platform {
namespace {

// The handler only writes the signal's number into a pipe that waitForStopSignal reads: both are
// safe in a signal handler, on any thread.
int stopPipe[2] = {-1, -1};

// errno is saved and restored because write may change it under the code the signal interrupted.
// Signal numbers fit in one byte; a failed write is dropped.
void onStopSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

// Closing the held descriptor releases its flock before the other's lock is taken over.
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

InstanceLock InstanceLock::acquire(const std::string& path) {
    InstanceLock lock;
    // O_NOFOLLOW refuses a link at the path. The lock lasts as long as the descriptor stays open,
    // and the file itself is not removed here. When another process holds the lock, LOCK_NB makes
    // flock fail at once and an empty lock is returned.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) return lock;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return lock;
    }
    lock.descriptor_ = descriptor;
    return lock;
}

bool catchStopSignals() {
    // The pipe is made once, so calling again only reinstalls the handlers. SA_RESTART lets system
    // calls interrupted by these signals resume, and ignoring SIGPIPE turns writes to a closed
    // socket or pipe into EPIPE errors.
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(number, &action, nullptr) != 0) return false;
    }
    return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

int waitForStopSignal() {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = ::read(stopPipe[0], &byte, 1);
        // Returns the number of the signal that was caught, oldest first.
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        return SIGTERM;  // the pipe is gone: nothing can wake us any more, so stop
    }
}

namespace {

int priorityOf(LogSeverity severity) {
    switch (severity) {
    case LogSeverity::Notice: return LOG_NOTICE;
    case LogSeverity::Warning: return LOG_WARNING;
    // Any other severity is logged as LOG_INFO.
    default: return LOG_INFO;
    }
}

// A line as syslog(3) sends it to /dev/log, without the time stamp.
void sendToLogSocket(const char* path, const std::string& program, const std::string& text, int priority) {
    // Example: LOG_DAEMON (24) with LOG_NOTICE (5) gives the prefix <29>.
    const std::string line = "<" + std::to_string(LOG_DAEMON | priority) + ">" + program + "[" +
                             std::to_string(::getpid()) + "]: " + text;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path with no room for its terminator drops the message without a word.
    if (std::strlen(path) >= sizeof address.sun_path) return;
    std::strcpy(address.sun_path, path);
    // A fresh datagram socket per message; a failed send is ignored.
    const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return;
    [[maybe_unused]] const ssize_t sent =
        ::sendto(descriptor, line.data(), line.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(descriptor);
}

std::mutex& logLock() {
    static std::mutex lock;  // openlog's identity is process-wide
    return lock;
}

}  // namespace

void systemLog(const std::string& program, const std::string& text, LogSeverity severity) {
    // A non-empty NVRDISK_SYSLOG_SOCKET sends the line straight to that socket, without the lock;
    // otherwise openlog, syslog and closelog run under the lock so no other thread's program name
    // is in effect.
    if (const char* socket = std::getenv("NVRDISK_SYSLOG_SOCKET"); socket != nullptr && *socket != '\0') {
        sendToLogSocket(socket, program, text, priorityOf(severity));
        return;
    }
    std::lock_guard lock(logLock());
    ::openlog(program.c_str(), LOG_PID, LOG_DAEMON);
    ::syslog(priorityOf(severity), "%s", text.c_str());
    ::closelog();
}

}  // namespace platform
