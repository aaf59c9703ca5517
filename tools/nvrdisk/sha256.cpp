// The hash through libcrypto's EVP interface (the one its maintainers keep).
#include "sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace nvrdisk {

// Holds libcrypto's digest context behind the opaque Context the header declares, so callers need
// no OpenSSL include; the destructor frees it.
struct Sha256::Context {
    EVP_MD_CTX* digest = nullptr;
    ~Context() { EVP_MD_CTX_free(digest); }
};

// context_ is fully built before the body runs, so if the digest cannot be made or started, the
// throw still runs Context's destructor and frees whatever EVP_MD_CTX_new returned.
Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->digest = EVP_MD_CTX_new();
    if (context_->digest == nullptr || EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot start a SHA-256 hash (libcrypto)");
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const uint8_t> bytes) {
    if (EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 hash failed (libcrypto)");
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->digest, digest, &length) != 1)
        throw std::runtime_error("SHA-256 hash failed (libcrypto)");
    // Each digest byte becomes two digits, high nibble first: 0x3f gives "3f", so SHA-256's 32
    // bytes give 64 characters.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int index = 0; index < length; ++index) {
        hex += digits[digest[index] >> 4];
        hex += digits[digest[index] & 15];
    }
    return hex;
}

}  // namespace nvrdisk
