// Threads that share client handles: calls on one handle each get their own answers, a close while
// other threads call only unlists the handle (their later calls fail, the object goes after the
// last of them), concurrent closes succeed once, and each thread keeps its own device text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "client_world.h"
#include "disk_image_builder.h"
#include "scenario_drives.h"
#include "scenario_support.h"

namespace clienttest {
namespace {

constexpr int32_t kSection = 1048577;
constexpr int64_t kBigSize = static_cast<int64_t>(kBigFileSize);

// Runs `body` on `count` threads that start together and joins them.
void onThreads(int count, const std::function<void(int index)>& body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index)
        threads.emplace_back([&, index] {
            ready += 1;
            while (ready < count) std::this_thread::yield();
            body(index);
        });
    for (std::thread& thread : threads) thread.join();
}

TEST(ClientSharedHandles, ThreadsCallingOnOneHandleEachGetTheirOwnAnswers) {
    const std::vector<uint8_t> expected = nvrtest::patternBytes(kBigFileSeed, kBigFileSize);
    ClientHandle file(TQHDC_OpenFileByRName(filesRName("data/big.bin").c_str()));
    ASSERT_NE(file, nullptr);
    // One thread reads the file from its start in pieces beyond the section (chunked transfers in
    // service mode) while two ask its length and position: every answer must be its own request's.
    constexpr int kAskers = 2;
    constexpr int32_t kPiece = kSection + 1;
    constexpr int kWholeReads = 3;
    std::atomic<bool> reading{true};
    std::atomic<int> asked{0};
    std::atomic<int> wrongLengths{0};
    std::atomic<int> wrongPositions{0};
    int rightReads = 0;
    onThreads(kAskers + 1, [&](int index) {
        if (index < kAskers) {
            while (reading) {
                if (TQHDC_GetFileLength(file.get()) != kBigSize) wrongLengths += 1;
                const int64_t position = TQHDC_GetFileCurrentPosition(file.get());
                if (position < 0 || (position % kPiece != 0 && position != kBigSize)) wrongPositions += 1;
                asked += 1;
            }
            return;
        }
        while (asked < kAskers) std::this_thread::yield();  // the askers are under way
        for (int round = 0; round < kWholeReads; ++round) {
            if (TQHDC_SeekFile(file.get(), 0, 0) == TQHD_OK && readAll(file.get(), kPiece) == expected) ++rightReads;
        }
        reading = false;
    });
    EXPECT_EQ(rightReads, kWholeReads) << "each whole read has the file's bytes";
    EXPECT_EQ(wrongLengths, 0);
    EXPECT_EQ(wrongPositions, 0) << "a position between the reader's pieces, or another request's answer";
}

enum class Answer { Right, Closed, Wrong };

// A handle of one kind and a call on it that tells a right answer from the closed handle's.
struct SharedCall {
    const char* what;
    std::function<TQHDC_HANDLE()> open;
    std::function<Answer(TQHDC_HANDLE)> call;
};

Answer lengthOf(TQHDC_HANDLE file) {
    const int64_t length = TQHDC_GetFileLength(file);
    return length == kBigSize ? Answer::Right : length == -1 ? Answer::Closed : Answer::Wrong;
}

Answer firstEntryOf(TQHDC_HANDLE directory) {
    TQHD_FIND_DATA first{};
    const int32_t code = TQHDC_GetFindFile(directory, &first);
    if (code == TQHD_E_PARAM) return Answer::Closed;
    return code == TQHD_OK && first.szName[0] != '\0' ? Answer::Right : Answer::Wrong;
}

// A directory opened on the disk object: the new object outlives the disk object's close.
Answer directoryOn(TQHDC_HANDLE disk) {
    ClientHandle directory(TQHDC_OpenFindFile(disk, nullptr, 0));
    if (directory == nullptr) return Answer::Closed;
    return firstEntryOf(directory.get()) == Answer::Right ? Answer::Right : Answer::Wrong;
}

const SharedCall kSharedCalls[] = {
    {"a file's length", [] { return TQHDC_OpenFileByRName(filesRName("data/big.bin").c_str()); }, &lengthOf},
    {"a directory's listing", [] { return TQHDC_OpenFindFileByRName(filesRName("data/").c_str()); }, &firstEntryOf},
    {"a directory opened on a disk object", [] { return TQHDC_OpenHardDiskByRName("/1/"); }, &directoryOn},
};

TEST(ClientSharedHandles, ACloseWhileOtherThreadsCallFailsOnlyTheirLaterCalls) {
    constexpr int kCallers = 3;
    for (const SharedCall& shared : kSharedCalls) {
        ASSERT_TRUE(eventually([] { return serviceSessions() == 0; })) << shared.what;
        TQHDC_HANDLE handle = shared.open();
        ASSERT_NE(handle, nullptr) << shared.what;
        std::atomic<int> calling{0};
        std::atomic<bool> closing{false};
        std::atomic<bool> closeReturned{false};
        std::atomic<int> wrong{0};
        std::atomic<int> closedSeen{0};
        int32_t closed = TQHD_E_FAIL;
        onThreads(kCallers + 1, [&](int index) {
            if (index == kCallers) {
                while (calling < kCallers) std::this_thread::yield();  // each caller has answered
                closing = true;
                closed = TQHDC_CloseHandle(handle);
                closeReturned = true;
                return;
            }
            for (bool first = true;; first = false) {
                const bool afterClose = closeReturned;
                const Answer answer = shared.call(handle);
                if (first) calling += 1;
                if (answer == Answer::Wrong || (answer == Answer::Closed && !closing)) wrong += 1;
                if (answer == Answer::Closed && closing) break;
                if (afterClose) {  // a call that began after the close must fail
                    wrong += 1;
                    break;
                }
            }
            closedSeen += 1;
        });
        EXPECT_EQ(closed, TQHD_OK) << shared.what;
        EXPECT_EQ(wrong, 0) << shared.what << ": a call before the close answered wrongly";
        EXPECT_EQ(closedSeen, kCallers) << shared.what << ": every caller saw the close";
        EXPECT_EQ(shared.call(handle), Answer::Closed) << shared.what;
        EXPECT_TRUE(eventually([] { return serviceSessions() == 0; }))
            << shared.what << ": the object went after its last call";
    }
}

TEST(ClientSharedHandles, ConcurrentClosesOfOneHandleSucceedOnce) {
    constexpr int kClosers = 4;
    for (const SharedCall& shared : kSharedCalls) {
        TQHDC_HANDLE handle = shared.open();
        ASSERT_NE(handle, nullptr) << shared.what;
        std::atomic<int> succeeded{0};
        std::atomic<int> refused{0};
        onThreads(kClosers, [&](int) {
            const int32_t code = TQHDC_CloseHandle(handle);
            if (code == TQHD_OK) succeeded += 1;
            if (code == TQHD_E_PARAM) refused += 1;
        });
        EXPECT_EQ(succeeded, 1) << shared.what;
        EXPECT_EQ(refused, kClosers - 1) << shared.what << ": the others found a closed handle";
    }
}

TEST(ClientDeviceInfo, EachThreadKeepsItsOwnTextWhileOthersAsk) {
    const struct {
        const char* rname;
        const char* name;
    } disks[] = {{"/1/", kFilesDiskName}, {"/2/", "CLIENT-SMALL-A"}};
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::atomic<int> wrong{0};
    onThreads(kThreads, [&](int index) {
        const auto& disk = disks[index % 2];
        for (int round = 0; round < kRounds; ++round) {
            const char* text = TQHDC_GetDeviceInfoByRName(disk.rname, 1);
            if (text == nullptr || std::strcmp(text, disk.name) != 0) wrong += 1;
            std::this_thread::yield();  // the others ask meanwhile
            if (text == nullptr || std::strcmp(text, disk.name) != 0) wrong += 1;
        }
    });
    EXPECT_EQ(wrong, 0) << "a thread's text changed before its own next call";
}

}  // namespace
}  // namespace clienttest
