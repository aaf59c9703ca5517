// `nvrdisk info` and `nvrdisk probe`: a recording's times, lengths and what its payload holds, and
// the recording library's answer about a drive.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <utility>

#include "command_error.h"
#include "name_diagnosis.h"
#include "commands.h"
#include "directory_listing.h"
#include "file_copy.h"
#include "format.h"
#include "payload_facts.h"
#include "progress_bar.h"
#include "recording_summary.h"
#include "nvrfs.h"
#include "platform/drive.h"
#include "rname.h"

namespace nvrdisk {
namespace {

// The find record and disk of a file RName.
std::pair<LibraryHandle, TQHD_FIND_DATA> findRecord(const std::string& rname) {
    // The listing handle is opened only when the disk handle opened. The entry is matched by the
    // RName's last component, ignoring case. An empty last component, as in an RName ending in
    // "/", or an unknown drive, yields no entry, and explainUnopened then throws once for both
    // cases.
    LibraryHandle disk(TQHDC_OpenHardDiskByRName(rname.c_str()));
    LibraryHandle parent(disk ? TQHDC_OpenFindFileByRName(rname.c_str()) : nullptr);
    const std::string name = lastComponent(rname);
    const auto entry = parent && !name.empty() ? findEntry(readEntries(parent.get()), name) : std::nullopt;
    if (!entry) throw explainUnopened(rname, "no file " + rname + " on a listed NVR disk");
    // The disk handle is moved out together with the record so that summarizeRecording can still
    // use it after this function returns.
    return {std::move(disk), *entry};
}

// Only an open that fails with EACCES or EPERM counts as a refusal. Any other failure, or a
// successful open, gives false. errno is read directly after openDrive returns null.
bool driveRefusesThisUser(int driveNumber) {
    const auto drive = platform::openDrive(driveNumber, platform::Access::Read,
                                           platform::kShareRead | platform::kShareWrite);
    return drive == nullptr && (errno == EACCES || errno == EPERM);
}

// Turns the probe code into the sentence printed after it. Codes above 3 get a generic sentence
// instead of an error.
const char* probeSentence(uint32_t code) {
    switch (code) {
    case 0: return "no drive given";
    case 1: return "cannot be opened, or has no valid boot record";
    case 2: return "an NVR disk: it carries a raw data area";
    case 3: return "a disk with a valid boot record but no raw data area";
    default: return "an unknown answer";
    }
}

}  // namespace

void showRecordingInfo(const std::string& rname) {
    const auto [disk, entry] = findRecord(rname);
    // A directory or any file not named as a recording is rejected with TQHD_E_PARAM before the
    // recording library is asked.
    if (!namesRecording(entry)) throw CommandError(rname + " is not an .nvr index file", TQHD_E_PARAM);
    const auto summary = summarizeRecording(disk.get(), entry);
    if (!summary) throw CommandError("the recording library does not open " + rname, TQHD_E_FAIL);
    // Times print "-" when the recording has none, and payload fields print "unknown" when the
    // first unit was unreadable. The block is still printed in that case, so the stream length
    // appears before the throw below.
    std::cout << "recording       " << rname << "\n"
              << "begin           " << (summary->hasTimes ? formatTime(summary->begin) : "-") << "\n"
              << "end             " << (summary->hasTimes ? formatTime(summary->end) : "-") << "\n"
              << "stream length   " << summary->streamLength << " (" << humanSize(summary->streamLength) << ")\n"
              << "payload length  " << (summary->payloadReadable ? std::to_string(summary->payloadLength) : "unknown") << "\n"
              << "units           " << (summary->payloadReadable ? std::to_string(summary->units) : "unknown") << " of 64 KiB\n"
              << "index entries   " << (summary->payloadReadable ? std::to_string(summary->entries) : "unknown") << "\n";
    if (!summary->payloadReadable)
        throw CommandError("the first unit of " + rname + " cannot be read, so its payload length is unknown",
                           TQHD_E_READ);
    std::cout.flush();
    const nvrmedia::PayloadSummary payload = readPayloadSummary(rname);
    printPayloadSummary(payload, std::cout);
    std::cout.flush();  // before the failure's line on standard error
    // The noun follows the count: one place reads "1 damaged place", three read "3 damaged
    // places". The throw comes after printing, so the places are already on standard output.
    if (!payload.damage.empty())
        throw CommandError("the payload of " + rname + " has " + std::to_string(payload.damage.size()) +
                           " damaged place" + (payload.damage.size() == 1 ? "" : "s") + " (listed above)");
}

// The probe reads the drive itself (the service does not offer it), so it needs the right to
// open the drive.
void probeDrive(int driveNumber) {
    // Code 1 covers both an unreadable drive and one this user may not open. Only then is the
    // permission check run, to give the root hint. Every other code is printed as it is.
    const uint32_t code = NVRFS_IsNvrPhysicalDrive(driveNumber);
    if (code == 1 && driveRefusesThisUser(driveNumber))
        throw CommandError("probe reads drive " + std::to_string(driveNumber) +
                           " directly and this user may not open it; run it as root (the disk service "
                           "does not offer the probe)");
    // Drive 2 answering 2, for example, prints "drive 2: 2 an NVR disk: it carries a raw data
    // area".
    std::cout << "drive " << driveNumber << ": " << code << " " << probeSentence(code) << "\n";
}

}  // namespace nvrdisk
