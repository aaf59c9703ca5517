// SHA-256 of bytes as they pass, so an output's hash is known when its last byte is written
// without reading the file again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace nvrdisk {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::span<const uint8_t> bytes);
    // The digest in lower-case hex; the hash takes no more bytes afterwards.
    std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace nvrdisk
