// Walks the library's chain of find records once and copies it out.
#include "directory_listing.h"

#include <strings.h>

#include "command_error.h"

namespace nvrdisk {

namespace {

// The first record of the listing in `first` (the caller's), or false when there is none.
bool takeListing(TQHDC_HANDLE directory, TQHD_FIND_DATA& first) {
    const int32_t code = TQHDC_GetFindFile(directory, &first);
    if (code == TQHD_E_NOTFOUND) return false;  // no visible entries
    if (code != TQHD_OK) throw CommandError("cannot list the directory", code);
    return true;
}

size_t lengthOf(const TQHD_FIND_DATA& first) {
    size_t length = 0;
    for (const TQHD_FIND_DATA* record = &first; record != nullptr; record = record->pNext) ++length;
    return length;
}

}  // namespace

std::vector<TQHD_FIND_DATA> readEntries(TQHDC_HANDLE directory) {
    TQHD_FIND_DATA first{};
    if (!takeListing(directory, first)) return {};
    std::vector<TQHD_FIND_DATA> entries;
    entries.reserve(lengthOf(first));
    for (const TQHD_FIND_DATA* record = &first; record != nullptr; record = record->pNext) {
        entries.push_back(*record);
        entries.back().pNext = nullptr;
    }
    return entries;
}

Listing::Listing(TQHDC_HANDLE directory) : empty_(!takeListing(directory, first_)) {}

std::vector<const TQHD_FIND_DATA*> Listing::records() const {
    if (empty_) return {};
    std::vector<const TQHD_FIND_DATA*> records;
    records.reserve(lengthOf(first_));
    for (const TQHD_FIND_DATA* record = &first_; record != nullptr; record = record->pNext) records.push_back(record);
    return records;
}

std::optional<TQHD_FIND_DATA> findEntry(const std::vector<TQHD_FIND_DATA>& entries, const std::string& name) {
    for (const TQHD_FIND_DATA& entry : entries)
        if (strcasecmp(entry.szName, name.c_str()) == 0) return entry;
    return std::nullopt;
}

}  // namespace nvrdisk
