// Event registrations. In direct mode they go straight to the library. In service mode each makes
// its own client object whose connection subscribes to the disk's events and delivers them on
// its listener thread; the object's keep-alive releases it when events stop coming.
#include "export_support.h"

using namespace tolvern;

namespace {

constexpr int32_t kKeepAliveSeconds = 600;
constexpr int32_t kNoTargetSeconds = 2;

// A registration target: a callback, or a sink with its message.
struct Target {
    TQHD_EVENT_CALLBACK callback = nullptr;
    TQHD_HWND window = nullptr;
    uint32_t message = 0;

    bool named() const { return callback != nullptr || (window != nullptr && message != 0); }
};

// Starts the listener on a subscribed connection, then the keep-alive in any case. The countdown
// is set before the listener runs, never after: a listener that ends at once (the final event
// already there, a dead socket) leaves 0, and the keep-alive then releases the object at once.
// False when the keep-alive could not start: the object then goes with the caller's ownership.
bool Listen(ClientPointer client, uint32_t userValue, const Target& target) {
    client->keepAliveCountdown() = target.named() ? kKeepAliveSeconds : kNoTargetSeconds;
    CClientFileOp& connection = *client->connection();
    if (target.callback != nullptr) connection.SetCallback(userValue, target.callback, &client->keepAliveCountdown());
    else if (target.window != nullptr && target.message != 0)
        connection.SetMsg(userValue, target.window, target.message, &client->keepAliveCountdown());
    return CMidClient::StartKeepAlive(std::move(client));
}

// The result of a subscription request: the reply's value, else the failing code.
int32_t Subscribed(CClientFileOp& connection, int32_t code) {
    if (code != TQHD_OK) return code;
    return connection.replied() ? static_cast<int32_t>(connection.reply().value) : TQHD_E_FAIL;
}

// Subscribes the object's own connection and hands the object to its keep-alive (it is never
// listed: no handle of the caller reaches it); on failure the code of the reply or the transport
// (no listener starts, the object goes).
template <typename Request>
int32_t Subscribe(ClientPointer client, uint32_t userValue, const Target& target, Request request) {
    CClientFileOp* connection = Connected(*client);
    if (connection == nullptr) return TQHD_E_FAIL;
    const int32_t result = Subscribed(*connection, request(*connection));
    if (result != TQHD_OK) return result;
    return Listen(std::move(client), userValue, target) ? TQHD_OK : TQHD_E_FAIL;
}

template <typename Direct>
int32_t RegisterOnDisk(TQHDC_HANDLE disk, uint32_t userValue, const Target& target, Direct direct) {
    const ClientPointer owner = Owner(disk);
    if (owner == nullptr) return TQHD_E_PARAM;
    ClientPointer client = MakeClient();
    client->m_diskHandle = owner->m_diskHandle;
    client->m_name = owner->m_name;
    if (client->direct()) return direct(LibraryHandle(client->m_diskHandle));
    const uint32_t service = ServiceHandle(client->m_diskHandle);
    return Subscribe(std::move(client), userValue, target,
                     [&](CClientFileOp& connection) { return connection.RegistIntCallBack(service); });
}

template <typename Direct>
int32_t RegisterByName(const char* rname, uint32_t userValue, const Target& target, Direct direct) {
    if (rname == nullptr) return 0;
    ClientPointer client = MakeClient();
    client->m_name = rname;
    if (client->direct()) return direct();
    return Subscribe(std::move(client), userValue, target,
                     [&](CClientFileOp& connection) { return connection.RegistIntCallBackByRName(rname); });
}

}  // namespace

extern "C" {

int32_t TQHDC_RegistIntCallBack(TQHDC_HANDLE disk, uint32_t userValue, TQHD_EVENT_CALLBACK callback) {
    return Guarded(TQHD_E_FAIL, [&] {
        return RegisterOnDisk(disk, userValue, Target{callback, nullptr, 0},
                              [&](TQHD_HANDLE library) { return TQHD_RegistIntCallBack(library, userValue, callback); });
    });
}

int32_t TQHDC_RegistIntMsg(TQHDC_HANDLE disk, uint32_t userValue, TQHD_HWND window, uint32_t messageId) {
    return Guarded(TQHD_E_FAIL, [&] {
        return RegisterOnDisk(disk, userValue, Target{nullptr, window, messageId}, [&](TQHD_HANDLE library) {
            return TQHD_RegistIntMsg(library, userValue, window, messageId);
        });
    });
}

int32_t TQHDC_RegistIntCallBackByRName(const char* rname, uint32_t userValue, TQHD_EVENT_CALLBACK callback) {
    return Guarded(TQHD_E_FAIL, [&] {
        return RegisterByName(rname, userValue, Target{callback, nullptr, 0},
                              [&] { return TQHD_RegistIntCallBackByRName(rname, userValue, callback); });
    });
}

int32_t TQHDC_RegistIntMsgByRName(const char* rname, uint32_t userValue, TQHD_HWND window, uint32_t messageId) {
    return Guarded(TQHD_E_FAIL, [&] {
        return RegisterByName(rname, userValue, Target{nullptr, window, messageId},
                              [&] { return TQHD_RegistIntMsgByRName(rname, userValue, window, messageId); });
    });
}

}  // extern "C"
