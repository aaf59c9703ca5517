// The session's side of the access rules: each request is judged by the standing of the user who
// connected, and a path a request names is opened with that user's own rights first, so the
// service never reads for a client what the client could not read itself.
#include <fcntl.h>
#include <unistd.h>

#include "platform/open_as_user.h"
#include "platform/service_host.h"
#include "service_io.h"

namespace halvex {
namespace {

bool isListedNvrDisk(const std::string& rname) { return TQHD_OpenHardDiskByRName(rname.c_str()) != nullptr; }

}  // namespace

platform::AccessRule CServiceIO::PeerRule() const {
    if (peer_.known() && platform::runningAsRoot()) return {0600, -1, peer_.user};
    return settings_.access;
}

bool CServiceIO::PeerMayOpen(const std::string& path, int flags) const {
    if (!peer_.known() || peer_.isRoot()) return true;
    const int descriptor = platform::openAsUser(peer_, path, flags);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

bool CServiceIO::Permitted(const protocol::Request& request) {
    const Standing needed = neededFor(request, isListedNvrDisk);
    if (standing_ < needed) {
        Refuse(request, needed);
        return false;
    }
    // Paths on the service's machine: the client must be able to reach them itself. A refused
    // path answers as one that leads nowhere, as the library would answer the client.
    switch (request.code) {
    case protocol::kOpenAVFileByName:
        if (PeerMayOpen(request.text, O_RDONLY)) return true;
        reply_.status = protocol::kOpenFailedStatus;
        return false;
    case protocol::kIsNvrFile:
        if (request.text.empty() || PeerMayOpen(request.text, O_PATH)) return true;
        reply_.value = 1;  // no drive or no valid boot record that this user can reach
        return false;
    default:
        return true;
    }
}

// The refusal travels where the request's result would: the status word, or the value of a stop.
void CServiceIO::Refuse(const protocol::Request& request, Standing needed) {
    if (request.code == protocol::kStop) {
        reply_.value = static_cast<uint32_t>(protocol::kNotAllowed);
    } else {
        reply_.status = static_cast<uint32_t>(protocol::kNotAllowed);
    }
    if (request.code == protocol::kFormatHDDByRName) reply_.extra = 0;  // no text in the section
    platform::systemLog("halvex",
                        "refused " + describeRequest(request) + " to " + describePeer(peer_) + ": " +
                            refusalReason(needed, settings_.groups),
                        platform::LogSeverity::Notice);
}

}  // namespace halvex
