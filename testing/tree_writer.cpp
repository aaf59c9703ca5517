// Creates tree entries as host files; big pattern files are written in pieces to bound memory.
#include "tree_writer.h"

#include "file_descriptor.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <stdexcept>

namespace nvrtest {
namespace {

// Pattern files are written in 1 MiB pieces, so the buffer never exceeds 1 MiB whatever the file
// size.
constexpr uint64_t kPieceSize = 1 << 20;

// The entry's path relative to the tree root, checked to stay below it.
std::filesystem::path relativePath(const std::string& path) {
    // relative_path drops a leading root, so "/a" becomes "a". Normalising folds "a/../../b" to
    // "../b", which the next check refuses.
    std::filesystem::path relative = std::filesystem::path(path).relative_path().lexically_normal();
    if (relative.empty() || relative == ".")
        throw std::invalid_argument("tree entry without a name: \"" + path + "\"");
    if (*relative.begin() == "..") throw std::invalid_argument("tree entry outside the tree: " + path);
    return relative;
}

void writePatternFile(const FileDescriptor& file, uint64_t seed, uint64_t size) {
    // The buffer is no bigger than the file. For size 0 it is empty and the loop never runs.
    std::vector<uint8_t> piece(std::min(size, kPieceSize));
    for (uint64_t offset = 0; offset < size; offset += piece.size()) {
        // The last piece is trimmed: a 2.5 MiB file is written as 1, 1 and 0.5 MiB.
        std::span<uint8_t> part(piece.data(), std::min<uint64_t>(piece.size(), size - offset));
        fillPattern(seed, offset, part);
        writeAllAt(file, part.data(), part.size(), offset);
    }
}

void writeFile(const std::filesystem::path& path, const TreeEntry& entry) {
    std::filesystem::create_directories(path.parent_path());
    FileDescriptor file = openFile(path.string(), O_WRONLY | O_CREAT | O_TRUNC);
    // Given content wins, then a nonzero seed's pattern. Otherwise ftruncate gives a file of
    // entry.size zero bytes.
    if (!entry.content.empty()) {
        writeAllAt(file, entry.content.data(), entry.content.size(), 0);
    } else if (entry.seed != 0) {
        writePatternFile(file, entry.seed, entry.size);
    } else if (::ftruncate(file.get(), static_cast<off_t>(entry.size)) != 0) {
        throw std::runtime_error("cannot size " + path.string());
    }
}

}  // namespace

void writeTree(const std::string& root, const std::vector<TreeEntry>& entries) {
    for (const auto& entry : entries) {
        std::filesystem::path path = std::filesystem::path(root) / relativePath(entry.path);
        // A trailing "/" marks a directory entry; every other path is written as a file.
        if (entry.path.ends_with('/'))
            std::filesystem::create_directories(path);
        else
            writeFile(path, entry);
    }
}

}  // namespace nvrtest
