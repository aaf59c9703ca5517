// Builds the disk for the video export benchmark: one recording of real H.264 of at least 512 MiB,
// the access units of an Annex-B stream (split at its delimiters) repeated with running times and
// frame numbers, in the frame layout a recorder writes, its units side by side in the raw area.
//   make_bench_video_recording DEVICE_DIR STREAM.h264  ->  "<payload bytes> <frames>"
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>

#include "access_units.h"
#include "recording_builder.h"

namespace {

constexpr uint64_t kLeastPayload = uint64_t{512} << 20;
constexpr uint64_t kStartMs = 1773219600000ull;  // 2026-03-11 09:00:00 on the recorder's clock

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

nvrtest::RecordingPlan videoRecording(const std::vector<nvrsample::AccessUnit>& units) {
    nvrtest::RecordingPlan recording;
    recording.indexPath = "video.nvr";
    recording.begin = {26, 3, 11, 9, 0, 0};
    recording.end = {26, 3, 11, 23, 59, 59};
    uint64_t bytes = nvrtest::kPayloadHeadSize;
    for (uint32_t number = 0; bytes < kLeastPayload; ++number) {
        const nvrsample::AccessUnit& unit = units[number % units.size()];
        nvrtest::VideoFramePlan frame;
        frame.facts.channel = 1;
        frame.facts.kind = unit.key() ? nvrmedia::FrameKind::Key : nvrmedia::FrameKind::Video;
        frame.facts.timeMs = kStartMs + uint64_t{number} * 40;
        frame.facts.number = number;
        if (unit.key()) frame.facts.picture = nvrmedia::PictureFacts{1280, 720, 25, nvrmedia::Codec::H264};
        frame.accessUnit.assign(unit.bytes.begin(), unit.bytes.end());
        recording.video.push_back(std::move(frame));
        bytes += nvrmedia::kFrameHeaderSize + unit.bytes.size() +
                 (unit.key() ? nvrmedia::kKeyFrameFactsSize : nvrmedia::kFrameTimingSize);
    }
    recording.payloadLength = nvrtest::videoPayloadLength(recording.video);
    recording.dataUnits.resize((recording.payloadLength + nvrtest::kRawUnitSize - 1) / nvrtest::kRawUnitSize);
    std::iota(recording.dataUnits.begin(), recording.dataUnits.end(), 0);
    return recording;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DEVICE_DIR STREAM.h264\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<uint8_t> stream = readFile(argv[2]);
        const auto units = nvrsample::splitAccessUnits(stream, nvrsample::StreamCodec::H264);
        if (!units || units->empty() || !units->front().key())
            throw std::runtime_error("the stream must begin with an access unit delimiter and a key frame");
        const nvrtest::RecordingPlan recording = videoRecording(*units);
        nvrtest::DiskPlan plan = nvrtest::standardNvrDisk({}, "BENCH-VIDEO");
        plan.partitions[1].sizeBytes = (recording.dataUnits.size() + 64) * nvrtest::kRawUnitSize;
        nvrtest::addRecordingDisk(nvrtest::DeviceDirectory(argv[1]), 1, plan, {recording});
        std::printf("%llu %zu\n", static_cast<unsigned long long>(recording.payloadLength), recording.video.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
