// nvr_faulty_fs: a FUSE file system serving the regular files of a backing directory through the
// fault-injecting drive, so that every program opening a served file (nvrdisk, halvex, the disk
// library in a test) meets the same bad sectors, read limit and slow reads.
//
//   nvr_faulty_fs [--plan FILE] [--fault "LINE"]... [--request-log FILE] BACKING_DIRECTORY MOUNT_POINT
//
// Faults are lines of fault_plan.h's form. The plan file is read again at every open, so a test
// can change faults between opens; a handle keeps the faults it was opened with, and its read
// limit counts the reads of that handle. Files are served with direct_io: every read and write
// reaches the drive, none is answered from the page cache. Runs in the foreground until unmounted
// or sent SIGTERM.
//
// --request-log appends one line per read request, "NAME OFFSET LENGTH", so a test or benchmark
// can see what reached the drive (request_log.h models a hard disk's time from it). With a log the
// server runs single-threaded, so the lines keep the order in which the kernel sent the requests.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "faulty_drive.h"
#include "unaligned_io.h"

namespace {

using nvrtest::FaultPlan;
using nvrtest::FaultyDrive;

// The drives of open handles; kept here as well as in the handles so that those still open when
// the file system is stopped are closed with it.
class OpenDrives {
public:
    FaultyDrive* add(std::unique_ptr<FaultyDrive> drive) {
        std::lock_guard lock(mutex_);
        FaultyDrive* handle = drive.get();
        drives_.emplace(handle, std::move(drive));
        return handle;
    }
    void remove(FaultyDrive* handle) {
        std::lock_guard lock(mutex_);
        drives_.erase(handle);
    }

private:
    std::mutex mutex_;
    std::map<FaultyDrive*, std::unique_ptr<FaultyDrive>> drives_;
};

// The request log: one line per read, written whole under a lock.
class RequestLog {
public:
    bool open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "a");
        return file_ != nullptr;
    }
    ~RequestLog() {
        if (file_ != nullptr) std::fclose(file_);
    }
    void add(const std::string& name, uint64_t offset, uint64_t length) {
        if (file_ == nullptr) return;
        std::lock_guard lock(mutex_);
        std::fprintf(file_, "%s %llu %llu\n", name.c_str(), static_cast<unsigned long long>(offset),
                     static_cast<unsigned long long>(length));
        std::fflush(file_);  // readable by the test at any moment
    }

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

struct Settings {
    std::string backing;
    std::string mountPoint;
    std::string planPath;  // empty: the command line's faults only
    std::string requestLogPath;  // empty: no log
    FaultPlan commandLinePlan;
    OpenDrives openDrives;
    RequestLog requestLog;
};

Settings& settings() { return *static_cast<Settings*>(fuse_get_context()->private_data); }

// The served file a path names: one level below the root, no "." or "..". Empty for others.
std::string servedName(const char* path) {
    if (path[0] != '/') return {};
    const std::string name = path + 1;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    return name;
}

std::string backingPath(const std::string& name) { return settings().backing + "/" + name; }

// The command line's faults plus the plan file's; nullopt (after a message) when the file cannot
// be read or holds a line that is no fault.
std::optional<FaultPlan> currentPlan(const Settings& current) {
    FaultPlan plan = current.commandLinePlan;
    if (current.planPath.empty()) return plan;
    std::ifstream file(current.planPath);
    if (!file) {
        std::fprintf(stderr, "nvr_faulty_fs: cannot read the plan file %s\n", current.planPath.c_str());
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    if (const auto error = nvrtest::parseFaultPlan(text, plan)) {
        std::fprintf(stderr, "nvr_faulty_fs: %s: %s\n", current.planPath.c_str(), error->c_str());
        return std::nullopt;
    }
    return plan;
}

FaultyDrive& driveOf(fuse_file_info* info) { return *reinterpret_cast<FaultyDrive*>(info->fh); }

void* initialise(fuse_conn_info*, fuse_config* config) {
    config->direct_io = 1;
    config->kernel_cache = 0;
    // Images appear, change size and go while mounted; no attribute or name is kept.
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

int getAttributes(const char* path, struct stat* status, fuse_file_info*) {
    std::memset(status, 0, sizeof *status);
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    const std::string name = servedName(path);
    if (name.empty()) return -ENOENT;
    if (::stat(backingPath(name).c_str(), status) != 0) return -errno;
    if (!S_ISREG(status->st_mode)) return -ENOENT;  // only image files are served
    status->st_nlink = 1;
    return 0;
}

int readDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOTDIR;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(settings().backing.c_str()), ::closedir);
    if (!directory) return -errno;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    while (const dirent* entry = ::readdir(directory.get())) {
        struct stat status {};
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (::stat(backingPath(name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
            fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
    }
    return 0;
}

int openFile(const char* path, fuse_file_info* info) {
    const std::string name = servedName(path);
    if (name.empty()) return -ENOENT;
    const auto plan = currentPlan(settings());
    if (!plan) return -EIO;
    const bool reading = (info->flags & O_ACCMODE) == O_RDONLY;
    // Every client handle shares both ways here; share modes between handles are the client's
    // business, decided by its own drive layer on the served file.
    auto inner = platform::openDrivePath(backingPath(name), reading ? platform::Access::Read : platform::Access::ReadWrite,
                                         platform::kShareRead | platform::kShareWrite);
    if (!inner) return -errno;
    auto drive = std::make_unique<FaultyDrive>(std::move(inner), nvrtest::faultsOfFile(*plan, name));
    info->fh = reinterpret_cast<uint64_t>(settings().openDrives.add(std::move(drive)));
    info->direct_io = 1;
    return 0;
}

int readFile(const char* path, char* buffer, size_t count, off_t offset, fuse_file_info* info) {
    if (offset < 0) return -EINVAL;
    settings().requestLog.add(servedName(path), static_cast<uint64_t>(offset), count);
    const int64_t read = nvrtest::readAnyBytes(driveOf(info), static_cast<uint64_t>(offset), buffer, count);
    return read < 0 ? -errno : static_cast<int>(read);
}

int writeFile(const char*, const char* buffer, size_t count, off_t offset, fuse_file_info* info) {
    if (offset < 0) return -EINVAL;
    const int64_t written = nvrtest::writeAnyBytes(driveOf(info), static_cast<uint64_t>(offset), buffer, count);
    return written < 0 ? -errno : static_cast<int>(written);
}

int syncFile(const char*, int, fuse_file_info* info) { return driveOf(info).flush() ? 0 : -EIO; }

int releaseFile(const char*, fuse_file_info* info) {
    settings().openDrives.remove(&driveOf(info));
    return 0;
}

fuse_operations operations() {
    fuse_operations served{};
    served.init = initialise;
    served.getattr = getAttributes;
    served.readdir = readDirectory;
    served.open = openFile;
    served.read = readFile;
    served.write = writeFile;
    served.fsync = syncFile;
    served.release = releaseFile;
    return served;
}

int usage(const char* message) {
    std::fprintf(stderr, "nvr_faulty_fs: %s\nusage: nvr_faulty_fs [--plan FILE] [--fault \"LINE\"]... "
                         "[--request-log FILE] BACKING_DIRECTORY MOUNT_POINT\n", message);
    return 2;
}

// Reads the command line into `parsed`; an error message, or empty.
std::string parseArguments(int argc, char** argv, Settings& parsed) {
    std::vector<std::string> positional;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        const bool takesValue = argument == "--plan" || argument == "--fault" || argument == "--request-log";
        if (takesValue && index + 1 >= argc) return argument + " needs a value";
        if (argument == "--plan") {
            parsed.planPath = argv[++index];
        } else if (argument == "--request-log") {
            parsed.requestLogPath = argv[++index];
        } else if (argument == "--fault") {
            if (const auto error = nvrtest::parseFaultPlan(argv[++index], parsed.commandLinePlan)) return *error;
        } else if (argument.rfind("--", 0) == 0) {
            return "unknown option " + argument;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) return "a backing directory and a mount point are needed";
    // Absolute, so the paths hold whatever directory the file system's threads run in.
    parsed.backing = std::filesystem::absolute(positional[0]);
    parsed.mountPoint = std::filesystem::absolute(positional[1]);
    if (!parsed.planPath.empty()) parsed.planPath = std::filesystem::absolute(parsed.planPath);
    if (!parsed.requestLogPath.empty() && !parsed.requestLog.open(parsed.requestLogPath))
        return "cannot open the request log " + parsed.requestLogPath;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    Settings parsed;
    if (const std::string error = parseArguments(argc, argv, parsed); !error.empty()) return usage(error.c_str());
    if (!currentPlan(parsed)) return 2;  // a broken plan fails now, not at the first open
    // Foreground, so the starter owns the process; allow_other lets a service running under
    // another user open the drives too, with the backing files' own modes checked by the kernel.
    std::vector<std::string> fuseArguments = {argv[0], "-f", "-o",
                                              "allow_other,default_permissions,fsname=nvr_faulty_fs,subtype=nvr_faulty_fs",
                                              parsed.mountPoint};
    if (!parsed.requestLogPath.empty()) fuseArguments.push_back("-s");
    std::vector<char*> fuseArgv;
    for (std::string& argument : fuseArguments) fuseArgv.push_back(argument.data());
    fuseArgv.push_back(nullptr);
    const fuse_operations served = operations();
    return fuse_main(static_cast<int>(fuseArguments.size()), fuseArgv.data(), &served, &parsed);
}
