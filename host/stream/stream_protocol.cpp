/*
 * Encodes and decodes the identity payload and moves whole records over descriptors. Words are
 * written little-endian byte by byte, and strings end with a NUL. Reader walks a payload in the
 * same order EncodeIdentity wrote it, so the two must change together. ReadAll and WriteAll loop
 * until every byte has moved, and WriteReply sends a ReplyHeader followed by its payload.
 */
#include "stream/stream_protocol.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tcap_stream {

namespace {

void PutWord(std::vector<uint8_t>* pOut, uint32_t nWord) {
    // The low byte goes first: 0x01020304 becomes the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) pOut->push_back(static_cast<uint8_t>(nWord >> (8 * i)));
}

void PutString(std::vector<uint8_t>* pOut, const std::string& text) {
    pOut->insert(pOut->end(), text.begin(), text.end());
    pOut->push_back(0);
}

// Reads a payload front to back; any read past the end marks it failed.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& payload) : payload_(payload) {}

    uint32_t Word() {
        // pos_ never passes the payload's size, so the subtraction cannot wrap.
        if (payload_.size() - pos_ < 4) return Fail();
        uint32_t nWord = 0;
        for (int i = 0; i < 4; ++i) nWord |= static_cast<uint32_t>(payload_[pos_++]) << (8 * i);
        return nWord;
    }

    std::string String() {
        const void* pEnd = memchr(payload_.data() + pos_, 0, payload_.size() - pos_);
        // This is also reached at the end of the payload, where memchr searches zero bytes.
        if (!pEnd) return Fail(), std::string();
        const size_t nEnd = static_cast<size_t>(static_cast<const uint8_t*>(pEnd) - payload_.data());
        std::string text(payload_.begin() + static_cast<ptrdiff_t>(pos_), payload_.begin() + static_cast<ptrdiff_t>(nEnd));
        // With pos_ at 10 and "Red" followed by its NUL, nEnd is 13 and pos_ moves to 14, just
        // past the NUL.
        pos_ = nEnd + 1;
        return text;
    }

    bool Failed() const { return !bOk_; }
    bool AtEnd() const { return pos_ == payload_.size(); }

private:
    // Moving pos_ to the end makes every later Word and String fail too, and 0 is the value Word
    // hands back.
    uint32_t Fail() {
        bOk_ = false;
        pos_ = payload_.size();
        return 0;
    }

    const std::vector<uint8_t>& payload_;
    size_t pos_ = 0;
    bool bOk_ = true;
};

}  // namespace

std::vector<uint8_t> EncodeIdentity(const Identity& identity) {
    std::vector<uint8_t> out;
    PutWord(&out, kIdentityVersion);
    PutWord(&out, static_cast<uint32_t>(identity.nVersion));
    PutWord(&out, static_cast<uint32_t>(identity.nMediaType));
    PutWord(&out, static_cast<uint32_t>(identity.nMediaSource));
    PutWord(&out, static_cast<uint32_t>(identity.inputs.size()));
    PutString(&out, identity.vendor);
    PutString(&out, identity.description);
    for (const std::string& name : identity.inputs) PutString(&out, name);
    return out;
}

bool DecodeIdentity(const std::vector<uint8_t>& payload, Identity* pIdentity) {
    Reader reader(payload);
    // A different version answers false before any field is written.
    if (reader.Word() != kIdentityVersion) return false;
    pIdentity->nVersion = static_cast<int32_t>(reader.Word());
    pIdentity->nMediaType = static_cast<int32_t>(reader.Word());
    pIdentity->nMediaSource = static_cast<int32_t>(reader.Word());
    const uint32_t nInputs = reader.Word();
    pIdentity->vendor = reader.String();
    pIdentity->description = reader.String();
    pIdentity->inputs.clear();
    // Each name takes at least its NUL: a count beyond the payload fails below.
    for (uint32_t i = 0; i < nInputs && !reader.Failed(); ++i) pIdentity->inputs.push_back(reader.String());
    // Bytes left over after the last name also fail the decode.
    return !reader.Failed() && reader.AtEnd();
}

bool ReadAll(int fd, void* pData, size_t nBytes) {
    uint8_t* p = static_cast<uint8_t*>(pData);
    while (nBytes > 0) {
        const ssize_t n = read(fd, p, nBytes);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 means the end of the stream, so a record cut short by the end also answers
        // false.
        if (n <= 0) return false;
        p += n;
        nBytes -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* pData, size_t nBytes) {
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    bool bSocket = true;
    while (nBytes > 0) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE rather than SIGPIPE; write has no such flag,
        // and main sets SIGPIPE to be ignored.
        ssize_t n = bSocket ? send(fd, p, nBytes, MSG_NOSIGNAL) : write(fd, p, nBytes);
        if (n < 0 && errno == ENOTSOCK) {
            bSocket = false;  // a pipe or a file, when the child is run by hand
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes would make no progress, so it counts as a failure.
        if (n <= 0) return false;
        p += n;
        nBytes -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteReply(int fd, uint32_t nCode, const void* pPayload, size_t nLength) {
    const ReplyHeader header = {nCode, static_cast<uint32_t>(nLength)};
    // The payload is written only after the whole header has gone out.
    return WriteAll(fd, &header, sizeof header) && WriteAll(fd, pPayload, nLength);
}

}  // namespace tcap_stream
