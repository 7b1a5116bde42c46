/*
 * Wraps an OpenSSL EVP digest context set to MD5. The constructor allocates and initialises it,
 * Update feeds bytes, and HexDigest finishes the digest and spells it in hex.
 */
#include "md5.h"

#include <openssl/evp.h>

#include <new>

namespace tcap_host {

Md5::Md5() : pContext_(EVP_MD_CTX_new()) {
    // Frees the context before throwing, because no destructor runs for a constructor that throws.
    if (!pContext_ || EVP_DigestInit_ex(pContext_, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(pContext_);
        throw std::bad_alloc();
    }
}

Md5::~Md5() { EVP_MD_CTX_free(pContext_); }

void Md5::Update(const void* pData, size_t nBytes) { EVP_DigestUpdate(pContext_, pData, nBytes); }

std::string Md5::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    EVP_DigestFinal_ex(pContext_, digest, &nDigest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < nDigest; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string Md5::Of(const void* pData, size_t nBytes) {
    Md5 md5;
    md5.Update(pData, nBytes);
    return md5.HexDigest();
}

}  // namespace tcap_host
