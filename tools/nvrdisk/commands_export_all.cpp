// `nvrdisk export --all /N/ DIR`: every recording of disk N in one sweep over its raw data area,
// each unit read once (see unit_sweep.h for how memory stays bounded), then DIR/manifest.json and
// DIR/SHA256SUMS. Recordings that cannot be opened, parsed or read whole are named on standard
// error and in the manifest, and make the command fail.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

#include "command_error.h"
#include "commands.h"
#include "disk_recordings.h"
#include "export_manifest.h"
#include "format.h"
#include "rname.h"
#include "stream_file_export.h"

namespace nvrdisk {
namespace {

int driveNumberOf(const std::string& rname) {
    if (!isDrivePrefix(rname) || rname.size() > 6) throw CommandError("export --all takes a drive, /N/", TQHD_E_PARAM);
    return std::stoi(rname.substr(1, rname.size() - 2));
}

// "0_record_ch1-20260311-080000.stream" for /N/0/record/ch1-20260311-080000.nvr, readable without
// the manifest; "~2", "~3"... before ".stream" where two index files would get the same name
// (/N/0/a_b.nvr and /N/0/a/b.nvr).
std::string streamFileName(const std::string& rname, std::set<std::string>& taken) {
    std::string stem = rname.substr(rname.find('/', 1) + 1);
    stem.resize(stem.size() - 4);  // ".nvr"
    for (char& character : stem)
        if (character == '/') character = '_';
    std::string name = stem + ".stream";
    for (int copy = 2; !taken.insert(name).second; ++copy) name = stem + "~" + std::to_string(copy) + ".stream";
    return name;
}

ManifestDisk describeDisk(int drive, TQHDC_HANDLE disk) {
    const char* name = TQHDC_GetDeviceInfoByRName(drivePrefix(drive).c_str(), 1);
    return {drive, name != nullptr ? name : "", uint64_t(std::max<int64_t>(TQHDC_GetFileLength(disk), 0))};
}

// The raw area is read only when the library opened recordings (and so found the area itself).
SweepFigures sweepArea(int drive, std::vector<SweepRecording> recordings) {
    if (recordings.empty()) return {};
    DriveUnitSource source(drive);
    SweepSettings settings;
    settings.dataUnitCount = source.dataUnitCount();
    return UnitSweep(std::move(recordings), source, settings).run();
}

// Index files are read a group at a time, then opened with the library: the reads of one group lie
// side by side on the volume, and each open costs only the library's reads of the boot record and
// RawSuperBlock. A group holds at most this many bytes of index files.
constexpr size_t kIndexGroupBytes = 64 << 20;

struct Loaded {
    std::vector<ManifestRecording> manifest;
    std::vector<std::unique_ptr<StreamFileExport>> outputs;  // null where a recording is not exported
    std::vector<SweepRecording> sweep;
    std::set<std::string> names;  // output names given so far
};

// A recording that does not load is named now; the others get their output and a place in the sweep.
void takeRecording(DiskRecording recording, const std::string& directory, Loaded& loaded) {
    ManifestRecording entry;
    entry.rname = recording.rname;
    if (!recording.index) {
        entry.failure = recording.failure;
        std::cerr << "nvrdisk: " << recording.rname << ": not exported: " << recording.failure << "\n";
        loaded.manifest.push_back(std::move(entry));
        loaded.outputs.push_back(nullptr);
        return;
    }
    entry.indexBegin = recording.index->begin;
    entry.indexEnd = recording.index->end;
    entry.payloadBytes = recording.index->payloadLength;
    const std::string path = directory + "/" + streamFileName(recording.rname, loaded.names);
    loaded.outputs.push_back(
        std::make_unique<StreamFileExport>(recording.rname, path, std::move(recording.index->indxTable)));
    loaded.sweep.push_back(
        {recording.index->payloadLength, std::move(recording.index->units), loaded.outputs.back().get()});
    loaded.manifest.push_back(std::move(entry));
}

Loaded loadAll(TQHDC_HANDLE disk, const std::vector<std::string>& rnames, const std::string& directory) {
    Loaded loaded;
    for (size_t next = 0; next < rnames.size();) {
        std::vector<IndexFile> group;
        size_t groupBytes = 0;
        for (; next < rnames.size() && groupBytes < kIndexGroupBytes; ++next) {
            group.push_back(readIndexFile(rnames[next]));
            groupBytes += group.back().bytes.size();
        }
        for (const IndexFile& file : group) takeRecording(openRecording(disk, file), directory, loaded);
    }
    return loaded;
}

// Closes every output into its report; returns how many recordings are complete, and their bytes.
size_t finishOutputs(Loaded& loaded, uint64_t& bytes) {
    size_t complete = 0;
    for (size_t index = 0; index < loaded.manifest.size(); ++index) {
        if (!loaded.outputs[index]) continue;
        ManifestRecording& entry = loaded.manifest[index];
        entry.report = loaded.outputs[index]->finish();
        loaded.outputs[index].reset();
        if (entry.complete()) ++complete;
        for (const ExportedFile& file : entry.report->files) bytes += file.bytes;
    }
    return complete;
}

}  // namespace

void exportWholeDisk(const std::string& driveRName, const std::string& directory, const ExportOptions& options) {
    if (options.format != ExportFormat::Stream || options.channel || options.fromMs || options.toMs)
        throw CommandError("export --all writes the stream format for now; --format, --channel, --from and --to "
                           "need the video export",
                           TQHD_E_PARAM);
    const int drive = driveNumberOf(driveRName);
    LibraryHandle disk(TQHDC_OpenHardDiskByRName(driveRName.c_str()));
    if (!disk) throw CommandError("drive " + driveRName + " is not a listed NVR disk", TQHD_E_PARAM);
    std::vector<std::string> unlisted;
    const std::vector<std::string> rnames = findIndexFiles(disk.get(), drive, unlisted);
    for (const std::string& rname : unlisted)
        std::cerr << "nvrdisk: " << rname << ": cannot be listed; recordings in it are not exported\n";

    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw CommandError("cannot create " + directory + ": " + error.message());
    Loaded loaded = loadAll(disk.get(), rnames, directory);
    const std::vector<ManifestRecording>& manifest = loaded.manifest;

    const SweepFigures figures = sweepArea(drive, std::move(loaded.sweep));
    uint64_t bytes = 0;
    const size_t exported = finishOutputs(loaded, bytes);
    writeManifest(directory, {describeDisk(drive, disk.get()), options, unlisted}, manifest, figures);
    std::cout << "Exported " << exported << " of " << manifest.size() << " recordings (" << humanSize(bytes)
              << ") of drive " << driveRName << " to " << directory << " in " << figures.passes
              << (figures.passes == 1 ? " pass" : " passes") << "; manifest.json and SHA256SUMS written\n";
    if (!unlisted.empty() || exported < manifest.size())
        throw CommandError("the export is partial: " + std::to_string(manifest.size() - exported) +
                               " recordings are missing or incomplete" +
                               (unlisted.empty() ? "" : ", " + std::to_string(unlisted.size()) +
                                                            " directories could not be listed") +
                               " (see above and manifest.json)",
                           TQHD_E_READ);
}

}  // namespace nvrdisk
