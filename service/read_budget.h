// ReadBudget: the memory that large reads (request 15 above the section size) may hold at once,
// for the whole service. Each such read holds its bytes from the library's read until its client
// has taken the last chunk; without a bound, a few clients asking for 2 GiB each could make the
// service commit more memory than the machine has.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace halvex {

class ReadBudget {
public:
    struct Limits {
        size_t total = 0;                 // bytes all large reads together may hold
        size_t perRead = 0;               // bytes one read may hold
        std::chrono::milliseconds wait{}; // how long a read waits for others to give back theirs
    };

    // A share of the budget; given back when destroyed. Moves, never copies.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        size_t size() const { return size_; }

    private:
        friend class ReadBudget;
        Lease(ReadBudget* budget, size_t size) : budget_(budget), size_(size) {}
        void giveBack();

        ReadBudget* budget_ = nullptr;
        size_t size_ = 0;
    };

    explicit ReadBudget(const Limits& limits);

    // A share of `wanted` bytes, cut to the per-read limit. When that much is not free, waits up
    // to the wait limit for it, then takes what is free: a smaller share, or none (size 0).
    Lease reserve(size_t wanted);
    // Bytes no read holds now.
    size_t available() const;

private:
    void release(size_t size);

    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    size_t free_;
};

}  // namespace halvex
