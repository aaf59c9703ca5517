// Whether the runtime directory can hold the service's sockets, sections and lock file.
#pragma once

#include <string>

namespace halvex {

// Makes the runtime directory when it is missing. Empty when the service can keep its objects
// there: every socket path fits, and the directory is the service user's own and closed to other
// writers. Otherwise the one-line reason it cannot, for refusing to start.
std::string prepareRuntimeDirectory(const std::string& directory);

}  // namespace halvex
