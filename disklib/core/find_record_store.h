// The records of a listing after its first, at addresses that never move while records are
// added (the chain links them through pNext). They live in blocks of up to 256 records, the
// first ones smaller so a short listing stays small: a listing of N entries costs N records
// (and at most one block unused) in about N / 256 allocations. A deque of records this large
// makes one allocation per record.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "tqhd_types.h"

namespace drelmo {

class FindRecordStore {
public:
    // A new zeroed record at the end.
    TQHD_FIND_DATA& emplace_back();
    // Forgets the last record; its block stays for the next one.
    void pop_back();
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    static constexpr size_t kFirstBlock = 16;
    static constexpr size_t kLargestBlock = 256;  // 70 KiB of records
    static size_t capacityOf(size_t block);

    std::vector<std::unique_ptr<TQHD_FIND_DATA[]>> blocks_;
    size_t current_ = 0;  // the block the next record goes to
    size_t used_ = 0;     // records taken in that block
    size_t size_ = 0;
};

}  // namespace drelmo
