// Requests about directories and files: opens, listings, reads, seeks, positions and closes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "protocol/records.h"
#include "protocol/section_transfer.h"
#include "service_io.h"

namespace halvex {
namespace {

// A listing is a chain the library links through pNext; the walk stops where the reply's byte
// count (a 32-bit word) could no longer state its size.
constexpr size_t kListingBound = UINT32_MAX / protocol::kFindDataSize;
// A large read of a file whose length is unknown gets at most this much at once.
constexpr size_t kUnknownLengthRead = 64u << 20;

// Makes a listing's wire bytes in order from its chain, one record at a time; a piece may begin
// and end inside a record. The records in the reply's count are all there: the chain does not
// change while the directory handle lives.
class ListingWriter {
public:
    explicit ListingWriter(const TQHD_FIND_DATA* first) : record_(first) { protocol::encodeFindData(*record_, encoded_); }
    void operator()(std::span<uint8_t> out, uint64_t) {
        for (size_t written = 0; written < out.size();) {
            if (sent_ == encoded_.size()) {
                record_ = record_->pNext;
                if (record_ == nullptr) return;
                protocol::encodeFindData(*record_, encoded_);
                sent_ = 0;
            }
            const size_t count = std::min(encoded_.size() - sent_, out.size() - written);
            std::memcpy(out.data() + written, encoded_.data() + sent_, count);
            sent_ += count;
            written += count;
        }
    }

private:
    const TQHD_FIND_DATA* record_;
    std::array<uint8_t, protocol::kFindDataSize> encoded_{};
    size_t sent_ = 0;  // bytes of encoded_ already handed out
};

void splitWide(int64_t value, protocol::Reply& reply) {
    reply.extra = static_cast<uint32_t>(static_cast<uint64_t>(value));
    reply.value = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
}

}  // namespace

void CServiceIO::HandleFiles(const protocol::Request& request) {
    const char* name = request.text.c_str();
    const auto disk = [&] { return Resolve(request.handle, HandleKind::Disk); };  // asks the library: only when used
    TQHD_HANDLE file = Resolve(request.handle, HandleKind::File);
    uint32_t opened = 0;
    switch (request.code) {
    case protocol::kCloseHandle: return CloseHandle(request.handle);
    case protocol::kOpenFindFile: return OpenFind(request);
    case protocol::kGetFindFile: return Listing(request);
    case protocol::kOpenFileByFind: opened = Publish(TQHD_OpenFileByFind(disk(), &request.find), HandleKind::File); break;
    case protocol::kOpenAVFileByFind: opened = Publish(TQHD_OpenAVFileByFind(disk(), &request.find), HandleKind::File); break;
    case protocol::kOpenAVFileByIndexFileCon: return IndexFileOpen(request);
    case protocol::kOpenAVFileByName:
        opened = Publish(TQHD_OpenAVFileByName(name, static_cast<int32_t>(request.wide)), HandleKind::File);
        break;
    // A disk handle answers with its drive's length, as the library does for a direct caller.
    case protocol::kGetFileLength:
        return splitWide(TQHD_GetFileLength(handles_.resolveAny(request.handle, serial_)), reply_);
    case protocol::kGetFileCurrentPosition: return splitWide(TQHD_GetFileCurrentPosition(file), reply_);
    case protocol::kReadFile: return ReadFile(request);
    case protocol::kSeekFile:
        reply_.status = static_cast<uint32_t>(
            TQHD_SeekFile(file, static_cast<int32_t>(request.wide), static_cast<int32_t>(request.number)));
        return;
    case protocol::kOpenFindFileByRName: reply_.value = Publish(TQHD_OpenFindFileByRName(name), HandleKind::Directory); return;
    case protocol::kOpenFileByRName: reply_.value = Publish(OpenFileByName(request.text), HandleKind::File); return;
    case protocol::kOpenAVFileByRName: reply_.value = Publish(TQHD_OpenAVFileByRName(name), HandleKind::File); return;
    default: return;
    }
    reply_.value = opened;
    if (opened == 0) reply_.status = protocol::kOpenFailedStatus;
}

// A file or a whole drive by its RName. A drive that is no listed NVR disk opens whole only for
// the administrators (the access check refused everyone else before this).
TQHD_HANDLE CServiceIO::OpenFileByName(const std::string& name) const {
    if (TQHD_HANDLE opened = TQHD_OpenFileByRName(name.c_str())) return opened;
    if (!namesWholeDrive(name) || standing_ != Standing::Administrator) return nullptr;
    return TQHD_OpenWholeDrive(std::stoi(name.substr(1)));
}

// Closes one of the session's own handles. A disk number is accepted and left alone, as the
// library does with disk handles; any other number is not this session's to close.
void CServiceIO::CloseHandle(uint32_t number) {
    if (TQHD_HANDLE own = handles_.take(number, serial_)) {
        reply_.status = static_cast<uint32_t>(TQHD_CloseHandle(own));
        return;
    }
    if (number != 0 && !handles_.isDisk(number)) reply_.status = static_cast<uint32_t>(TQHD_E_BADHANDLE);
}

void CServiceIO::OpenFind(const protocol::Request& request) {
    const bool withRecord = request.find.lInode != 0;
    TQHD_HANDLE directory = TQHD_OpenFindFile(Resolve(request.handle, HandleKind::Disk), withRecord ? &request.find : nullptr,
                                              static_cast<int32_t>(request.wide));
    reply_.value = Publish(directory, HandleKind::Directory);
    if (reply_.value == 0) reply_.status = protocol::kOpenFailedStatus;
}

// The reply states the listing's size, then its records are encoded as they go out: the chain
// stays the library's (it lives as long as the directory handle, which only this session's own
// thread can close), and the service keeps no copy of it.
void CServiceIO::Listing(const protocol::Request& request) {
    findRecord_ = {};
    const int32_t status = TQHD_GetFindFile(Resolve(request.handle, HandleKind::Directory), &findRecord_);
    reply_.status = static_cast<uint32_t>(status);
    if (status != TQHD_OK) return;
    size_t count = 0;
    for (const TQHD_FIND_DATA* record = &findRecord_; record != nullptr && count < kListingBound; record = record->pNext)
        ++count;
    const uint64_t size = uint64_t{count} * protocol::kFindDataSize;
    reply_.extra = static_cast<uint32_t>(size);
    reply_.value = static_cast<uint32_t>(count);
    largeListing_ = largeListing_ || size > protocol::kSectionSize;
    SendBulk(BulkData(size, ListingWriter(&findRecord_)));
}

// Up to S bytes go from the library straight into the section. Larger reads go through a buffer
// (ReadLarge), then follow the reply in chunks.
void CServiceIO::ReadFile(const protocol::Request& request) {
    TQHD_HANDLE file = Resolve(request.handle, HandleKind::File);
    if (request.number <= protocol::kSectionSize) {
        reply_.value = static_cast<uint32_t>(TQHD_ReadFile(file, section_.data(), static_cast<int32_t>(request.number)));
        return;
    }
    if (static_cast<int32_t>(request.number) < 0 || file == nullptr) {
        reply_.value = static_cast<uint32_t>(-1);  // no file of this session, or more than a read can ask for
        return;
    }
    ReadLarge(file, request.number);
}

// The buffer is no larger than what is left of the file (a client cannot make the service
// allocate more than the file holds) and no larger than the read budget's share; a smaller
// buffer makes a short read, as the reply's value says. What fits the section is read there.
void CServiceIO::ReadLarge(TQHD_HANDLE file, uint32_t count) {
    const int64_t length = TQHD_GetFileLength(file);
    const int64_t position = TQHD_GetFileCurrentPosition(file);
    size_t size = std::min<size_t>(count, kUnknownLengthRead);
    if (length >= 0 && position >= 0) size = static_cast<size_t>(std::clamp<int64_t>(length - position, 0, count));
    if (size <= protocol::kSectionSize) {  // at least one byte: the library's answer at the end of the file
        reply_.value = static_cast<uint32_t>(TQHD_ReadFile(file, section_.data(), static_cast<int32_t>(std::max<size_t>(size, 1))));
        return;
    }
    ReadBudget::Lease lease = readBudget_.reserve(size);
    // Not cleared: the library overwrites the bytes it reports, and only those are sent.
    std::unique_ptr<uint8_t[]> buffer(lease.size() > 0 ? new (std::nothrow) uint8_t[lease.size()] : nullptr);
    if (!buffer) {
        reply_.value = static_cast<uint32_t>(-1);
        return;
    }
    const int32_t got = TQHD_ReadFile(file, buffer.get(), static_cast<int32_t>(lease.size()));
    reply_.value = static_cast<uint32_t>(got);
    if (got <= 0) return;
    const size_t filled = std::min(static_cast<size_t>(got), lease.size());
    SendBulk(BulkData(std::move(buffer), filled, std::move(lease)));
}

// The client placed the index data in the section before the request; it must fit there.
void CServiceIO::IndexFileOpen(const protocol::Request& request) {
    reply_.status = protocol::kOpenFailedStatus;
    if (request.number > protocol::kSectionSize) return;
    std::vector<uint8_t> index(request.number);
    protocol::takeFromSection(SectionView(), index);
    TQHD_HANDLE recording = TQHD_OpenAVFileByIndexFileCon(Resolve(request.handle, HandleKind::Disk),
                                                          reinterpret_cast<char*>(index.data()), request.number);
    reply_.value = Publish(recording, HandleKind::File);
    if (reply_.value != 0) reply_.status = 0;
}

}  // namespace halvex
