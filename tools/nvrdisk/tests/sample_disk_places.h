// Where things of a sample NVR disk image lie on the drive, found with debugfs and the boot
// record: the sectors a test makes fail (or finds unread) to hit one file block, inode or unit.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "nvr/byte_reader.h"
#include "run_process.h"

namespace nvrdisk::testing {

inline std::vector<uint8_t> imageBytes(const std::string& image, uint64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    std::ifstream file(image, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return bytes;
}

// Byte position of volume 0 (partition 1) on the drive.
inline uint64_t volumeStart(const std::string& image) {
    return uint64_t{nvr::ByteReader(imageBytes(image, 0, 512)).u32le(454)} * 512;
}

// The drive sector of logical block `block` of a file of volume 0 (1 KiB blocks).
inline uint64_t sectorOfFileBlock(const std::string& image, const std::string& path, uint64_t block) {
    const std::string volume = image + "?offset=" + std::to_string(volumeStart(image));
    const auto mapped = nvrtest::runProcess({"debugfs", "-R", "bmap " + path + " " + std::to_string(block), volume});
    const uint64_t physical = std::stoull(mapped.output.substr(mapped.output.find_last_of('\n', mapped.output.size() - 2) + 1));
    return (volumeStart(image) + physical * 1024) / 512;
}

// The drive sector that holds inode `inode` of volume 0 ("located at block B, offset 0xO").
inline uint64_t sectorOfInode(const std::string& image, uint32_t inode) {
    const std::string volume = image + "?offset=" + std::to_string(volumeStart(image));
    const std::string text = nvrtest::runProcess({"debugfs", "-R", "imap <" + std::to_string(inode) + ">", volume}).output;
    const size_t block = text.find("at block ");
    const size_t offset = text.find("offset ");
    const uint64_t within = std::stoull(text.substr(offset + 7), nullptr, 16);
    return (volumeStart(image) + std::stoull(text.substr(block + 9)) * 1024 + within) / 512;
}

// The drive sector where data unit `unit` of the raw data area begins.
inline uint64_t sectorOfUnit(const std::string& image, uint32_t unit) {
    const std::vector<uint8_t> sector = imageBytes(image, 0, 512);
    nvr::ByteReader boot(sector);
    const uint64_t area = (uint64_t{boot.u32le(454)} + boot.u32le(458)) * 512;
    const uint32_t dataStart = nvr::ByteReader(imageBytes(image, area, 512)).u32le(16);
    return (area + (uint64_t{dataStart} + unit) * 65536) / 512;
}

}  // namespace nvrdisk::testing
