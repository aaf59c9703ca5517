// The unread list of a drive in the device directory, read when the drive is opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unread_ranges.h"
#include "unique_fd.h"

namespace platform {
namespace {

enum class ListState { Absent, Read, Unusable };

// Reads the list without waiting on whatever is in its place: only a regular file is read.
ListState readList(const std::string& path, std::string& text) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return errno == ENOENT ? ListState::Absent : ListState::Unusable;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return ListState::Unusable;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ListState::Unusable;
        if (got == 0) return ListState::Read;
        text.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace

std::string unreadRangesPath(int number) {
    if (!usingDeviceDirectory()) return {};
    const std::string drive = drivePath(number);
    return drive.empty() ? std::string() : drive + ".unread";
}

std::unique_ptr<Drive> withUnreadRangesOfDrive(int number, std::unique_ptr<Drive> drive) {
    const std::string path = unreadRangesPath(number);
    if (!drive || path.empty()) return drive;
    std::string text;
    const ListState state = readList(path, text);
    if (state == ListState::Absent) return drive;
    const auto unread = state == ListState::Read ? parseUnreadRanges(text) : std::nullopt;
    if (!unread) {
        errno = EIO;
        return nullptr;
    }
    return withUnreadRanges(std::move(drive), *unread);
}

}  // namespace platform
