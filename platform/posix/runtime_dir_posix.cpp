// The runtime directory and the owners of what the service creates in it.
#include "platform/runtime_dir.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

constexpr const char* kRuntimeDirVariable = "NVRDISK_RUNTIME_DIR";
constexpr const char* kDefaultRuntimeDir = "/run/halvex";

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes `path` and its missing parents with mode 0755; true when a directory is there afterwards.
// Parents that exist are taken as they are (/tmp, /run).
bool makeDirectories(const std::string& path) {
    if (isDirectory(path)) return true;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash))) return false;
    if (::mkdir(path.c_str(), 0755) == 0) {
        ::chmod(path.c_str(), 0755);  // the creation mask must not keep other users from the sockets
    } else if (errno != EEXIST) {
        return false;
    }
    return isDirectory(path);
}

// The directory itself, not what a link points to, must be this user's and closed to writers.
RuntimeDirectoryProblem ownDirectoryProblem(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return RuntimeDirectoryProblem::CannotCreate;
    if (S_ISLNK(status.st_mode)) return RuntimeDirectoryProblem::SymbolicLink;
    if (!S_ISDIR(status.st_mode)) return RuntimeDirectoryProblem::NotADirectory;
    if (status.st_uid != ::geteuid()) return RuntimeDirectoryProblem::OtherOwner;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return RuntimeDirectoryProblem::OpenToOthers;
    return RuntimeDirectoryProblem::None;
}

}  // namespace

std::string runtimeDirectory() {
    const char* value = std::getenv(kRuntimeDirVariable);
    std::string directory = value != nullptr ? value : "";
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory.empty() ? kDefaultRuntimeDir : directory;
}

std::string runtimePath(const std::string& name) { return runtimeDirectory() + "/" + name; }

RuntimeDirectoryProblem makeRuntimeDirectory(const std::string& path) {
    if (path.empty()) return RuntimeDirectoryProblem::CannotCreate;
    makeDirectories(path);  // a failure shows below: nothing, or something else, stands there
    return ownDirectoryProblem(path);
}

int groupIdOf(const std::string& groupName) {
    if (groupName.empty()) return -1;
    group entry {};
    group* found = nullptr;
    std::vector<char> scratch(16384);
    if (::getgrnam_r(groupName.c_str(), &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr) {
        return -1;
    }
    return static_cast<int>(found->gr_gid);
}

bool runningAsRoot() { return ::geteuid() == 0; }

FileIdentity fileIdentityOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

void removeIfStillNamed(const std::string& path, const FileIdentity& made) {
    if (made.inode == 0) return;
    const FileIdentity now = fileIdentityOf(path);
    if (now.device == made.device && now.inode == made.inode) ::unlink(path.c_str());
}

}  // namespace platform
