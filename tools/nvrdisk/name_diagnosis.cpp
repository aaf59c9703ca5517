/*
 * Tells a name that is missing from one whose directory or file cannot be read, by walking the
 * name from its volume's root. splitName cuts the name after its third slash into a root and its
 * components. explainUnopened then opens the disk and the root's listing and looks each component
 * up with findEntry over readEntries, opening each directory it finds to go one level deeper. A
 * listing that cannot be read, or a listed entry that does not open, gives a TQHD_E_READ error
 * naming the path reached so far. Every other outcome gives the caller's not-found error.
 */
#include "name_diagnosis.h"

#include <optional>
#include <vector>

#include "directory_listing.h"
#include "library_handle.h"
#include "tqhdc.h"

namespace nvrdisk {
namespace {

// "/N/V/" and the components after it; nothing when the name has no volume part.
std::optional<std::pair<std::string, std::vector<std::string>>> splitName(const std::string& rname) {
    // Counts slashes up to the third: for "/N/V/a/b.nvr" the loop stops with at 5, just past
    // "/N/V/", and that prefix becomes the root.
    size_t slashes = 0;
    size_t at = 0;
    while (slashes < 3 && at < rname.size())
        if (rname[at++] == '/') ++slashes;
    // A name with fewer than three slashes, "/N/V" say, has no volume part.
    if (slashes < 3) return std::nullopt;
    std::vector<std::string> components;
    std::string current;
    for (size_t index = at; index < rname.size(); ++index) {
        const char c = rname[index];
        // Slash and backslash both separate components; runs of separators and a trailing
        // separator add no empty component.
        if (c != '/' && c != '\\') {
            current += c;
            continue;
        }
        if (!current.empty()) components.push_back(current);
        current.clear();
    }
    if (!current.empty()) components.push_back(current);
    return std::make_pair(rname.substr(0, at), components);
}

CommandError unreadable(const std::string& what, const std::string& path) {
    return CommandError("cannot read " + what + " " + path +
                            ": it is listed, but its inode or its blocks could not be read from the disk",
                        TQHD_E_READ);
}

}  // namespace

CommandError explainUnopened(const std::string& rname, const std::string& notFound) {
    const CommandError missing(notFound, TQHD_E_PARAM);
    const auto split = splitName(rname);
    if (!split) return missing;
    const auto& [root, components] = *split;
    // The disk handle opens the entries found; the directory handle starts as the listing of the
    // volume's root.
    const LibraryHandle disk(TQHDC_OpenHardDiskByRName(rname.c_str()));
    LibraryHandle directory(TQHDC_OpenFindFileByRName(root.c_str()));
    if (!disk || !directory) return missing;
    std::string path = root;
    for (const std::string& component : components) {
        std::optional<TQHD_FIND_DATA> entry;
        try {
            // readEntries throws CommandError when the listing cannot be read; the error names the
            // directory reached so far.
            entry = findEntry(readEntries(directory.get()), component);
        } catch (const CommandError&) {
            return unreadable("directory", path);
        }
        if (!entry) return missing;
        const bool isDirectory = entry->lType == TQHD_TYPE_DIRECTORY;
        // Directories get a trailing slash, so the path in a message shows what kind of entry
        // failed.
        path += component + (isDirectory ? "/" : "");
        // A directory is opened as a new listing to search; a file is opened from its find data.
        LibraryHandle next(isDirectory ? TQHDC_OpenFindFile(disk.get(), &*entry, -1)
                                       : TQHDC_OpenFileByFind(disk.get(), &*entry));
        if (!next) return unreadable(isDirectory ? "directory" : "file", path);
        if (!isDirectory) return missing;  // the file opens: the name asked for something else
        // The next component is looked up in this directory's listing.
        directory = std::move(next);
    }
    // Every component was found and every directory opened, so nothing unreadable explains the
    // failure and the not-found error stands.
    return missing;
}

}  // namespace nvrdisk
