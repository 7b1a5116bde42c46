// What tcap-host expects of any plug-in of this interface, whichever
// command loads it.
#ifndef TCAP_HOST_COMMON_PLUGIN_CONTRACT_H
#define TCAP_HOST_COMMON_PLUGIN_CONTRACT_H

#include <stdint.h>

namespace tcap_host {

constexpr int32_t kFormatBgr24 = 2;        // packed blue, green, red: the one format the host reads
constexpr int32_t kBitDepth = 24;          // bits per pixel of that format
constexpr int32_t kMaxListedInputs = 256;  // a plug-in that claims more inputs is not believed
constexpr uint32_t kTimestampLeadMs = 15;  // what tcap adds to the tick count in every timestamp

// The largest frame a packet's 32-bit data size can describe that the host
// reads: 2^31 - 1 bytes, as a signed data size allows.
constexpr uint64_t kMaxFrameBytes = 0x7FFFFFFFu;

// Bytes of a width x height bgr24 frame, in 64 bits (no wrap for any size).
inline uint64_t FrameBytes(int32_t nWidth, int32_t nHeight) {
    return static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nHeight) * 3u;
}

}  // namespace tcap_host

#endif  // TCAP_HOST_COMMON_PLUGIN_CONTRACT_H
