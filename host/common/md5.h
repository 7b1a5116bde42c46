// MD5 message digest (RFC 1321) of frame bytes: the digest `md5sum` prints
// for the same bytes, and ffmpeg's framemd5 for a bgr24 rawvideo frame.
// Computed by OpenSSL's libcrypto, whose hand-tuned code digests a
// 1920x1080 frame in about two thirds of the time a portable one takes.
#ifndef TCAP_HOST_MD5_H
#define TCAP_HOST_MD5_H

#include <stddef.h>

#include <string>

struct evp_md_ctx_st;

namespace tcap_host {

class Md5 {
public:
    // Throws std::bad_alloc when libcrypto has no memory for a digest.
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // Adds bytes to the message; any split of the message gives the same digest.
    void Update(const void* pData, size_t nBytes);

    // Pads the message and answers its digest as 32 lowercase hex digits.
    // Ends the message: reset with a new object before adding more.
    std::string HexDigest();

    // The digest of one buffer.
    static std::string Of(const void* pData, size_t nBytes);

private:
    evp_md_ctx_st* pContext_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_MD5_H
