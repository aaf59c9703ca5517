#include "mid_client.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "client_file_op.h"
#include "platform/drive.h"

namespace tolvern {
namespace {

// Objects whose keep-alive runs: when the library is unloaded (at the program's exit) their
// countdowns end at once, so their connections close in order rather than mid-exit.
struct KeepAlives {
    std::mutex lock;
    std::unordered_set<CMidClient*> running;
};

KeepAlives& TheKeepAlives() {
    static auto* keepAlives = new KeepAlives;  // outlives static destruction, as the threads may
    return *keepAlives;
}

__attribute__((destructor)) void EndKeepAlives() {
    auto& keepAlives = TheKeepAlives();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        {
            std::lock_guard guard(keepAlives.lock);
            if (keepAlives.running.empty()) return;
            for (CMidClient* client : keepAlives.running) client->keepAliveCountdown() = 0;
        }
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

bool MayOpenDrivesDirectly() {
    return platform::openDrive(0, platform::Access::Read, platform::kShareRead | platform::kShareWrite) != nullptr;
}

CMidClient::CMidClient() : m_bDirect(MayOpenDrivesDirectly()) {
    if (m_bDirect) return;
    m_connection = std::make_unique<CClientFileOp>();
    m_uConnected = m_connection->Connect();
}

CMidClient::~CMidClient() {
    // The listener is joined first: it may still reset the countdown as it ends. A keep-alive
    // thread owns the object while it counts, so none is left running here.
    m_connection.reset();
}

bool CMidClient::StartKeepAlive(std::shared_ptr<CMidClient> client) {
    CMidClient* object = client.get();
    std::lock_guard guard(TheKeepAlives().lock);
    try {
        TheKeepAlives().running.insert(object);
        std::thread([owner = client] { owner->KeepAliveBody(); }).detach();
        return true;
    } catch (...) {
        TheKeepAlives().running.erase(object);
        return false;
    }
}

void CMidClient::KeepAliveBody() {
    // One second per step, in tenths, so a countdown set to 0 ends the thread at once.
    while (m_keepAliveCountdown > 0) {
        for (int tenth = 0; tenth < 10 && m_keepAliveCountdown > 0; ++tenth)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (m_keepAliveCountdown > 0) m_keepAliveCountdown -= 1;
    }
    // While the thread still owns the object: the unload's sweep must never see a freed object,
    // nor may this erase remove a new object that was given the same address. The object goes
    // when the thread drops its ownership, after this function.
    std::lock_guard guard(TheKeepAlives().lock);
    TheKeepAlives().running.erase(this);
}

}  // namespace tolvern
