// One file of an export: written through OutputFile (as NAME.part until finished) or to standard
// output for "-", hashed and counted as the bytes pass.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "output_file.h"
#include "sha256.h"

namespace nvrdisk {

class ExportOutput {
public:
    // Throws CommandError when the file cannot be created.
    explicit ExportOutput(std::string path);
    // Throws CommandError when the bytes cannot be written.
    void write(std::span<const uint8_t> bytes);
    // Gives the file its name; returns the SHA-256 of its bytes in lower-case hex.
    std::string finish();
    // Removes the unfinished file (nothing of it is worth keeping).
    void discard();
    // Why the file is not whole, for a failure that stops the export: where its bytes are.
    std::string unfinishedNote() const;
    const std::string& path() const { return path_; }
    uint64_t bytes() const { return bytes_; }

private:
    std::string path_;
    std::unique_ptr<OutputFile> file_;  // none for standard output
    Sha256 hash_;
    uint64_t bytes_ = 0;
};

// Writes "HASH  NAME" for `sha256sum -c` next to `path` (as PATH.sha256, NAME its last
// component, so the check runs in the file's directory); throws CommandError when it cannot.
void writeChecksumFile(const std::string& path, const std::string& sha256);

}  // namespace nvrdisk
