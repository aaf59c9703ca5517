// The image file of a rescue, written on a thread of its own: the rescue hands over each piece it
// read and goes on reading while the piece is written and hashed, so a drive that reads as fast
// as the image takes bytes is read without pauses. Written bytes are handed to the kernel's
// write-back as they go, so making them durable before a map save waits only for the last few.
// Only what was read is written, so the image stays sparse elsewhere. Its SHA-256 is taken as the
// bytes go out while they arrive in order from the start (a clean drive's image needs no second
// reading); the rest is read back at the end. A byte once written is final: the rescue writes
// only what it read, and never twice.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rescue/rescue_engine.h"
#include "sha256.h"

namespace nvrdisk {

class ImageFile final : public rescue::ImageSink {
public:
    ImageFile() = default;
    ~ImageFile() override;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens or creates `path` and gives it `size` bytes (a hole where it had none), and starts the
    // writing thread. False with `error` on failure.
    bool open(const std::string& path, uint64_t size, std::string& error);
    // Queues the piece (copied); false once an earlier write failed.
    bool write(uint64_t offset, const void* data, size_t count) override;
    // Waits until every queued piece is written, then makes the image durable.
    bool flush() override;
    // The SHA-256 of all `size` bytes of the image, holes as zeros; empty when it cannot be read.
    std::string digest(uint64_t size);
    // errno of the first failed write, 0 when none failed.
    int writeError();

private:
    struct Piece {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    void writeLoop();
    bool writePiece(const Piece& piece);
    bool drain();

    int descriptor_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    size_t queuedBytes_ = 0;
    bool writing_ = false;  // the thread holds a piece taken from the queue
    bool stopping_ = false;
    int error_ = 0;
    std::thread writer_;
    Sha256 hash_;           // written by the thread; read after drain()
    uint64_t hashed_ = 0;   // the bytes [0, hashed_) are in hash_
    uint64_t unsynced_ = 0; // bytes written since write-back was last started
};

}  // namespace nvrdisk
