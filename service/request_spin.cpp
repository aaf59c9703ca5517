/*
 * Defines the counters behind RequestSpin: Busy scopes count serving sessions, and claim admits
 * one looking session at a time.
 */
#include "request_spin.h"

namespace halvex {

std::atomic<int> RequestSpin::busySessions_{0};
std::atomic<bool> RequestSpin::looking_{false};

RequestSpin::Busy::Busy() { busySessions_.fetch_add(1, std::memory_order_relaxed); }
RequestSpin::Busy::~Busy() { busySessions_.fetch_sub(1, std::memory_order_relaxed); }

bool RequestSpin::claim() {
    // Refused while any session serves. Of racing callers, only the first sets the flag; lookFor
    // clears it.
    if (busySessions_.load(std::memory_order_relaxed) != 0) return false;
    bool expected = false;
    return looking_.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

}  // namespace halvex
