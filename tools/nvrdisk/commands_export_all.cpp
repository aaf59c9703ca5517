// `nvrdisk export --all /N/ DIR`: every recording of disk N in one sweep over its raw data area,
// each unit read once (see unit_sweep.h for how memory stays bounded), then DIR/manifest.json and
// DIR/SHA256SUMS. Recordings that cannot be opened, parsed or read whole are named on standard
// error and in the manifest, and make the command fail.
#include <filesystem>
#include <iostream>
#include <memory>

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

// "0_record_ch1-20260311-080000.stream" for /N/0/record/ch1-20260311-080000.nvr: unique per
// index file, readable without the manifest.
std::string streamFileName(const std::string& rname) {
    std::string stem = rname.substr(rname.find('/', 1) + 1);
    stem.resize(stem.size() - 4);  // ".nvr"
    for (char& character : stem)
        if (character == '/') character = '_';
    return stem + ".stream";
}

ManifestDisk describeDisk(int drive, const DriveUnitSource& source) {
    const char* name = TQHDC_GetDeviceInfoByRName(drivePrefix(drive).c_str(), 1);
    return {drive, name != nullptr ? name : "", source.driveBytes()};
}

// Recordings that do not load are named now; the others get their output and a place in the sweep.
void loadAll(const std::vector<std::string>& rnames, const std::string& directory,
             std::vector<ManifestRecording>& manifest, std::vector<std::unique_ptr<StreamFileExport>>& outputs,
             std::vector<SweepRecording>& sweep) {
    for (const std::string& rname : rnames) {
        DiskRecording loaded = loadRecording(rname);
        ManifestRecording entry;
        entry.rname = rname;
        if (!loaded.index) {
            entry.failure = loaded.failure;
            std::cerr << "nvrdisk: " << rname << ": not exported: " << loaded.failure << "\n";
            manifest.push_back(std::move(entry));
            outputs.push_back(nullptr);
            continue;
        }
        entry.indexBegin = loaded.index->begin;
        entry.indexEnd = loaded.index->end;
        entry.payloadBytes = loaded.index->payloadLength;
        outputs.push_back(std::make_unique<StreamFileExport>(rname, directory + "/" + streamFileName(rname),
                                                             loaded.index->indxTable));
        sweep.push_back({loaded.index->payloadLength, std::move(loaded.index->units), outputs.back().get()});
        manifest.push_back(std::move(entry));
    }
}

}  // namespace

void exportWholeDisk(const std::string& driveRName, const std::string& directory, const ExportOptions& options) {
    if (options.format != ExportFormat::Stream || options.channel || options.fromMs || options.toMs)
        throw CommandError("export --all writes the stream format for now; --format, --channel, --from and --to "
                           "need the video export",
                           TQHD_E_PARAM);
    const int drive = driveNumberOf(driveRName);
    DriveUnitSource source(drive);
    LibraryHandle disk(TQHDC_OpenHardDiskByRName(driveRName.c_str()));
    if (!disk) throw CommandError("drive " + driveRName + " is not a listed NVR disk", TQHD_E_PARAM);
    std::vector<std::string> unlisted;
    const std::vector<std::string> rnames = findIndexFiles(disk.get(), drive, unlisted);
    for (const std::string& rname : unlisted)
        std::cerr << "nvrdisk: " << rname << ": cannot be listed; recordings in it are not exported\n";

    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw CommandError("cannot create " + directory + ": " + error.message());
    std::vector<ManifestRecording> manifest;
    std::vector<std::unique_ptr<StreamFileExport>> outputs;
    std::vector<SweepRecording> sweep;
    loadAll(rnames, directory, manifest, outputs, sweep);

    SweepSettings settings;
    settings.dataUnitCount = source.dataUnitCount();
    const SweepFigures figures = UnitSweep(std::move(sweep), source, settings).run();
    size_t exported = 0;
    uint64_t bytes = 0;
    for (size_t index = 0; index < manifest.size(); ++index) {
        if (!outputs[index]) continue;
        manifest[index].report = outputs[index]->finish();
        outputs[index].reset();
        if (manifest[index].complete()) ++exported;
        for (const ExportedFile& file : manifest[index].report->files) bytes += file.bytes;
    }
    writeManifest(directory, describeDisk(drive, source), options, manifest, figures);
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
