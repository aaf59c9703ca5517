// A local file an output is written to, named as finished only when it is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nvrdisk {

// Writes every byte to the descriptor, again after interruptions; throws CommandError on failure.
void writeAll(int descriptor, const uint8_t* bytes, size_t count);

// A local output file. A regular file (or a new one) is written as "PATH.part" and renamed to PATH
// only when finished, so an output that stopped early never looks complete; other paths
// (/dev/null, a pipe) are written in place. Throws CommandError when it cannot be created.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    // An unfinished output is closed and stays as its ".part" file, holding the bytes written.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    int descriptor() const { return descriptor_; }
    // Closes (closing reports late write errors, a full disk on a network file system, say) and
    // gives the output its name.
    void finish();
    // Closes and removes an unfinished ".part" output: for exports that turn out to have nothing
    // to write, where a ".part" file would only suggest a partial result.
    void discard();
    // Where the bytes of an unfinished output are, for the error message.
    std::string unfinishedNote(uint64_t bytesWritten) const;

private:
    std::string path_;
    std::string writingPath_;
    int descriptor_;
};

}  // namespace nvrdisk
