// `nvrdisk export --all /N/ DIR`: every recording of disk N, in the format the options ask for, in
// one sweep over its raw data area, each unit read once (see unit_sweep.h for how memory stays
// bounded), then DIR/manifest.json and DIR/SHA256SUMS. Recordings that cannot be opened, parsed or
// exported whole are named on standard error and in the manifest, and make the command fail.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

#include "command_error.h"
#include "commands.h"
#include "disk_recordings.h"
#include "export_manifest.h"
#include "export_selection.h"
#include "format.h"
#include "rname.h"
#include "export_arguments.h"
#include "output_names.h"
#include "swept_recording.h"

namespace nvrdisk {
namespace {

int driveNumberOf(const std::string& rname) {
    if (!isDrivePrefix(rname) || rname.size() > 6) throw CommandError("export --all takes a drive, /N/", TQHD_E_PARAM);
    return std::stoi(rname.substr(1, rname.size() - 2));
}

// The index file's name without ".nvr": the file name of a recording without timed frames.
std::string fallbackStem(const std::string& rname) {
    const std::string name = lastComponent(rname);
    return name.substr(0, name.size() - 4);
}

ManifestDisk describeDisk(int drive, TQHDC_HANDLE disk) {
    const char* name = TQHDC_GetDeviceInfoByRName(drivePrefix(drive).c_str(), 1);
    return {drive, name != nullptr ? name : "", uint64_t(std::max<int64_t>(TQHDC_GetFileLength(disk), 0))};
}

// The raw area is read only when there are recordings to take from it.
SweepFigures sweepArea(int drive, std::vector<SweepRecording> recordings) {
    if (recordings.empty()) return {};
    DriveUnitSource source(drive);
    SweepSettings settings;
    settings.dataUnitCount = source.dataUnitCount();
    return UnitSweep(std::move(recordings), source, settings).run();
}

struct Loaded {
    std::vector<ManifestRecording> manifest;
    std::vector<std::unique_ptr<SweptRecording>> outputs;  // null where a recording is not exported
    std::vector<SweepRecording> sweep;
    OutputNames names;  // the files' names, given so far
};

// A recording that does not load is named now; the others get their export and a place in the sweep.
void takeRecording(DiskRecording recording, const std::string& directory, const ExportOptions& options,
                   Loaded& loaded) {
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
    const ExportTarget target{"", directory, fallbackStem(recording.rname), &loaded.names};
    loaded.outputs.push_back(std::make_unique<SweptRecording>(recording.rname, recording.index->payloadLength,
                                                              std::move(recording.index->indxTable), options, target));
    loaded.sweep.push_back(
        {recording.index->payloadLength, std::move(recording.index->units), loaded.outputs.back().get()});
    loaded.manifest.push_back(std::move(entry));
}

// Index files are read one after the other, so their reads lie side by side on the volume, and
// each is parsed as it arrives (only the unit lists and tables stay, not the files' bytes).
void loadAll(const std::vector<std::string>& rnames, const std::string& directory, const ExportOptions& options,
             Loaded& loaded) {
    for (const std::string& rname : rnames) takeRecording(parseRecording(readIndexFile(rname)), directory, options, loaded);
}

// Says on standard error why a recording's export is not whole.
void nameIncomplete(const ManifestRecording& entry, const ExportOptions& options) {
    const ExportReport& report = *entry.report;
    const std::string places = std::to_string(report.damage.size()) + " damaged places (named above)";
    if (report.failure) std::cerr << "nvrdisk: " << entry.rname << ": " << *report.failure << "\n";
    else if (options.format == ExportFormat::Stream)
        std::cerr << "nvrdisk: " << entry.rname << ": the stream holds " << places << ", written as recorded\n";
    else std::cerr << "nvrdisk: " << entry.rname << ": partial: " << places << " were left out\n";
}

struct Outcome {
    size_t exported = 0;
    size_t passedOver = 0;  // recordings holding nothing of the selection
    uint64_t bytes = 0;
};

// Closes every output into its report and counts what was exported.
Outcome finishOutputs(Loaded& loaded, const ExportOptions& options) {
    Outcome outcome;
    for (size_t index = 0; index < loaded.manifest.size(); ++index) {
        if (!loaded.outputs[index]) continue;
        ManifestRecording& entry = loaded.manifest[index];
        entry.report = loaded.outputs[index]->report();
        loaded.outputs[index].reset();
        entry.outsideSelection = entry.report->files.empty() && entry.report->damage.empty() &&
                                 selectsNothing(options, entry.report->summary);
        if (entry.outsideSelection) ++outcome.passedOver;
        else if (entry.complete()) ++outcome.exported;
        else nameIncomplete(entry, options);
        for (const ExportedFile& file : entry.report->files) outcome.bytes += file.bytes;
    }
    return outcome;
}

}  // namespace

void exportWholeDisk(const ExportArguments& arguments) {
    const std::string& driveRName = arguments.rname;
    const std::string& directory = arguments.path;
    const ExportOptions options = exportOptionsOf(arguments, directory);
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
    Loaded loaded;
    loadAll(rnames, directory, options, loaded);
    const std::vector<ManifestRecording>& manifest = loaded.manifest;

    const SweepFigures figures = sweepArea(drive, std::move(loaded.sweep));
    const Outcome outcome = finishOutputs(loaded, options);
    writeManifest(directory, {describeDisk(drive, disk.get()), options, unlisted}, manifest, figures);
    const size_t wanted = manifest.size() - outcome.passedOver;
    std::cout << "Exported " << outcome.exported << " of " << wanted << " recordings (" << humanSize(outcome.bytes)
              << ") of drive " << driveRName << " to " << directory << " in " << figures.passes
              << (figures.passes == 1 ? " pass" : " passes");
    if (outcome.passedOver > 0) std::cout << "; " << outcome.passedOver << " hold nothing of the selection";
    std::cout << "; manifest.json and SHA256SUMS written\n";
    if (unlisted.empty() && outcome.exported == wanted) return;
    const std::string sentence =
        "the export is partial: " + std::to_string(wanted - outcome.exported) + " recordings are missing or incomplete" +
        (unlisted.empty() ? "" : ", " + std::to_string(unlisted.size()) + " places could not be looked into") +
        " (see above and manifest.json)";
    // Bytes the disk did not deliver fail as reads do; other failures (a codec the format cannot
    // take, say) are plain sentences.
    if (figures.unreadableUnits > 0 || !unlisted.empty() || figures.unitsOutsideArea > 0)
        throw CommandError(sentence, TQHD_E_READ);
    throw CommandError(sentence);
}

}  // namespace nvrdisk
