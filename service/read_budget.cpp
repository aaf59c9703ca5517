// Shares of the large-read budget: taken by a read, given back when its data has been sent.
#include "read_budget.h"

#include <algorithm>
#include <utility>

namespace halvex {

// Takes over the other lease's share and leaves the source empty, so only one lease ever gives
// those bytes back.
ReadBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ReadBudget::Lease& ReadBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // This lease's own share goes back first; otherwise those bytes would stay counted as held
        // forever.
        giveBack();
        budget_ = std::exchange(other.budget_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ReadBudget::Lease::~Lease() { giveBack(); }

// Safe to call twice: after the first call both fields are cleared.
void ReadBudget::Lease::giveBack() {
    if (budget_ != nullptr && size_ > 0) budget_->release(size_);
    budget_ = nullptr;
    size_ = 0;
}

ReadBudget::ReadBudget(const Limits& limits) : limits_(limits), free_(limits.total) {}

ReadBudget::Lease ReadBudget::reserve(size_t wanted) {
    const size_t share = std::min(wanted, limits_.perRead);
    std::unique_lock lock(mutex_);
    // Returns at once when enough is free.
    released_.wait_for(lock, limits_.wait, [&] { return free_ >= share; });
    // With perRead 256 MiB and only 100 MiB free after the wait, a 300 MiB request is cut to 256
    // MiB and then granted 100 MiB; with nothing free, the lease has size 0.
    const size_t granted = std::min(share, free_);
    free_ -= granted;
    return Lease(this, granted);
}

size_t ReadBudget::available() const {
    std::lock_guard lock(mutex_);
    return free_;
}

void ReadBudget::release(size_t size) {
    {
        std::lock_guard lock(mutex_);
        free_ += size;
    }
    // Notifies after the lock is dropped, so woken readers do not block on it at once; all waiters
    // wake because each wants a different share.
    released_.notify_all();
}

}  // namespace halvex
