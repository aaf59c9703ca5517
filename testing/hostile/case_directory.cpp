// Device directories of cases: copies keep the sample's holes; patches and cuts go to the copy.
#include "case_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "file_descriptor.h"

namespace hostile {
namespace {

// Size of the buffer copyRange reads into, so a sparse copy moves at most 1 MiB per pread and
// pwrite pair.
constexpr size_t kCopyPiece = 1 << 20;
// The length an OddSizeFile entry is cut to after the sample's first image is copied into it; it
// is not a multiple of 512.
constexpr uint64_t kOddEntrySize = 700;

// Reads errno when called, so it must be built right after the failing call, before anything else
// can change errno.
std::system_error systemError(const std::string& what) { return std::system_error(errno, std::generic_category(), what); }

std::string drivePath(const std::string& directory, int drive) {
    return directory + "/PhysicalDrive" + std::to_string(drive);
}

// Copies [begin, end) and advances by what each pread returned, so a short read just starts the
// next piece there. A read of zero or less throws, so a source that ends before `end` fails
// instead of looping; for example, 2.5 MiB with a 1 MiB buffer goes as 1, 1 and 0.5 MiB.
void copyRange(int from, int to, uint64_t begin, uint64_t end, std::vector<uint8_t>& buffer) {
    for (uint64_t position = begin; position < end;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - position));
        const ssize_t got = ::pread(from, buffer.data(), piece, static_cast<off_t>(position));
        if (got <= 0) throw systemError("reading a sample drive");
        if (::pwrite(to, buffer.data(), static_cast<size_t>(got), static_cast<off_t>(position)) != got)
            throw systemError("writing a case drive");
        position += static_cast<uint64_t>(got);
    }
}

// A zero mask writes the patch's bytes as they are; any other mask flips bits of the single byte
// at the offset and ignores the bytes. For example, 0x41 with mask 0x01 becomes 0x40.
void applyPatch(const nvrtest::FileDescriptor& image, const Patch& patch) {
    if (patch.mask == 0) return nvrtest::writeAllAt(image, patch.bytes.data(), patch.bytes.size(), patch.offset);
    uint8_t byte = 0;
    if (::pread(image.get(), &byte, 1, static_cast<off_t>(patch.offset)) != 1) throw systemError("reading a byte to flip");
    byte ^= patch.mask;
    nvrtest::writeAllAt(image, &byte, 1, patch.offset);
}

// All patches of the drive are applied in list order before any truncation, so a cut can remove
// patched bytes, and with several cuts the last one sets the size.
void damageDrive(const Case& hostileCase, int drive, const std::string& path) {
    nvrtest::FileDescriptor image = nvrtest::openFile(path, O_RDWR);
    for (const Patch& patch : hostileCase.patches)
        if (patch.drive == drive) applyPatch(image, patch);
    for (const auto& [cutDrive, size] : hostileCase.truncations)
        if (cutDrive == drive && ::ftruncate(image.get(), static_cast<off_t>(size)) != 0) throw systemError("cutting " + path);
}

// Makes the one entry that is not a sample drive; LinkLoop's link targets its own file name, so
// resolving it leads back to itself.
void addExtraEntry(const Sample& sample, ExtraEntry extra, const std::string& path) {
    switch (extra) {
    case ExtraEntry::None: return;
    case ExtraEntry::Fifo:
        if (::mkfifo(path.c_str(), 0644) != 0) throw systemError("mkfifo " + path);
        return;
    case ExtraEntry::Directory: std::filesystem::create_directory(path); return;
    case ExtraEntry::DanglingLink: std::filesystem::create_symlink("no-such-image", path); return;
    case ExtraEntry::LinkLoop: std::filesystem::create_symlink(std::filesystem::path(path).filename(), path); return;
    case ExtraEntry::EmptyFile: nvrtest::openFile(path, O_WRONLY | O_CREAT | O_TRUNC); return;
    case ExtraEntry::OddSizeFile: {
        sparseCopy(sample.first.imagePath, path);
        if (::truncate(path.c_str(), static_cast<off_t>(kOddEntrySize)) != 0) throw systemError("cutting " + path);
        return;
    }
    }
}

}  // namespace

// The target is given the source's full size first, so every range that is never written stays a
// hole.
void sparseCopy(const std::string& from, const std::string& to) {
    nvrtest::FileDescriptor source = nvrtest::openFile(from, O_RDONLY);
    nvrtest::FileDescriptor target = nvrtest::openFile(to, O_RDWR | O_CREAT | O_TRUNC);
    const off_t size = ::lseek(source.get(), 0, SEEK_END);
    if (size < 0 || ::ftruncate(target.get(), size) != 0) throw systemError("sizing " + to);
    std::vector<uint8_t> buffer(kCopyPiece);
    // SEEK_DATA fails once no data follows, which ends the loop; a failing SEEK_HOLE counts the
    // rest of the file as data.
    for (off_t data = ::lseek(source.get(), 0, SEEK_DATA); data >= 0 && data < size;) {
        off_t hole = ::lseek(source.get(), data, SEEK_HOLE);
        if (hole < 0) hole = size;
        copyRange(source.get(), target.get(), static_cast<uint64_t>(data), static_cast<uint64_t>(hole), buffer);
        data = ::lseek(source.get(), hole, SEEK_DATA);
    }
}

void buildCaseDirectory(const Sample& sample, const Case& hostileCase, const std::string& devices) {
    std::filesystem::create_directories(devices);
    const std::vector<int> damaged = hostileCase.mutatedDrives();
    for (int drive = 0; drive < kSampleDrives; ++drive) {
        // Absolute, because a relative target would be resolved against the device directory, not
        // against the working directory.
        const std::string clean = std::filesystem::absolute(drivePath(sample.directory, drive)).string();
        const std::string entry = drivePath(devices, drive);
        if (std::find(damaged.begin(), damaged.end(), drive) == damaged.end()) {
            std::filesystem::create_symlink(clean, entry);
            continue;
        }
        sparseCopy(clean, entry);
        damageDrive(hostileCase, drive, entry);
    }
    // The extra entry takes the number after the last sample drive, PhysicalDrive4.
    addExtraEntry(sample, hostileCase.extra, drivePath(devices, kSampleDrives));
}

}  // namespace hostile
