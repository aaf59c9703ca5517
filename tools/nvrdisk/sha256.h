// SHA-256 over bytes that arrive in pieces (OpenSSL's EVP interface), as lower-case hex.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace nvrdisk {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(std::span<const uint8_t> bytes);
    // The digest of everything added; the object is used up.
    std::string hex();

private:
    evp_md_ctx_st* context_;
};

}  // namespace nvrdisk
