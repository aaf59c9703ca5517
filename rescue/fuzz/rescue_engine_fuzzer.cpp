// Fuzzes the rescue phases: from any map (blocks anywhere, any status line), any options and any
// layout of bad, flaky and missing sectors, a run ends, reads only whole sectors inside the
// drive, names Finished only bytes it wrote, and says Complete only when every byte is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rescue/rescue_engine.h"

namespace {

constexpr uint32_t kSector = 32;  // small sectors: the phases do not care, the fuzzer runs faster

// Hands out the fuzz bytes in order and yields 0 once they run out, so every draw succeeds however
// short the input is.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return used_ >= size_; }
    uint8_t byte() { return used_ < size_ ? data_[used_++] : 0; }
    // Three bytes, most significant first, give a value up to 2^24 - 1, taken modulo the limit;
    // bytes 1, 2, 3 give 66051, so below(1000) is 51, and a limit of 0 gives 0.
    uint64_t below(uint64_t limit) {
        uint64_t value = 0;
        for (int i = 0; i < 3; ++i)
            value = value << 8 | byte();
        return limit ? value % limit : 0;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

class FuzzDrive : public rescue::SectorSource {
public:
    explicit FuzzDrive(uint64_t sectors) : content(sectors * kSector), bad(sectors), flaky(sectors) {
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<unsigned char>(i / kSector + i % 13 + 1);
    }
    uint64_t size() const override { return content.size(); }
    Outcome read(uint64_t offset, void* buffer, size_t count) override {
        // Any misaligned, empty or out-of-range request aborts, which is how the run is checked to
        // read only whole sectors inside the drive.
        if (offset % kSector || count % kSector || count == 0 || offset + count > content.size())
            std::abort();
        if (++reads > goneAfter)
            return Outcome::Gone;
        bool fails = false;
        // A read fails when any of its sectors is bad or still flaky. Every flaky sector in the
        // range loses one failure per read, so a sector set to 3 fails its first three reads. On
        // failure the buffer is left untouched.
        for (uint64_t s = offset / kSector; s < (offset + count) / kSector; ++s) {
            fails = fails || bad[s];
            if (flaky[s] > 0) {
                --flaky[s];
                fails = true;
            }
        }
        if (!fails)
            std::memcpy(buffer, content.data() + offset, count);
        return fails ? Outcome::Failed : Outcome::Read;
    }

    std::vector<unsigned char> content;
    std::vector<bool> bad;
    std::vector<int> flaky;
    uint64_t reads = 0;
    uint64_t goneAfter = UINT64_MAX;
};

class FuzzImage : public rescue::ImageSink {
public:
    explicit FuzzImage(uint64_t size) : bytes(size), written(size) {}
    // Marks each byte it writes, so the check after the run can tell written bytes from the rest;
    // a write past the image aborts.
    bool write(uint64_t offset, const void* data, size_t count) override {
        if (offset + count > bytes.size())
            std::abort();
        std::memcpy(bytes.data() + offset, data, count);
        for (size_t i = 0; i < count; ++i)
            written[offset + i] = true;
        return true;
    }
    bool flush() override { return true; }

    std::vector<unsigned char> bytes;
    std::vector<bool> written;
};

const rescue::BlockStatus kStatuses[] = {rescue::BlockStatus::NonTried, rescue::BlockStatus::NonTrimmed,
                                         rescue::BlockStatus::NonScraped, rescue::BlockStatus::BadSector,
                                         rescue::BlockStatus::Finished};
const rescue::Phase kPhases[] = {rescue::Phase::Copying,  rescue::Phase::Trimming,   rescue::Phase::Scraping,
                                 rescue::Phase::Retrying, rescue::Phase::Filling,    rescue::Phase::Generating,
                                 rescue::Phase::Finished};

rescue::RescueOptions fuzzedOptions(FuzzInput& in) {
    rescue::RescueOptions options;
    options.sectorSize = kSector;
    // The cluster is 0 to 16 sectors plus 0 to 2 bytes, so it may be zero or not a whole number of
    // sectors.
    options.clusterSize = uint32_t(in.byte() % 17) * kSector + in.byte() % 3;
    options.skipSize = in.below(uint64_t(1) << 20);
    // The largest skip is either near UINT64_MAX or under 1 MiB, so it may be smaller than
    // skipSize.
    options.maxSkipSize = in.byte() % 2 ? UINT64_MAX - in.byte() : in.below(uint64_t(1) << 20);
    // Retries range from -1 to 3.
    options.retries = int(in.byte() % 5) - 1;
    options.reverse = in.byte() % 2;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint64_t sectors = 1 + in.byte() % 96;
    FuzzDrive drive(sectors);
    FuzzImage image(drive.size());
    rescue::RescueOptions options = fuzzedOptions(in);
    // The retry limit of -1 gets a read budget of 4 * sectors + 64 so the run ends; otherwise one
    // input in four sets a budget of 0 to 255 reads.
    if (options.retries < 0)
        drive.goneAfter = 4 * sectors + 64;  // no limit on retries: the drive ends the run
    else if (in.byte() % 4 == 0)
        drive.goneAfter = in.byte();

    // A map from some other run, on a drive of another size.
    rescue::RescueMap map(in.byte() % 2 ? drive.size() : in.below(drive.size() * 2 + 1));
    map.phase = kPhases[in.byte() % 7];
    // The pass ranges from -1 to 6, outside what the phases use.
    map.pass = int(in.byte() % 8) - 1;
    map.currentPosition = in.below(map.size() + 1);
    for (int marks = in.byte() % 12; marks > 0; --marks)
        map.mark(in.below(map.size() + 1), in.below(map.size() + 1), kStatuses[in.byte() % 5]);
    // The rest of the input marks sectors: an odd kind makes the sector bad, and an even one makes
    // it flaky for kind % 5 reads, 0 to 4. Later marks overwrite flaky counts, so one sector can
    // be both bad and flaky.
    while (!in.empty()) {
        uint64_t sector = in.below(sectors);
        uint8_t kind = in.byte();
        if (kind % 2)
            drive.bad[sector] = true;
        else
            drive.flaky[sector] = kind % 5;
    }
    // Bytes already Finished in the incoming map are exempt from the written-content check, since
    // this run need not write them; bytes past the map's blocks stay false.
    std::vector<bool> finishedBefore(drive.size());
    for (const rescue::Block& block : map.blocks())
        for (uint64_t i = block.position; i < block.end() && i < drive.size(); ++i)
            finishedBefore[i] = block.status == rescue::BlockStatus::Finished;

    rescue::RescueCallbacks callbacks;
    callbacks.saveMap = [](const rescue::RescueMap&) { return true; };
    rescue::RescueResult result = rescue::runRescue(drive, image, map, options, callbacks);

    // Whatever the incoming map's size, the run must leave it sized to the drive.
    if (map.size() != drive.size())
        std::abort();
    for (const rescue::Block& block : map.blocks()) {
        if (block.status != rescue::BlockStatus::Finished)
            continue;
        // Each byte that became Finished during the run must have been written with exactly the
        // drive's content.
        for (uint64_t i = block.position; i < block.end(); ++i)
            if (!finishedBefore[i] && (!image.written[i] || image.bytes[i] != drive.content[i]))
                std::abort();
    }
    bool allFinished = map.totals().finished == map.size();
    // Complete must be reported exactly when every byte is Finished, except when the drive went
    // away.
    if ((result == rescue::RescueResult::Complete) != allFinished && result != rescue::RescueResult::SourceGone)
        std::abort();
    return 0;
}
