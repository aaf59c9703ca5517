// The ACL is written as the kernel's extended attribute "system.posix_acl_access": a version word,
// then (tag, permissions, id) entries in tag order, little-endian. No library is needed for one
// fixed shape.
#include "access_acl.h"

#include <sys/xattr.h>

#include <cstdint>
#include <vector>

namespace platform {
namespace {

constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kUserObject = 0x01, kGroupObject = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

void put16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& bytes, uint32_t value) {
    put16(bytes, static_cast<uint16_t>(value));
    put16(bytes, static_cast<uint16_t>(value >> 16));
}

void putEntry(std::vector<uint8_t>& bytes, uint16_t tag, unsigned permissions, uint32_t id) {
    put16(bytes, tag);
    put16(bytes, static_cast<uint16_t>(permissions & 7));
    put32(bytes, id);
}

}  // namespace

bool grantGroupAccess(const std::string& path, int group, unsigned mode) {
    std::vector<uint8_t> acl;
    put32(acl, kAclVersion);
    putEntry(acl, kUserObject, mode >> 6, kNoId);
    putEntry(acl, kGroupObject, mode >> 3, kNoId);
    putEntry(acl, kGroup, mode >> 3, static_cast<uint32_t>(group));
    putEntry(acl, kMask, mode >> 3, kNoId);
    putEntry(acl, kOther, mode, kNoId);
    return ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

}  // namespace platform
