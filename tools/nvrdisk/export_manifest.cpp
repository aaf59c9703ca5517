/*
 * Builds the JSON record of a whole-disk export and its checksum list, and writes each one through
 * a temporary ".part" file that is then renamed into place. writeManifest assembles the root from
 * the scope (disk, options, unreachable places), one object per ManifestRecording from
 * recordingValue, and the sweep figures. recordingValue adds each recording's stored index times,
 * the summary figures from its report's frame scan, its files and its damaged places. The
 * top-level "complete" holds only when nothing was unreachable and every recording reports
 * complete. SHA256SUMS is written before manifest.json, so a manifest on disk means the checksum
 * file was written first.
 */
#include "export_manifest.h"

#include <json/json.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "command_error.h"

namespace nvrdisk {
namespace {

const char* formatName(ExportFormat format) {
    switch (format) {
    case ExportFormat::Stream: return "stream";
    case ExportFormat::H264: return "h264";
    case ExportFormat::H265: return "h265";
    case ExportFormat::Mp4: return "mp4";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

Json::Value storedTime(const std::optional<std::array<uint8_t, 6>>& time) {
    // Stored bytes are year offset from 2000, then month, day, hour, minute and second:
    // {26,3,11,8,0,5} gives "2026-03-11 08:00:05".
    if (!time || ((*time)[1] == 0)) return Json::nullValue;  // month 0: no time stored
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 2000u + (*time)[0], (*time)[1], (*time)[2],
                  (*time)[3], (*time)[4], (*time)[5]);
    return text;
}

template <typename Value>
Json::Value optionalNumber(const std::optional<Value>& value) {
    // nullopt becomes JSON null; any other value is stored as an unsigned 64-bit number.
    return value ? Json::Value(Json::UInt64(*value)) : Json::Value(Json::nullValue);
}

std::string relativeName(const std::string& directory, const std::string& path) {
    // Names are written relative to the export directory with forward slashes, so DIR/ch1/a.mp4
    // becomes "ch1/a.mp4". The path is worked out from the text alone, without looking at the
    // disk.
    return std::filesystem::path(path).lexically_relative(directory).generic_string();
}

Json::Value optionsValue(const ExportOptions& options) {
    Json::Value value;
    value["format"] = formatName(options.format);
    // A null channel means every channel was exported.
    value["channel"] = options.channel ? Json::Value(*options.channel) : Json::Value(Json::nullValue);
    value["from_ms"] = optionalNumber(options.fromMs);
    value["to_ms"] = optionalNumber(options.toMs);
    value["from_time_of_day_ms"] = optionalNumber(options.fromTimeOfDayMs);
    value["to_time_of_day_ms"] = optionalNumber(options.toTimeOfDayMs);
    return value;
}

Json::Value filesValue(const std::string& directory, const ExportReport& report) {
    Json::Value files(Json::arrayValue);
    for (const ExportedFile& file : report.files) {
        Json::Value entry;
        entry["name"] = relativeName(directory, file.path);
        entry["channel"] = file.channel;
        entry["bytes"] = Json::UInt64(file.bytes);
        entry["sha256"] = file.sha256;
        entry["frames"] = Json::UInt64(file.frames);
        entry["lost_frames"] = Json::UInt64(file.lostFrames);
        entry["frames_without_key"] = Json::UInt64(file.framesWithoutKey);
        // Frame times are written as recorderTimeText, or null when the file saw no timed frame.
        entry["first_frame_time"] = file.firstTimeMs ? Json::Value(recorderTimeText(*file.firstTimeMs)) : Json::Value(Json::nullValue);
        entry["last_frame_time"] = file.lastTimeMs ? Json::Value(recorderTimeText(*file.lastTimeMs)) : Json::Value(Json::nullValue);
        files.append(entry);
    }
    return files;
}

Json::Value damageValue(const std::vector<nvrmedia::DamagedPlace>& places) {
    Json::Value damage(Json::arrayValue);
    for (const auto& place : places) {
        Json::Value entry;
        entry["stream_offset"] = Json::UInt64(place.streamOffset);
        entry["length"] = Json::UInt64(place.length);
        entry["channel"] = place.channel;
        entry["frame"] = optionalNumber(place.frameNumber);
        entry["why"] = place.why;
        damage.append(entry);
    }
    return damage;
}

// Channels, frame counts and frame times from the frame scan of the whole payload.
void summaryInto(Json::Value& value, const ExportReport& report) {
    Json::Value channels(Json::arrayValue);
    uint64_t frames = 0, lost = 0;
    std::optional<uint64_t> first, last;
    // Totals are summed over every channel; first is the earliest first time and last the latest
    // last time found in any channel.
    for (const auto& [channel, summary] : report.summary.channels) {
        channels.append(channel);
        frames += summary.frames;
        lost += summary.lostFrames;
        if (summary.firstTimeMs && (!first || *summary.firstTimeMs < *first)) first = summary.firstTimeMs;
        if (summary.lastTimeMs && (!last || *summary.lastTimeMs > *last)) last = summary.lastTimeMs;
    }
    value["channels"] = channels;
    value["frames"] = Json::UInt64(frames);
    value["lost_frames"] = Json::UInt64(lost);
    value["first_frame_time"] = first ? Json::Value(recorderTimeText(*first)) : Json::Value(Json::nullValue);
    value["last_frame_time"] = last ? Json::Value(recorderTimeText(*last)) : Json::Value(Json::nullValue);
}

Json::Value recordingValue(const std::string& directory, const ManifestRecording& recording) {
    Json::Value value;
    value["rname"] = recording.rname;
    value["complete"] = recording.complete();
    value["outside_selection"] = recording.outsideSelection;
    value["index_begin"] = storedTime(recording.indexBegin);
    value["index_end"] = storedTime(recording.indexEnd);
    value["payload_bytes"] = Json::UInt64(recording.payloadBytes);
    // Unknown figures are null, never 0.
    for (const char* name : {"channels", "frames", "lost_frames", "first_frame_time", "last_frame_time"})
        value[name] = Json::nullValue;
    // A recording without a report keeps its figures null and gets its failure text and empty file
    // and damage lists.
    if (!recording.report) {
        value["failure"] = recording.failure;
        value["files"] = Json::arrayValue;
        value["damage"] = Json::arrayValue;
        return value;
    }
    // The summary replaces the null figures set above.
    summaryInto(value, *recording.report);
    value["failure"] = recording.report->failure ? Json::Value(*recording.report->failure) : Json::Value(Json::nullValue);
    value["files"] = filesValue(directory, *recording.report);
    value["damage"] = damageValue(recording.report->damage);
    return value;
}

void writeText(const std::string& path, const std::string& text) {
    // Writing to "PATH.part" and renaming it means the final name only ever appears with its full
    // contents.
    const std::string writing = path + ".part";
    {
        std::ofstream file(writing, std::ios::binary | std::ios::trunc);
        file << text;
        // The flush reports any failed write, and the inner scope closes the stream before the
        // rename.
        if (!file.flush()) throw CommandError("cannot write " + writing);
    }
    std::error_code error;
    std::filesystem::rename(writing, path, error);
    // When the rename fails, the ".part" file is left behind.
    if (error) throw CommandError("cannot rename " + writing + " to " + path + ": " + error.message());
}

std::string checksumLines(const std::string& directory, const std::vector<ManifestRecording>& recordings) {
    std::string lines;
    for (const ManifestRecording& recording : recordings)
        if (recording.report)
            for (const ExportedFile& file : recording.report->files)
                lines += file.sha256 + "  " + relativeName(directory, file.path) + "\n";
    return lines;
}

}  // namespace

std::string recorderTimeText(uint64_t milliseconds) {
    // Integer division drops the milliseconds, which are then printed after the dot; gmtime_r
    // applies no time zone. Example: 1500 gives "1970-01-01T00:00:01.500".
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03u", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, unsigned(milliseconds % 1000));
    return text;
}

void writeManifest(const std::string& directory, const ManifestScope& scope,
                   const std::vector<ManifestRecording>& recordings, const SweepFigures& figures) {
    Json::Value root;
    root["tool"] = "nvrdisk";
    root["version"] = NVRDISK_VERSION;
    root["disk"]["drive"] = scope.disk.drive;
    root["disk"]["name"] = scope.disk.name;
    root["disk"]["bytes"] = Json::UInt64(scope.disk.bytes);
    root["options"] = optionsValue(scope.options);
    root["unreachable"] = Json::arrayValue;
    for (const std::string& place : scope.unreachable) root["unreachable"].append(place);
    // Completeness starts from having no unreachable places, and then each recording's complete()
    // is ANDed in.
    bool complete = scope.unreachable.empty();
    root["recordings"] = Json::arrayValue;
    for (const ManifestRecording& recording : recordings) {
        root["recordings"].append(recordingValue(directory, recording));
        complete = complete && recording.complete();
    }
    root["complete"] = complete;
    root["sweep"]["passes"] = figures.passes;
    root["sweep"]["requests"] = Json::UInt64(figures.requests);
    root["sweep"]["units_read"] = Json::UInt64(figures.unitsRead);
    root["sweep"]["unreadable_units"] = Json::UInt64(figures.unreadableUnits);
    // SHA256SUMS is written first, so an export that fails here leaves no manifest.json naming an
    // outcome.
    writeText(directory + "/SHA256SUMS", checksumLines(directory, recordings));
    Json::StreamWriterBuilder builder;
    // Two-space indentation, with a trailing newline added after the JSON text.
    builder["indentation"] = "  ";
    writeText(directory + "/manifest.json", Json::writeString(builder, root) + "\n");
}

}  // namespace nvrdisk
