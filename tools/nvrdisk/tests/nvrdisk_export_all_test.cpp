// `nvrdisk export --all` on real disks served through the fault-serving file system with its
// request log: a disk whose recordings interleave as a recorder writing many channels leaves
// them. Every recording comes out as `nvrdisk export` writes it alone, every wanted unit of the
// raw area is read exactly once, and the manifest and SHA256SUMS tell the truth; an unreadable
// unit, a recording the library does not open and a directory that cannot be listed make the
// export partial, named, with exit status 1, while the other recordings are still exported.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "disk_image_builder.h"
#include "faulty_drives.h"
#include "recording_builder.h"
#include "request_log.h"
#include "run_process.h"
#include "sample_devices.h"

namespace nvrdisk {
namespace {

// Drive 1 holds the interleaved recordings; drive 2 holds a small disk with a broken index, a
// recording outside the area and a second index of one recording.
constexpr int kDrive = 1;
constexpr int kBrokenDrive = 2;
// The shuffled sequence has 12 × 18 = 216 slots, one for each recording and block.
constexpr uint32_t kRecordings = 12;
constexpr uint32_t kUnitsEach = 18;

std::vector<uint8_t> readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A manifest that does not parse fails the current test without stopping it, and the returned
// value is then checked as it is.
Json::Value readManifest(const std::string& directory) {
    std::ifstream file(directory + "/manifest.json");
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), file, &root, &errors)) << errors;
    return root;
}

// Callers assert against the null returned for an rname that the manifest lacks.
const Json::Value* manifestEntry(const Json::Value& manifest, const std::string& rname) {
    for (const Json::Value& entry : manifest["recordings"])
        if (entry["rname"].asString() == rname) return &entry;
    return nullptr;
}

// Channels written round-robin into one shuffled sequence of units: unit k of the sequence goes
// to recording k mod 12, so every recording's units are spread over the whole area, out of order.
std::vector<nvrtest::RecordingPlan> interleavedRecordings() {
    // Slot block × 12 + index goes to recording index, so recording 4's blocks take slots 4, 16,
    // 28 and so on.
    const std::vector<uint32_t> sequence = nvrtest::scatteredUnits(kRecordings * kUnitsEach, 480, 15);
    std::vector<nvrtest::RecordingPlan> recordings(kRecordings);
    for (uint32_t index = 0; index < kRecordings; ++index) {
        nvrtest::RecordingPlan& recording = recordings[index];
        // Channels cycle from 1 to 9, so recordings 9, 10 and 11 share channels 1, 2 and 3 with
        // recordings 0, 1 and 2; index styles cycle through the first five values.
        recording.channel = static_cast<uint8_t>(1 + index % 9);
        recording.seed = 500 + index;
        recording.style = static_cast<nvrtest::IndexStyle>(index % 5);
        recording.begin = {26, 4, 2, 10, static_cast<uint8_t>(index), 0};
        recording.end = {26, 4, 2, 10, static_cast<uint8_t>(index), 59};
        // Lengths cycle over 18, 17 and 16 raw units' worth, passed through frameAlignedLength
        // with the recording's seed.
        recording.payloadLength =
            nvrtest::frameAlignedLength(recording.seed, uint64_t{kUnitsEach - index % 3} * nvrtest::kRawUnitSize);
        // One data unit per 64 KiB block, rounded up: 17 × 65536 + 1 bytes need 18 units.
        const uint32_t blocks = static_cast<uint32_t>((recording.payloadLength + 65535) / 65536);
        for (uint32_t block = 0; block < blocks; ++block)
            recording.dataUnits.push_back(sequence[block * kRecordings + index]);
        // Recordings 0 to 5 lie in record/ and 6 to 11 in record/day2/cam/, which the
        // unlisted-directory test counts on.
        recording.indexPath = (index < 6 ? "record/" : "record/day2/cam/") + std::string("ch") +
                              std::to_string(index) + ".nvr";
    }
    return recordings;
}

nvrtest::DiskPlan diskPlan(std::vector<nvrtest::TreeEntry> tree = {}) {
    nvrtest::DiskPlan plan = nvrtest::standardNvrDisk(std::move(tree), "SWEEP-TEST");
    // Partition 1, the raw area, is 32 MiB: 512 units of 64 KiB, of which rawAreaLayout places the
    // data after dataStart.
    plan.partitions[1].sizeBytes = 32 << 20;
    return plan;
}

class NvrdiskExportAll : public ::testing::Test {
protected:
    // The disks are built once and shared by every test of the suite; each test changes only drive
    // 1's faults and the request log.
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<nvrtest::TempDir>("nvrdisk-export-all");
        std::filesystem::create_directories(devices());
        recordings_ = interleavedRecordings();
        const nvrtest::DeviceDirectory directory(devices());
        directory.addBlank(0, 1 << 20);  // drive 0 opens: nvrdisk reads the drives itself
        const nvrtest::BuiltDisk built = nvrtest::addRecordingDisk(directory, kDrive, diskPlan(), recordings_);
        area_ = built.partitions[1];
        volume_ = built.partitions[0];
        // Drive 2: two good recordings, an index file the library does not open, one whose index
        // names only units outside the raw area, and a second index file of the first recording.
        std::vector<nvrtest::RecordingPlan> few(recordings_.begin(), recordings_.begin() + 2);
        nvrtest::RecordingPlan outside = recordings_[2];
        outside.indexPath = "record/outside.nvr";
        auto plan = diskPlan({nvrtest::TreeEntry::text("record/broken.nvr", "too short")});
        // Adding 100000 to every unit puts the outside recording's units past the area; its
        // payload is never written, since only `few` goes to the disk.
        for (auto& unit : outside.dataUnits) unit += 100000;
        plan.partitions[0].ext2.tree.push_back(
            {"record/outside.nvr", nvrtest::recordingIndexFile(outside), 0, 0});
        // The same recording again under a name that flattens to the same output name.
        plan.partitions[0].ext2.tree.push_back({"record_ch0.nvr", nvrtest::recordingIndexFile(few[0]), 0, 0});
        nvrtest::addRecordingDisk(directory, kBrokenDrive, plan, few);
        // From here on, every read of either drive goes through the fault-serving drives and is
        // logged to requests.log.
        drives_ = std::make_unique<nvrtest::FaultyDrives>(directory, log());
        drives_->takeOver(kDrive, {});
        drives_->takeOver(kBrokenDrive, {});
    }
    static void TearDownTestSuite() {
        // The drives go first, since their images and log lie in the scratch directory.
        drives_.reset();
        scratch_.reset();
    }
    void SetUp() override {
        // Faults left by an earlier test are cleared and the log emptied, so each test sees only
        // its own requests.
        drives_->setFaults(kDrive, {});
        std::ofstream(log(), std::ios::trunc);
    }

    static std::string devices() { return scratch_->file("devices"); }
    static std::string log() { return scratch_->file("requests.log"); }
    static std::string output(const std::string& name) { return scratch_->file(name); }
    static nvrtest::ProcessResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {NVRDISK_PROGRAM, "--devices", devices()});
        return nvrtest::runProcess(arguments);
    }
    // Drive 1, volume 0: record/ch4.nvr becomes /1/0/record/ch4.nvr.
    static std::string rnameOf(const nvrtest::RecordingPlan& recording) { return "/1/0/" + recording.indexPath; }
    static std::string fileOf(const Json::Value& entry) {
        // Empty when the entry lists no file or more than one, so a read of it then fails the
        // comparison.
        return entry["files"].size() == 1 ? entry["files"][0]["name"].asString() : std::string();
    }
    // The image byte where data unit `unit` lies.
    static uint64_t unitByte(uint32_t unit) {
        // The area's start plus (dataStart + unit) units of 65536 bytes: with the area at sector
        // 2048 and dataStart 4, unit 3 lies at 1048576 + 7 × 65536 = 1507328.
        const uint64_t areaBytes = area_.sectorCount * 512;
        return area_.firstSector * 512 + (uint64_t{nvrtest::rawAreaLayout(areaBytes).dataStart} + unit) * 65536;
    }

    // The drive sector of logical block `block` (1 KiB) of a file or directory of volume 0.
    static uint64_t sectorOfBlock(const std::string& path, uint64_t block) {
        const uint64_t volumeStart = volume_.firstSector * 512;
        // debugfs maps the file's logical block to a volume block, reading the image from the
        // volume's byte offset.
        const auto mapped = nvrtest::runProcess({"debugfs", "-R", "bmap " + path + " " + std::to_string(block),
                                                 drives_->imagePath(kDrive) + "?offset=" + std::to_string(volumeStart)});
        // The block number is on the output's last line; searching from before the final newline
        // finds the newline that ends the line before it.
        const size_t lineStart = mapped.output.find_last_of('\n', mapped.output.size() - 2) + 1;
        // Volume blocks are 1 KiB: block 300 of a volume at sector 2048 lies at (1048576 + 307200)
        // / 512, which is sector 2648.
        return (volumeStart + std::stoull(mapped.output.substr(lineStart)) * 1024) / 512;
    }
    // The logged requests that reach into data unit `unit`, for a failure message.
    static std::string requestsTouching(const std::vector<nvrtest::LoggedRead>& reads, uint32_t unit) {
        std::string text;
        for (const nvrtest::LoggedRead& read : reads)
            if (read.offset < unitByte(unit) + 65536 && read.offset + read.length > unitByte(unit))
                text += "\n  " + read.file + " " + std::to_string(read.offset) + " " + std::to_string(read.length);
        return text;
    }

    // Static inline members hold the suite's shared disk state without definitions outside the
    // class.
    static inline std::unique_ptr<nvrtest::TempDir> scratch_;
    static inline std::unique_ptr<nvrtest::FaultyDrives> drives_;
    static inline std::vector<nvrtest::RecordingPlan> recordings_;
    static inline nvrtest::BuiltPartition area_;
    static inline nvrtest::BuiltPartition volume_;
};

TEST_F(NvrdiskExportAll, EveryRecordingComesOutAsItsSingleExportWithEachUnitReadOnce) {
    const std::string directory = output("all");
    const auto exported = run({"export", "--all", "/1/", directory});
    ASSERT_TRUE(exported.succeeded()) << exported.output;
    // The log is read before the single exports below, so only the sweep's requests are counted.
    const auto reads = nvrtest::readRequestLog(log());

    const Json::Value manifest = readManifest(directory);
    EXPECT_TRUE(manifest["complete"].asBool());
    EXPECT_EQ(manifest["disk"]["drive"].asInt(), kDrive);
    EXPECT_EQ(manifest["disk"]["name"].asString(), "SWEEP-TEST");
    // No --format was given, and the manifest records the stream format used.
    EXPECT_EQ(manifest["options"]["format"].asString(), "stream");
    ASSERT_EQ(manifest["recordings"].size(), kRecordings);
    for (const nvrtest::RecordingPlan& recording : recordings_) {
        SCOPED_TRACE(recording.indexPath);
        const Json::Value* entry = manifestEntry(manifest, rnameOf(recording));
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE((*entry)["complete"].asBool());
        EXPECT_EQ((*entry)["payload_bytes"].asUInt64(), recording.payloadLength);
        // The frame scan of the payload: the recording's channel and every frame, none damaged.
        ASSERT_EQ((*entry)["channels"].size(), 1u);
        EXPECT_EQ((*entry)["channels"][0].asInt(), recording.channel);
        EXPECT_EQ((*entry)["frames"].asUInt64(), nvrtest::recordingFrames(recording).size());
        EXPECT_EQ((*entry)["lost_frames"].asUInt64(), 0u);
        EXPECT_EQ((*entry)["damaged_frames"].size(), 0u);
        // The index's begin time with the minute zero-padded: recording 4 gives 10:04:00.
        EXPECT_EQ((*entry)["index_begin"].asString(), "2026-04-02 10:" +
                  std::string(recording.begin[4] < 10 ? "0" : "") + std::to_string(recording.begin[4]) + ":00");
        const std::vector<uint8_t> swept = readLocalFile(directory + "/" + fileOf(*entry));
        // The swept file must match the expected stream and also what a single export of that
        // recording writes.
        EXPECT_EQ(swept, nvrtest::expectedStream(recording));
        const auto single = run({"export", rnameOf(recording), output("single.stream")});
        ASSERT_TRUE(single.succeeded()) << single.output;
        EXPECT_EQ(swept, readLocalFile(output("single.stream")));
    }
    // sha256sum -c checks each file listed in SHA256SUMS against its digest.
    const auto checked = nvrtest::runProcess({"sh", "-c", "cd '" + directory + "' && sha256sum -c SHA256SUMS"});
    EXPECT_TRUE(checked.succeeded()) << checked.output;

    // Every byte of every unit a recording wants was read exactly once (the kernel may split a
    // request where it likes, so a unit can lie in two requests).
    const uint64_t areaUnits = area_.sectorCount * 512 / 65536;
    const uint64_t first = unitByte(0);
    const auto coverage = nvrtest::unitCoverage(reads, "PhysicalDrive1", first, 65536, areaUnits - 20);
    std::set<uint32_t> wanted;
    for (const auto& recording : recordings_) wanted.insert(recording.dataUnits.begin(), recording.dataUnits.end());
    // Only wanted units are checked; units between them may also be read, as gaps a batch reads
    // through.
    for (uint32_t unit : wanted)
        EXPECT_EQ(coverage[unit], (nvrtest::UnitCoverage{1, 1})) << "data unit " << unit << requestsTouching(reads, unit);
}

TEST_F(NvrdiskExportAll, AnUnreadableUnitMakesItsRecordingPartialAndTheOthersComplete) {
    const nvrtest::RecordingPlan& damaged = recordings_[4];
    nvrtest::DriveFaults faults;
    // One failing sector, 9 sectors into recording 4's fourth unit, spoils that whole unit.
    faults.failingReads.push_back({unitByte(damaged.dataUnits[3]) / 512 + 9, 1});
    drives_->setFaults(kDrive, faults);
    const std::string directory = output("damaged");
    const auto exported = run({"export", "--all", "/1/", directory});
    EXPECT_EQ(exported.exitCode, 1) << exported.output;
    EXPECT_NE(exported.output.find(rnameOf(damaged)), std::string::npos) << exported.output;
    EXPECT_NE(exported.output.find("partial"), std::string::npos) << exported.output;

    const Json::Value manifest = readManifest(directory);
    EXPECT_FALSE(manifest["complete"].asBool());
    for (const nvrtest::RecordingPlan& recording : recordings_) {
        SCOPED_TRACE(recording.indexPath);
        const Json::Value* entry = manifestEntry(manifest, rnameOf(recording));
        ASSERT_NE(entry, nullptr);
        // Every other recording must still come out complete and byte for byte.
        if (&recording != &damaged) {
            EXPECT_TRUE((*entry)["complete"].asBool());
            EXPECT_EQ(readLocalFile(directory + "/" + fileOf(*entry)), nvrtest::expectedStream(recording));
            continue;
        }
        EXPECT_FALSE((*entry)["complete"].asBool());
        EXPECT_EQ((*entry)["files"].size(), 0u) << "a stream with a hole is no finished file";
        // The unreadable unit is named with its stream bytes (the frame it cuts may be named too).
        bool named = false;
        for (const Json::Value& place : (*entry)["damage"])
            named = named || (place["stream_offset"].asUInt64() == 3u * 65536 && place["length"].asUInt64() == 65536);
        EXPECT_TRUE(named) << (*entry)["damage"].toStyledString();
        EXPECT_NE((*entry)["failure"].asString().find("data unit " + std::to_string(damaged.dataUnits[3])),
                  std::string::npos);
        // The bytes before the hole are kept, named .part.
        const std::string part = directory + "/ch4.stream.part";
        const auto expected = nvrtest::expectedStream(recording);
        EXPECT_EQ(readLocalFile(part), std::vector<uint8_t>(expected.begin(), expected.begin() + 3 * 65536));
    }
    // SHA256SUMS must still check even though one recording is partial.
    const auto checked = nvrtest::runProcess({"sh", "-c", "cd '" + directory + "' && sha256sum -c SHA256SUMS"});
    EXPECT_TRUE(checked.succeeded()) << checked.output;
}

TEST_F(NvrdiskExportAll, ADirectoryThatCannotBeListedIsNamedAndTheRestExported) {
    nvrtest::DriveFaults faults;
    // Two failing sectors cover the 1 KiB first block of record/day2, so that directory cannot be
    // listed.
    faults.failingReads.push_back({sectorOfBlock("/record/day2", 0), 2});
    drives_->setFaults(kDrive, faults);
    const std::string directory = output("unlisted");
    const auto exported = run({"export", "--all", "/1/", directory});
    EXPECT_EQ(exported.exitCode, 1) << exported.output;
    EXPECT_NE(exported.output.find("/1/0/record/day2/: cannot be listed"), std::string::npos) << exported.output;
    const Json::Value manifest = readManifest(directory);
    EXPECT_FALSE(manifest["complete"].asBool());
    // Only record/day2/ is reported, not record/day2/cam/ beneath it.
    ASSERT_EQ(manifest["unreachable"].size(), 1u);
    EXPECT_EQ(manifest["unreachable"][0].asString(), "/1/0/record/day2/");
    ASSERT_EQ(manifest["recordings"].size(), 6u) << "the recordings in record/ itself";
    for (const Json::Value& entry : manifest["recordings"]) EXPECT_TRUE(entry["complete"].asBool());
}

TEST_F(NvrdiskExportAll, RecordingsThatDoNotOpenOrLieOutsideTheAreaAreNamedNotSkipped) {
    const std::string directory = output("broken");
    // Drive 2 has no faults; its failures come from what its disk holds.
    const auto exported = run({"export", "--all", "/2/", directory});
    EXPECT_EQ(exported.exitCode, 1) << exported.output;
    EXPECT_NE(exported.output.find("/2/0/record/broken.nvr: not exported"), std::string::npos) << exported.output;
    const Json::Value manifest = readManifest(directory);
    // Five entries: ch0, ch1, record_ch0, broken and outside.
    ASSERT_EQ(manifest["recordings"].size(), 5u);
    const Json::Value* broken = manifestEntry(manifest, "/2/0/record/broken.nvr");
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE((*broken)["complete"].asBool());
    EXPECT_FALSE((*broken)["failure"].asString().empty());
    const Json::Value* outside = manifestEntry(manifest, "/2/0/record/outside.nvr");
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE((*outside)["complete"].asBool());
    EXPECT_NE((*outside)["failure"].asString().find("outside the raw data area"), std::string::npos);
    for (const auto* name : {"/2/0/record/ch0.nvr", "/2/0/record/ch1.nvr", "/2/0/record_ch0.nvr"}) {
        const Json::Value* entry = manifestEntry(manifest, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_TRUE((*entry)["complete"].asBool()) << name;
    }
    // Two index files of one recording: the same bytes under two names, not one over the other.
    const std::string first = fileOf(*manifestEntry(manifest, "/2/0/record/ch0.nvr"));
    const std::string second = fileOf(*manifestEntry(manifest, "/2/0/record_ch0.nvr"));
    EXPECT_NE(first, second);
    EXPECT_EQ(readLocalFile(directory + "/" + first), nvrtest::expectedStream(recordings_[0]));
    EXPECT_EQ(readLocalFile(directory + "/" + second), nvrtest::expectedStream(recordings_[0]));
}

// The sample disk's real video: the sweep hands RecordingExport the same bytes a single export reads.
class NvrdiskExportAllVideo : public ::testing::Test {
protected:
    // The sample devices are made once for the suite; if they cannot be made, the set-up fails.
    static void SetUpTestSuite() {
        sample_ = std::make_unique<testing::SampleDevices>("nvrdisk-export-all-video");
        ASSERT_TRUE(sample_->made().succeeded()) << sample_->made().output;
    }
    static void TearDownTestSuite() { sample_.reset(); }
    static nvrtest::ProcessResult run(std::vector<std::string> arguments) { return sample_->run(std::move(arguments)); }

    static inline std::unique_ptr<testing::SampleDevices> sample_;
};

TEST_F(NvrdiskExportAllVideo, EveryMp4IsWhatItsSingleExportWrites) {
    const std::string directory = sample_->file("mp4");
    const auto exported = run({"export", "--all", "--format", "mp4", "/1/", directory});
    ASSERT_TRUE(exported.succeeded()) << exported.output;
    const Json::Value manifest = readManifest(directory);
    EXPECT_EQ(manifest["options"]["format"].asString(), "mp4");
    ASSERT_GE(manifest["recordings"].size(), 2u);
    // Each mp4 must equal, byte for byte, the single export of the same recording.
    for (const Json::Value& entry : manifest["recordings"]) {
        const std::string rname = entry["rname"].asString();
        SCOPED_TRACE(rname);
        EXPECT_TRUE(entry["complete"].asBool());
        EXPECT_GT(entry["frames"].asUInt64(), 0u);
        ASSERT_EQ(entry["files"].size(), 1u);
        // single.mp4 is overwritten for each recording.
        const auto single = run({"export", rname, sample_->file("single.mp4")});
        ASSERT_TRUE(single.succeeded()) << single.output;
        EXPECT_TRUE(readLocalFile(directory + "/" + entry["files"][0]["name"].asString()) ==
                    readLocalFile(sample_->file("single.mp4")));
    }
}

TEST_F(NvrdiskExportAllVideo, RecordingsWithoutTheChosenChannelArePassedOverAndThoseTheFormatRefusesNamed) {
    const std::string chosen = sample_->file("channel2");
    const auto exported = run({"export", "--all", "--format", "h264", "--channel", "2", "/1/", chosen});
    ASSERT_TRUE(exported.succeeded()) << exported.output;
    const Json::Value manifest = readManifest(chosen);
    size_t written = 0;
    for (const Json::Value& entry : manifest["recordings"]) {
        EXPECT_TRUE(entry["complete"].asBool()) << entry["rname"].asString();
        // A recording is taken to hold channel 2 when its printed channel list contains a '2'.
        const bool holdsChannel2 = entry["channels"].toStyledString().find('2') != std::string::npos;
        // A recording without channel 2 is marked outside the selection yet still counts as
        // complete.
        EXPECT_EQ(entry["outside_selection"].asBool(), !holdsChannel2) << entry["rname"].asString();
        written += entry["files"].size();
    }
    EXPECT_EQ(written, 2u) << "channel 2 alone, and channel 2 of the mixed recording";

    // Without --channel, H.264 cannot take the mixed recording nor the H.265 clip: named, status 1.
    const auto refused = run({"export", "--all", "--format", "h264", "/1/", sample_->file("h264")});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("mix-20260311-080000.nvr: the recording holds channels"), std::string::npos)
        << refused.output;
    // Both refused recordings are counted in the partial summary.
    EXPECT_NE(refused.output.find("the export is partial: 2 recordings"), std::string::npos) << refused.output;
}

TEST_F(NvrdiskExportAll, OnlyAWholeDriveIsTaken) {
    // A recording path given in place of a drive is refused with exit status 1.
    const auto refused = run({"export", "--all", "/1/0/record/ch0.nvr", output("refused")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("export --all takes a drive"), std::string::npos) << refused.output;
}

}  // namespace
}  // namespace nvrdisk
