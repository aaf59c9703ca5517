/*
 * Decides how much a connected peer may do and words the refusals for the system log. standingOf
 * ranks a peer from its credentials and the configured groups, and neededFor ranks a request. A
 * caller refuses when the peer's standing is below the request's. describePeer, describeRequest
 * and refusalReason build the pieces of the log line.
 */
#include "access_policy.h"

#include <unistd.h>

#include <cctype>

#include "protocol/constants.h"

namespace halvex {

Standing standingOf(const platform::PeerIdentity& peer, const AccessGroups& groups) {
    if (!peer.known()) return Standing::Stranger;
    // The service's own effective user counts as an administrator, as root does.
    if (peer.isRoot() || static_cast<uid_t>(peer.user) == ::geteuid() || peer.inGroup(groups.administrators))
        return Standing::Administrator;
    return peer.inGroup(groups.members) ? Standing::Member : Standing::Stranger;
}

bool namesWholeDrive(const std::string& rname) {
    // Only "/" plus one or two digits plus "/" passes. For example, "/12/" is true, while "/123/"
    // and "/1a/" are false.
    if (rname.size() < 3 || rname.size() > 4 || rname.front() != '/' || rname.back() != '/') return false;  // drives 1 to 25
    for (size_t index = 1; index + 1 < rname.size(); ++index) {
        if (!std::isdigit(static_cast<unsigned char>(rname[index]))) return false;
    }
    return true;
}

Standing neededFor(const protocol::Request& request, const std::function<bool(const std::string&)>& isNvrDisk) {
    switch (request.code) {
    case protocol::kFormatHDDByFind: case protocol::kFormatHDDByRName: case protocol::kDiskCopy: case protocol::kStop:
        return Standing::Administrator;
    case protocol::kOpenFileByRName:
        // isNvrDisk is only called for whole-drive names. Reading such a drive whole needs an
        // administrator unless it is a listed NVR disk.
        return namesWholeDrive(request.text) && !isNvrDisk(request.text) ? Standing::Administrator : Standing::Member;
    default:
        return Standing::Member;
    }
}

std::string describePeer(const platform::PeerIdentity& peer) {
    if (!peer.known()) return "an unknown user";
    return "user " + peer.name + " (uid " + std::to_string(peer.user) + ")";
}

std::string refusalReason(Standing needed, const AccessGroups& groups) {
    if (needed == Standing::Administrator) {
        // With no administrators' group, only root and the service's own user qualify.
        return groups.administrators < 0 ? "only root may do this"
                                         : "not root and not in group " + groups.administratorsName;
    }
    // With no members group, only administrators can pass a Member check, so the reason names the
    // administrators' group.
    return groups.members < 0 ? "not root and not in group " + groups.administratorsName
                              : "not in group " + groups.membersName;
}

std::string describeRequest(const protocol::Request& request) {
    switch (request.code) {
    case protocol::kFormatHDDByFind: return "format of drive " + std::to_string(request.disk.hdindex);
    case protocol::kFormatHDDByRName: return "format of " + request.text;
    case protocol::kDiskCopy: return "copy of drive " + request.text + " onto drive " + request.secondText;
    case protocol::kStop: return "stopping a job";
    case protocol::kOpenFileByRName: return "whole read of " + request.text;
    default: return "request " + std::to_string(request.code);
    }
}

}  // namespace halvex
