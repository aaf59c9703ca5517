// Fuzzes everything the library decodes from a drive: the boot record, superblocks, group
// descriptors, inodes, block tables and directory entries, on an image held in memory; and what
// a format reads and checks before it would write. The image's last sector also chooses sectors
// that fail to read and a read after which every read fails, so the readers' failure paths run
// on damaged structures too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "directory_lookup.h"
#include "faulty_drive.h"
#include "file.h"
#include "hard_disk.h"
#include "../maintenance/format_plan.h"
#include "nvr/byte_reader.h"

namespace {

constexpr size_t kMaxEntries = 64;
constexpr int32_t kReadPiece = 64 * 1024;
constexpr int64_t kMaxBytesPerFile = 1 << 20;

void ReadFile(drelmo::CTQHardDisk& disk, const TQHD_FIND_DATA& record) {
    drelmo::CTQFile file;
    if (file.OpenFile(&disk, &record) != TQHD_OK) return;
    std::vector<uint8_t> buffer(kReadPiece);
    (void)file.Seek(-7, 2);
    (void)file.Seek(0, 0);
    for (int64_t total = 0; total < kMaxBytesPerFile;) {
        const int32_t got = file.Read(buffer.data(), kReadPiece);
        if (got <= 0) break;
        total += got;
    }
}

void WalkDirectory(drelmo::CTQHardDisk& disk, const TQHD_FIND_DATA* from, int32_t volume, int depth) {
    auto dir = drelmo::OpenDirectory(&disk, from, volume);
    if (!dir) return;
    TQHD_FIND_DATA first{};
    if (dir->GetFindList(&first) != TQHD_OK) return;
    size_t seen = 0;
    for (const TQHD_FIND_DATA* record = &first; record != nullptr && seen < kMaxEntries; record = record->pNext, ++seen) {
        ReadFile(disk, *record);
        if (record->lType == TQHD_TYPE_DIRECTORY && depth < 2) WalkDirectory(disk, record, -1, depth + 1);
    }
}

// Faults chosen by the last 16 bytes of the image (a seed image keeps zeros there: no faults).
nvrtest::DriveFaults FaultsOf(const std::vector<uint8_t>& image) {
    nvrtest::DriveFaults faults;
    nvr::ByteReader tail(image.data() + image.size() - 16, 16);
    const uint64_t sectors = image.size() / 512;
    const uint32_t failing = tail.u32le(0);
    if (failing != 0) faults.failingReads.push_back({failing % sectors, uint64_t{1} + tail.u8(4) % 16u});
    const uint16_t budget = tail.u16le(8);
    if (budget != 0) faults.readsBeforeFailure = budget;
    return faults;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    image.resize(std::max<size_t>(512, (size + 511) / 512 * 512), 0);
    auto planned = platform::makeMemoryDrive(image);
    drelmo::CTQHardDisk disk;
    TQHD_DISK_INFO info{80, 0, 1, 0, {}};
    nvrtest::DriveFaults faults = FaultsOf(image);
    auto drive = std::make_unique<nvrtest::FaultyDrive>(platform::makeMemoryDrive(std::move(image)), std::move(faults));
    if (disk.State()->ProbeWith(std::move(drive), &info) != TQHD_OK) return 0;
    (void)disk.State()->ReadName();
    TQHD_DRIVER_INFO volumes[4]{};
    int32_t count = 0;
    if (disk.GetPartitions(volumes, &count) != TQHD_OK) return 0;
    for (int32_t volume = 0; volume < count; ++volume) WalkDirectory(disk, nullptr, volume, 0);
    (void)drelmo::planFormat(*planned, disk.State()->VolumeRecords(), planned->length());
    return 0;
}
