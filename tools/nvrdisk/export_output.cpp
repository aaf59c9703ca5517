// Hashing while writing lets an export to a pipe or standard output still give its SHA-256.
#include "export_output.h"

#include <unistd.h>

#include <fstream>
#include <utility>

#include "command_error.h"

namespace nvrdisk {

// The path "-" means standard output: no OutputFile is made, so finish and discard leave nothing
// to close or remove, and unfinishedNote can only report the byte count.
ExportOutput::ExportOutput(std::string path) : path_(std::move(path)) {
    if (path_ != "-") file_ = std::make_unique<OutputFile>(path_);
}

void ExportOutput::write(std::span<const uint8_t> bytes) {
    writeAll(file_ ? file_->descriptor() : STDOUT_FILENO, bytes.data(), bytes.size());
    // The hash and the count are updated only after writeAll returns, so bytes_ counts only the
    // bytes of calls that did not throw.
    hash_.update(bytes);
    bytes_ += bytes.size();
}

std::string ExportOutput::finish() {
    if (file_) file_->finish();
    return hash_.finishHex();
}

void ExportOutput::discard() {
    if (file_) file_->discard();
}

std::string ExportOutput::unfinishedNote() const {
    if (!file_) return "; standard output received the first " + std::to_string(bytes_) + " bytes";
    return file_->unfinishedNote(bytes_);
}

void writeChecksumFile(const std::string& path, const std::string& sha256) {
    const size_t slash = path.find_last_of('/');
    // For "out/cam1.mp4" the name is "cam1.mp4"; a path without a slash is kept whole.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string checksumPath = path + ".sha256";
    std::ofstream file(checksumPath, std::ios::trunc);
    file << sha256 << "  " << name << "\n";
    file.close();
    // Checking the stream after close catches failures of opening, writing and flushing alike.
    if (!file) throw CommandError("cannot write " + checksumPath);
}

}  // namespace nvrdisk
