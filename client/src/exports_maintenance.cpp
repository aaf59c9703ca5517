// Format and copy jobs: the returned client object stands for the job's disk.
#include <algorithm>
#include <cstring>
#include <string>

#include "export_support.h"
#include "process_state.h"

using namespace tolvern;

namespace {

// The caller's result pointer is optional; a null one is skipped.
void Store(int32_t* result, int32_t code) {
    if (result != nullptr) *result = code;
}

// Only an object that got a job handle is listed. Otherwise the unlisted object is destroyed as
// `client` goes out of scope, along with any connection it made.
TQHDC_HANDLE FinishJob(ClientPointer client) {
    if (client->m_objectHandle == 0) return nullptr;
    return Publish(std::move(client));
}

// Copies the busy list the service placed in the section: the service's byte count, cut to the
// caller's capacity, and terminated when room is left (the library terminates its text too).
void CopyBusyList(CClientFileOp& connection, char* text, int32_t capacity) {
    // The reply's extra holds the length of the busy list in the section.
    const std::string list = connection.ReadText(connection.reply().extra);
    const size_t room = static_cast<size_t>(capacity);
    const size_t copied = std::min(list.size(), room);
    std::memcpy(text, list.data(), copied);
    // With capacity 8, a 5-byte list is copied and terminated at text[5]. A 10-byte list fills all
    // 8 bytes with no terminator.
    if (copied < room) text[copied] = '\0';
}

// The service's answer to a format request: a job handle, or the refusal with its busy list.
uint64_t ServiceFormatResult(CClientFileOp& connection, int32_t code, int32_t* result, char* text, int32_t capacity) {
    // With no reply, the caller's result gets the transport code and no job is made.
    if (!connection.replied()) {
        Store(result, code);
        return 0;
    }
    const int32_t status = connection.reply().status;
    Store(result, status);
    // The busy list is copied only for an in-use refusal with a buffer and a positive capacity.
    // Any other status passes the reply's value on as the job handle, and FinishJob decides
    // whether to keep it.
    if (status == TQHD_E_INUSE && text != nullptr && capacity > 0) {
        CopyBusyList(connection, text, capacity);
        return 0;
    }
    return connection.reply().value;
}

}  // namespace

extern "C" {

TQHDC_HANDLE TQHDC_FormatHDDByFind(const TQHD_DISK_INFO* info, int32_t* result, uint8_t force, char* text,
                                  int32_t textSize) {
    return Guarded<TQHDC_HANDLE>(nullptr, [&]() -> TQHDC_HANDLE {
        // A missing disk record returns null without writing the caller's result.
        if (info == nullptr) return nullptr;
        ClientPointer client = MakeClient();
        if (client->direct()) {
            client->m_objectHandle = HandleValue(TQHD_FormatHDDByFind(info, result, force, text, textSize));
        } else if (CClientFileOp* connection = Connected(*client)) {
            const int32_t code = connection->FormatHDDByFind(*info, force != 0);
            client->m_objectHandle = ServiceFormatResult(*connection, code, result, text, textSize);
        } else {
            Store(result, NoConnectionCode(*client));
        }
        return FinishJob(std::move(client));
    });
}

TQHDC_HANDLE TQHDC_FormatHDDByRName(const char* rname, int32_t* result, uint8_t force, char* text,
                                   int32_t textSize) {
    return Guarded<TQHDC_HANDLE>(nullptr, [&]() -> TQHDC_HANDLE {
        if (rname == nullptr) return nullptr;
        ClientPointer client = MakeClient();
        // The name is stored before the mode branch, so the object keeps it in either mode.
        client->m_name = rname;
        if (client->direct()) {
            client->m_objectHandle = HandleValue(TQHD_FormatHDDByRName(rname, result, force, text, textSize));
        } else if (CClientFileOp* connection = Connected(*client)) {
            const int32_t code = connection->FormatHDDByRName(rname, force != 0);
            client->m_objectHandle = ServiceFormatResult(*connection, code, result, text, textSize);
        } else {
            Store(result, NoConnectionCode(*client));
        }
        return FinishJob(std::move(client));
    });
}

TQHDC_HANDLE TQHDC_DiskCopy(int32_t source, int32_t target, int32_t* result) {
    return Guarded<TQHDC_HANDLE>(nullptr, [&]() -> TQHDC_HANDLE {
        ClientPointer client = MakeClient();
        if (client->direct()) {
            TQHD_HANDLE job = TQHD_DiskCopy(source, target, result);
            TQHD_SetExeFileName(job, ModulePath());
            client->m_objectHandle = HandleValue(job);
        } else if (CClientFileOp* connection = Connected(*client)) {
            const int32_t code = connection->DiskCopy(source, target);
            // The caller's result is the service's status when a reply came, else the transport
            // code.
            Store(result, connection->replied() ? connection->reply().status : code);
            client->m_objectHandle = connection->replied() ? connection->reply().value : 0;
            // The path registration's outcome is ignored: the job is kept even when it fails.
            if (client->m_objectHandle != 0)
                (void)connection->SetExeFileName(ServiceHandle(client->m_objectHandle), ModulePath());
        } else {
            Store(result, NoConnectionCode(*client));
        }
        return FinishJob(std::move(client));
    });
}

}  // extern "C"
