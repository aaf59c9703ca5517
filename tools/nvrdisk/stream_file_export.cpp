#include "stream_file_export.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_error.h"
#include "sha256.h"

namespace nvrdisk {
namespace {

void writeAll(int descriptor, const uint8_t* bytes, size_t count, const std::string& path) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw CommandError("cannot write " + path + ": " + std::strerror(errno));
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

}  // namespace

StreamFileExport::StreamFileExport(std::string rname, std::string path, std::vector<uint8_t> indxTable)
    : rname_(std::move(rname)), path_(std::move(path)), indxTable_(std::move(indxTable)), output_(path_),
      digest_(std::make_unique<Sha256>()) {
    report_.rname = rname_;
}

StreamFileExport::~StreamFileExport() = default;

void StreamFileExport::write(std::span<const uint8_t> bytes) {
    writeAll(output_.descriptor(), bytes.data(), bytes.size(), path_);
    digest_->add(bytes);
    written_ += bytes.size();
}

void StreamFileExport::payload(std::span<const uint8_t> bytes) {
    scanner_.feed(bytes);
    if (!report_.failure) write(bytes);
}

void StreamFileExport::hole(uint64_t count, const std::string& why) {
    scanner_.hole(count, why);
    if (report_.failure) return;  // the stream already ended at an earlier hole
    report_.damage.push_back({written_, count, 0, std::nullopt, why});
    report_.failure = why + " at stream byte " + std::to_string(written_) + output_.unfinishedNote(written_);
    std::fprintf(stderr, "nvrdisk: %s: %s\n", rname_.c_str(), report_.failure->c_str());
}

ExportReport StreamFileExport::finish() {
    scanner_.finish();
    report_.summary = std::move(frames_.summary);
    if (report_.failure) return std::move(report_);
    write(indxTable_);
    output_.finish();
    report_.files.push_back({path_, 0, written_, digest_->hex(), 0, 0, std::nullopt, std::nullopt});
    return std::move(report_);
}

}  // namespace nvrdisk
