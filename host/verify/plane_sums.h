// The sums the per-plane comparison (planes.h) is built from: the byte
// differences of a pair of rows, and per block the squared differences of
// Y' (every pixel) and of Cb and Cr (each 2x2 group), in the units of
// PlaneComparer's sums. The plain, SSE2 (x86-64) and AVX2 loops
// (sums_avx2.h) give the same sums.
#ifndef TCAP_HOST_VERIFY_PLANE_SUMS_H
#define TCAP_HOST_VERIFY_PLANE_SUMS_H

#include <stddef.h>
#include <stdint.h>

#include "verify/simd_level.h"

namespace tcap_host {

enum Plane { kPlaneY = 0, kPlaneCb = 1, kPlaneCr = 2 };

constexpr int32_t kBlockPixels = 16;  // pixels per side of a block

// The SSE2 loops read whole vectors, up to two differences past a row's
// last pixel, and weigh them by zero; past the pair of rows these are
// zeros, never written. (The AVX2 loops read none.)
constexpr size_t kDiffTail = 8;

// One or two rows of byte differences, rowBytes apart, of a frame `width`
// pixels wide.
struct DiffRows {
    const int16_t* e;
    size_t rowBytes;
    int32_t rows, width;
};

// Differences a - b of n bytes into e; their squares added to *pRgb, and
// those not zero counted in *pDiff; with the widest loops `level` allows.
// n at most 2^14 (the squares' sum stays below 2^31).
void Differences(SimdLevel level, const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff);

// Adds to block[] the squared Y', Cb and Cr differences of the block whose
// first column is bx: luma times 16, chroma as the square of a 2x2 sum
// (scaled to a whole group's at the frame's edges). The loops of `level`
// for whole blocks, the plain ones at the right and bottom edges.
void BlockSums(const DiffRows& d, int32_t bx, SimdLevel level, int64_t block[3]);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_PLANE_SUMS_H
