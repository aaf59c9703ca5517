// BulkData: the bytes a reply carries through the section, with what keeps them alive: a vector
// a handler built (lists, texts), a large read's buffer, which is not cleared before the library
// fills it and holds its share of the read budget until it is freed, or a writer that makes the
// bytes as they are sent (a listing, encoded record by record into the section, so the service
// holds no second copy of it).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "protocol/section_transfer.h"
#include "read_budget.h"

namespace halvex {

class BulkData {
public:
    BulkData() = default;
    explicit BulkData(std::vector<uint8_t> bytes) : vector_(std::move(bytes)), size_(vector_.size()) {}
    BulkData(std::unique_ptr<uint8_t[]> buffer, size_t size, ReadBudget::Lease lease)
        : buffer_(std::move(buffer)), size_(size), lease_(std::move(lease)) {}
    // `size` bytes that `writer` makes in order, each once.
    BulkData(uint64_t size, protocol::ChunkFiller writer) : writer_(std::move(writer)), size_(size) {}

    uint64_t size() const { return size_; }
    // Bytes [offset, offset + out.size()); offsets must follow each other.
    void fill(std::span<uint8_t> out, uint64_t offset) const {
        if (out.empty()) return;  // an empty vector has no data to copy from
        if (writer_) return writer_(out, offset);
        const uint8_t* bytes = buffer_ ? buffer_.get() : vector_.data();
        std::memcpy(out.data(), bytes + offset, out.size());
    }

private:
    std::vector<uint8_t> vector_;
    std::unique_ptr<uint8_t[]> buffer_;
    protocol::ChunkFiller writer_;
    uint64_t size_ = 0;
    ReadBudget::Lease lease_;
};

}  // namespace halvex
