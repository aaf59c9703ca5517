// How fast file bytes can be handed from one thread to another through a shared 1 MiB mapping,
// without sockets or the disk library: the floor under every read through the service.
//   handover_bench FILE [same-core] [cold]
// Three ways, each the best of three passes over the whole file in 1 MiB pieces:
//   direct     one thread preads each piece into its own buffer (a program reading the file);
//   ping-pong  a "service" thread preads the piece into the mapping, then a "client" thread
//              copies it out, one piece at a time (the service's section as it is used);
//   slots      the mapping split into 4 slots: the service fills the next slot while the client
//              copies out the last (a pipelined hand-over the protocol does not have).
// The two threads run on processors 0 and 1, or both on 0 with "same-core"; with "cold" the
// page cache is dropped before every pass (root only).
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPiece = 1 << 20;
constexpr size_t kSlots = 4;

struct Setup {
    int file = -1;
    off_t size = 0;
    int serviceCpu = 0;
    int clientCpu = 1;
    bool cold = false;
};

void pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

void dropCaches() {
    sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// Waits until `counter` passes `value`, yielding so the two threads may share one processor.
void waitAbove(const std::atomic<uint64_t>& counter, uint64_t value) {
    while (counter.load(std::memory_order_acquire) <= value) std::this_thread::yield();
}

void readDirect(const Setup& setup) {
    std::vector<char> buffer(kPiece);
    pinTo(setup.clientCpu);
    for (off_t at = 0; at < setup.size; at += kPiece) {
        if (pread(setup.file, buffer.data(), kPiece, at) < 0) return;
    }
}

// Service and client threads around `slots` slots of the mapping, one piece per slot.
void handOver(const Setup& setup, char* mapping, size_t slots) {
    const size_t slotBytes = kPiece / slots;
    const uint64_t pieces = (static_cast<uint64_t>(setup.size) + slotBytes - 1) / slotBytes;
    std::atomic<uint64_t> filled{0}, taken{0};
    std::thread service([&] {
        pinTo(setup.serviceCpu);
        for (uint64_t piece = 0; piece < pieces; ++piece) {
            if (piece >= slots) waitAbove(taken, piece - slots);
            char* slot = mapping + (piece % slots) * slotBytes;
            if (pread(setup.file, slot, slotBytes, static_cast<off_t>(piece * slotBytes)) < 0) break;
            filled.store(piece + 1, std::memory_order_release);
        }
    });
    std::vector<char> buffer(kPiece);
    pinTo(setup.clientCpu);
    for (uint64_t piece = 0; piece < pieces; ++piece) {
        waitAbove(filled, piece);
        std::memcpy(buffer.data() + (piece % slots) * slotBytes, mapping + (piece % slots) * slotBytes, slotBytes);
        taken.store(piece + 1, std::memory_order_release);
    }
    service.join();
}

double bestMiBPerSecond(const Setup& setup, const std::function<void()>& pass) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        if (setup.cold) dropCaches();
        const auto start = Clock::now();
        pass();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, static_cast<double>(setup.size) / (1 << 20) / seconds);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return std::fprintf(stderr, "usage: handover_bench FILE [same-core] [cold]\n"), 2;
    Setup setup;
    for (int index = 2; index < argc; ++index) {
        const std::string option = argv[index];
        if (option == "same-core") setup.clientCpu = 0;
        if (option == "cold") setup.cold = true;
    }
    setup.file = open(argv[1], O_RDONLY | O_CLOEXEC);
    setup.size = setup.file < 0 ? 0 : lseek(setup.file, 0, SEEK_END);
    void* mapping = mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (setup.size <= 0 || mapping == MAP_FAILED) return std::fprintf(stderr, "cannot read %s\n", argv[1]), 1;
    readDirect(setup);  // warms the cache for the warm runs
    const double direct = bestMiBPerSecond(setup, [&] { readDirect(setup); });
    const double pingPong = bestMiBPerSecond(setup, [&] { handOver(setup, static_cast<char*>(mapping), 1); });
    const double slots = bestMiBPerSecond(setup, [&] { handOver(setup, static_cast<char*>(mapping), kSlots); });
    std::printf("%s, %s: direct %.0f MiB/s, ping-pong %.0f MiB/s (%.2f), %zu slots %.0f MiB/s (%.2f)\n",
                setup.cold ? "cold" : "warm", setup.clientCpu == setup.serviceCpu ? "one core" : "two cores", direct,
                pingPong, pingPong / direct, kSlots, slots, slots / direct);
    return 0;
}
