// The runtime directory that holds the service's sockets, sections and lock file, and the access
// rule for what the service creates there.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// $NVRDISK_RUNTIME_DIR without trailing slashes, else /run/halvex.
std::string runtimeDirectory();
// `<runtime dir>/<name>`.
std::string runtimePath(const std::string& name);
// Why a runtime directory cannot be used.
enum class RuntimeDirectoryProblem {
    None,
    CannotCreate,    // missing and could not be made
    NotADirectory,   // something else stands at the path
    SymbolicLink,    // the path is a link: whoever may change it chooses where the objects go
    OtherOwner,      // owned by another user than the process's effective user
    OpenToOthers,    // group or other users may write to it
};
// Creates the directory and its missing parents with mode 0755. The directory, made now or
// found, must be a real directory of the process's effective user that no one else may write to:
// anyone who may could replace the sockets and sections in it.
RuntimeDirectoryProblem makeRuntimeDirectory(const std::string& path);

// Who may use a socket or section the service creates: `mode` (0666 lets every local user in),
// an owning group when `group` >= 0, an owning user when `user` >= 0 (the service must be root),
// and a second group with the owning group's rights when `secondGroup` >= 0 (an access ACL on
// sockets, where the file system keeps ACLs; elsewhere that group has no rights of its own).
struct AccessRule {
    unsigned mode = 0666;
    int group = -1;
    int user = -1;
    int secondGroup = -1;
};
// The id of a group name, -1 when there is no such group.
int groupIdOf(const std::string& groupName);
// True when the process runs as root (may give objects to other users).
bool runningAsRoot();

// Which file a name in the runtime directory stood for when this process made it there.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;  // 0: unknown
};
// What `path` names now, without following a final symbolic link; unknown when nothing is there.
FileIdentity fileIdentityOf(const std::string& path);
// Removes `path` only while it still names `made`: a newer socket or section that took the name
// over (a restarted endpoint) keeps it.
void removeIfStillNamed(const std::string& path, const FileIdentity& made);

}  // namespace platform
