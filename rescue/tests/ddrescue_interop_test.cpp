// Our maps with the real ddrescue and ddrescuelog: they read what we write and we read what they
// write, so a rescue moves between the tools at any point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "disk_image_builder.h"
#include "map_description.h"
#include "rescue/mapfile.h"
#include "run_process.h"

namespace rescue {
namespace {

// Looks in each PATH folder for an executable file of that name; with PATH unset it tries two
// common folders.
bool installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Skips the test, rather than failing it, when the tool is not on this machine.
#define REQUIRE_PROGRAM(name) \
    if (!installed(name)) GTEST_SKIP() << name " is not installed"

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fixed seed gives the same bytes each run, so a failure repeats.
std::string randomBytes(size_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// A map that fails to load fails the test with the file's text, and the test goes on with an empty
// map.
RescueMap loadOrFail(const std::string& path) {
    std::string error;
    std::optional<RescueMap> map = loadMapfile(path, error);
    EXPECT_TRUE(map) << error << "\n" << readFile(path);
    return map ? *map : RescueMap();
}

// "   rescued:    30000 B,  in      1 area(s)" from ddrescuelog -t: bytes and areas.
std::pair<uint64_t, uint64_t> statusLine(const std::string& report, const std::string& name) {
    // Captures the byte count and the area count after the status name.
    const std::regex line(name + R"(:\s+(\d+) B,\s+in\s+(\d+) area)");
    std::smatch match;
    if (!std::regex_search(report, match, line)) {
        ADD_FAILURE() << "no " << name << " in\n" << report;
        return {};
    }
    return {std::stoull(match[1]), std::stoull(match[2])};
}

TEST(DdrescueInterop, DdrescuelogReadsOurMapWithTheSameTotals) {
    REQUIRE_PROGRAM("ddrescuelog");
    nvrtest::TempDir dir("rescue-interop");
    // Finished covers 0-20000 and 30512-40512, 30000 bytes in two areas; the two bad sectors make
    // 1024 bytes in two areas, with one non-scraped and one non-trimmed area between them.
    RescueMap map(65536);
    map.mark(0, 20000, BlockStatus::Finished);
    map.mark(20000, 512, BlockStatus::BadSector);
    map.mark(20512, 1000, BlockStatus::NonScraped);
    map.mark(21512, 3000, BlockStatus::NonTrimmed);
    map.mark(30000, 512, BlockStatus::BadSector);
    map.mark(30512, 10000, BlockStatus::Finished);
    map.phase = Phase::Trimming;
    map.currentPosition = 21512;
    std::string error;
    ASSERT_TRUE(saveMapfile(dir.file("ours.map"), formatMapfile(map, "nvrdisk rescue 1 i m", "s", "Trimming"), error))
        << error;

    const nvrtest::ProcessResult result = nvrtest::runProcess({"ddrescuelog", "-t", dir.file("ours.map")});
    ASSERT_TRUE(result.succeeded()) << result.output;
    const MapTotals totals = map.totals();
    // Only the non-tried bytes are compared; they lie in two gaps, 24512-30000 and 40512-65536.
    EXPECT_EQ(statusLine(result.output, "non-tried").first, totals.nonTried);
    EXPECT_EQ(statusLine(result.output, "rescued"), std::make_pair(totals.finished, uint64_t{2}));
    EXPECT_EQ(statusLine(result.output, "non-trimmed"), std::make_pair(totals.nonTrimmed, uint64_t{1}));
    EXPECT_EQ(statusLine(result.output, "non-scraped"), std::make_pair(totals.nonScraped, uint64_t{1}));
    EXPECT_EQ(statusLine(result.output, "bad-sector"), std::make_pair(totals.badSector, uint64_t{2}));
    // The current position and the Trimming phase set on the map must come through in
    // ddrescuelog's report.
    EXPECT_NE(result.output.find("current pos:    21512 B,  current status: trimming"), std::string::npos)
        << result.output;
}

// ddrescue copies two ranges of a file, leaving the rest non-tried; ddrescuelog then annotates
// the map with comments after each line.
TEST(DdrescueInterop, MapsWrittenByDdrescueParse) {
    REQUIRE_PROGRAM("ddrescue");
    REQUIRE_PROGRAM("ddrescuelog");
    nvrtest::TempDir dir("rescue-interop");
    writeFile(dir.file("source"), randomBytes(65536, 1));
    const std::string map = dir.file("their.map");
    // Each run copies one range, given by input position and size: 16384 bytes at 16384, then 4096
    // at 40960, all into the same image and map.
    for (const char* range : {"-i16384 -s16384", "-i40960 -s4096"}) {
        std::vector<std::string> command = {"ddrescue", "-q"};
        std::istringstream words(range);
        for (std::string word; words >> word;) command.push_back(word);
        command.insert(command.end(), {dir.file("source"), dir.file("image"), map});
        const nvrtest::ProcessResult result = nvrtest::runProcess(command);
        ASSERT_TRUE(result.succeeded()) << result.output;
    }
    const RescueMap read = loadOrFail(map);
    // Each piece of the description is position, status sign and size; the ranges the two runs
    // copied are finished, the gaps non-tried.
    EXPECT_EQ(describe(read), "0?16384 16384+16384 32768?8192 40960+4096 45056?20480");
    EXPECT_EQ(read.phase, Phase::Finished);

    // Annotating adds comments to the map; the parse must skip them and give back the same blocks.
    const nvrtest::ProcessResult annotated = nvrtest::runProcess({"ddrescuelog", "-A", map});
    ASSERT_TRUE(annotated.succeeded()) << annotated.output;
    std::string error;
    const std::optional<RescueMap> again = parseMapfile(annotated.output, error);
    ASSERT_TRUE(again) << error << "\n" << annotated.output;
    EXPECT_EQ(describe(*again), describe(read));
}

// ddrescuelog turns a list of sectors into a map of every other status, up to the largest
// position there is.
TEST(DdrescueInterop, MapsCreatedByDdrescuelogParse) {
    REQUIRE_PROGRAM("ddrescuelog");
    nvrtest::TempDir dir("rescue-interop");
    // Sector numbers in units of the 4096-byte block size given below: sectors 2 and 3 lie
    // together, 7 alone.
    writeFile(dir.file("sectors"), "2\n3\n7\n");
    for (const std::string types : {"+*", "-/", "?+"}) {
        const std::string map = dir.file("created.map");
        const nvrtest::ProcessResult result = nvrtest::runProcess(
            {"sh", "-c", "ddrescuelog -f -b 4096 -c'" + types + "' '" + map + "' < '" + dir.file("sectors") + "'"});
        ASSERT_TRUE(result.succeeded()) << result.output;
        // The first sign marks the listed sectors, the second everything else: 8192-16384 and
        // 28672-32768 take the first.
        const std::string in(1, types[0]), out(1, types[1]);
        // The last block runs from 32768 to 32768 + 9223372036854743039, which is 2^63 - 1.
        EXPECT_EQ(describe(loadOrFail(map)), "0" + out + "8192 8192" + in + "8192 16384" + out + "12288 28672" + in +
                                                 "4096 32768" + out + "9223372036854743039");
    }
}

// ddrescue resumes from our map: it reads what is not finished and leaves the finished part of
// the image alone, which here holds bytes the source does not, so any read of it would show.
TEST(DdrescueInterop, DdrescueResumesFromOurMap) {
    REQUIRE_PROGRAM("ddrescue");
    nvrtest::TempDir dir("rescue-interop");
    const std::string source = randomBytes(65536, 2);
    writeFile(dir.file("source"), source);

    RescueMap map(65536);
    // A non-tried gap is left at 20992-24576 and another at 32768-49152, beside the non-trimmed,
    // bad and non-scraped blocks.
    map.mark(0, 16384, BlockStatus::Finished);
    map.mark(16384, 4096, BlockStatus::NonTrimmed);
    map.mark(20480, 512, BlockStatus::BadSector);  // no retry pass: stays unread
    map.mark(24576, 8192, BlockStatus::NonScraped);
    map.mark(49152, 16384, BlockStatus::Finished);
    map.phase = Phase::Copying;
    map.currentPosition = 16384;
    // The finished areas are filled with a byte the random source is unlikely to hold in each
    // sector, so a re-read would show in the comparison.
    std::string image(65536, '\0');
    for (const Block& block : map.blocks())
        if (block.status == BlockStatus::Finished) image.replace(block.position, block.size, block.size, 'R');
    writeFile(dir.file("image"), image);
    std::string error;
    ASSERT_TRUE(saveMapfile(dir.file("ours.map"), formatMapfile(map, "nvrdisk rescue 1 image ours.map", "s", "Copying"),
                            error))
        << error;

    const nvrtest::ProcessResult result =
        nvrtest::runProcess({"ddrescue", "-q", dir.file("source"), dir.file("image"), dir.file("ours.map")});
    ASSERT_TRUE(result.succeeded()) << result.output;

    std::string expected = source;
    expected.replace(0, 16384, 16384, 'R');
    // The bad sector is neither read nor written, so its bytes stay zero; the non-trimmed,
    // non-scraped and non-tried bytes are expected from the source.
    expected.replace(20480, 512, 512, '\0');
    expected.replace(49152, 16384, 16384, 'R');
    const std::string rescued = readFile(dir.file("image"));
    ASSERT_EQ(rescued.size(), expected.size());
    // Compared a sector at a time so a mismatch names the sector it is in.
    for (size_t sector = 0; sector < expected.size(); sector += 512)
        ASSERT_EQ(rescued.compare(sector, 512, expected, sector, 512), 0) << "sector at " << sector;
    // After the run, the non-trimmed block and everything after the bad sector are finished and
    // merged with the finished blocks beside them; only the bad sector remains.
    EXPECT_EQ(describe(loadOrFail(dir.file("ours.map"))), "0+20480 20480-512 20992+44544");
}

}  // namespace
}  // namespace rescue
