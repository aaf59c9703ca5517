// Section transfers: one step at offset 0, or chunks through the window handed over by the flag.
#include "protocol/section_transfer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "protocol/constants.h"

namespace protocol {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kWindowFree = 1;   // the writer may fill the window
constexpr uint8_t kChunkReady = 0;   // a chunk waits for the reader
// About 4000 busy checks keep a quick handoff away from the scheduler; after 200 more rounds with
// yields, the wait falls back to naps.
constexpr int kSpinRounds = 4000;
constexpr int kYieldRounds = 200;
constexpr auto kLongestNap = std::chrono::microseconds(500);
constexpr auto kLivenessStep = std::chrono::milliseconds(5);

// Acquire loads of this flag pair with the peer's release stores, so once the wanted value is
// seen, the window bytes the peer wrote before it are visible too.
std::atomic_ref<uint8_t> flagOf(std::span<uint8_t> section) { return std::atomic_ref<uint8_t>(section[0]); }

// Waits until the flag holds `wanted`: spins, yields, then naps with a growing pause; asks the
// guard whether the peer still lives every few milliseconds. False when it died or stalled.
bool waitForFlag(std::span<uint8_t> section, uint8_t wanted, const TransferGuard& guard) {
    auto flag = flagOf(section);
    for (int round = 0; round < kSpinRounds + kYieldRounds; ++round) {
        if (flag.load(std::memory_order_acquire) == wanted) return true;
        if (round >= kSpinRounds) std::this_thread::yield();
    }
    const auto start = Clock::now();
    auto nextCheck = start + kLivenessStep;
    // Naps double from 20 µs: 20, 40, 80, 160, 320, then 500 µs each, the cap.
    auto nap = std::chrono::microseconds(20);
    while (flag.load(std::memory_order_acquire) != wanted) {
        std::this_thread::sleep_for(nap);
        nap = std::min(nap * 2, std::chrono::duration_cast<std::chrono::microseconds>(kLongestNap));
        const auto now = Clock::now();
        // The guard and the stall limit are checked only every 5 ms, so a dead or stalled peer is
        // noticed up to one step late.
        if (now < nextCheck) continue;
        if (guard.peerAlive && !guard.peerAlive()) return false;
        // The stall clock starts when napping starts in this call, so it bounds one wait for one
        // flag change, not the whole transfer.
        if (now - start > guard.stallLimit) return false;
        nextCheck = now + kLivenessStep;
    }
    return true;
}

int32_t receiveChunked(std::span<uint8_t> section, uint64_t size, const ChunkTaker& take, const TransferGuard& guard) {
    // The window starts after the flag byte, so it holds one byte less than the section.
    const std::span<const uint8_t> window = section.subspan(1);
    uint64_t received = 0;
    while (received < size) {
        if (!waitForFlag(section, kChunkReady, guard)) return kReadFailed;
        const size_t count = static_cast<size_t>(std::min<uint64_t>(window.size(), size - received));
        take(window.first(count), received);
        received += count;
        // The window is handed back only after `take` returns, so the writer cannot overwrite
        // bytes that are still being read. After the last chunk the flag is left at kWindowFree.
        flagOf(section).store(kWindowFree, std::memory_order_release);
    }
    return 0;
}

}  // namespace

void placeInSection(std::span<uint8_t> section, std::span<const uint8_t> data) {
    const size_t count = std::min(data.size(), section.size());
    if (count > 0) std::memcpy(section.data(), data.data(), count);
}

void takeFromSection(std::span<uint8_t> section, std::span<uint8_t> out) {
    const size_t count = std::min(out.size(), section.size());
    if (count == 0) return;
    std::memcpy(out.data(), section.data(), count);
    // The cleared bytes include the flag byte at offset 0, which then reads as kChunkReady.
    std::memset(section.data(), 0, count);
}

void armChunkedTransfer(std::span<uint8_t> section) { flagOf(section).store(kWindowFree, std::memory_order_release); }

int32_t sendChunked(std::span<uint8_t> section, std::span<const uint8_t> data, const TransferGuard& guard) {
    const ChunkFiller copy = [data](std::span<uint8_t> out, uint64_t offset) {
        std::memcpy(out.data(), data.data() + offset, out.size());
    };
    return sendChunked(section, data.size(), copy, guard);
}

int32_t sendChunked(std::span<uint8_t> section, uint64_t size, const ChunkFiller& fill, const TransferGuard& guard) {
    const std::span<uint8_t> window = section.subspan(1);
    uint64_t sent = 0;
    while (sent < size) {
        if (!waitForFlag(section, kWindowFree, guard)) return kWriteFailed;
        // With a section of S bytes the window has S-1, so S+1 bytes, the smallest chunked
        // transfer, go as chunks of S-1 and 2.
        const size_t count = static_cast<size_t>(std::min<uint64_t>(window.size(), size - sent));
        fill(window.first(count), sent);
        sent += count;
        // The chunk is marked ready last, with release, to publish the filled bytes. The last
        // chunk is not waited on, so this returns before the reader has taken it.
        flagOf(section).store(kChunkReady, std::memory_order_release);
    }
    return 0;
}

int32_t receiveChunked(std::span<uint8_t> section, std::span<uint8_t> out, const TransferGuard& guard) {
    const ChunkTaker copy = [out](std::span<const uint8_t> in, uint64_t offset) {
        std::memcpy(out.data() + offset, in.data(), in.size());
    };
    return receiveChunked(section, out.size(), copy, guard);
}

int32_t receiveSectionData(std::span<uint8_t> section, std::span<uint8_t> out, const TransferGuard& guard) {
    if (out.size() <= section.size()) {
        takeFromSection(section, out);
        return 0;
    }
    return receiveChunked(section, out, guard);
}

int32_t receiveSectionData(std::span<uint8_t> section, uint64_t size, const ChunkTaker& take,
                           const TransferGuard& guard) {
    // Exactly S bytes still go in one step, because the threshold is the whole section, while
    // chunks carry S-1.
    if (size <= section.size()) {
        // `take` gets a view into the shared section itself.
        take(section.first(static_cast<size_t>(size)), 0);
        return 0;
    }
    return receiveChunked(section, size, take, guard);
}

}  // namespace protocol
