// Pieces of 1 MiB keep the requests few; a piece whose read fails is read again unit by unit
// (64 KiB, the recording's own unit) so that one bad unit costs only its own bytes.
#include "recording_reader.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "command_error.h"
#include "name_diagnosis.h"
#include "progress_bar.h"
#include "recording_summary.h"

namespace nvrdisk {
namespace {

// A piece is also the buffer's size, and it fits the library's 32-bit read length.
constexpr uint64_t kPieceBytes = 1 << 20;
constexpr uint64_t kUnitBytes = 64 * 1024;

// Seeks in steps the 32-bit offsets of the library can take.
bool seekTo(TQHDC_HANDLE handle, uint64_t offset) {
    // Rewinds, then moves forward in steps of at most INT32_MAX: an offset of 5 GiB takes three
    // steps.
    if (TQHDC_SeekFile(handle, 0, 0) != TQHD_OK) return false;
    while (offset > 0) {
        const uint64_t step = std::min<uint64_t>(offset, INT32_MAX);
        if (TQHDC_SeekFile(handle, static_cast<int32_t>(step), 1) != TQHD_OK) return false;
        offset -= step;
    }
    return true;
}

class RecordingReader {
public:
    RecordingReader(OpenRecording& recording, PayloadConsumer& consumer, ReadPlan plan)
        : recording_(recording), consumer_(consumer), plan_(plan),
          progress_(plan.withTable ? recording.streamLength : recording.payloadLength, isatty(STDERR_FILENO) == 1),
          buffer_(kPieceBytes) {}

    void run() {
        // When even the first seek fails, the whole payload becomes one hole.
        if (!seekTo(handle(), 0)) {
            hole(recording_.payloadLength, "cannot seek to the start of recording " + recording_.rname);
            return;
        }
        // position_ carries over, so the table is read from the payload's end up to streamLength.
        readRange(recording_.payloadLength, [&](std::span<const uint8_t> bytes) { consumer_.payload(bytes); });
        if (plan_.withTable)
            readRange(recording_.streamLength, [&](std::span<const uint8_t> bytes) { consumer_.table(bytes); });
        progress_.finish(position_);
    }

private:
    TQHDC_HANDLE handle() const { return recording_.handle.get(); }

    template <typename Take>
    void readRange(uint64_t end, Take take) {
        // Stops as soon as the consumer has stopped; bytes after that are not needed.
        while (position_ < end && !consumer_.stopped()) {
            const uint64_t want = std::min(kPieceBytes, end - position_);
            const int32_t got = TQHDC_ReadFile(handle(), buffer_.data(), static_cast<int32_t>(want));
            // -2 means the disk is being formatted: reading ends with an error instead of a hole.
            if (got == -2)
                throw CommandError("the disk is being formatted; reading recording " + recording_.rname +
                                       " stopped at byte " + std::to_string(position_),
                                   TQHD_E_FORMATTING);
            // A short read counts only the bytes that came; the next piece starts right after
            // them.
            if (got > 0) {
                take(std::span<const uint8_t>(buffer_.data(), static_cast<size_t>(got)));
                position_ += static_cast<uint64_t>(got);
                progress_.update(position_);
            } else if (plan_.stopsAtHoles) {
                // With stopsAtHoles the rest of the range is one hole, which ends the loop: a
                // failure at 3 MiB of a 10 MiB payload makes a 7 MiB hole.
                hole(end - position_, readFailure(got));
            } else {
                // Otherwise the failed piece is read again unit by unit, up to the end of the
                // piece.
                readUnitByUnit(position_ + want, take);
            }
        }
    }

    // The units of a piece whose read failed, one read each: the readable ones are taken, each
    // unreadable one is a hole.
    template <typename Take>
    void readUnitByUnit(uint64_t pieceEnd, Take take) {
        while (position_ < pieceEnd && !consumer_.stopped()) {
            // Each read ends at the next 64 KiB boundary: from position 70000 the first read goes
            // to 131072, which is 61072 bytes.
            const uint64_t unitEnd = std::min(pieceEnd, (position_ / kUnitBytes + 1) * kUnitBytes);
            const uint64_t want = unitEnd - position_;
            // Seeks before every unit because the failed read left the library's position unknown;
            // a failed seek counts as a failed read.
            const int32_t got =
                seekTo(handle(), position_) ? TQHDC_ReadFile(handle(), buffer_.data(), static_cast<int32_t>(want)) : -1;
            // Only a complete unit is taken; a short read makes the whole unit a hole.
            if (got == static_cast<int32_t>(want)) {
                take(std::span<const uint8_t>(buffer_.data(), want));
                position_ = unitEnd;
            } else {
                // The hole moves position_ past the unit, so the next unit is tried.
                hole(want, "unit " + std::to_string(position_ / kUnitBytes) + " of recording " + recording_.rname +
                               " cannot be read (the disk did not deliver it)");
            }
            progress_.update(position_);
        }
        // Leaves the library positioned at position_ for the next piece.
        seekTo(handle(), position_);
    }

    std::string readFailure(int32_t result) const {
        const std::string where =
            " at byte " + std::to_string(position_) + " of " + std::to_string(recording_.streamLength);
        // 0 means the library reported the end before the expected length.
        if (result == 0) return "recording " + recording_.rname + " ended" + where + ": the library reported its end early";
        return "cannot read recording " + recording_.rname + where + " (the disk did not deliver it)";
    }

    void hole(uint64_t count, const std::string& why) {
        consumer_.hole(count, why);
        // The hole moves position_ as if its bytes had been read, keeping later offsets right.
        position_ += count;
    }

    OpenRecording& recording_;
    PayloadConsumer& consumer_;
    ReadPlan plan_;
    ProgressBar progress_;
    std::vector<uint8_t> buffer_;
    uint64_t position_ = 0;
};

}  // namespace

OpenRecording openRecording(const std::string& rname, bool needsPayloadLength) {
    OpenRecording recording;
    recording.rname = rname;
    recording.handle = LibraryHandle(TQHDC_OpenAVFileByRName(rname.c_str()));
    // The library answers a failed open only with a null handle, so the name is walked to tell a
    // missing recording from an unreadable one.
    if (!recording.handle)
        throw explainUnopened(rname, "no recording " + rname + " (an .nvr index file whose payload is on the disk)");
    const int64_t length = TQHDC_GetFileLength(recording.handle.get());
    // A negative length is a read failure.
    if (length < 0) throw CommandError("cannot learn the length of " + rname, TQHD_E_READ);
    recording.streamLength = static_cast<uint64_t>(length);
    const std::optional<uint64_t> payloadLength = streamPayloadLength(recording.handle.get(), recording.streamLength);
    if (!payloadLength && needsPayloadLength)
        throw CommandError("the first unit of " + rname + " cannot be read, so its payload length is unknown",
                           TQHD_E_READ);
    // Without needsPayloadLength, an unreadable first unit leaves a payload length of 0 instead of
    // throwing.
    recording.payloadLength = payloadLength.value_or(0);
    return recording;
}

void readRecording(OpenRecording& recording, PayloadConsumer& consumer, ReadPlan plan) {
    // The reader lives only for this call; run reads the whole plan, or until the consumer stops.
    RecordingReader(recording, consumer, plan).run();
}

}  // namespace nvrdisk
