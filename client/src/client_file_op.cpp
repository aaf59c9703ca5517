// One method per request: fill the request record, encode it with the protocol's layout table,
// send it, wait for the reply.
#include "client_file_op.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "protocol/records.h"
#include "protocol/requests.h"

namespace tolvern {
namespace {

using protocol::Request;

// Builds a request that carries only its code. Every other field keeps the default of
// protocol::Request, so list queries and UnInitialize send nothing else.
Request Make(uint8_t code) {
    Request request;
    request.code = code;
    return request;
}

// For requests on an object the service already holds: `handle` is the service's number for it, as
// a reply returned it, not a TQHDC_HANDLE.
Request WithHandle(uint8_t code, uint32_t handle) {
    Request request = Make(code);
    request.handle = handle;
    return request;
}

// assign copies the view into the request's own string, so the caller's text only has to live
// until this returns.
Request WithText(uint8_t code, std::string_view text) {
    Request request = Make(code);
    request.text.assign(text);
    return request;
}

}  // namespace

CClientFileOp::~CClientFileOp() = default;

// Three outcomes. If encoding fails, that code is returned and nothing is sent, so the connection
// stays usable. A nonzero Send result is a transport code, and the connection is then closed for
// good. Otherwise the result is WaitForReply's status. Callers read reply() only when replied() is
// true.
int32_t CClientFileOp::Exchange(const Request& request) {
    const nvr::Result<std::vector<uint8_t>> bytes = protocol::encodeRequest(request);
    if (!bytes) return bytes.code();  // a text too long for one message
    const int32_t sent = Send(bytes.value());
    if (sent != 0) return sent;
    return WaitForReply();
}

int32_t CClientFileOp::GetHardDiskList() { return Exchange(Make(protocol::kGetHardDiskList)); }
int32_t CClientFileOp::GetDiskList() { return Exchange(Make(protocol::kGetDiskList)); }
int32_t CClientFileOp::UnInitialize() { return Exchange(Make(protocol::kUnInitialize)); }

int32_t CClientFileOp::OpenHardDisk(const TQHD_DISK_INFO& info) {
    Request request = Make(protocol::kOpenHardDisk);
    request.disk = info;
    return Exchange(request);
}

int32_t CClientFileOp::OpenHardDiskByRName(std::string_view name) {
    return Exchange(WithText(protocol::kOpenHardDiskByRName, name));
}
int32_t CClientFileOp::OpenHardDiskByDir(std::string_view directory) {
    return Exchange(WithText(protocol::kOpenHardDiskByDir, directory));
}

// The force flag travels as number 1 or 0.
int32_t CClientFileOp::FormatHDDByFind(const TQHD_DISK_INFO& info, bool force) {
    Request request = Make(protocol::kFormatHDDByFind);
    request.disk = info;
    request.number = force ? 1 : 0;
    return Exchange(request);
}

int32_t CClientFileOp::FormatHDDByRName(std::string_view name, bool force) {
    Request request = WithText(protocol::kFormatHDDByRName, name);
    request.number = force ? 1 : 0;
    return Exchange(request);
}

int32_t CClientFileOp::CloseHandle(uint32_t handle) { return Exchange(WithHandle(protocol::kCloseHandle, handle)); }
int32_t CClientFileOp::GetDriverList(uint32_t disk) { return Exchange(WithHandle(protocol::kGetDriverList, disk)); }
int32_t CClientFileOp::GetDriverListByRName(std::string_view name) {
    return Exchange(WithText(protocol::kGetDriverListByRName, name));
}

// `from` is optional: with null, request.find keeps its default record. The volume always travels
// in `wide`.
int32_t CClientFileOp::OpenFindFile(uint32_t disk, const TQHD_FIND_DATA* from, int32_t volume) {
    Request request = WithHandle(protocol::kOpenFindFile, disk);
    request.wide = volume;
    if (from != nullptr) request.find = *from;
    return Exchange(request);
}

int32_t CClientFileOp::OpenFindFileByRName(std::string_view name) {
    return Exchange(WithText(protocol::kOpenFindFileByRName, name));
}
int32_t CClientFileOp::GetFindFile(uint32_t directory) { return Exchange(WithHandle(protocol::kGetFindFile, directory)); }

int32_t CClientFileOp::OpenFileByFind(uint32_t disk, const TQHD_FIND_DATA& record) {
    Request request = WithHandle(protocol::kOpenFileByFind, disk);
    request.find = record;
    return Exchange(request);
}

// Only the length of the index data goes into the request record; the index bytes themselves are
// not part of it.
int32_t CClientFileOp::OpenAVFileByIndexFileCon(uint32_t disk, uint32_t length) {
    Request request = WithHandle(protocol::kOpenAVFileByIndexFileCon, disk);
    request.number = length;
    return Exchange(request);
}

int32_t CClientFileOp::OpenAVFileByFind(uint32_t disk, const TQHD_FIND_DATA& record) {
    Request request = WithHandle(protocol::kOpenAVFileByFind, disk);
    request.find = record;
    return Exchange(request);
}

int32_t CClientFileOp::OpenAVFileByName(std::string_view path, int32_t mode) {
    Request request = WithText(protocol::kOpenAVFileByName, path);
    request.wide = mode;
    return Exchange(request);
}

int32_t CClientFileOp::IsNvrFile(std::string_view path) { return Exchange(WithText(protocol::kIsNvrFile, path)); }

// The cast keeps the bit pattern, so a kind of -1 travels as 0xFFFFFFFF.
int32_t CClientFileOp::GetDeviceInfo(const TQHD_DISK_INFO& info, int32_t kind) {
    Request request = Make(protocol::kGetDeviceInfo);
    request.disk = info;
    request.number = static_cast<uint32_t>(kind);
    return Exchange(request);
}

int32_t CClientFileOp::GetDeviceInfoByRName(std::string_view name, int32_t kind) {
    Request request = WithText(protocol::kGetDeviceInfoByRName, name);
    request.number = static_cast<uint32_t>(kind);
    return Exchange(request);
}

int32_t CClientFileOp::OpenFileByRName(std::string_view name) {
    return Exchange(WithText(protocol::kOpenFileByRName, name));
}
int32_t CClientFileOp::OpenAVFileByRName(std::string_view name) {
    return Exchange(WithText(protocol::kOpenAVFileByRName, name));
}
int32_t CClientFileOp::GetFileLength(uint32_t file) { return Exchange(WithHandle(protocol::kGetFileLength, file)); }

int32_t CClientFileOp::ReadFile(uint32_t file, uint32_t length) {
    Request request = WithHandle(protocol::kReadFile, file);
    request.number = length;
    return Exchange(request);
}

// Origin goes in `number` and the signed offset in `wide`. For example, SeekFile(f, -16, 2) sends
// number 2 and wide -16.
int32_t CClientFileOp::SeekFile(uint32_t file, int32_t offset, int32_t origin) {
    Request request = WithHandle(protocol::kSeekFile, file);
    request.number = static_cast<uint32_t>(origin);
    request.wide = offset;
    return Exchange(request);
}

int32_t CClientFileOp::GetFileCurrentPosition(uint32_t file) {
    return Exchange(WithHandle(protocol::kGetFileCurrentPosition, file));
}

int32_t CClientFileOp::DiskCopy(int32_t source, int32_t target) {
    return Exchange(protocol::makeDiskCopyRequest(source, target));
}

// The job number is the handle the format or copy request returned.
int32_t CClientFileOp::Stop(uint32_t job) { return Exchange(WithHandle(protocol::kStop, job)); }

// The only request here that carries both a text and a handle.
int32_t CClientFileOp::SetExeFileName(uint32_t handle, std::string_view path) {
    Request request = WithText(protocol::kSetExeFileName, path);
    request.handle = handle;
    return Exchange(request);
}

int32_t CClientFileOp::RegistIntCallBack(uint32_t disk) {
    return Exchange(WithHandle(protocol::kRegistIntCallBack, disk));
}
int32_t CClientFileOp::RegistIntCallBackByRName(std::string_view name) {
    return Exchange(WithText(protocol::kRegistIntCallBackByRName, name));
}

// `out` must hold `count` records. The byte total is computed in size_t, so a large count cannot
// wrap in 32 bits. A count of 0 reads nothing and returns true, because SectionRead accepts a zero
// count. Record i is decoded at offset i times kDiskInfoSize.
bool CClientFileOp::ReadDiskRecords(TQHD_DISK_INFO* out, uint32_t count) {
    std::vector<uint8_t> bytes(size_t{count} * protocol::kDiskInfoSize);
    if (!SectionRead(bytes.data(), bytes.size())) return false;
    for (uint32_t index = 0; index < count; ++index)
        out[index] = protocol::decodeDiskInfo(std::span<const uint8_t>(bytes).subspan(index * protocol::kDiskInfoSize));
    return true;
}

// Same layout as ReadDiskRecords, with driver records of kDriverInfoSize bytes.
bool CClientFileOp::ReadDriverRecords(TQHD_DRIVER_INFO* out, uint32_t count) {
    std::vector<uint8_t> bytes(size_t{count} * protocol::kDriverInfoSize);
    if (!SectionRead(bytes.data(), bytes.size())) return false;
    for (uint32_t index = 0; index < count; ++index)
        out[index] =
            protocol::decodeDriverInfo(std::span<const uint8_t>(bytes).subspan(index * protocol::kDriverInfoSize));
    return true;
}

// The records are decoded as their bytes arrive (a record may straddle two pieces), so the
// listing is held once, as records, and never as wire bytes too.
bool CClientFileOp::ReadListing(uint32_t bytes, uint32_t count) {
    // Assigning an empty vector releases the old storage, which clear() would keep.
    m_listing = {};  // a smaller listing does not keep a larger one's memory
    // The service sends whole records: any other size is not a listing, and what follows it in
    // the stream cannot be read.
    if (bytes != uint64_t{count} * protocol::kFindDataSize) {
        // The connection is closed, so this and every later request on the object fails instead of
        // reading stray bytes.
        Abandon();
        return false;
    }
    m_listing.reserve(count);
    std::array<uint8_t, protocol::kFindDataSize> record{};
    size_t held = 0;
    // Record bytes build up in `record` across pieces. Were a record 100 bytes, pieces of 150 and
    // 50 bytes would give one record from the first piece with 50 bytes held, then the second
    // record once the next piece arrives.
    const protocol::ChunkTaker take = [&](std::span<const uint8_t> piece, uint64_t) {
        while (!piece.empty()) {
            const size_t part = std::min(piece.size(), record.size() - held);
            std::memcpy(record.data() + held, piece.data(), part);
            held += part;
            piece = piece.subspan(part);
            if (held < record.size()) continue;
            m_listing.push_back(protocol::decodeFindData(record));
            held = 0;
        }
    };
    // On a break, the records decoded so far are dropped; SectionTake has already closed the
    // connection.
    if (!SectionTake(bytes, take)) {
        m_listing = {};
        return false;
    }
    // The chain is linked only after every record is in place, so no pNext can point into storage
    // a later push_back moved. The pointers stay valid until the next listing replaces m_listing
    // or the object goes.
    for (size_t index = 0; index + 1 < m_listing.size(); ++index) m_listing[index].pNext = &m_listing[index + 1];
    // The last entry ends the chain, whatever its decoded pNext held.
    if (!m_listing.empty()) m_listing.back().pNext = nullptr;
    return true;
}

std::string CClientFileOp::ReadText(uint32_t bytes) {
    // The service's text is at most the section's size; the part up to its terminator counts.
    std::string text(std::min<size_t>(bytes, protocol::kSectionSize), '\0');
    if (!SectionRead(text.data(), text.size())) return {};
    // strnlen stops at the first zero byte or at the buffer's end, so a text without a terminator
    // keeps all its bytes. A size of 0 and a failed read both yield an empty string.
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

}  // namespace tolvern
