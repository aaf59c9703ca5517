// Hands the heap's free memory back to the system, for a long-running process after it freed
// much at once (a large listing's records): the allocator otherwise keeps freed pages of its
// per-thread heaps for reuse, and the process's memory stays at its peak.
#pragma once

namespace platform {

void returnFreeMemory();

}  // namespace platform
