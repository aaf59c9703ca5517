// Registers with the disk service as the client library does (hello on the command socket, the
// session socket's name, hello again, the section's name) and then hangs up: the service answers
// only when every step works.
#include "service_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "command_error.h"
#include "platform/drive.h"
#include "platform/local_socket.h"
#include "platform/peer_identity.h"
#include "protocol/constants.h"
#include "protocol/message_reader.h"
#include "protocol/messages.h"
#include "protocol/names.h"
#include "protocol/receive_buffer.h"

namespace nvrdisk {
namespace {

using namespace std::chrono_literals;

constexpr auto kStepLimit = 3s;
constexpr auto kSessionOpenLimit = 100ms;

// The next announcement on the socket, or nothing when it does not come in time.
std::optional<protocol::Announcement> readAnnouncement(platform::LocalSocket& socket) {
    protocol::ReceiveBuffer buffer;
    const auto message = protocol::readMessage(socket, buffer, kStepLimit);
    return message ? protocol::decodeAnnouncement(*message) : std::nullopt;
}

// Sends the hello and expects an announcement of `sort`.
std::optional<std::string> greet(platform::LocalSocket& socket, uint8_t sort) {
    const protocol::Hello hello = protocol::makeHello();
    if (socket.writeAll(hello.data(), hello.size(), kStepLimit) != platform::IoStatus::Done) return std::nullopt;
    const auto announcement = readAnnouncement(socket);
    if (!announcement || announcement->sort != sort) return std::nullopt;
    return announcement->name;
}

platform::LocalSocket openSessionSocket(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kSessionOpenLimit;
    platform::LocalSocket socket = platform::LocalSocket::connectTo(path);
    while (!socket.valid() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        socket = platform::LocalSocket::connectTo(path);
    }
    return socket;
}

// A reply with the refusal status in place of the announcement: the service does not admit us.
bool refusedAtHello(platform::LocalSocket& socket) {
    const protocol::Hello hello = protocol::makeHello();
    if (socket.writeAll(hello.data(), hello.size(), kStepLimit) != platform::IoStatus::Done) return false;
    protocol::ReceiveBuffer buffer;
    const auto message = protocol::readMessage(socket, buffer, kStepLimit);
    if (!message) return false;
    const auto reply = protocol::decodeReply(*message);
    return reply && static_cast<int32_t>(reply->status) == protocol::kNotAllowed;
}

ServiceAnswer askService(const std::string& commandPath) {
    platform::ConnectFailure failure = platform::ConnectFailure::None;
    platform::LocalSocket command = platform::LocalSocket::connectTo(commandPath, failure);
    if (failure == platform::ConnectFailure::NotAllowed) return ServiceAnswer::Refused;
    if (!command.valid()) return ServiceAnswer::NotRunning;
    const auto sessionName = greet(command, protocol::kSortSessionSocket);
    command.close();
    if (!sessionName) {
        // Asked again to tell a refusal from a service that broke off: greet has read the answer.
        platform::LocalSocket again = platform::LocalSocket::connectTo(commandPath);
        return again.valid() && refusedAtHello(again) ? ServiceAnswer::Refused : ServiceAnswer::NotRunning;
    }
    platform::LocalSocket session = openSessionSocket(protocol::runtimePathOf(*sessionName));
    return session.valid() && greet(session, protocol::kSortSection).has_value() ? ServiceAnswer::Answers
                                                                                 : ServiceAnswer::NotRunning;
}

// The group that owns the command socket: the one whose members the service admits.
std::string socketGroupName(const std::string& socketPath) {
    struct stat status {};
    if (::stat(socketPath.c_str(), &status) != 0) return "nvrdisk";
    return platform::groupNameOf(static_cast<int>(status.st_gid));
}

}  // namespace

// The drives' own permissions let this user read the first drive: no service is needed. On a
// machine whose system disk is no /dev/sda (NVMe, virtio) drive 0 is missing, even for root.
DriveZero checkDriveZero() {
    DriveZero driveZero;
    driveZero.path = platform::drivePath(0);
    errno = 0;
    const bool opens =
        platform::openDrive(0, platform::Access::Read, platform::kShareRead | platform::kShareWrite) != nullptr;
    driveZero.error = opens ? 0 : (errno != 0 ? errno : EIO);
    return driveZero;
}

std::string DriveZero::whyNotDirect() const {
    if (missing()) return "drive 0 does not exist (no " + path + ")";
    const std::string reason = " (" + path + ": " + std::strerror(error) + ")";
    return refused() ? "this user cannot open the drives" + reason : "drive 0 cannot be opened" + reason;
}

DiskAccess checkDiskAccess() {
    DiskAccess access;
    access.driveZero = checkDriveZero();
    access.socketPath = protocol::runtimePathOf(protocol::kCommandSocketName);
    access.service = askService(access.socketPath);
    return access;
}

void requireDiskAccess() {
    const DriveZero driveZero = checkDriveZero();
    if (driveZero.opens()) return;
    const std::string socketPath = protocol::runtimePathOf(protocol::kCommandSocketName);
    const ServiceAnswer answer = askService(socketPath);
    if (answer == ServiceAnswer::Answers) return;
    if (answer == ServiceAnswer::Refused) throw notAdmitted(socketPath);
    throw noDiskAccess(driveZero, socketPath);
}

CommandError notAdmitted(const std::string& socketPath) {
    const std::string user = platform::userNameOf(static_cast<int>(::geteuid()));
    const std::string group = socketGroupName(socketPath);
    return CommandError("the disk service at " + socketPath + " does not admit user " + user + ": not in group " +
                        group + ". An administrator adds it with `sudo usermod -aG " + group + " " + user +
                        "`; the membership counts from the next login");
}

CommandError notAllowed(const std::string& what) {
    return CommandError("not allowed: " + what +
                            " through the disk service is for root and the members of its administrators' group "
                            "(disk, unless halvex was started with another --admin-group)",
                        protocol::kNotAllowed);
}

CommandError noDiskAccess(const DriveZero& driveZero, const std::string& socketPath) {
    // Root helps only where the drive's permissions stood in the way.
    const bool permission = driveZero.refused();
    return CommandError(driveZero.whyNotDirect() + " and the disk service is not running (no answer at " +
                        socketPath + "). Start it with `sudo systemctl start halvex`, or run `sudo halvex` in "
                        "another terminal" + (permission ? "; or run nvrdisk as root" : ""));
}

}  // namespace nvrdisk
