// The checks halvex makes on its runtime directory before it takes the lock or any client.
#include "runtime_directory_check.h"

#include "platform/local_socket.h"
#include "platform/runtime_dir.h"
#include "protocol/names.h"

namespace halvex {
namespace {

// Every session socket must fit a socket address; a directory too long for the widest name
// would let the service start and then fail every session.
std::string lengthProblem(const std::string& directory) {
    const size_t longest = directory.size() + 1 + protocol::longestSocketFileName();
    if (longest <= platform::socketPathLimit()) return {};
    const size_t allowed = platform::socketPathLimit() - 1 - protocol::longestSocketFileName();
    return "the runtime directory " + directory + " is too long for its socket paths (" +
           std::to_string(directory.size()) + " bytes, at most " + std::to_string(allowed) + ")";
}

// Whoever may change the directory could replace the sockets and sections clients trust.
std::string trustProblem(const std::string& directory) {
    using Problem = platform::RuntimeDirectoryProblem;
    const std::string named = "the runtime directory " + directory;
    switch (platform::makeRuntimeDirectory(directory)) {
    case Problem::None: return {};
    case Problem::CannotCreate: return "cannot create " + named;
    case Problem::NotADirectory: return named + " is no directory";
    case Problem::SymbolicLink: return named + " is a symbolic link; name the directory itself";
    case Problem::OtherOwner: return named + " belongs to another user";
    case Problem::OpenToOthers: return named + " may be written by its group or other users (chmod go-w)";
    }
    return "cannot use " + named;
}

}  // namespace

std::string prepareRuntimeDirectory(const std::string& directory) {
    if (std::string problem = lengthProblem(directory); !problem.empty()) return problem;
    return trustProblem(directory);
}

}  // namespace halvex
