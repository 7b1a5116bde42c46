// Byte comparison of a recorded frame with a painted one; its PSNR is
// psnr.h's Psnr of the squared error over the bytes.
#ifndef TCAP_HOST_VERIFY_FRAME_DIFF_H
#define TCAP_HOST_VERIFY_FRAME_DIFF_H

#include <stddef.h>
#include <stdint.h>

#include "verify/psnr.h"
#include "verify/simd_level.h"

namespace tcap_host {

struct Diff {
    uint64_t nBytes = 0;  // bytes that differ
    int64_t first = -1;   // index of the first of them
    double sse = 0;       // sum of squared differences
};

// Bytes [begin, end) of a and b compared. Runs of equal bytes go by memcmp,
// the others by the loops of `level` (the same sums at every level).
Diff Compare(const uint8_t* a, const uint8_t* b, size_t begin, size_t end, SimdLevel level = BestSimdLevel());

// How many of the n bytes at a and b differ.
uint64_t CountDiffering(const uint8_t* a, const uint8_t* b, size_t n);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_FRAME_DIFF_H
