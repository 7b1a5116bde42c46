// The sums the per-plane comparison (planes.h) is built from: the byte
// differences of a pair of rows, and per block the squared differences of
// Y' (every pixel) and of Cb and Cr (each 2x2 group), in the units of
// PlaneComparer's sums. The SSE2 loops (x86-64) and the plain ones give the
// same sums.
#ifndef TCAP_HOST_VERIFY_PLANE_SUMS_H
#define TCAP_HOST_VERIFY_PLANE_SUMS_H

#include <stddef.h>
#include <stdint.h>

namespace tcap_host {

enum Plane { kPlaneY = 0, kPlaneCb = 1, kPlaneCr = 2 };

constexpr int32_t kBlockPixels = 16;  // pixels per side of a block

// The SSE2 loops read whole vectors, up to two differences past a row's
// last pixel, and weigh them by zero; past the pair of rows these are
// zeros, never written.
constexpr size_t kDiffTail = 8;

// One or two rows of byte differences, rowBytes apart, of a frame `width`
// pixels wide.
struct DiffRows {
    const int16_t* e;
    size_t rowBytes;
    int32_t rows, width;
};

// Differences a - b of n bytes into e; their squares added to *pRgb, and
// those not zero counted in *pDiff.
void Differences(const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff);

// As Differences, 16 bytes at a time while they fit (SSE2); returns the
// bytes done, 0 where the build has no SSE2 for certain.
size_t DifferencesFast(const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff);

// Adds to block[] the squared Y', Cb and Cr differences of the block whose
// first column is bx: luma times 16, chroma as the square of a 2x2 sum
// (scaled to a whole group's at the frame's edges). The SSE2 loops for
// whole blocks unless bPlain, the plain ones at the right and bottom edges.
void BlockSums(const DiffRows& d, int32_t bx, bool bPlain, int64_t block[3]);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_PLANE_SUMS_H
