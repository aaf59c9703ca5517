// The mapfile on disk. Saving never leaves a torn map: a rescue stopped by a crash or a power cut
// resumes from the last whole map, the old one or the new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "rescue/mapfile.h"

namespace rescue {
namespace {

std::string reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a late write error reported by close() is seen.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

// A new file beside `path` that nobody else is writing: named after this process and a counter,
// created exclusively, with the usual permissions (the umask applies).
int createTemporary(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path target(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + ".tmp";
        temporary = (target.parent_path() / name).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Flushes the folder so that the rename itself survives a power cut.
bool flushFolder(const std::string& folder, std::string& error) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = reason("cannot open the folder", folder);
        return false;
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        error = reason("cannot flush the folder", folder);
        return false;
    }
    return true;
}

bool writeTemporary(int fd, const std::string& path, const std::string& temporary, const std::string& text,
                    std::string& error) {
    struct stat existing{};
    // A map the user made private stays private.
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        error = reason("cannot set the permissions of", temporary);
        return false;
    }
    if (!writeAll(fd, text)) {
        error = reason("cannot write", temporary);
        return false;
    }
    if (::fsync(fd) != 0) {
        error = reason("cannot flush", temporary);
        return false;
    }
    return true;
}

}  // namespace

std::optional<RescueMap> loadMapfile(const std::string& path, std::string& error) {
    error.clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT) error = reason("cannot open", path);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = reason("cannot read", path);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    std::optional<RescueMap> map = parseMapfile(text, error);
    if (!map) error = path + ": " + error;
    return map;
}

bool saveMapfile(const std::string& path, const std::string& text, std::string& error) {
    std::string temporary;
    FileDescriptor fd(createTemporary(path, temporary));
    if (fd.get() < 0) {
        error = reason("cannot create", temporary);
        return false;
    }
    bool saved = writeTemporary(fd.get(), path, temporary, text, error);
    if (!fd.close() && saved) {
        error = reason("cannot write", temporary);
        saved = false;
    }
    if (saved && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = reason("cannot replace " + path + " with", temporary);
        saved = false;
    }
    if (!saved) {
        ::unlink(temporary.c_str());
        return false;
    }
    return flushFolder(folderOf(path), error);
}

}  // namespace rescue
