// Reads a file or a whole drive of an NVR disk through the disk library and writes it out.
#pragma once

#include <cstdint>
#include <string>

#include "library_handle.h"
#include "output_file.h"

namespace nvrdisk {

class ProgressBar;

// A file, or a whole drive when the RName is exactly "/N/", opened for reading.
struct ReadSource {
    std::string name;  // the RName, for messages
    LibraryHandle handle;
    bool wholeDrive = false;
    uint64_t length = 0;
};

// Throws CommandError when the RName names neither a file nor a listed drive.
ReadSource openSource(const std::string& rname);

// Reads in 1 MiB pieces (whole 512-byte sectors for a drive) and writes each to the descriptor.
// Returns the bytes copied: the source's whole length (for a drive, down to a whole sector).
// Throws CommandError naming the byte offset when a read fails or the source ends early, and when
// a write fails.
uint64_t copyToDescriptor(const ReadSource& source, int outputDescriptor, ProgressBar& progress);

// Copies the source into a local file through OutputFile, with a progress bar on a terminal.
// A failure's message says where the bytes read before it are.
uint64_t copyToFile(const ReadSource& source, const std::string& outputPath);

}  // namespace nvrdisk
