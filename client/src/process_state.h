// State shared by the whole process: the host program's path (registered with the disk library
// for every object opened, so a refused format can name the program) and the device-information
// text buffers of TQHDC_GetDeviceInfo.
#pragma once

#include <optional>
#include <string>

namespace tolvern {

// The executable path of the host program, read when the library is loaded.
const char* ModulePath();

// Stores a text in the calling thread's buffer (or, with nullopt, clears its bytes) and returns
// the buffer, which may be null when the thread never stored a text. It stays valid until the
// same thread stores again or ends.
const char* StoreDeviceText(const std::optional<std::string>& text);

}  // namespace tolvern
