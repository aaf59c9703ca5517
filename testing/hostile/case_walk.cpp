// The walk: every command runs under the watchdog, its verdict goes into the case's report.
#include "case_walk.h"

#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace hostile {
namespace {

// The marks are tried in this order, so a "Sanitizer" line wins over an earlier "runtime error:"
// line.
constexpr const char* kSanitizerMarks[] = {"Sanitizer", "runtime error:"};

// True only for a single segment between slashes: "/0/" passes, while "/0/a/" (its second slash is
// not the last character) and "//" do not.
bool isDrivePrefix(const std::string& rname) {
    return rname.size() >= 3 && rname.front() == '/' && rname.back() == '/' &&
           rname.find('/', 1) == rname.size() - 1;
}

// The argument as a shell takes it: plain names stay bare.
std::string quoted(const std::string& text) {
    // Bare only when every character is in this set; an empty argument still gets quotes and comes
    // out as ''.
    if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+") ==
                             std::string::npos)
        return text;
    std::string result = "'";
    for (char character : text) {
        // A quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
        // 'it'\''s'; a newline goes in as $'\n' between quoted parts.
        if (character == '\'') result += "'\\''";
        else if (character == '\n') result += "'$'\\n''";
        else result += character;
    }
    return result + "'";
}

// The first line of standard error that names a sanitizer, or empty.
std::string sanitizerLine(const std::string& errors) {
    for (const char* mark : kSanitizerMarks) {
        const size_t found = errors.find(mark);
        if (found == std::string::npos) continue;
        // Widens the match to its whole line: from just after the previous newline (or the start)
        // up to the next newline (or the end).
        const size_t begin = errors.rfind('\n', found);
        const size_t end = errors.find('\n', found);
        return errors.substr(begin == std::string::npos ? 0 : begin + 1,
                             (end == std::string::npos ? errors.size() : end) - (begin == std::string::npos ? 0 : begin + 1));
    }
    return {};
}

// With no newline, find gives npos and substr returns the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// stat follows links, so an entry linked to the clean sample reports the sample image's size; a
// failing stat gives 0.
uint64_t entrySize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

class Walk {
public:
    Walk(const WalkSettings& settings, const Case& hostileCase, const std::string& devices, const std::string& scratch)
        : settings_(settings), devices_(devices), outputPath_(scratch + "/output.bin"), writingPath_(outputPath_ + ".part") {
        report_.hostileCase = hostileCase;
    }

    // The listing of all drives always runs first. directories_ is reset for each scope, so the
    // directory bound applies per scope, while hangs_ counts over the whole case.
    CaseReport run() {
        run({"list"});
        for (const std::string& scope : report_.hostileCase.scope) {
            if (givenUp()) break;
            directories_ = 0;
            if (isDrivePrefix(scope)) walkDrive(scope);
            else walkDirectory(scope, 0);
        }
        if (givenUp())
            note("", "walk stopped after " + std::to_string(hangs_) + " hangs: the remaining commands of the case were not run");
        return std::move(report_);
    }

private:
    // The case is recognised by its name alone.
    bool clean() const { return report_.hostileCase.name == "clean"; }
    bool givenUp() const { return hangs_ >= settings_.hangsBeforeGivingUp; }
    // On the clean sample a short read is no warning but a fault of its own.
    void add(FindingKind kind, const std::string& command, const std::string& what) {
        // Stricter on the clean sample: any length mismatch becomes a failure.
        if (clean() && kind == FindingKind::Warning) kind = FindingKind::Failure;
        report_.findings.push_back({kind, command, what});
    }
    void note(const std::string& command, const std::string& what) { add(FindingKind::Note, command, what); }

    // Both the final file and its ".part" file are removed before and after each command, so bytes
    // left by one command are never counted for the next.
    void removeOutput() const {
        ::unlink(outputPath_.c_str());
        ::unlink(writingPath_.c_str());
    }

    // Runs nvrdisk with `arguments`; `output` names the output file the command writes (or empty).
    WatchedRun run(const std::vector<std::string>& arguments, const std::string& output = "") {
        std::vector<std::string> command = {settings_.nvrdisk, "--devices", devices_};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string shown = "nvrdisk";
        for (const std::string& argument : arguments) shown += " " + quoted(argument);
        removeOutput();
        WatchedRun result;
        // Once the walk has given up, an empty result comes back: the command is not counted or
        // judged, and lastCommand_ still names the previous command.
        if (givenUp()) return result;
        ++report_.commands;
        std::vector<std::string> watched;
        if (!output.empty()) watched = {output, output + ".part"};
        result = runWatched(command, settings_.environment, watched, settings_.limits);
        removeOutput();
        judge(shown, result);
        lastCommand_ = shown;
        return result;
    }

    // Only the first matching verdict is recorded, in this order: sanitizer report, output limit
    // (just a note), watchdog stop (stalls and slow runs also count as hangs), signal, failed
    // start, nonzero exit. A nonzero exit is a failure only on the clean sample; on a damaged case
    // it is an expected refusal.
    void judge(const std::string& shown, const WatchedRun& result) {
        const std::string sanitizer = sanitizerLine(result.errors);
        if (!sanitizer.empty()) return add(FindingKind::Failure, shown, "sanitizer report: " + sanitizer);
        if (result.stopped == StopReason::OutputLimit)
            return note(shown, std::string(stopReasonText(result.stopped)) + " after " + std::to_string(result.outputBytes) +
                                   " bytes to standard output, " + std::to_string(result.watchedBytes) + " to its file");
        if (result.stopped != StopReason::None) {
            if (result.stopped == StopReason::Stalled || result.stopped == StopReason::TooSlow) ++hangs_;
            return add(FindingKind::Failure, shown,
                       std::string(stopReasonText(result.stopped)) + " (after " +
                           std::to_string(static_cast<int>(result.seconds)) + " s, " +
                           std::to_string(result.peakMemory >> 20) + " MiB resident)");
        }
        if (result.signal != 0)
            return add(FindingKind::Failure, shown, std::string("killed by signal ") + std::to_string(result.signal) + " (" +
                                                        strsignal(result.signal) + "): " + firstLine(result.errors));
        // Exit 127 with no output and an empty standard error is taken as the program never
        // starting.
        if (result.exitCode == 127 && result.outputBytes == 0 && result.errors.empty())
            return add(FindingKind::Failure, shown, "nvrdisk did not start");
        if (clean() && result.exitCode != 0)
            add(FindingKind::Failure, shown, "fails on the clean sample: exit " + std::to_string(result.exitCode) + ": " +
                                                 firstLine(result.errors));
    }

    static bool finished(const WatchedRun& result) { return result.stopped == StopReason::None && result.signal == 0; }
    static bool succeeded(const WatchedRun& result) { return finished(result) && result.exitCode == 0; }

    // Only lines that begin with the drive prefix and mention "ext2 volume" are followed; the
    // volume path is the text before the first space.
    void walkDrive(const std::string& drive) {
        const WatchedRun volumes = run({"ls", drive});
        if (report_.hostileCase.dumpDrives) dumpDrive(drive);
        if (!succeeded(volumes)) return;
        std::istringstream lines(volumes.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(drive, 0) != 0 || line.find("ext2 volume") == std::string::npos) continue;
            walkDirectory(line.substr(0, line.find(' ')), 0);
        }
    }

    // The number is taken from between the slashes, so "/2/" reads PhysicalDrive2. The expected
    // size is rounded down to whole 512-byte sectors, so a 1000-byte entry expects 512.
    void dumpDrive(const std::string& drive) {
        const std::string image = devices_ + "/PhysicalDrive" + drive.substr(1, drive.size() - 2);
        const WatchedRun dumped = run({"dump", drive, outputPath_}, outputPath_);
        const uint64_t expected = entrySize(image) / 512 * 512;
        if (succeeded(dumped) && dumped.outputFileBytes != expected)
            add(FindingKind::Warning, lastCommand_, "exit 0, but wrote " + std::to_string(dumped.outputFileBytes) +
                                                        " bytes of a drive of " + std::to_string(expected) + " bytes");
    }

    bool focused(const std::string& rname) const {
        for (const std::string& focus : report_.hostileCase.focus)
            if (strcasecmp(focus.c_str(), rname.c_str()) == 0) return true;
        return false;
    }

    // Subdirectories are collected while reading the listing and walked only after it, so the
    // files of one directory are all read before any child is listed.
    void walkDirectory(const std::string& directory, int depth) {
        if (directories_ >= settings_.maximumDirectories) {
            note("", "directory bound reached: " + directory + " and further directories not listed");
            return;
        }
        ++directories_;
        const WatchedRun listing = run({"ls", directory});
        if (!succeeded(listing)) return;
        // Kept now because each later run overwrites lastCommand_.
        const std::string listingCommand = lastCommand_;
        std::vector<ListedEntry> subdirectories;
        size_t plainFiles = 0;
        std::istringstream lines(listing.output);
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            ListedEntry entry;
            if (!parseListingLine(line, entry)) {
                ++report_.unparsedLines;
                note(listingCommand, "a listing line without the fields of an entry (not followed): \"" + line + "\"");
                continue;
            }
            if (!plausible(listingCommand, directory, entry, line)) continue;
            const std::string rname = directory + entry.name;
            if (entry.type == "dir") {
                if (entry.name != "." && entry.name != "..") subdirectories.push_back(entry);
            } else if (focused(rname) || plainFiles++ < settings_.filesPerDirectory) {
                readFile(rname, entry);
            } else if (entry.type == "rec" && report_.hostileCase.allRecordings) {
                readRecording(rname);  // served, even where its bytes are not read
            } else {
                ++report_.unreadFiles;
            }
        }
        for (const ListedEntry& entry : subdirectories) {
            // The top directory of a scope is depth 0, so with a maximum depth of 2 the children
            // listed at depth 2 are noted and skipped.
            if (depth + 1 > settings_.maximumDepth) {
                note("", "depth bound reached at " + directory + entry.name + "/");
                continue;
            }
            walkDirectory(directory + entry.name + "/", depth + 1);
        }
    }

    // An entry without a name or with an inode the volume does not have is a damaged entry that
    // a listing with exit 0 passed off as a real one; it is not followed.
    bool plausible(const std::string& command, const std::string& directory, const ListedEntry& entry,
                   const std::string& line) {
        std::string problem;
        if (entry.name.empty()) problem = "an entry without a name";
        // Each volume that prefixes the directory is checked, and a later match replaces an
        // earlier problem, so only one problem is reported per line.
        for (const auto& [volume, count] : settings_.inodeCounts)
            if (directory.rfind(volume, 0) == 0 && (entry.inode == 0 || entry.inode > count))
                problem = "inode " + std::to_string(entry.inode) + " of a volume of " + std::to_string(count) + " inodes";
        if (problem.empty()) return true;
        add(FindingKind::Warning, command, "exit 0, but lists " + problem + ": \"" + line + "\"");
        return false;
    }

    // A size the listing showed, when it showed one.
    static bool listedSize(const ListedEntry& entry, uint64_t& size) {
        // Only plain decimal digits count as a size; anything else leaves the length unchecked.
        if (entry.size.empty() || entry.size.find_first_not_of("0123456789") != std::string::npos) return false;
        size = std::stoull(entry.size);
        return true;
    }

    void compareLength(const WatchedRun& result, uint64_t written, bool known, uint64_t expected, const char* source) {
        // Compares only after a clean exit 0 and when a length was known, so failures already
        // judged are not reported twice.
        if (!succeeded(result) || !known || written == expected) return;
        add(FindingKind::Warning, lastCommand_, "exit 0, but wrote " + std::to_string(written) + " bytes where " + source +
                                                    " showed " + std::to_string(expected));
    }

    void readFile(const std::string& rname, const ListedEntry& entry) {
        uint64_t size = 0;
        const bool known = listedSize(entry, size);
        const WatchedRun printed = run({"cat", rname});
        compareLength(printed, printed.outputBytes, known, size, "ls");
        const WatchedRun dumped = run({"dump", rname, outputPath_}, outputPath_);
        compareLength(dumped, dumped.outputFileBytes, known, size, "ls");
        // Index files are read as recordings too, also where ls no longer marks them "rec".
        if (entry.type == "rec" || namesIndexFile(rname)) readRecording(rname);
    }

    void readRecording(const std::string& rname) {
        const WatchedRun info = run({"info", rname});
        uint64_t streamLength = 0;
        const bool streamKnown = succeeded(info) && parseStreamLength(info.output, streamLength);
        const WatchedRun exported = run({"export", rname, outputPath_}, outputPath_);
        // The export is checked against the stream length that info printed, not against the size
        // ls showed.
        compareLength(exported, exported.outputFileBytes, streamKnown, streamLength, "info");
    }

    static bool namesIndexFile(const std::string& rname) {
        // Case-insensitive, so "A.NVR" counts too.
        return rname.size() >= 4 && strcasecmp(rname.c_str() + rname.size() - 4, ".nvr") == 0;
    }

    static bool parseStreamLength(const std::string& output, uint64_t& length) {
        const std::string label = "stream length";
        // The number is read right after the first "stream length" in the output; for "stream
        // length 4096 bytes" it is 4096, and if a non-digit comes first the length is unknown.
        const size_t found = output.find(label);
        if (found == std::string::npos) return false;
        std::istringstream field(output.substr(found + label.size()));
        return static_cast<bool>(field >> length);
    }

    // A reference: the settings must outlive the Walk, which walkCase guarantees by running it
    // within one call.
    const WalkSettings& settings_;
    std::string devices_;
    std::string outputPath_;
    std::string writingPath_;  // nvrdisk writes PATH.part until the output is whole
    CaseReport report_;
    std::string lastCommand_;
    size_t directories_ = 0;
    int hangs_ = 0;
};

// Cuts a recording's times off its name: the name ends at the last ".nvr".
std::string withoutTimes(const std::string& name) {
    // Scans from the end, so the last ".nvr" wins: "CAM1.nvr 10:00-11:00" becomes "CAM1.nvr". A
    // name shorter than 4 is returned as it is.
    for (size_t position = name.size(); position >= 4; --position)
        if (strncasecmp(name.c_str() + position - 4, ".nvr", 4) == 0) return name.substr(0, position);
    return name;
}

}  // namespace

int CaseReport::count(FindingKind kind) const {
    int total = 0;
    // Adds 1 for each finding of the kind, as the comparison converts to 0 or 1.
    for (const Finding& finding : findings) total += finding.kind == kind;
    return total;
}

// A line is type, size and inode, then exactly two spaces, then a name that may itself hold
// spaces. For "rec 1024 12  CAM1.nvr 10:00" this gives rec, 1024, inode 12 and the name CAM1.nvr.
bool parseListingLine(const std::string& line, ListedEntry& entry) {
    std::istringstream fields(line);
    std::string inode;
    if (!(fields >> entry.type >> entry.size >> inode)) return false;
    if (inode.find_first_not_of("0123456789") != std::string::npos) return false;
    // Finds the size after the type and the inode after the size, so a name repeating those digits
    // does not move the split.
    const size_t inodeEnd = line.find(inode, line.find(entry.size, entry.type.size()) + entry.size.size()) + inode.size();
    if (line.compare(inodeEnd, 2, "  ") != 0) return false;
    entry.inode = std::stoull(inode);
    entry.name = line.substr(inodeEnd + 2);
    // A directory's trailing slash is removed so the walker can append "/" itself.
    if (entry.type == "dir" && !entry.name.empty() && entry.name.back() == '/') entry.name.pop_back();
    if (entry.type == "rec") entry.name = withoutTimes(entry.name);
    return true;
}

CaseReport walkCase(const WalkSettings& settings, const Case& hostileCase, const std::string& devices,
                    const std::string& scratch) {
    return Walk(settings, hostileCase, devices, scratch).run();
}

}  // namespace hostile
