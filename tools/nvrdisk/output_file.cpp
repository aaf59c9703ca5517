// Writing under "PATH.part" and renaming at the end keeps an interrupted output from looking whole.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "command_error.h"

namespace nvrdisk {
namespace {

bool isRegularOrMissing(const std::string& path) {
    struct stat status {};
    // A failed stat counts only when the path does not exist; any other stat error means the file
    // is written in place.
    if (stat(path.c_str(), &status) != 0) return errno == ENOENT;
    // An existing directory, device or pipe is not regular, so it is also written in place.
    return S_ISREG(status.st_mode);
}

}  // namespace

// A short write moves past the bytes accepted and writes the rest; a return of zero is treated as
// a failure, so the loop cannot spin without progress.
void writeAll(int descriptor, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw CommandError(std::string("cannot write the output: ") + std::strerror(errno));
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}


// Members are set in declaration order, so writingPath_ is ready before open uses it; O_TRUNC
// empties a leftover ".part" file or the in-place file.
OutputFile::OutputFile(const std::string& path)
    : path_(path), writingPath_(isRegularOrMissing(path) ? path + ".part" : path),
      descriptor_(open(writingPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (descriptor_ < 0) throw CommandError("cannot create " + writingPath_ + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() {
    if (descriptor_ >= 0) close(descriptor_);
}

void OutputFile::finish() {
    // exchange marks the descriptor closed before the result is checked, so the destructor never
    // closes it again, even when close fails.
    const int result = close(std::exchange(descriptor_, -1));
    if (result != 0) throw CommandError("cannot finish writing " + writingPath_ + ": " + std::strerror(errno));
    // Only a ".part" output is renamed; when the rename fails, the bytes stay under the ".part"
    // name.
    if (writingPath_ != path_ && rename(writingPath_.c_str(), path_.c_str()) != 0)
        throw CommandError("cannot rename " + writingPath_ + " to " + path_ + ": " + std::strerror(errno));
}

void OutputFile::discard() {
    // Does nothing after finish or an earlier discard.
    if (descriptor_ < 0) return;
    close(std::exchange(descriptor_, -1));
    if (writingPath_ != path_) unlink(writingPath_.c_str());
}

std::string OutputFile::unfinishedNote(uint64_t bytesWritten) const {
    // An in-place output (a pipe, say) holds the partial bytes itself, so there is no other file
    // to point to.
    if (writingPath_ == path_) return "; " + path_ + " holds only the " + std::to_string(bytesWritten) + " bytes before";
    return "; " + path_ + " was not written: the " + std::to_string(bytesWritten) + " bytes read before are in " +
           writingPath_;
}

}  // namespace nvrdisk
