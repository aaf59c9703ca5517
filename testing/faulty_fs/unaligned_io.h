// Requests of any offset and size on a drive that only takes whole sectors: the file system serves
// ordinary programs (cmp, a test's ifstream), whose reads and writes need not be aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drive.h"

namespace nvrtest {

// Reads up to `count` bytes at `offset`; bytes read (fewer at the drive's end, 0 beyond it) or -1
// with errno when a sector the request touches cannot be read.
int64_t readAnyBytes(platform::Drive& drive, uint64_t offset, void* buffer, size_t count);

// Writes `count` bytes at `offset`; an unaligned write reads the sectors it touches, patches them
// and writes them back (so a read fault there fails it too).
// Bytes written, or -1 with errno.
int64_t writeAnyBytes(platform::Drive& drive, uint64_t offset, const void* buffer, size_t count);

}  // namespace nvrtest
