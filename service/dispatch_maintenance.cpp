// Requests that start or steer disk workers: formatting, copying, stopping, and the
// subscription that carries their events to the client.
#include <cstring>
#include <string>
#include <vector>

#include "job_log.h"
#include "service_io.h"
#include "subscribers.h"
#include "tqhd_service.h"

namespace halvex {

void CServiceIO::HandleMaintenance(const protocol::Request& request) {
    switch (request.code) {
    case protocol::kFormatHDDByFind: case protocol::kFormatHDDByRName: return Format(request);
    case protocol::kRegistIntCallBack: case protocol::kRegistIntCallBackByRName: return Subscribe(request);
    case protocol::kDiskCopy: return DiskCopy(request);
    case protocol::kStop: reply_.value = static_cast<uint32_t>(TQHD_Stop(Resolve(request.handle, HandleKind::Disk))); return;
    default: return;
    }
}

// The section is the text buffer the library writes the list of programs using the disk into.
void CServiceIO::Format(const protocol::Request& request) {
    int32_t status = 0;
    char* text = reinterpret_cast<char*>(section_.data());
    const auto capacity = static_cast<int32_t>(section_.size());
    const uint8_t force = request.number == 1 ? 1 : 0;
    text[0] = '\0';  // the library appends to the text; what an earlier transfer left is no text
    JobLog::instance().watch(request.code == protocol::kFormatHDDByFind ? TQHD_OpenHardDisk(&request.disk)
                                                                          : TQHD_OpenHardDiskByRName(request.text.c_str()));
    TQHD_HANDLE job = request.code == protocol::kFormatHDDByFind
                          ? TQHD_FormatHDDByFind(&request.disk, &status, force, text, capacity)
                          : TQHD_FormatHDDByRName(request.text.c_str(), &status, force, text, capacity);
    JobLog::instance().started(job, describeRequest(request), describePeer(peer_), job != nullptr ? status : TQHD_E_UNAVAILABLE);
    reply_.value = Publish(job, HandleKind::Disk);
    reply_.status = static_cast<uint32_t>(status);
    if (request.code == protocol::kFormatHDDByRName) {
        reply_.extra = static_cast<uint32_t>(capacity);
    } else if (status == TQHD_E_INUSE) {
        reply_.extra = static_cast<uint32_t>(strnlen(text, section_.size()));
    }
}

// The session joins the subscriber list after its reply is written, so no notification can
// reach the client before the reply it waits for.
void CServiceIO::Subscribe(const protocol::Request& request) {
    const TQHD_HANDLE disk = request.code == protocol::kRegistIntCallBack ? Resolve(request.handle, HandleKind::Disk)
                                                                        : TQHD_OpenHardDiskByRName(request.text.c_str());
    const uint32_t userValue = JobLog::instance().tagFor(disk);
    const int32_t result = request.code == protocol::kRegistIntCallBack
                               ? TQHD_RegistIntCallBack(disk, userValue, EventRelay)
                               : TQHD_RegistIntCallBackByRName(request.text.c_str(), userValue, EventRelay);
    reply_.value = static_cast<uint32_t>(result);
    subscribeAfterReply_ = result == TQHD_OK;
}

// The copy's logs go to the home folder of the user who asked, made with that user's rights.
TQHD_HANDLE CServiceIO::CopyForPeer(int32_t source, int32_t target, int32_t& status) const {
    if (!peer_.known()) return TQHD_DiskCopy(source, target, &status);
    const std::vector<int32_t> groups(peer_.groups.begin(), peer_.groups.end());
    const TQHD_REQUESTER requester{peer_.user, peer_.group, static_cast<uint32_t>(groups.size()), groups.data(),
                                   peer_.home.c_str()};
    return TQHD_DiskCopyFor(source, target, &status, &requester);
}

void CServiceIO::DiskCopy(const protocol::Request& request) {
    auto drives = protocol::decodeCopyDrives(request);
    if (!drives) {
        reply_.status = static_cast<uint32_t>(TQHD_E_PARAM);
        return;
    }
    // The copy runs on the target's disk when it is listed, else on the source's.
    const TQHD_HANDLE target = TQHD_OpenHardDiskByRName(("/" + std::to_string(drives->target) + "/").c_str());
    JobLog::instance().watch(target != nullptr ? target
                                               : TQHD_OpenHardDiskByRName(("/" + std::to_string(drives->source) + "/").c_str()));
    int32_t status = 0;
    const TQHD_HANDLE job = CopyForPeer(drives->source, drives->target, status);
    JobLog::instance().started(job, describeRequest(request), describePeer(peer_), job != nullptr ? status : TQHD_E_UNAVAILABLE);
    reply_.value = Publish(job, HandleKind::Disk);
    reply_.status = static_cast<uint32_t>(status);
}

}  // namespace halvex
