// Section transfers between two processes over a real mapped section file: one-step transfers,
// chunked transfers of several sizes, and a reader that vanishes or stalls.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/shared_section.h"
#include "protocol/constants.h"
#include "protocol/section_transfer.h"

namespace protocol {
namespace {

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // The slowly rising i / 7919 term keeps the 256-byte cycle from repeating exactly, so a chunk
    // that lands at a wrong offset still differs.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + i / 7919) & 0xFF);
    return bytes;
}

class SectionTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place and creates the directory.
        char pattern[] = "/tmp/section-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        path_ = directory_ + "/section";
        section_ = platform::SharedSection::create(path_, kSectionSize, {});
        ASSERT_TRUE(section_.valid());
    }
    void TearDown() override {
        section_ = platform::SharedSection();
        rmdir(directory_.c_str());
    }
    std::span<uint8_t> view() { return {section_.data(), section_.size()}; }

    // Runs `body` in a child process on its own mapping of the section; returns the child's pid.
    template <typename Body>
    pid_t inChild(Body body) {
        const pid_t child = fork();
        if (child == 0) {
            // The child opens its own mapping of the file by path; exit code 99 reports a failed
            // open.
            platform::SharedSection own = platform::SharedSection::open(path_, kSectionSize);
            // _exit skips the test framework's teardown in the forked copy, leaving the reporting
            // to the parent.
            _exit(own.valid() ? body(std::span<uint8_t>(own.data(), own.size())) : 99);
        }
        return child;
    }
    static int exitCodeOf(pid_t child) {
        int status = 0;
        waitpid(child, &status, 0);
        // 100 marks a child that did not exit normally, such as one killed by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
    static TransferGuard guardFor(pid_t child, std::chrono::milliseconds stall = std::chrono::seconds(20)) {
        // WNOHANG returns 0 while the child runs; once it has exited, the call returns its pid and
        // reaps it, so the peer reads as gone.
        return {[child] { return waitpid(child, nullptr, WNOHANG) == 0; }, stall};
    }

    std::string directory_;
    std::string path_;
    platform::SharedSection section_;
};

TEST_F(SectionTransferTest, ChunkedTransfersArriveWholeBetweenProcesses) {
    // The sizes are the smallest chunked transfer, exactly three windows, and three windows with a
    // five-byte tail.
    for (size_t size : {kSectionSize + 1, 3 * kChunkWindow, 3 * kChunkWindow + 5}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> data = pattern(size);
        // The flag is armed before the fork, so the child's first wait cannot take a cleared flag
        // as a ready chunk.
        armChunkedTransfer(view());
        const pid_t reader = inChild([&](std::span<uint8_t> section) {
            std::vector<uint8_t> out(size);
            // With an empty guard, the reader relies on the default 10 s stall limit alone.
            if (receiveSectionData(section, out, {}) != 0) return 1;
            return out == data ? 0 : 2;
        });
        EXPECT_EQ(sendChunked(view(), data, guardFor(reader)), 0);
        EXPECT_EQ(exitCodeOf(reader), 0);
    }
}

// A writer that makes its bytes as they go and a reader that takes them piece by piece, in
// records of 276 bytes that straddle the chunks, as a listing travels; also a one-step transfer.
TEST_F(SectionTransferTest, BytesMadeAndTakenPieceByPieceArriveInOrder) {
    constexpr size_t kRecord = 276;
    // 276-byte records put chunk borders inside records; the last size adds 7 stray bytes at the
    // end.
    for (size_t size : {kRecord * 3, kRecord * 3800, kRecord * 12000 + 7}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> data = pattern(size);
        // Small transfers are placed whole before the child starts; larger ones are armed and then
        // streamed.
        if (size > kSectionSize) {
            armChunkedTransfer(view());
        } else {
            placeInSection(view(), data);
        }
        const pid_t reader = inChild([&](std::span<uint8_t> section) {
            std::vector<uint8_t> out;
            const ChunkTaker take = [&](std::span<const uint8_t> in, uint64_t offset) {
                // Appending only at the expected offset leaves `out` short after any gap or
                // repeat, so the final compare catches it.
                if (offset == out.size()) out.insert(out.end(), in.begin(), in.end());
            };
            if (receiveSectionData(section, size, take, {}) != 0) return 1;
            return out == data ? 0 : 2;
        });
        if (size > kSectionSize) {
            uint64_t expected = 0;
            const ChunkFiller fill = [&](std::span<uint8_t> out, uint64_t offset) {
                // Checks that the filler is called with offsets that follow each other from 0.
                EXPECT_EQ(offset, expected);
                std::copy_n(data.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
                expected += out.size();
            };
            EXPECT_EQ(sendChunked(view(), size, fill, guardFor(reader)), 0);
            EXPECT_EQ(expected, size);
        }
        EXPECT_EQ(exitCodeOf(reader), 0);
    }
}

TEST_F(SectionTransferTest, AnExactSectionTravelsInOneStepAndTheReaderClearsIt) {
    const std::vector<uint8_t> data = pattern(kSectionSize);
    placeInSection(view(), data);
    const pid_t reader = inChild([&](std::span<uint8_t> section) {
        std::vector<uint8_t> out(kSectionSize);
        // After a one-step take, every byte of the section, the flag byte included, must read
        // zero.
        if (receiveSectionData(section, out, {}) != 0 || out != data) return 1;
        for (uint8_t byte : section) {
            if (byte != 0) return 2;
        }
        return 0;
    });
    EXPECT_EQ(exitCodeOf(reader), 0);
}

TEST_F(SectionTransferTest, TheReaderWaitsForAWriterThatStartsLate) {
    const std::vector<uint8_t> data = pattern(kSectionSize + 2);
    // The reader runs in this thread and waits, through spinning and napping, for a writer that
    // starts 30 ms later.
    armChunkedTransfer(view());
    std::vector<uint8_t> out(data.size());
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(sendChunked(view(), data, {}), 0);
    });
    EXPECT_EQ(receiveChunked(view(), out, {}), 0);
    writer.join();
    EXPECT_EQ(out, data);
}

TEST_F(SectionTransferTest, AWriterGivesUpWhenItsReaderVanishesOrStalls) {
    const std::vector<uint8_t> data = pattern(4 * kChunkWindow);
    struct Case {
        const char* what;
        bool readerLeaves;
    };
    // Each reader takes one window of a four-window transfer, then either exits or pauses, so the
    // writer soon waits for a window that is never freed.
    for (const Case& c : {Case{"reader exits after one chunk", true}, Case{"reader stops reading", false}}) {
        SCOPED_TRACE(c.what);
        armChunkedTransfer(view());
        const bool leaves = c.readerLeaves;
        const pid_t reader = inChild([&](std::span<uint8_t> section) {
            std::vector<uint8_t> out(kChunkWindow);
            if (receiveChunked(section, out, {}) != 0) return 1;
            if (!leaves) pause();
            return 0;
        });
        // The 300 ms stall limit ends the paused case; the exited reader is seen through the
        // guard's waitpid.
        EXPECT_EQ(sendChunked(view(), data, guardFor(reader, std::chrono::milliseconds(300))), kWriteFailed);
        // The paused reader is killed so that exitCodeOf does not wait on it forever.
        if (!c.readerLeaves) kill(reader, SIGKILL);
        exitCodeOf(reader);
    }
}

TEST_F(SectionTransferTest, AReaderGivesUpWhenItsWriterVanishes) {
    armChunkedTransfer(view());
    const pid_t writer = inChild([&](std::span<uint8_t> section) {
        const std::vector<uint8_t> one = pattern(kChunkWindow);
        return sendChunked(section, one, {}) == 0 ? 0 : 1;  // sends one chunk of a longer transfer
    });
    std::vector<uint8_t> out(2 * kChunkWindow);
    // The reader wants two windows but gets one; the writer's exit, seen through the guard, ends
    // the wait with kReadFailed.
    EXPECT_EQ(receiveChunked(view(), out, guardFor(writer)), kReadFailed);
    exitCodeOf(writer);
}

}  // namespace
}  // namespace protocol
