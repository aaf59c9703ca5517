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

}  // namespace

std::string prepareRuntimeDirectory(const std::string& directory) {
    if (std::string problem = lengthProblem(directory); !problem.empty()) return problem;
    if (!platform::makeRuntimeDirectory(directory)) return "cannot create " + directory;
    return {};
}

}  // namespace halvex
