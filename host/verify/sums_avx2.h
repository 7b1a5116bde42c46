// The AVX2 loops of verify's sums: the byte comparison's (frame_diff.h),
// the per-plane comparison's (plane_sums.h) and the strip fit's
// (strip_fit.h). Each function carries a
// target attribute and is called only where RunsSimdLevel(kAvx2); in
// builds for other CPUs than x86 they do nothing (they return 0). Each gives
// the same whole-number sums as the plain loops.
#ifndef TCAP_HOST_VERIFY_SUMS_AVX2_H
#define TCAP_HOST_VERIFY_SUMS_AVX2_H

#include <stddef.h>
#include <stdint.h>

namespace tcap_host {
namespace avx2 {

// Of the first n - n % 32 bytes at a and b (n at most 2^16): those that
// differ, added to *pDiffer, and their squared differences, added to
// *pSse. Returns the bytes done.
size_t ByteSums(const uint8_t* a, const uint8_t* b, size_t n, uint32_t* pDiffer, uint32_t* pSse);

// As Differences (plane_sums.h), 32 bytes at a time; returns the bytes
// done.
size_t Differences(const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff);

// Adds to block[] the sums of the whole block (16 columns of two rows,
// rowBytes apart) whose differences start at p, as BlockSums does. Reads
// nothing past the block's pixels.
void WholeBlock(const int16_t* p, size_t rowBytes, int64_t block[3]);

// Y' of both rows of the pair of bgr24 rows at `row` into luma (a row of
// 2 * across samples each), Cb and Cr of its 2x2 groups into cb and cr, in
// 1/1024 as the strip fit's plain loops: four groups at a time while four
// fit in `across`. Returns the first group left.
int32_t Groups(const uint8_t* row, size_t rowBytes, int32_t across, int32_t* luma, int32_t* cb, int32_t* cr);

// Whole-number sums of p, p * p and a * p over samples of at most 2^20 in
// magnitude.
struct PairTotals {
    int64_t sp = 0, spp = 0, sap = 0;
};

// The sums over the first n - n % 8 samples of a and p, added to *pTotals;
// returns the samples done.
size_t SumPairs(const int32_t* a, const int32_t* p, size_t n, PairTotals* pTotals);

}  // namespace avx2
}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_SUMS_AVX2_H
