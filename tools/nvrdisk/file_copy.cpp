// The read-and-write loop shared by `cat` and `dump`.
#include "file_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "command_error.h"
#include "name_diagnosis.h"
#include "progress_bar.h"
#include "rname.h"

namespace nvrdisk {
namespace {

constexpr uint64_t pieceBytes = 1 << 20;
constexpr uint64_t sectorBytes = 512;

// Files are read until the library reports the end; a drive is read by sector counts because
// the drive layer refuses reads that are not whole sectors.
uint64_t nextPieceLength(const ReadSource& source, uint64_t done) {
    if (!source.wholeDrive) return pieceBytes;
    const uint64_t remaining = source.length > done ? source.length - done : 0;
    return std::min(pieceBytes, remaining) / sectorBytes * sectorBytes;
}

std::string describeSource(const ReadSource& source) {
    return source.wholeDrive ? "drive " + source.name : source.name;
}

[[noreturn]] void throwReadFailure(const ReadSource& source, int32_t result, uint64_t position) {
    const std::string where = " at byte " + std::to_string(position) + " of " + std::to_string(source.length);
    if (result == -2)
        throw CommandError("the disk is being formatted; reading " + describeSource(source) + " stopped" + where,
                           TQHD_E_FORMATTING);
    throw CommandError("cannot read " + describeSource(source) + where + " (the disk did not deliver it)",
                       TQHD_E_READ);
}

// A drive read of many sectors fails whole when one sector is bad: read that piece again sector by
// sector, writing the good sectors, and return how many came before the first bad one.
uint64_t salvageSectors(const ReadSource& source, uint8_t* buffer, uint64_t piece, int outputDescriptor) {
    uint64_t good = 0;
    while (good < piece) {
        const int32_t got = TQHDC_ReadFile(source.handle.get(), buffer, static_cast<int32_t>(sectorBytes));
        if (got != static_cast<int32_t>(sectorBytes)) break;
        writeAll(outputDescriptor, buffer, sectorBytes);
        good += sectorBytes;
    }
    return good;
}

// The loop of copyToDescriptor; `done` counts the bytes written, also when it throws.
void copyLoop(const ReadSource& source, int outputDescriptor, ProgressBar& progress, uint64_t& done) {
    std::vector<uint8_t> buffer(pieceBytes);
    for (uint64_t piece = nextPieceLength(source, done); piece > 0; piece = nextPieceLength(source, done)) {
        const int32_t got = TQHDC_ReadFile(source.handle.get(), buffer.data(), static_cast<int32_t>(piece));
        if (got == -1 && source.wholeDrive && piece > sectorBytes) {
            done += salvageSectors(source, buffer.data(), piece, outputDescriptor);
            progress.update(done);
            throwReadFailure(source, got, done);
        }
        if (got < 0) throwReadFailure(source, got, done);
        if (got == 0) break;
        writeAll(outputDescriptor, buffer.data(), static_cast<size_t>(got));
        done += static_cast<uint64_t>(got);
        progress.update(done);
    }
    progress.finish(done);
    const uint64_t expected = source.wholeDrive ? source.length / sectorBytes * sectorBytes : source.length;
    if (done < expected)
        throw CommandError(describeSource(source) + " ended after " + std::to_string(done) + " of " +
                               std::to_string(source.length) + " bytes: the library reported its end early",
                           TQHD_E_READ);
    if (source.wholeDrive && done < source.length)
        std::fprintf(stderr, "nvrdisk: the last %llu bytes are not a whole sector and were not read\n",
                     static_cast<unsigned long long>(source.length - done));
}

}  // namespace

ReadSource openSource(const std::string& rname) {
    ReadSource source;
    source.name = rname;
    source.wholeDrive = isDrivePrefix(rname);
    source.handle = LibraryHandle(TQHDC_OpenFileByRName(rname.c_str()));
    // The library answers an RName it cannot resolve with a null handle; its code for that case
    // is TQHD_E_PARAM.
    if (!source.handle && source.wholeDrive)
        throw CommandError("drive " + rname + " is not a listed NVR disk (see nvrdisk list)", TQHD_E_PARAM);
    if (!source.handle) throw explainUnopened(rname, "no file " + rname + " on a listed NVR disk");
    const int64_t length = TQHDC_GetFileLength(source.handle.get());
    if (length < 0) throw CommandError("cannot learn the length of " + rname, TQHD_E_READ);
    source.length = static_cast<uint64_t>(length);
    return source;
}

uint64_t copyToDescriptor(const ReadSource& source, int outputDescriptor, ProgressBar& progress) {
    uint64_t done = 0;
    copyLoop(source, outputDescriptor, progress, done);
    return done;
}

uint64_t copyToFile(const ReadSource& source, const std::string& outputPath) {
    OutputFile output(outputPath);
    ProgressBar progress(source.length, isatty(STDERR_FILENO) == 1);
    uint64_t done = 0;
    try {
        copyLoop(source, output.descriptor(), progress, done);
    } catch (const CommandError& error) {
        const std::string sentence = error.what() + output.unfinishedNote(done);
        if (error.code()) throw CommandError(sentence, *error.code());
        throw CommandError(sentence);
    }
    output.finish();
    return done;
}

}  // namespace nvrdisk
