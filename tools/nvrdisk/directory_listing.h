// Reads a directory of an NVR disk into find records owned by the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tqhdc.h"

namespace nvrdisk {

// The entries of an open directory handle, in the directory's order, with pNext cleared (the
// library's chain ends with the handle). An empty directory gives an empty list.
std::vector<TQHD_FIND_DATA> readEntries(TQHDC_HANDLE directory);
// The listing of an open directory handle as the client library holds it, without a copy: its
// records stay valid while the handle stays open (and this object in place).
class Listing {
public:
    // Throws CommandError when the directory cannot be listed.
    explicit Listing(TQHDC_HANDLE directory);
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // The records in the directory's order; empty for a directory without visible entries.
    std::vector<const TQHD_FIND_DATA*> records() const;

private:
    TQHD_FIND_DATA first_{};  // the caller's copy of the first record; its pNext is the library's
    bool empty_ = true;
};
// The entry named `name` (ignoring case), if any.
std::optional<TQHD_FIND_DATA> findEntry(const std::vector<TQHD_FIND_DATA>& entries, const std::string& name);

}  // namespace nvrdisk
