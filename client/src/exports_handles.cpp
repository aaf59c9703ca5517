// Calls on an existing client object: close, volumes, listings, reads, seeks, lengths, stop, and
// the two unsupported parameter calls.
#include "export_support.h"

using namespace tolvern;

namespace {

// 64-bit results travel as extra (low half) and value (high half) of the reply.
int64_t WideResult(CClientFileOp& connection, int32_t code) {
    // A failed request or a missing reply gives -1. Otherwise the halves are joined: extra 0x10
    // and value 0x2 give 0x2_00000010, that is 8589934608.
    if (code != TQHD_OK || !connection.replied()) return -1;
    const uint64_t low = connection.reply().extra;
    const uint64_t high = connection.reply().value;
    return static_cast<int64_t>(high << 32 | low);
}

// A service-mode read has three steps. The service reports how many bytes it read, checked against
// the caller's length. Those bytes are then copied from the section into the caller's buffer. Any
// failure along the way yields -1.
int32_t ServiceRead(CClientFileOp& connection, uint32_t file, void* buffer, int32_t length) {
    // The service streams what it read into the section; a missing buffer could not take it.
    if (buffer == nullptr || length < 0) return -1;
    // The cast cannot wrap because a negative length was rejected above.
    const int32_t code = connection.ReadFile(file, static_cast<uint32_t>(length));
    if (code != TQHD_OK || !connection.replied()) return -1;
    const auto got = static_cast<int32_t>(connection.reply().value);
    // For example, a reply of 300 for a 256-byte request is refused, and the read fails after
    // Abandon.
    if (got > length) {  // more than asked for: not a reply this request can take
        connection.Abandon();
        return -1;
    }
    // Bytes the section did not deliver (a lost service) are not reported as read.
    if (got > 0 && !connection.SectionRead(buffer, static_cast<uint32_t>(got))) return -1;
    // A count of 0 skips the section copy and is returned as 0 bytes read.
    return got;
}

// The reply's extra is the listing's byte count and its value is the record count, as ReadListing
// takes them. With no reply, or a zero byte count, the call succeeds and `first` is left as the
// caller gave it.
int32_t ServiceListing(CClientFileOp& connection, uint32_t directory, TQHD_FIND_DATA* first) {
    const int32_t code = connection.GetFindFile(directory);
    if (code != TQHD_OK) return code;
    if (!connection.replied() || connection.reply().extra == 0) return TQHD_OK;
    if (!connection.ReadListing(connection.reply().extra, connection.reply().value)) return protocol::kReadFailed;
    const TQHD_FIND_DATA* head = connection.ListingHead();
    // A listing taken without records also leaves `first` untouched.
    if (head == nullptr) return TQHD_OK;
    *first = *head;  // the caller's record: its pNext leads to the second record of the listing
    return TQHD_OK;
}

}  // namespace

extern "C" {

// The object is unlisted only after a successful close or a lost connection. After any other
// failure the handle stays valid, so the caller can try again.
int32_t TQHDC_CloseHandle(TQHDC_HANDLE handle) {
    return Guarded(TQHD_E_FAIL, [&] {
        ClientCall client(handle);
        if (!client) return TQHD_E_PARAM;
        int32_t code = TQHD_E_FAIL;
        if (client->direct()) code = TQHD_CloseHandle(LibraryHandle(client->m_objectHandle));
        else if (CClientFileOp* connection = Connected(*client))
            code = connection->CloseHandle(ServiceHandle(client->m_objectHandle));
        // A lost connection cannot close anything later: the service closed the session's
        // handles when it ended, so the object goes too.
        if (code == TQHD_OK || (!client->direct() && !client->connection()->usable())) {
            // This must come before Release. A ClientCall on another thread that is waiting for
            // the call lock then sees closed() and fails, instead of using a handle the service no
            // longer knows.
            client->markClosed();
            Release(*client);
        }
        return code;
    });
}

int32_t TQHDC_GetDriverList(TQHDC_HANDLE disk, TQHD_DRIVER_INFO* list, int32_t* count) {
    return Guarded(TQHD_E_FAIL, [&] {
        ClientCall client(disk);
        if (!client) return TQHD_E_PARAM;
        if (client->direct()) return TQHD_GetDriverList(LibraryHandle(client->m_diskHandle), list, count);
        CClientFileOp* connection = Connected(*client);
        if (connection == nullptr) return TQHD_E_FAIL;
        // A null count is checked only on the service path; in direct mode the library gets the
        // arguments as they are.
        if (count == nullptr) return TQHD_E_PARAM;
        const int32_t code = connection->GetDriverList(ServiceHandle(client->m_diskHandle));
        return TakeDriverList(*connection, code, list, count);
    });
}

int32_t TQHDC_GetFindFile(TQHDC_HANDLE directory, TQHD_FIND_DATA* first) {
    return Guarded(TQHD_E_FAIL, [&] {
        ClientCall client(directory);
        if (!client) return TQHD_E_PARAM;
        if (client->direct()) return TQHD_GetFindFile(LibraryHandle(client->m_objectHandle), first);
        CClientFileOp* connection = Connected(*client);
        if (connection == nullptr) return TQHD_E_FAIL;
        // A missing record is refused only after a connection has been found, so a lost connection
        // reports TQHD_E_FAIL first.
        if (first == nullptr) return TQHD_E_PARAM;
        return ServiceListing(*connection, ServiceHandle(client->m_objectHandle), first);
    });
}

int64_t TQHDC_GetFileLength(TQHDC_HANDLE file) {
    return Guarded<int64_t>(-1, [&]() -> int64_t {
        ClientCall client(file);
        if (!client) return -1;
        if (client->direct()) return TQHD_GetFileLength(LibraryHandle(client->callHandle()));
        CClientFileOp* connection = Connected(*client);
        if (connection == nullptr) return -1;
        return WideResult(*connection, connection->GetFileLength(ServiceHandle(client->callHandle())));
    });
}

int64_t TQHDC_GetFileCurrentPosition(TQHDC_HANDLE file) {
    return Guarded<int64_t>(-1, [&]() -> int64_t {
        ClientCall client(file);
        if (!client) return -1;
        if (client->direct()) return TQHD_GetFileCurrentPosition(LibraryHandle(client->callHandle()));
        CClientFileOp* connection = Connected(*client);
        if (connection == nullptr) return -1;
        return WideResult(*connection, connection->GetFileCurrentPosition(ServiceHandle(client->callHandle())));
    });
}

int32_t TQHDC_ReadFile(TQHDC_HANDLE file, void* buffer, int32_t length) {
    return Guarded(-1, [&] {
        ClientCall client(file);
        if (!client) return -1;
        if (client->direct()) return TQHD_ReadFile(LibraryHandle(client->callHandle()), buffer, length);
        CClientFileOp* connection = Connected(*client);
        if (connection == nullptr) return -1;
        return ServiceRead(*connection, ServiceHandle(client->callHandle()), buffer, length);
    });
}

// On this call 0 is the failure value. The service path returns the exchange status unchanged.
int32_t TQHDC_SeekFile(TQHDC_HANDLE file, int32_t offset, int32_t origin) {
    return Guarded(0, [&] {
        ClientCall client(file);
        if (!client) return 0;
        if (client->direct()) return TQHD_SeekFile(LibraryHandle(client->callHandle()), offset, origin);
        CClientFileOp* connection = Connected(*client);
        if (connection == nullptr) return 0;
        return connection->SeekFile(ServiceHandle(client->callHandle()), offset, origin);
    });
}

int32_t TQHDC_Stop(TQHDC_HANDLE job) {
    return Guarded(TQHD_E_FAIL, [&] {
        ClientCall client(job);
        if (!client) return TQHD_E_PARAM;
        if (client->direct()) return TQHD_Stop(LibraryHandle(client->callHandle()));
        CClientFileOp* connection = Connected(*client);
        if (connection == nullptr) return TQHD_E_FAIL;
        const int32_t code = connection->Stop(ServiceHandle(client->callHandle()));
        // A failed exchange, or one with no reply, becomes TQHD_E_FAIL. Otherwise the caller gets
        // the reply's value as the stop result, not its status.
        if (code != TQHD_OK || !connection->replied()) return TQHD_E_FAIL;
        return static_cast<int32_t>(connection->reply().value);
    });
}

// Neither parameter call looks at its handle or name, so a closed or unknown handle also gets
// TQHD_E_NOTIMPL.
int32_t TQHDC_SetPar(TQHDC_HANDLE, int32_t, int32_t) { return TQHD_E_NOTIMPL; }

int32_t TQHDC_SetParByRName(const char*, int32_t, int32_t) { return TQHD_E_NOTIMPL; }

}  // extern "C"
