// `nvrdisk rescue N IMAGE MAPFILE`: images a failing drive the way a technician does with GNU
// ddrescue, into a sparse image and a mapfile in ddrescue's format; Ctrl-C, a crash or a power cut
// leave a mapfile the same command resumes from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <vector>

#include "command_error.h"
#include "format.h"
#include "library_handle.h"
#include "maintenance_commands.h"
#include "maintenance_status.h"
#include "rescue/mapfile.h"
#include "platform/drive.h"
#include "image_writer.h"
#include "rescue_sources.h"
#include "service_check.h"
#include "sha256.h"

namespace nvrdisk {
namespace {

// CLI11 fills these values in addRescueCommand. maxRead stays as text until parseReadSize turns it
// into the cluster size when the command runs.
struct RescueOptions {
    int drive = 0;
    std::string image;
    std::string mapfile;
    int retries = 0;
    bool reverse = false;
    std::string maxRead = "64KiB";
    bool force = false;
};

// "65536", "64KiB", "1MiB": a whole number of sectors from one sector to 64 MiB.
uint32_t parseReadSize(const std::string& text) {
    size_t used = 0;
    uint64_t value = 0;
    try {
        // stoull reads the leading digits and reports how many characters it used. When it throws,
        // used is set to 0, so the check below rejects the text.
        value = std::stoull(text, &used);
    } catch (...) {
        used = 0;
    }
    // The unit is whatever follows the digits: "64KiB" gives value 64 and unit "KiB", and "65536"
    // gives an empty unit.
    const std::string unit = text.substr(used);
    if (used == 0 || !(unit.empty() || unit == "KiB" || unit == "MiB")) {
        throw CommandError("--max-read " + text + ": give bytes, or KiB or MiB, e.g. 64KiB");
    }
    const int shift = unit == "KiB" ? 10 : unit == "MiB" ? 20 : 0;
    constexpr uint64_t kLargest = 64u << 20;
    // Compared before the shift: a huge count would wrap around into the accepted range.
    if (value > (kLargest >> shift) || (value << shift) < 512 || (value << shift) % 512 != 0) {
        throw CommandError("--max-read " + text + ": a whole number of 512-byte sectors, from 512 bytes to 64 MiB");
    }
    return static_cast<uint32_t>(value << shift);
}

// The local start time, written into every mapfile this run saves.
std::string timeNow() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    return text;
}

// A successful stat of anything, a directory included, counts as existing.
bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The map to start from: the mapfile's when there is one, else all of the drive untried.
rescue::RescueMap startingMap(const RescueOptions& options, uint64_t size) {
    std::string error;
    // A non-empty error means a mapfile exists but cannot be used. A null map with an empty error
    // means there is no mapfile at all.
    auto map = rescue::loadMapfile(options.mapfile, error);
    if (!error.empty()) throw CommandError("the mapfile " + options.mapfile + " cannot be used: " + error);
    if (!map) {
        if (exists(options.image) && !options.force) {
            throw CommandError(options.image + " exists and " + options.mapfile +
                               " does not: rescuing into it would mix two drives' bytes; pass --force to write into it "
                               "anyway, or name the mapfile of the run that wrote it");
        }
        return rescue::RescueMap(size);
    }
    // A mapfile longer than the drive is refused. A shorter one is extended, so a map from a
    // smaller drive is not silently cut.
    if (map->size() > size) {
        throw CommandError("the mapfile " + options.mapfile + " covers " + std::to_string(map->size()) +
                           " bytes, but drive " + std::to_string(options.drive) + " has " + std::to_string(size) +
                           ": is it the mapfile of another drive?");
    }
    if (map->size() < size) map->setSize(size);  // the rest is untried, as ddrescue takes it
    return *map;
}

// The status block on a terminal, drawn over itself; nothing when standard error is no terminal.
class StatusBlock {
public:
    // Whether standard error is a terminal is decided once; later redirection does not change it.
    StatusBlock() : terminal_(::isatty(STDERR_FILENO) == 1) {}
    void draw(const rescue::RescueProgress& progress) {
        if (!terminal_) return;
        const std::string text = rescue::formatProgress(progress);
        // This moves the cursor up by the number of lines drawn last time (ANSI cursor-up), so the
        // new block overwrites the old. A 5-line block makes the next draw move up 5.
        if (lines_ > 0) std::fprintf(stderr, "\x1b[%dA", lines_);
        lines_ = 0;
        for (char c : text) lines_ += c == '\n';
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }

private:
    bool terminal_;
    int lines_ = 0;
};

// The same file or device under two names.
bool sameFile(const std::string& one, const std::string& other) {
    struct stat first {}, second {};
    // If either path cannot be stat'd, for example an image not yet created, they are not the same
    // file.
    if (::stat(one.c_str(), &first) != 0 || ::stat(other.c_str(), &second) != 0) return false;
    // Two nodes of one block device have different inodes, so block devices are compared by device
    // number. Everything else is compared by filesystem and inode.
    if (S_ISBLK(first.st_mode) && S_ISBLK(second.st_mode)) return first.st_rdev == second.st_rdev;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Never write the image over the drive being rescued, nor the map over the image.
void refuseOverlaps(const RescueOptions& options) {
    // An empty drive path skips the drive check.
    const std::string drivePath = platform::drivePath(options.drive);
    if (!drivePath.empty() && sameFile(options.image, drivePath)) {
        throw CommandError(options.image + " is drive " + std::to_string(options.drive) +
                           " itself: the image must go to another file or drive");
    }
    // The names are compared as text first, so an identical path is refused even before either
    // file exists.
    if (options.image == options.mapfile || sameFile(options.image, options.mapfile)) {
        throw CommandError("IMAGE and MAPFILE name the same file: " + options.image);
    }
}

void printSummary(const rescue::RescueMap& map, const RescueOptions& options) {
    const rescue::MapTotals totals = map.totals();
    // Every byte that was tried and failed counts as bad. For example, 4096 bad bytes are reported
    // as 8 bad sectors.
    const uint64_t bad = totals.nonTrimmed + totals.nonScraped + totals.badSector;
    std::cout << "Rescued " << humanSize(totals.finished) << " of " << humanSize(map.size()) << " ("
              << totals.finished << " of " << map.size() << " bytes) of drive " << options.drive << " into "
              << options.image << ".\n";
    if (bad > 0 || totals.nonTried > 0) {
        std::cout << "Not rescued: " << bad << " bytes (" << bad / 512 << " bad sectors) in " << totals.badAreas
                  << " bad areas"
                  << (totals.nonTried > 0 ? ", " + std::to_string(totals.nonTried) + " bytes not tried" : std::string())
                  << "; they are zero in the image and listed in " << options.mapfile << ".\n";
    }
}

void rescueDrive(const RescueOptions& options) {
    rescue::RescueOptions settings;
    // The read size is parsed before the drive is opened, so a bad --max-read fails without
    // touching the drive.
    settings.clusterSize = parseReadSize(options.maxRead);
    settings.retries = options.retries;
    settings.reverse = options.reverse;
    if (options.retries < 0) throw CommandError("--retries takes 0 or more");
    const LibraryHandle drive(TQHDC_OpenWholeDrive(options.drive));
    if (!drive) {
        throw CommandError("drive " + std::to_string(options.drive) +
                           " cannot be opened whole (drives 1 to 25; through the disk service only NVR disks, "
                           "unless this user is root or in its administrators' group)");
    }
    const int64_t length = TQHDC_GetFileLength(drive.get());
    if (length < 0) throw CommandError("the size of drive " + std::to_string(options.drive) + " is unknown");
    // The overlap checks run before startingMap and saveMap write anything.
    refuseOverlaps(options);
    rescue::RescueMap map = startingMap(options, static_cast<uint64_t>(length));
    // commandLine, started and doing go into each saved mapfile's header. doing is captured by
    // reference and updated by showProgress, so each save records the current phase.
    const std::string commandLine = "nvrdisk rescue " + std::to_string(options.drive) + " " + options.image + " " + options.mapfile;
    const std::string started = timeNow();
    std::string saveError;
    std::string doing = "Copying non-tried blocks";
    // saveError is captured by reference, so after MapFailed it holds the last save's failure.
    const auto saveMap = [&](const rescue::RescueMap& current) {
        const std::string text = rescue::formatMapfile(current, commandLine, started, doing);
        return rescue::saveMapfile(options.mapfile, text, saveError);
    };
    // The mapfile before the image: a run killed at any moment leaves an image only beside its map.
    if (!saveMap(map)) throw CommandError("the mapfile " + options.mapfile + " cannot be written: " + saveError);
    ImageFile image;
    std::string error;
    // The image is sized to the map, which is at least the drive's length.
    if (!image.open(options.image, map.size(), error)) throw CommandError(error);
    // Directly, a drive that went away has no device node any more; through the service, the
    // library answers its length with a failure once it dropped the drive.
    const bool direct = checkDriveZero().opens();
    const std::string drivePath = platform::drivePath(options.drive);
    // Through the service the check always reports the drive as present, leaving loss detection to
    // the library's length failure. Only direct mode checks that the device node still exists.
    LibraryDriveSource source(drive.get(), map.size(),
                              [direct, drivePath] { return !direct || ::access(drivePath.c_str(), F_OK) == 0; });

    StatusBlock status;
    rescue::RescueCallbacks callbacks;
    callbacks.saveMap = saveMap;
    callbacks.showProgress = [&](const rescue::RescueProgress& progress) {
        doing = rescue::describePhase(progress);
        status.draw(progress);
    };
    // runRescue polls interrupted; catchInterrupt is installed only once the drive, map and image
    // are all ready.
    callbacks.stopRequested = interrupted;
    catchInterrupt();
    const rescue::RescueResult result = rescue::runRescue(source, image, map, settings, callbacks);

    // Stopped and SourceGone print what was rescued before failing. ImageFailed and MapFailed fail
    // at once.
    switch (result) {
    case rescue::RescueResult::Stopped:
        printSummary(map, options);
        throw CommandError("stopped; the same command resumes from " + options.mapfile);
    case rescue::RescueResult::SourceGone:
        printSummary(map, options);
        throw CommandError("drive " + std::to_string(options.drive) + " went away; " + options.mapfile +
                           " says what was rescued, and the same command resumes when the drive is back");
    case rescue::RescueResult::ImageFailed:
        throw CommandError("the image " + options.image + " cannot be written: " + std::strerror(image.writeError()) +
                           "; the same command resumes from " + options.mapfile);
    case rescue::RescueResult::MapFailed:
        throw CommandError("the mapfile " + options.mapfile + " cannot be saved: " + saveError +
                           "; it still holds the last map that was saved");
    default: break;
    }
    // Any other result reaches this point, BadAreasRemain included, so a partial image still gets
    // its summary and digest before its failure.
    printSummary(map, options);
    std::cout.flush();  // the rescue is over here; the digest may take a while on a large image
    const std::string digest = image.digest(map.size());
    if (digest.empty()) throw CommandError("the image " + options.image + " cannot be read back for its SHA-256");
    std::cout << "SHA-256 " << digest << "  " << options.image << "\n";
    // The same "digest  name" line is also written beside the image, in IMAGE.sha256.
    std::ofstream(options.image + ".sha256") << digest << "  " << options.image << "\n";
    // This is thrown last, so the digest and its file already exist.
    if (result == rescue::RescueResult::BadAreasRemain) {
        throw CommandError("the image is partial: the bytes of the bad areas could not be read (see " + options.mapfile +
                           "; --retries N tries them again)");
    }
}

}  // namespace

void addRescueCommand(CLI::App& app, std::function<void()>& chosen) {
    // static so the parsed values outlive this function; CLI11 writes into it during parsing.
    static RescueOptions options;
    CLI::App* command = app.add_subcommand(
        "rescue", "Image a failing drive into a file with a ddrescue mapfile (Ctrl-C stops; the same command resumes)");
    command->add_option("N", options.drive, "Drive number")->required();
    command->add_option("IMAGE", options.image, "Image file to write (sparse; unreadable sectors stay zero)")->required();
    command->add_option("MAPFILE", options.mapfile, "Mapfile in GNU ddrescue's format (resumed when it exists)")
        ->required();
    command->add_option("--retries", options.retries, "Passes over the bad sectors after scraping (default 0)");
    command->add_flag("--reverse", options.reverse, "Run the copying passes backwards");
    command->add_option("--max-read", options.maxRead, "Bytes per read in the copying passes (default 64KiB)");
    command->add_flag("--force", options.force, "Write into an existing IMAGE although MAPFILE does not exist");
    // Parsing only records the action here; the rescue runs when the caller invokes chosen.
    command->callback([&chosen] { chosen = [] { rescueDrive(options); }; });
}

}  // namespace nvrdisk
