// Queries that make a temporary client object: drive lists, volumes by name, the drive probe,
// device information and the library's shutdown.
#include <algorithm>
#include <optional>
#include <string>

#include "export_support.h"
#include "process_state.h"

using namespace tolvern;

namespace {

constexpr uint32_t kMostDisks = 25;

// Counts go both ways. On entry, *count is the caller's room, with 0 meaning no limit of its own.
// On return, it holds the records delivered. A null list asks for the count only. Direct mode
// leaves all of this to the library.
int32_t ListDisks(bool nvrDisks, TQHD_DISK_INFO* list, unsigned* count) {
    if (count == nullptr) return TQHD_E_PARAM;
    ClientPointer client = MakeClient();
    if (client->direct()) return nvrDisks ? TQHD_GetHardDiskList(list, count) : TQHD_GetDiskList(list, count);
    CClientFileOp* connection = Connected(*client);
    if (connection == nullptr) return NoConnectionCode(*client);
    const int32_t code = nvrDisks ? connection->GetHardDiskList() : connection->GetDiskList();
    // A request that succeeded without a reply returns TQHD_OK with *count as the caller left it.
    if (code != TQHD_OK || !connection->replied()) return code;
    // Whatever the service reports is capped at kMostDisks.
    uint32_t records = std::min(connection->reply().value, kMostDisks);
    // The caller's room cuts the count further. The service reports 30 and *count is 10: records
    // goes 30 → 25 → 10. With *count 0 it stays 25.
    if (*count != 0 && *count < records) records = *count;
    *count = records;
    // Records are read only after *count is set, so on a failed read the caller still has the
    // count that was meant.
    if (list != nullptr && !connection->ReadDiskRecords(list, records)) return protocol::kReadFailed;
    return TQHD_OK;
}

// The zero-terminated name at the start of a device record; it fills at most its 32 bytes.
std::optional<std::string> NameOf(const TQHD_DEVICE_INFO* device) {
    if (device == nullptr) return std::nullopt;
    // strnlen stops at the end of the array, so a name with no terminator is taken whole instead
    // of reading past the record.
    return std::string(device->szName, strnlen(device->szName, sizeof device->szName));
}

// The text of a device-information reply, or nothing when the request failed.
std::optional<std::string> ServiceText(CClientFileOp& connection, int32_t code) {
    if (code != TQHD_OK || !connection.replied()) return std::nullopt;
    // ReadText is handed the reply's value.
    return connection.ReadText(connection.reply().value);
}

// Every path ends in StoreDeviceText, so the caller always gets the thread's buffer. On any
// failure that buffer is cleared, or it is null if the thread never stored a text. Only one of
// direct and service is ever called.
template <typename Direct, typename Service>
const char* DeviceText(Direct direct, Service service) {
    ClientPointer client = MakeClient();
    if (client->direct()) return StoreDeviceText(NameOf(direct()));
    CClientFileOp* connection = Connected(*client);
    if (connection == nullptr) return StoreDeviceText(std::nullopt);
    return StoreDeviceText(ServiceText(*connection, service(*connection)));
}

}  // namespace

extern "C" {

int32_t TQHDC_GetHardDiskList(TQHD_DISK_INFO* list, unsigned* count) {
    return Guarded(TQHD_E_FAIL, [&] { return ListDisks(true, list, count); });
}

int32_t TQHDC_GetDiskList(TQHD_DISK_INFO* list, unsigned* count) {
    return Guarded(TQHD_E_FAIL, [&] { return ListDisks(false, list, count); });
}

int32_t TQHDC_GetDriverListByRName(const char* rname, TQHD_DRIVER_INFO* list, int32_t* count) {
    return Guarded(TQHD_E_FAIL, [&] {
        // Unlike the disk lists, a null list is refused here, in both modes.
        if (rname == nullptr || list == nullptr || count == nullptr) return TQHD_E_PARAM;
        ClientPointer client = MakeClient();
        if (client->direct()) return TQHD_GetDriverListByRName(rname, list, count);
        CClientFileOp* connection = Connected(*client);
        // Without a connection this answers TQHD_E_FAIL, not NoConnectionCode as the disk lists
        // do.
        if (connection == nullptr) return TQHD_E_FAIL;
        return TakeDriverList(*connection, connection->GetDriverListByRName(rname), list, count);
    });
}

uint32_t TQHDC_IsNvrFile(const char* path) {
    return Guarded<uint32_t>(0, [&]() -> uint32_t {
        // An empty path answers 0 before any client object is made.
        if (path == nullptr || *path == '\0') return 0;
        ClientPointer client = MakeClient();
        if (client->direct()) return TQHD_IsNvrFile(path);
        CClientFileOp* connection = Connected(*client);
        if (connection == nullptr) return 0;
        const int32_t code = connection->IsNvrFile(path);
        // A failed request, or one with no reply, gives the same 0 as a negative answer.
        return code == TQHD_OK && connection->replied() ? connection->reply().value : 0;
    });
}

const char* TQHDC_GetDeviceInfo(const TQHD_DISK_INFO* info, int32_t kind) {
    return Guarded<const char*>(nullptr, [&] {
        return DeviceText([&] { return TQHD_GetDeviceInfo(info, kind); },
                          [&](CClientFileOp& connection) {
                              // A null info is refused only in service mode. In direct mode it is
                              // passed to the library unchanged.
                              return info == nullptr ? TQHD_E_PARAM : connection.GetDeviceInfo(*info, kind);
                          });
    });
}

const char* TQHDC_GetDeviceInfoByRName(const char* rname, int32_t kind) {
    return Guarded<const char*>(nullptr, [&] {
        // A null rname in direct mode reaches NameOf as null and so clears the buffer.
        return DeviceText([&] { return rname == nullptr ? nullptr : TQHD_GetDeviceInfoByRName(rname, kind); },
                          [&](CClientFileOp& connection) {
                              return rname == nullptr ? TQHD_E_PARAM : connection.GetDeviceInfoByRName(rname, kind);
                          });
    });
}

int32_t TQHDC_UnInitialize(void) {
    return Guarded(0, [] {
        ClientPointer client = MakeClient();
        if (client->direct()) return TQHD_UnInitialize();
        CClientFileOp* connection = Connected(*client);
        // With no connection, shutdown reports 0.
        if (connection == nullptr) return 0;
        const int32_t code = connection->UnInitialize();
        if (code != TQHD_OK) return code;
        // The reply's unsigned value is reinterpreted as the signed result.
        return connection->replied() ? static_cast<int32_t>(connection->reply().value) : 0;
    });
}

}  // extern "C"
