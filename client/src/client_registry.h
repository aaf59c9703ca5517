// The live client objects of the process: every export checks a handle here before use, so a
// closed or foreign handle gets a failure value, never a crash. The list hands out shared
// ownership, so an object closed on one thread stays alive until the calls that use it on other
// threads have returned.
#pragma once

#include <memory>

#include "mid_client.h"
#include "tqhdc.h"

namespace tolvern {

using ClientPointer = std::shared_ptr<CMidClient>;

// Makes a client object (mode decision, and in service mode its connection); it is not listed.
ClientPointer MakeClient();
// Lists an object and hands it to the caller as its handle.
TQHDC_HANDLE Publish(ClientPointer client);
// The listed object behind a handle, or null.
ClientPointer Lookup(TQHDC_HANDLE handle);
// Unlists an object; it is destroyed when the last call that holds it returns.
void Release(const CMidClient& client);

}  // namespace tolvern
