// Unread ranges of an image: the bytes a rescue could not read are zeros in the image, and a drive
// served from such an image must fail there as the original drive did, not deliver the zeros.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive.h"

namespace platform {

struct ByteRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Sorted by offset, ranges that overlap or touch joined, empty ones left out.
std::vector<ByteRange> mergedRanges(std::vector<ByteRange> ranges);
// The list file's text: one "OFFSET LENGTH" line per range, decimal bytes.
std::string formatUnreadRanges(std::span<const ByteRange> ranges);
// The ranges of a list file, sorted and merged; nothing when a line is not two decimal numbers, a
// length is 0 or a range runs past 2^64.
std::optional<std::vector<ByteRange>> parseUnreadRanges(std::string_view text);

// `drive` with every read that touches an unread byte failing as a bad sector does: -1, errno
// EIO (a batch stops before such a piece). Writes, the length and flushes pass through.
std::unique_ptr<Drive> withUnreadRanges(std::unique_ptr<Drive> drive, std::vector<ByteRange> unread);

// The list of drive N: PhysicalDrive<N>.unread beside the drive in the device directory; empty
// without a device directory (real drives have no such list).
std::string unreadRangesPath(int number);
// Drive N as opened, wrapped when its list exists. Null with errno EIO when the list exists but
// cannot be read or is malformed: the drive is not served as if every byte were known.
std::unique_ptr<Drive> withUnreadRangesOfDrive(int number, std::unique_ptr<Drive> drive);

}  // namespace platform
