// BulkData: the bytes a reply carries through the section, with what keeps them alive: either
// a vector a handler built (lists, listings, texts) or a large read's buffer, which is not
// cleared before the library fills it and holds its share of the read budget until it is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "read_budget.h"

namespace halvex {

class BulkData {
public:
    BulkData() = default;
    explicit BulkData(std::vector<uint8_t> bytes) : vector_(std::move(bytes)) {}
    BulkData(std::unique_ptr<uint8_t[]> buffer, size_t size, ReadBudget::Lease lease)
        : buffer_(std::move(buffer)), bufferSize_(size), lease_(std::move(lease)) {}

    std::span<const uint8_t> bytes() const {
        return buffer_ ? std::span<const uint8_t>(buffer_.get(), bufferSize_) : std::span<const uint8_t>(vector_);
    }

private:
    std::vector<uint8_t> vector_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferSize_ = 0;
    ReadBudget::Lease lease_;
};

}  // namespace halvex
