#include "client_registry.h"

#include <mutex>
#include <unordered_map>

namespace tolvern {
namespace {

using LiveClients = std::unordered_map<const void*, ClientPointer>;

// A leaf lock: nothing else is taken while it is held, and no object is destroyed under it.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

// Never destroyed: handles still open at the program's exit keep their objects to the end.
LiveClients& Live() {
    static auto* live = new LiveClients;
    return *live;
}

}  // namespace

ClientPointer MakeClient() { return std::make_shared<CMidClient>(); }

TQHDC_HANDLE Publish(ClientPointer client) {
    CMidClient* handle = client.get();
    std::lock_guard guard(RegistryLock());
    Live()[handle] = std::move(client);
    return handle;
}

ClientPointer Lookup(TQHDC_HANDLE handle) {
    if (handle == nullptr) return nullptr;
    std::lock_guard guard(RegistryLock());
    const auto found = Live().find(handle);
    return found == Live().end() ? nullptr : found->second;
}

void Release(const CMidClient& client) {
    ClientPointer unlisted;  // destroyed after the lock, when no call holds it any more
    std::lock_guard guard(RegistryLock());
    const auto found = Live().find(&client);
    if (found == Live().end()) return;
    unlisted = std::move(found->second);
    Live().erase(found);
}

}  // namespace tolvern
