#include "sample_recordings.h"

#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "sample_video.h"

namespace nvrdisk {
namespace {

std::vector<uint32_t> unitRun(uint32_t first, uint32_t count) {
    std::vector<uint32_t> units(count);
    std::iota(units.begin(), units.end(), first);
    return units;
}

std::vector<uint32_t> joined(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> units;
    for (const auto& part : parts) units.insert(units.end(), part.begin(), part.end());
    return units;
}

nvrtest::VideoFramePlan framePlan(const nvrsample::SampleFrame& frame) {
    return {frame.facts, {frame.accessUnit.begin(), frame.accessUnit.end()}};
}

// Year - 2000, month, day, hour, minute, second of a recorder-clock time (the sample's times all
// fall on 2026-03-11, in the morning).
nvrtest::StoredTime storedTime(uint64_t timeMs) {
    const uint64_t ofDay = timeMs / 1000 % 86400;
    if (timeMs / 1000 / 86400 != nvrsample::kCamerasStartMs / 1000 / 86400) throw std::logic_error("sample time off its day");
    return {26, 3, 11, static_cast<uint8_t>(ofDay / 3600), static_cast<uint8_t>(ofDay / 60 % 60), static_cast<uint8_t>(ofDay % 60)};
}

// A recording of `frames` (in stream order) named after its first channel and start time; its
// units are still to be placed.
nvrtest::RecordingPlan recordingOf(std::vector<nvrtest::VideoFramePlan> frames, const char* namePrefix, uint8_t channel,
                                   nvrtest::IndexStyle style) {
    nvrtest::RecordingPlan recording;
    recording.channel = channel;
    recording.seed = 100 + channel;
    recording.style = style;
    recording.begin = storedTime(*frames.front().facts.timeMs);
    recording.end = storedTime(*frames.back().facts.timeMs);
    char name[64];
    std::snprintf(name, sizeof name, "record/%s-20260311-%02u%02u%02u.nvr", namePrefix, recording.begin[3],
                  recording.begin[4], recording.begin[5]);
    recording.indexPath = name;
    recording.video = std::move(frames);
    recording.payloadLength = nvrtest::videoPayloadLength(recording.video);
    return recording;
}

nvrtest::RecordingPlan channelRecording(int channel, nvrsample::StreamCodec codec, nvrtest::IndexStyle style) {
    std::vector<nvrtest::VideoFramePlan> frames;
    for (const nvrsample::SampleFrame& frame : nvrsample::keptStreamFrames(nvrsample::keptStreamIndex(channel, codec)))
        frames.push_back(framePlan(frame));
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "ch%d", channel);
    return recordingOf(std::move(frames), prefix, static_cast<uint8_t>(channel), style);
}

// The first seconds of the four H.264 channels, frame by frame in time order (channel order
// within one instant). Channel 0 in the head and block records: the recording holds every channel.
nvrtest::RecordingPlan interleavedRecording(nvrtest::IndexStyle style) {
    std::vector<std::vector<nvrsample::SampleFrame>> channels;
    for (int channel = 1; channel <= 4; ++channel)
        channels.push_back(nvrsample::keptStreamFrames(nvrsample::keptStreamIndex(channel, nvrsample::StreamCodec::H264)));
    std::vector<nvrtest::VideoFramePlan> frames;
    for (size_t number = 0; number < size_t{sampleInterleavedSeconds} * nvrsample::kFramesPerSecond; ++number)
        for (const auto& channel : channels) frames.push_back(framePlan(channel.at(number)));
    return recordingOf(std::move(frames), "mix", 0, style);
}

// Places a recording's blocks on the units listed, which must be enough.
void place(nvrtest::RecordingPlan& recording, std::vector<uint32_t> units) {
    const uint64_t blocks = (recording.payloadLength + nvrtest::kRawUnitSize - 1) / nvrtest::kRawUnitSize;
    if (units.size() < blocks) throw std::logic_error(recording.indexPath + ": too few units planned");
    units.resize(blocks);
    recording.dataUnits = std::move(units);
}

}  // namespace

std::vector<nvrtest::RecordingPlan> sampleRecordings() {
    using nvrsample::StreamCodec;
    using nvrtest::IndexStyle;
    // Channel 1: a run, then a unit placed before it.
    nvrtest::RecordingPlan first = channelRecording(1, StreamCodec::H264, IndexStyle::FrameLists);
    place(first, joined({unitRun(60, 2), unitRun(20, 5)}));
    // Channel 2: two runs, the later one first.
    nvrtest::RecordingPlan second = channelRecording(2, StreamCodec::H264, IndexStyle::KeyRecords);
    place(second, joined({unitRun(150, 2), unitRun(130, 10)}));
    // Channel 3: every unit in a different place, and garbage between some records.
    nvrtest::RecordingPlan third = channelRecording(3, StreamCodec::H264, IndexStyle::Mixed);
    std::vector<uint32_t> scattered = nvrtest::scatteredUnits(40, 46, 3);
    for (uint32_t& unit : scattered) unit += 200;
    place(third, scattered);
    third.garbageEvery = 3;
    // Channel 4: one run, mode-2 records.
    nvrtest::RecordingPlan fourth = channelRecording(4, StreamCodec::H264, IndexStyle::FourFrames);
    place(fourth, unitRun(30, 26));
    // The interleaved recording: long runs with a gap, mode-3 records.
    nvrtest::RecordingPlan mixed = interleavedRecording(IndexStyle::OtherMode);
    place(mixed, joined({unitRun(80, 12), unitRun(100, 14)}));
    // The H.265 clip: one unit.
    nvrtest::RecordingPlan clip = channelRecording(1, StreamCodec::H265, IndexStyle::KeyRecords);
    place(clip, unitRun(125, 2));
    return {first, second, third, fourth, mixed, clip};
}

}  // namespace nvrdisk
