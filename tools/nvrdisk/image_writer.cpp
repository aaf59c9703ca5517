/*
 * Implements ImageFile as one producer and one consumer. write copies each piece into queue_ under
 * mutex_ and blocks while too many bytes wait. The single thread that open starts pops pieces,
 * writes them with pwrite outside the lock, and keeps the first failure in error_. The one
 * condition variable changed_ wakes the producer, the thread and drain, so every state change
 * notifies all of them. flush and digest both drain first, and the destructor lets the thread
 * empty the queue before the descriptor closes.
 */
#include "image_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nvrdisk {
namespace {

// What may wait in the queue: the reader stops while this much is not written yet.
constexpr size_t kQueueLimit = 32u << 20;
// Write-back is started after this many bytes, so durability at a map save costs little.
constexpr uint64_t kWriteBackStep = 64u << 20;

}  // namespace

ImageFile::~ImageFile() {
    {
        std::lock_guard lock(mutex_);
        // writeLoop returns only once the queue is empty, so pieces still queued are written
        // before the join.
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool ImageFile::open(const std::string& path, uint64_t size, std::string& error) {
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat status {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Only a regular file is extended, and only when it is shorter; a block device or a longer
    // file keeps its size.
    if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) < size &&
        ::ftruncate(descriptor_, static_cast<off_t>(size)) != 0) {
        error = path + ": cannot make it " + std::to_string(size) + " bytes long: " + std::strerror(errno);
        return false;
    }
    // The thread starts only after every check has passed, so a failed open leaves writer_ not
    // joinable for the destructor.
    writer_ = std::thread([this] { writeLoop(); });
    return true;
}

bool ImageFile::write(uint64_t offset, const void* data, size_t count) {
    Piece piece{offset, std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count)};
    std::unique_lock lock(mutex_);
    // A piece waits only while 32 MiB or more are queued, so a single piece larger than the limit
    // still enters an emptier queue.
    changed_.wait(lock, [&] { return error_ != 0 || queuedBytes_ < kQueueLimit; });
    if (error_ != 0) return false;
    queuedBytes_ += count;
    queue_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
}

void ImageFile::writeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, nothing left
        Piece piece = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        const bool written = writePiece(piece);
        // errno is read before the lock is retaken; a pwrite that returns 0 may leave errno at 0,
        // and then EIO is recorded.
        const int failure = written ? 0 : (errno != 0 ? errno : EIO);
        lock.lock();
        writing_ = false;
        queuedBytes_ -= piece.bytes.size();
        if (!written && error_ == 0) error_ = failure;
        changed_.notify_all();
    }
}

bool ImageFile::writePiece(const Piece& piece) {
    // The hash only grows at its running end. With hashed_ at 0, a 4096-byte piece at 0 moves it
    // to 4096, while a piece at 8192 is skipped and digest later reads those bytes back.
    if (piece.offset == hashed_) {
        hash_.update(piece.bytes);
        hashed_ += piece.bytes.size();
    }
    const uint8_t* bytes = piece.bytes.data();
    size_t count = piece.bytes.size();
    uint64_t offset = piece.offset;
    while (count > 0) {
        const ssize_t written = ::pwrite(descriptor_, bytes, count, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        offset += static_cast<uint64_t>(written);
        count -= static_cast<size_t>(written);
    }
    unsynced_ += piece.bytes.size();
    if (unsynced_ >= kWriteBackStep) {
        // Starts write-back of what is dirty without waiting for it.
        (void)::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
        unsynced_ = 0;
    }
    return true;
}

bool ImageFile::drain() {
    std::unique_lock lock(mutex_);
    // writing_ is also checked because a popped piece is no longer in queue_ while it is being
    // written.
    changed_.wait(lock, [&] { return error_ != 0 || (queue_.empty() && !writing_); });
    return error_ == 0;
}

bool ImageFile::flush() {
    if (!drain()) return false;
    if (::fdatasync(descriptor_) == 0) return true;
    std::lock_guard lock(mutex_);
    if (error_ == 0) error_ = errno;
    return false;
}

int ImageFile::writeError() {
    std::lock_guard lock(mutex_);
    return error_;
}

std::string ImageFile::digest(uint64_t size) {
    if (!drain()) return {};
    std::vector<uint8_t> buffer(4u << 20);
    while (hashed_ < size) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - hashed_));
        const ssize_t got = ::pread(descriptor_, buffer.data(), wanted, static_cast<off_t>(hashed_));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        hash_.update({buffer.data(), static_cast<size_t>(got)});
        hashed_ += static_cast<uint64_t>(got);
    }
    return hash_.finishHex();
}

}  // namespace nvrdisk
