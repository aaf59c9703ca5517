// `nvrdisk ls RNAME`: the entries of a directory (or one file) with type, size and inode.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <strings.h>

#include "command_error.h"
#include "name_diagnosis.h"
#include "commands.h"
#include "directory_listing.h"
#include "entry_facts.h"
#include "format.h"
#include "inventory.h"
#include "library_handle.h"
#include "rname.h"
#include "service_check.h"

namespace nvrdisk {
namespace {

// The service answers on one session of this command for all entries; a process that reads the
// drives itself asks the library in place. Should the session fail, the client library's own
// objects give the same answers, at a connection each.
std::unique_ptr<EntryInspector> inspectorFor(TQHDC_HANDLE disk, const std::string& rname) {
    if (!checkDriveZero().opens()) {
        if (auto inspector = serviceInspector(rname)) return inspector;
    }
    return libraryInspector(disk);
}

// A directory's size is the size of its content, read the same way as a file's. A recording's
// index file is marked "rec" and followed by the recording's times. Entries that do not open show
// "?" as their size, and the listing then ends with an error naming them: it is partial.
void printEntries(EntryInspector& inspector, std::vector<const TQHD_FIND_DATA*> entries) {
    std::sort(entries.begin(), entries.end(), [](const TQHD_FIND_DATA* left, const TQHD_FIND_DATA* right) {
        return strcasecmp(left->szName, right->szName) < 0;
    });
    std::printf("%-4s  %12s  %8s  %s\n", "type", "size", "inode", "name");
    std::vector<std::string> unread;
    for (const TQHD_FIND_DATA* entry : entries) {
        const bool directory = entry->lType == TQHD_TYPE_DIRECTORY;
        const EntryFacts facts = inspector.inspect(*entry);
        const char* type = directory ? "dir" : facts.recording ? "rec" : "file";
        const std::string size = facts.size < 0 ? "?" : std::to_string(facts.size);
        const std::string times = facts.recording ? "  " + formatTimeSpan(*facts.recording) : "";
        std::printf("%-4s  %12s  %8" PRIu32 "  %s%s%s\n", type, size.c_str(), entry->lInode, entry->szName,
                    directory ? "/" : "", times.c_str());
        if (facts.size < 0) unread.push_back(entry->szName);
    }
    if (unread.empty()) return;
    std::fflush(stdout);  // the listing first, then the error that makes it partial
    std::string names;
    for (size_t index = 0; index < unread.size() && index < 5; ++index) names += (index ? ", " : "") + unread[index];
    if (unread.size() > 5) names += ", ...";
    throw CommandError("the listing is partial: " + std::to_string(unread.size()) +
                           " entries could not be read (size shown as ?): " + names,
                       TQHD_E_READ);
}

// "/N/" names a whole drive: show its volumes, the places a listing can start.
void printDriveVolumes(TQHDC_HANDLE disk, const std::string& rname) {
    for (const TQHD_DRIVER_INFO& volume : readVolumes(disk))
        std::cout << rname << volume.lVolume << "/  partition " << volume.lPartition << "  " << volumeKind(volume)
                  << "\n";
}

// A file RName: the directory holding it (the library trims to the last slash), then the entry.
bool printSingleFile(TQHDC_HANDLE disk, const std::string& rname) {
    const std::string name = lastComponent(rname);
    if (name.empty()) return false;
    LibraryHandle parent(TQHDC_OpenFindFileByRName(rname.c_str()));
    if (!parent) return false;
    const auto entry = findEntry(readEntries(parent.get()), name);
    if (!entry) return false;
    printEntries(*inspectorFor(disk, rname), {&*entry});
    return true;
}

}  // namespace

void listDirectory(const std::string& rname) {
    const LibraryHandle disk(TQHDC_OpenHardDiskByRName(rname.c_str()));
    if (!disk) throw CommandError(rname + " is not on a listed NVR disk (see nvrdisk list)", TQHD_E_PARAM);
    if (isDrivePrefix(rname)) return printDriveVolumes(disk.get(), rname);
    LibraryHandle directory(TQHDC_OpenFindFileByRName(withTrailingSlash(rname).c_str()));
    if (directory) {
        // The records are read where the client library holds them: a listing costs its
        // records once, and the handle stays open until they are printed.
        const Listing listing(directory.get());
        return printEntries(*inspectorFor(disk.get(), rname), listing.records());
    }
    if (!printSingleFile(disk.get(), rname))
        throw explainUnopened(rname, "no directory or file " + rname + " (a raw data area cannot be listed)");
}

}  // namespace nvrdisk
