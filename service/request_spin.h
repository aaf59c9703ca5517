// RequestSpin: lets one idle session look for its client's next request for a short while
// instead of blocking. A program reading a file in a loop sends its next request tens of
// microseconds after each reply; catching it without the wake-up of a blocked read is worth
// about a sixth of the throughput. Looking costs a processor, so only one session looks at a
// time, only while no other session is serving a request, and each look yields first, so a
// thread waiting for this processor (the client on a busy machine) runs at once.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace halvex {

class RequestSpin {
public:
    static constexpr std::chrono::microseconds kLimit{100};

    // Held while a session serves the requests it received; other sessions stop looking.
    class Busy {
    public:
        Busy();
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
    };

    // Calls `poll` until it answers true, the limit passes, or another session needs the
    // processor. False at once when this session may not look now.
    template <typename Poll>
    static bool lookFor(Poll poll) {
        if (!claim()) return false;
        const auto end = std::chrono::steady_clock::now() + kLimit;
        bool found = false;
        while (!found && busySessions_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
            found = poll();
        }
        looking_.store(false, std::memory_order_release);
        return found;
    }

private:
    static bool claim();

    static std::atomic<int> busySessions_;
    static std::atomic<bool> looking_;
};

}  // namespace halvex
