// The request log of the fault-serving file system and the hard-disk time modelled from it: the
// served reads appear in order with their offsets and lengths, and the model charges a seek only
// where a request does not continue its file's previous one.
#include "request_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "disk_image_builder.h"
#include "faulty_mount.h"
#include "file_descriptor.h"

namespace nvrtest {
namespace {

struct ModelCase {
    const char* name;
    std::vector<LoggedRead> reads;
    std::string file;
    uint64_t seeks;
    uint64_t bytes;
};

TEST(HardDiskModelTest, ASeekIsChargedWhereARequestDoesNotContinueItsFile) {
    const ModelCase cases[] = {
        {"nothing read", {}, "", 0, 0},
        {"one request", {{"a", 4096, 512}}, "", 1, 512},
        {"back to back", {{"a", 0, 100}, {"a", 100, 50}, {"a", 150, 10}}, "", 1, 160},
        {"a gap", {{"a", 0, 100}, {"a", 101, 50}}, "", 2, 150},
        {"backwards", {{"a", 100, 100}, {"a", 0, 100}}, "", 2, 200},
        {"the same bytes again", {{"a", 0, 100}, {"a", 0, 100}}, "", 2, 200},
        // Each file is a disk of its own: interleaved sequential reads of two disks seek twice.
        {"two files interleaved", {{"a", 0, 10}, {"b", 0, 10}, {"a", 10, 10}, {"b", 10, 10}}, "", 2, 40},
        {"one file chosen", {{"a", 0, 10}, {"b", 0, 10}, {"a", 10, 10}, {"b", 99, 10}}, "b", 2, 20},
    };
    for (const ModelCase& test : cases) {
        SCOPED_TRACE(test.name);
        const ModelledTime time = modelHardDiskTime(test.reads, test.file, {0.5, 100.0});
        EXPECT_EQ(time.seeks, test.seeks);
        EXPECT_EQ(time.bytes, test.bytes);
        EXPECT_DOUBLE_EQ(time.seconds, 0.5 * double(test.seeks) + double(test.bytes) / 100.0);
    }
}

TEST(RequestLogTest, UnitCoverageCountsTheTimesEachByteWasRead) {
    // Units of 100 bytes from byte 1000 of "d".
    const std::vector<LoggedRead> reads = {
        {"d", 1000, 150},    // unit 0 whole, unit 1 half...
        {"d", 1150, 50},     // ...and its other half: read once, in two requests
        {"other", 1200, 100},// another file
        {"d", 1250, 100},    // unit 2 half, unit 3 half
        {"d", 1200, 100},    // unit 2 whole again
        {"d", 0, 0},         // an empty request touches nothing
    };
    const std::vector<UnitCoverage> expected = {{1, 1}, {1, 1}, {1, 2}, {0, 1}, {0, 0}};
    EXPECT_EQ(unitCoverage(reads, "d", 1000, 100, 5), expected);
}

TEST(RequestLogTest, ALineThatIsNoRequestIsRefusedByNumber) {
    TempDir scratch("request-log");
    std::ofstream(scratch.file("log")) << "disk 0 512\ndisk zero 512\n";
    try {
        readRequestLog(scratch.file("log"));
        FAIL() << "a line without numbers was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(":2:"), std::string::npos) << error.what();
    }
}

TEST(RequestLogTest, TheServerLogsEveryReadOfAServedFileInOrder) {
    TempDir backing("request-log-backing");
    TempDir scratch("request-log");
    {
        FileDescriptor image = openFile(backing.file("disk"), O_WRONLY | O_CREAT | O_TRUNC);
        const auto bytes = patternBytes(5, 1 << 20);
        writeAllAt(image, bytes.data(), bytes.size(), 0);
    }
    FaultyMount mount(backing.path(), {}, scratch.file("log"));
    {
        FileDescriptor served = openFile(mount.servedPath("disk"), O_RDONLY);
        std::vector<uint8_t> buffer(8192);
        ASSERT_EQ(::pread(served.get(), buffer.data(), 4096, 65536), 4096);
        ASSERT_EQ(::pread(served.get(), buffer.data(), 8192, 512), 8192);
    }
    const auto reads = readRequestLog(scratch.file("log"));
    ASSERT_EQ(reads.size(), 2u) << mount.serverOutput();
    EXPECT_EQ(reads[0].file, "disk");
    EXPECT_EQ(reads[0].offset, 65536u);
    EXPECT_EQ(reads[0].length, 4096u);
    EXPECT_EQ(reads[1].offset, 512u);
    EXPECT_EQ(reads[1].length, 8192u);
    EXPECT_EQ(modelHardDiskTime(reads).seeks, 2u);
}

}  // namespace
}  // namespace nvrtest
