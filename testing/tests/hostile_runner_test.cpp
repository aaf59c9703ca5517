// The hostile run's machinery: the watchdog's verdicts on real child processes, the walk's
// judgement of what a scripted stand-in for nvrdisk does, listing lines, random cases and the
// damaged device directories.
#include "case_directory.h"
#include "case_walk.h"
#include "hostile_case.h"
#include "watched_process.h"

#include "disk_image_builder.h"
#include "file_descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace hostile {
namespace {

// Only PATH is set, which is enough for the shell scripts below to find sleep, touch, seq, head,
// mv and yes.
std::vector<std::string> plainEnvironment() { return {"PATH=/usr/bin:/bin"}; }

// A stall limit of 1.5 s keeps the stall tests short. The 60 s total only caps a run that never
// stalls. Tests copy these limits and change single fields.
WatchLimits quickLimits() {
    WatchLimits limits;
    limits.stallMilliseconds = 1500;
    limits.totalSeconds = 60;
    return limits;
}

// ---- the watchdog ----

TEST(WatchedProcess, ReportsExitStatusAndOutput) {
    // The shell writes five bytes to standard output with no newline and one line to standard
    // error, so output and errors are checked apart. outputBytes counts exactly the 5 bytes of
    // "hello".
    const WatchedRun run = runWatched({"/bin/sh", "-c", "printf hello; echo oops >&2; exit 3"}, plainEnvironment(), {}, quickLimits());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.stopped, StopReason::None);
    EXPECT_EQ(run.output, "hello");
    EXPECT_EQ(run.outputBytes, 5u);
    EXPECT_EQ(run.errors, "oops\n");
}

TEST(WatchedProcess, ReportsTheSignalThatEndedTheProgram) {
    // The shell kills itself, so there is no exit code to report: exitCode is -1 and signal holds
    // SIGSEGV. stopped stays None because the watchdog did not step in.
    const WatchedRun run = runWatched({"/bin/sh", "-c", "kill -SEGV $$"}, plainEnvironment(), {}, quickLimits());
    EXPECT_EQ(run.signal, SIGSEGV);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.stopped, StopReason::None);
}

TEST(WatchedProcess, StopsAProgramThatMakesNoProgressWithItsChildren) {
    nvrtest::TempDir scratch("hostile-watch");
    const std::string marker = scratch.file("child-alive");
    // The child of the shell keeps the output pipe open: the whole group must go.
    const WatchedRun run = runWatched({"/bin/sh", "-c", "(sleep 60; touch " + marker + ") & sleep 60"}, plainEnvironment(), {},
                                      quickLimits());
    // A stalled program is ended with SIGKILL, and that signal is reported as the one that ended
    // it.
    EXPECT_EQ(run.stopped, StopReason::Stalled);
    EXPECT_EQ(run.signal, SIGKILL);
    // The marker is touched only after the background sleep ends, so it must not exist when the
    // run returns.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Both names are passed as watched files, so growth under either name counts as progress, and the
// bytes are summed over the two.
TEST(WatchedProcess, GrowthOfTheOutputFileIsProgress) {
    nvrtest::TempDir scratch("hostile-watch");
    const std::string file = scratch.file("out.bin");
    // Silent on its pipes for 3 s, longer than the stall limit, but its file grows all the time.
    // Written under a second name first, then under the first, as nvrdisk writes FILE.part.
    const WatchedRun run = runWatched({"/bin/sh", "-c",
                                       "for i in $(seq 15); do echo x >> " + file + ".part; sleep 0.1; done; mv " + file +
                                           ".part " + file + "; for i in $(seq 15); do echo x >> " + file + "; sleep 0.1; done"},
                                      plainEnvironment(), {file, file + ".part"}, quickLimits());
    EXPECT_EQ(run.stopped, StopReason::None);
    EXPECT_EQ(run.exitCode, 0);
    // There are 15 appends of "x\n" to the .part name, then a rename, then 15 more appends: 30 × 2
    // = 60 bytes in the final file.
    EXPECT_EQ(run.outputFileBytes, 60u);
    EXPECT_EQ(run.watchedBytes, 60u);
}

// yes never stops writing, so the run ends only at the 1 MiB output limit. Only the first
// keptOutput bytes of the output are kept.
TEST(WatchedProcess, StopsWhatWritesPastTheOutputLimit) {
    WatchLimits limits = quickLimits();
    limits.outputLimit = 1 << 20;
    limits.keptOutput = 100;
    const WatchedRun run = runWatched({"/usr/bin/yes"}, plainEnvironment(), {}, limits);
    EXPECT_EQ(run.stopped, StopReason::OutputLimit);
    // The count includes what was read before the stop was noticed, so it ends above the limit,
    // not at it.
    EXPECT_GT(run.outputBytes, limits.outputLimit);
    EXPECT_EQ(run.output.size(), 100u);
}

// Printing every 50 ms never lets the 1.5 s stall limit fire, so only the 1 s total limit can stop
// this program.
TEST(WatchedProcess, StopsAProgramThatKeepsTalkingPastTheTimeLimit) {
    WatchLimits limits = quickLimits();
    limits.totalSeconds = 1;
    const WatchedRun run = runWatched({"/bin/sh", "-c", "while :; do echo tick; sleep 0.05; done"}, plainEnvironment(), {}, limits);
    EXPECT_EQ(run.stopped, StopReason::TooSlow);
}

// An empty argument list is refused with std::runtime_error.
TEST(WatchedProcess, RefusesAnEmptyCommand) {
    EXPECT_THROW(runWatched({}, plainEnvironment(), {}, quickLimits()), std::runtime_error);
}

// ---- listing lines ----

struct ListingCase {
    const char* line;
    // Whether parseListingLine is expected to accept the line. The three strings below are
    // compared only when it does.
    bool parsed;
    const char* type;
    // The size is kept as text because a listing may show "?" instead of a number.
    const char* size;
    const char* name;
};

// The cases show the rules. Columns are split on runs of spaces, and the inode is read but not
// returned. A trailing "/" is taken off directory names. A rec line loses the time range after its
// name, while a file name keeps its inner double space. A header line, a line with no name column,
// and an empty line are refused. A name column left empty is accepted as an empty name.
TEST(ListingLine, ReadsTypeSizeAndName) {
    const ListingCase cases[] = {
        {"file            67        12  README.txt", true, "file", "67", "README.txt"},
        {"dir           1024        13  data/", true, "dir", "1024", "data"},
        {"rec           8464       322  ch1-20260311-080000.nvr  2026-03-11 08:00:00 - 08:04:59", true, "rec", "8464",
         "ch1-20260311-080000.nvr"},
        {"file             ?        14  name with  spaces", true, "file", "?", "name with  spaces"},
        {"file             5  4294967295  wide inode", true, "file", "5", "wide inode"},
        {"dir              0         2  ./", true, "dir", "0", "."},
        {"type          size     inode  name", false, "", "", ""},
        {"file            67        12", false, "", "", ""},
        {"file             ?  1635017060  ", true, "file", "?", ""},
        {"", false, "", "", ""},
    };
    for (const ListingCase& expected : cases) {
        ListedEntry entry;
        ASSERT_EQ(parseListingLine(expected.line, entry), expected.parsed) << expected.line;
        if (!expected.parsed) continue;
        EXPECT_EQ(entry.type, expected.type) << expected.line;
        EXPECT_EQ(entry.size, expected.size) << expected.line;
        EXPECT_EQ(entry.name, expected.name) << expected.line;
    }
}

// ---- the walk's judgement, with a scripted stand-in for nvrdisk ----

// Lists one volume with a short file, a recording, a file whose reading crashes and two damaged
// entries (an inode the volume lacks, no name); dump of the recording reports undefined
// behaviour, its export hangs.
constexpr const char* kScriptedTool = R"script(#!/bin/sh
shift 2
case "$1 $2" in
"list "*) echo "NVR disks:" ;;
"ls /1/") echo "/1/0/  partition 1  ext2 volume" ;;
"ls /1/0/") printf 'type  size  inode  name\nfile  10  12  short.txt\nrec  100  13  ch1.nvr  2026-03-11 08:00:00 - 08:04:59\nfile  5  14  crash.txt\nfile  7  99999  wild.txt\nfile  ?  15  \n' ;;
"cat /1/0/short.txt") printf abc ;;
"cat /1/0/crash.txt") kill -SEGV $$ ;;
"cat "*) head -c "${CAT_BYTES:-100}" /dev/zero ;;
"dump /1/0/short.txt") printf abc > "$3" ;;
"dump /1/0/ch1.nvr") echo "file.cpp:10:5: runtime error: shift exponent 40 is too large" >&2; exit 1 ;;
"dump "*) head -c 5 /dev/zero > "$3" ;;
"info "*) echo "stream length   500 (500 B)" ;;
"export "*) sleep 60 ;;
esac
)script";

class ScriptedWalkTest : public ::testing::Test {
protected:
    // Writes the scripted nvrdisk as an executable into scratch and leaves an empty devices
    // directory; the script never looks at it. The case name "scripted" is neither "clean" nor
    // "damaged"; tests set those names to get the other judgements.
    void SetUp() override {
        tool_ = scratch_.file("nvrdisk");
        std::ofstream(tool_) << kScriptedTool;
        ::chmod(tool_.c_str(), 0755);
        std::filesystem::create_directories(scratch_.file("devices"));
        settings_.nvrdisk = tool_;
        settings_.environment = plainEnvironment();
        settings_.limits = quickLimits();
        settings_.filesPerDirectory = 10;
        // The volume has 100 inodes, so wild.txt's inode 99999 lies outside it and draws the
        // "lists inode" warning.
        settings_.inodeCounts = {{"/1/0/", 100}};
        walked_.name = "scripted";
        // The walk starts at /1/, which is why "ls /1/" is run before "ls /1/0/".
        walked_.scope = {"/1/"};
    }

    // Command lines that write a file name output.bin under the scratch path, as the expected
    // findings show.
    CaseReport walk() { return walkCase(settings_, walked_, scratch_.file("devices"), scratch_.path()); }

    // Only the command and the first 24 characters of each message are kept, so the tests do not
    // depend on how a message ends. For example, "sanitizer report: file.c" is exactly 24
    // characters.
    static std::vector<std::string> lines(const CaseReport& report, FindingKind kind) {
        std::vector<std::string> found;
        for (const Finding& finding : report.findings)
            if (finding.kind == kind) found.push_back(finding.command + " | " + finding.what.substr(0, 24));
        return found;
    }

    nvrtest::TempDir scratch_{"hostile-walk"};
    std::string tool_;
    WalkSettings settings_;
    Case walked_;
};

// Failures: the dump of ch1.nvr prints a sanitizer line, its export sleeps past the 1.5 s stall
// limit, and cat of crash.txt dies by SIGSEGV. Warnings: short.txt is listed at 10 bytes but cat
// and dump give 3. The listing also holds inode 99999 and an entry with no name.
TEST_F(ScriptedWalkTest, CrashesSanitizerReportsAndHangsFailShortSuccessesAndDamagedEntriesWarn) {
    const CaseReport report = walk();
    EXPECT_EQ(lines(report, FindingKind::Failure),
              (std::vector<std::string>{
                  "nvrdisk dump /1/0/ch1.nvr " + scratch_.path() + "/output.bin | sanitizer report: file.c",
                  "nvrdisk export /1/0/ch1.nvr " + scratch_.path() + "/output.bin | hang: no output and no g",
                  "nvrdisk cat /1/0/crash.txt | killed by signal 11 (Seg",
              }));
    EXPECT_EQ(lines(report, FindingKind::Warning),
              (std::vector<std::string>{
                  "nvrdisk cat /1/0/short.txt | exit 0, but wrote 3 byte",
                  "nvrdisk dump /1/0/short.txt " + scratch_.path() + "/output.bin | exit 0, but wrote 3 byte",
                  "nvrdisk ls /1/0/ | exit 0, but lists inode ",
                  "nvrdisk ls /1/0/ | exit 0, but lists an ent",
              }));
    // list, ls /1/, ls /1/0/, then cat and dump of three files, info and export of the recording.
    EXPECT_EQ(report.commands, 11);
}

// The same three-byte read of a ten-byte file becomes a failure when the case is named "clean",
// and no warnings remain at all.
TEST_F(ScriptedWalkTest, OnTheCleanSampleAShortReadIsAFailure) {
    walked_.name = "clean";
    const CaseReport report = walk();
    EXPECT_EQ(report.count(FindingKind::Warning), 0);
    const std::vector<std::string> failures = lines(report, FindingKind::Failure);
    EXPECT_NE(std::find(failures.begin(), failures.end(), "nvrdisk cat /1/0/short.txt | exit 0, but wrote 3 byte"),
              failures.end());
}

// Every command now hangs. After list and ls /1/ both hang, the walk runs nothing more and adds a
// single note as its last finding.
TEST_F(ScriptedWalkTest, ACaseStopsAfterTwoHangsAndSaysSo) {
    std::ofstream(tool_) << "#!/bin/sh\nsleep 60\n";
    const CaseReport report = walk();
    EXPECT_EQ(report.commands, 2);
    EXPECT_EQ(report.count(FindingKind::Failure), 2);
    ASSERT_EQ(lines(report, FindingKind::Note).size(), 1u);
    EXPECT_NE(report.findings.back().what.find("walk stopped after 2 hangs"), std::string::npos);
}

// Every command exits 1 with an error message. For "clean", list and ls /1/ fail and the walk goes
// no further. For "damaged", the same errors draw no failure.
TEST_F(ScriptedWalkTest, TheCleanCaseFailsOnAnyError) {
    std::ofstream(tool_) << "#!/bin/sh\necho 'nvrdisk: TQHD_E_PARAM: no such drive' >&2\nexit 1\n";
    walked_.name = "clean";
    const CaseReport report = walk();
    EXPECT_EQ(report.count(FindingKind::Failure), 2);  // list and ls /1/
    walked_.name = "damaged";
    EXPECT_EQ(walk().count(FindingKind::Failure), 0);  // errors are what damaged drives should give
}

// ---- random cases ----

TEST(RandomCase, TheNumberAndSeedAloneDecideTheFlips) {
    // Each region is drive, offset, length and a label. The third region is one byte long, so a
    // patch there must sit exactly at offset 70000.
    const std::vector<Region> regions = {{1, 1000, 16, "first"}, {2, 5000, 512, "second"}, {1, 70000, 1, "single byte"}};
    // Turns a case into text (its description plus each patch's offset^mask) so that two cases can
    // be compared with one string comparison.
    auto key = [](const Case& flipped) {
        std::string text = flipped.description;
        for (const Patch& patch : flipped.patches) text += " " + std::to_string(patch.offset) + "^" + std::to_string(patch.mask);
        return text;
    };
    EXPECT_EQ(key(randomCase(regions, 1007, 42)), key(randomCase(regions, 1007, 42)));
    EXPECT_NE(key(randomCase(regions, 1007, 42)), key(randomCase(regions, 1007, 43)));
    int distinct = 0;
    // Over 50 consecutive numbers, each case must differ from the next number's case. Every patch
    // must carry a nonzero mask and no replacement bytes, and must lie inside a region of its own
    // drive.
    for (int number = 1000; number < 1050; ++number) {
        const Case flipped = randomCase(regions, number, 42);
        distinct += key(flipped) != key(randomCase(regions, number + 1, 42));
        ASSERT_FALSE(flipped.patches.empty());
        for (const Patch& patch : flipped.patches) {
            EXPECT_NE(patch.mask, 0);
            EXPECT_TRUE(patch.bytes.empty());
            bool inside = false;
            for (const Region& region : regions)
                inside |= patch.drive == region.drive && patch.offset >= region.offset && patch.offset < region.offset + region.length;
            EXPECT_TRUE(inside) << patch.offset;
        }
        EXPECT_FALSE(flipped.scope.empty());
    }
    EXPECT_EQ(distinct, 50);
}

// ---- damaged device directories ----

class CaseDirectoryTest : public ::testing::Test {
protected:
    // Builds the sample once for the whole suite. Drives 0 and 3 are 1 MiB blank files, and drive
    // 1 is a standard disk holding a.txt. Drive 2 gets three partitions: the plan's first, a copy
    // with 4096-byte ext2 blocks, and another copy. The raw pointers live until TearDownTestSuite
    // deletes them.
    static void SetUpTestSuite() {
        scratch_ = new nvrtest::TempDir("hostile-directory");
        const nvrtest::DeviceDirectory devices(scratch_->file("sample"));
        std::filesystem::create_directories(devices.path());
        devices.addBlank(0, 1 << 20);
        devices.addDisk(1, nvrtest::standardNvrDisk({nvrtest::TreeEntry::text("a.txt", "a\n")}, "CASES"));
        nvrtest::DiskPlan four = nvrtest::standardNvrDisk({}, "CASES");
        four.partitions.push_back(four.partitions[0]);
        four.partitions.back().ext2.blockSize = 4096;
        four.partitions.push_back(four.partitions[0]);
        devices.addDisk(2, four);
        devices.addBlank(3, 1 << 20);
        sample_ = new Sample(readSample(devices.path()));
    }
    static void TearDownTestSuite() {
        delete sample_;
        delete scratch_;
    }

    // Reads count bytes at offset. A short read fails the expectation, and the missing bytes stay
    // zero because the vector starts zeroed.
    static std::vector<uint8_t> bytesAt(const std::string& path, uint64_t offset, size_t count) {
        nvrtest::FileDescriptor file = nvrtest::openFile(path, O_RDONLY);
        std::vector<uint8_t> bytes(count);
        EXPECT_EQ(::pread(file.get(), bytes.data(), count, static_cast<off_t>(offset)), static_cast<ssize_t>(count));
        return bytes;
    }

    static nvrtest::TempDir* scratch_;
    static Sample* sample_;
};

// Both stay null until SetUpTestSuite runs.
nvrtest::TempDir* CaseDirectoryTest::scratch_ = nullptr;
Sample* CaseDirectoryTest::sample_ = nullptr;

TEST_F(CaseDirectoryTest, DamagesCopiesAndLinksTheRest) {
    Case damaged;
    // Puts 0x12345678 at offset 2104 of drive 1; the check below expects it little-endian, bytes
    // 78 56 34 12.
    damaged.u32(1, 2104, 0x12345678);
    damaged.patches.push_back({1, 3000, {}, 0x0F});
    damaged.truncations.push_back({2, 4096});
    damaged.extra = ExtraEntry::Fifo;
    const std::string devices = scratch_->file("case-1");
    buildCaseDirectory(*sample_, damaged, devices);

    // Drives 0 and 3 have no damage, so they appear as links, not copies.
    for (int drive : {0, 3})
        EXPECT_TRUE(std::filesystem::is_symlink(devices + "/PhysicalDrive" + std::to_string(drive))) << drive;
    const std::string copy = devices + "/PhysicalDrive1";
    const std::string clean = sample_->directory + "/PhysicalDrive1";
    // symlink_status is used so that a link to a regular file does not pass for a copy.
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(copy)));
    EXPECT_EQ(bytesAt(copy, 2104, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(bytesAt(copy, 3000, 1)[0], bytesAt(clean, 3000, 1)[0] ^ 0x0F);
    // Bytes 0 to 2099 lie before both patches and must match the clean drive.
    EXPECT_EQ(bytesAt(copy, 0, 2100), bytesAt(clean, 0, 2100));
    EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(clean));
    // The copy keeps the sample's holes.
    struct stat copied {}, original {};
    ASSERT_EQ(::stat(copy.c_str(), &copied), 0);
    ASSERT_EQ(::stat(clean.c_str(), &original), 0);
    // st_blocks counts allocated blocks, so a copy that filled the holes would far exceed the
    // original. The allowance of 8 leaves room for the patched pieces.
    EXPECT_LE(copied.st_blocks, original.st_blocks + 8);
    EXPECT_EQ(std::filesystem::file_size(devices + "/PhysicalDrive2"), 4096u);
    EXPECT_TRUE(std::filesystem::is_fifo(devices + "/PhysicalDrive4"));
    EXPECT_EQ(std::filesystem::file_size(clean), sample_->first.size);  // the sample itself is untouched
    // The clean drive still holds zeros where the copy got the value, so the patch went only into
    // the copy.
    EXPECT_EQ(bytesAt(clean, 2104, 4), (std::vector<uint8_t>(4, 0)));
}

}  // namespace
}  // namespace hostile
