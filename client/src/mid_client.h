// The client object behind every handle of this library: decides once whether calls go straight
// to the disk library or through the service, holds the handles it works on, and runs the
// keep-alive that releases registration objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "tqhd.h"

namespace tolvern {

class CClientFileOp;

class CMidClient {
public:
    CMidClient();
    virtual ~CMidClient();
    CMidClient(const CMidClient&) = delete;
    CMidClient& operator=(const CMidClient&) = delete;

    bool direct() const { return m_bDirect; }
    bool connected() const { return m_uConnected == 1; }
    // The service connection; null in direct mode.
    CClientFileOp* connection() const { return m_connection.get(); }

    // The handle that calls on this object address: its own object, else the disk it stands for
    // (a disk object has no object handle; its length and stop requests go to the disk).
    uint64_t callHandle() const { return m_objectHandle != 0 ? m_objectHandle : m_diskHandle; }

    // Hands the object to a countdown thread, from the countdown as it stands (a listener that
    // has already ended left 0 there); the thread's ownership ends with the countdown. False
    // when no thread could start.
    static bool StartKeepAlive(std::shared_ptr<CMidClient> client);
    std::atomic<int32_t>& keepAliveCountdown() { return m_keepAliveCountdown; }

    // Held by every call on the object for its whole length, so its calls run one at a time: in
    // service mode one connection carries one exchange (request, reply, section transfer) at a
    // time; in direct mode the library's object keeps one position, which a read moves, and a
    // close must not free a library handle under a call that is about to pass it on (a new
    // object of the library may get its address).
    std::mutex& callLock() { return m_callLock; }
    // Set once its handle was closed: calls that waited for the lock meanwhile fail as for a
    // closed handle.
    bool closed() const { return m_bClosed; }
    void markClosed() { m_bClosed = true; }

    // Library handle values (an address in direct mode, the service's number in service mode).
    uint64_t m_diskHandle = 0;
    uint64_t m_objectHandle = 0;
    const char* m_name = nullptr;  // the caller's text of the last by-name call, not copied

private:
    void KeepAliveBody();

    bool m_bDirect = false;
    std::unique_ptr<CClientFileOp> m_connection;
    uint32_t m_uConnected = 0;
    std::atomic<int32_t> m_keepAliveCountdown{0};
    std::mutex m_callLock;
    std::atomic<bool> m_bClosed{false};
};

// Disk library handle values travel as 64-bit numbers inside a client object.
inline TQHD_HANDLE LibraryHandle(uint64_t value) { return reinterpret_cast<TQHD_HANDLE>(static_cast<uintptr_t>(value)); }
inline uint64_t HandleValue(TQHD_HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }

// True when this process may open the first physical drive itself.
bool MayOpenDrivesDirectly();

}  // namespace tolvern
