// The export command's options: the format named or implied by the file name, the channel, and
// the times of the recorder's clock that cut the video formats.
#include "export_arguments.h"

#include <CLI/CLI.hpp>
#include <strings.h>

#include <cstring>

#include "command_error.h"
#include "export_time.h"

namespace nvrdisk {
namespace {

// Compares the tail of text case-insensitively, so "CLIP.MP4" ends with ".mp4"; the length check
// keeps the pointer inside the string.
bool endsWith(const std::string& text, const char* ending) {
    const size_t length = std::strlen(ending);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, ending) == 0;
}

// Only the exact lowercase names are accepted, so "MP4" throws.
ExportFormat formatOfName(const std::string& name) {
    if (name == "stream") return ExportFormat::Stream;
    if (name == "h264") return ExportFormat::H264;
    if (name == "h265") return ExportFormat::H265;
    if (name == "mp4") return ExportFormat::Mp4;
    throw CommandError("--format " + name + " is not a format: use stream, h264, h265 or mp4");
}

void takeTime(const std::string& option, const std::string& text, std::optional<uint64_t>& absoluteMs,
              std::optional<uint32_t>& timeOfDayMs) {
    // An empty option leaves both optionals unset, meaning no bound on that side.
    if (text.empty()) return;
    const std::optional<ExportTime> time = parseExportTime(text);
    if (!time) throw CommandError(option + " \"" + text + "\" is not a time: use " + exportTimeForms());
    // Both fields are overwritten from the parsed time, whichever of them the parse filled.
    absoluteMs = time->absoluteMs;
    timeOfDayMs = time->timeOfDayMs;
}

}  // namespace

void addExportOptions(CLI::App& exporter, ExportArguments& arguments) {
    exporter.add_option("--format", arguments.format,
                        "stream (payload and INDX table as served), h264 or h265 (one channel's elementary "
                        "stream), mp4 (a video track per channel); default from FILE's extension");
    exporter.add_option("--channel", arguments.channel, "Export only channel N (h264/h265 need it when the "
                                                        "recording holds several channels)");
    exporter.add_option("--from", arguments.from,
                        "Start at the key frame at or before this time, e.g. \"2026-03-11 08:00:05\" or \"08:00:05\"");
    exporter.add_option("--to", arguments.to, "End with the last frame at or before this time");
}

ExportFormat formatOfExtension(const std::string& path) {
    // Checked in order; a name with none of these endings, or with none at all, falls through to
    // Stream.
    if (endsWith(path, ".h264") || endsWith(path, ".264")) return ExportFormat::H264;
    if (endsWith(path, ".h265") || endsWith(path, ".265") || endsWith(path, ".hevc")) return ExportFormat::H265;
    if (endsWith(path, ".mp4")) return ExportFormat::Mp4;
    return ExportFormat::Stream;
}

ExportOptions exportOptionsOf(const ExportArguments& arguments, const std::string& outputPath) {
    ExportOptions options;
    // A --format value wins over the output's extension, so "--format h264 out.mp4" writes h264.
    options.format = arguments.format.empty() ? formatOfExtension(outputPath) : formatOfName(arguments.format);
    options.channel = arguments.channel;
    takeTime("--from", arguments.from, options.fromMs, options.fromTimeOfDayMs);
    takeTime("--to", arguments.to, options.toMs, options.toTimeOfDayMs);
    // Bounds are compared only with bounds of the same kind, absolute with absolute and time of
    // day with time of day: "--from 09:00:00 --to 08:00:00" throws, but a time of day against a
    // full date is not compared.
    const bool fromAfterTo = (options.fromMs && options.toMs && *options.fromMs > *options.toMs) ||
                             (options.fromTimeOfDayMs && options.toTimeOfDayMs &&
                              *options.fromTimeOfDayMs > *options.toTimeOfDayMs);
    if (fromAfterTo) throw CommandError("--from " + arguments.from + " comes after --to " + arguments.to);
    return options;
}

}  // namespace nvrdisk
