/*
 * Bytes reach the .part file through appendAll, which opens, writes everything and closes on each
 * call; each delivery is hashed and added to written_. The first hole freezes the file and sets
 * the report's failure, and after that payloads are only scanned. finish then either returns that
 * failure or appends the INDX table and renames the .part file to its final name, listing it with
 * its size and digest.
 */
#include "stream_file_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_error.h"
#include "sha256.h"

namespace nvrdisk {
namespace {

// Appends the bytes to the file at `path`, opened for this write alone.
void appendAll(const std::string& path, std::span<const uint8_t> bytes, int flags = O_APPEND) {
    // With the default O_APPEND each call adds at the end; the constructor passes O_CREAT |
    // O_TRUNC with no bytes, to create or empty the .part file.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (descriptor < 0) throw CommandError("cannot write " + path + ": " + std::strerror(errno));
    const uint8_t* next = bytes.data();
    size_t count = bytes.size();
    while (count > 0) {
        const ssize_t written = ::write(descriptor, next, count);
        if (written < 0 && errno == EINTR) continue;
        // A write that makes no progress counts as an error, so the loop cannot spin on it.
        if (written <= 0) {
            const int error = errno;
            ::close(descriptor);
            throw CommandError("cannot write " + path + ": " + std::strerror(error));
        }
        next += written;
        count -= static_cast<size_t>(written);
    }
    // Closing reports late write errors (a full disk on a network file system, say).
    if (::close(descriptor) != 0) throw CommandError("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

StreamFileExport::StreamFileExport(std::string rname, std::string path, std::vector<uint8_t> indxTable)
    : rname_(std::move(rname)), path_(std::move(path)), writingPath_(path_ + ".part"),
      indxTable_(std::move(indxTable)), digest_(std::make_unique<Sha256>()) {
    report_.rname = rname_;
    appendAll(writingPath_, {}, O_CREAT | O_TRUNC);
}

StreamFileExport::~StreamFileExport() = default;

void StreamFileExport::write(std::span<const uint8_t> bytes) {
    appendAll(writingPath_, bytes);
    digest_->add(bytes);
    // written_ is the stream offset of the next byte: a hole is placed there, and finish reports
    // it as the file's size.
    written_ += bytes.size();
}

void StreamFileExport::payload(std::span<const uint8_t> bytes) {
    scanner_.feed(bytes);
    // Past a hole the bytes are still scanned, so the frame figures cover the whole payload, but
    // none of them reach the file.
    if (!report_.failure) write(bytes);
}

void StreamFileExport::hole(uint64_t count, const std::string& why) {
    scanner_.hole(count, why);
    if (report_.failure) return;  // the stream already ended at an earlier hole
    // The hole is placed at the bytes already written: after three deliveries of 65536 bytes it
    // lies at stream byte 196608.
    report_.damage.push_back({written_, count, 0, std::nullopt, why});
    report_.failure = why + " at stream byte " + std::to_string(written_) + "; " + path_ + " was not written: the " +
                      std::to_string(written_) + " bytes before are in " + writingPath_;
    std::fprintf(stderr, "nvrdisk: %s: %s\n", rname_.c_str(), report_.failure->c_str());
}

ExportReport StreamFileExport::finish() {
    scanner_.finish();
    report_.summary = std::move(frames_.summary);
    // A failed stream gets no table and no rename; the .part file keeps the bytes before the hole,
    // and no file is listed.
    if (report_.failure) return std::move(report_);
    // The table goes through write, so it counts in the size and the digest; only then does the
    // rename give the file its final name, so path_ appears only when complete.
    write(indxTable_);
    if (::rename(writingPath_.c_str(), path_.c_str()) != 0)
        throw CommandError("cannot rename " + writingPath_ + " to " + path_ + ": " + std::strerror(errno));
    report_.files.push_back({path_, 0, written_, digest_->hex(), 0, 0, std::nullopt, std::nullopt});
    return std::move(report_);
}

}  // namespace nvrdisk
