// The sums the per-plane comparison is built from (planes.h): byte
// differences of a pair of rows, and the squared Y', Cb and Cr differences
// of a block's pixels and 2x2 groups, in plain loops and, on x86-64, in SSE2
// (here) and AVX2 (sums_avx2.cpp).
#include "verify/plane_sums.h"

#include <algorithm>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "verify/sums_avx2.h"
#include "verify/ycbcr.h"

namespace tcap_host {

namespace {

// Cb or Cr of a group's summed channel differences, squared: the chroma
// sample's difference times the pixels of the group, squared.
int64_t ChromaSquared(int plane, const int32_t channel[3]) {
    const int64_t c = WeighChannels(plane, channel[0], channel[1], channel[2]);
    return c * c;
}

// Sum of the squared Y' differences of the pixels [x0, x1) of one row.
int64_t LumaSquares(const int16_t* row, int32_t x0, int32_t x1) {
    int64_t sum = 0;
    for (int32_t x = x0; x < x1; ++x) {
        const int16_t* p = row + static_cast<size_t>(x) * 3;
        const int64_t dy = WeighChannels(kPlaneY, p[0], p[1], p[2]);
        sum += dy * dy;
    }
    return sum;
}

// Adds the squared Cb and Cr differences of the groups that start at the
// even columns [x0, x1), scaled to a whole group's (see AddRowPair).
void ChromaSquares(const DiffRows& d, int32_t x0, int32_t x1, int64_t block[3]) {
    for (int32_t x = x0; x < x1; x += 2) {
        const int32_t columns = std::min(2, d.width - x);
        int32_t channel[3] = {0, 0, 0};
        for (int32_t r = 0; r < d.rows; ++r) {
            const int16_t* p = d.e + static_cast<size_t>(r) * d.rowBytes + static_cast<size_t>(x) * 3;
            for (int c = 0; c < 3; ++c) channel[c] += columns == 2 ? p[c] + p[c + 3] : p[c];
        }
        const int64_t n = static_cast<int64_t>(d.rows) * columns;  // pixels of the group
        const int64_t nn = n * n;
        for (int plane = kPlaneCb; plane <= kPlaneCr; ++plane) {
            const int64_t c2 = ChromaSquared(plane, channel);
            block[plane] += nn == 16 ? c2 : c2 * 16 / nn;
        }
    }
}

#if defined(__SSE2__) && defined(__x86_64__)
// Four pixels, or four groups, at a time. The three channels of a pixel
// (or of a group's sums) are read as four int16 lanes, the fourth weighed
// by zero, so that _mm_madd_epi16 leaves a plane's value in two int32
// lanes: blue and green, then red.

__m128i Weights(int plane) {
    const int* w = kYCbCrWeights[plane];
    return _mm_setr_epi16(static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]), static_cast<int16_t>(w[2]), 0,
                          static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]), static_cast<int16_t>(w[2]), 0);
}

// Four differences from p, in the low half; eight from p.
__m128i Load4(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
__m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The four values whose halves _mm_madd_epi16 left in lanes 0 and 1, 2 and
// 3 of `m01` and of `m23`.
__m128i AddHalves(__m128i m01, __m128i m23) {
    const __m128 a = _mm_castsi128_ps(m01), b = _mm_castsi128_ps(m23);
    const __m128i first = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i second = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(first, second);
}

// acc's two int64 lanes plus the squares of v's four int32 lanes (below
// 2^31 in magnitude): squared as unsigned 32-bit numbers into 64 bits.
__m128i AddSquares(__m128i acc, __m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    const __m128i a = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    const __m128i odd = _mm_srli_epi64(a, 32);
    return _mm_add_epi64(acc, _mm_add_epi64(_mm_mul_epu32(a, a), _mm_mul_epu32(odd, odd)));
}

int64_t Total(__m128i acc) { return _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)); }

// acc plus the squared Y' differences of the four pixels at p.
__m128i AddLuma4(__m128i acc, const int16_t* p) {
    const __m128i w = Weights(kPlaneY);
    const __m128i p01 = _mm_unpacklo_epi64(Load4(p), Load4(p + 3));
    const __m128i p23 = _mm_unpacklo_epi64(Load4(p + 6), Load4(p + 9));
    return AddSquares(acc, AddHalves(_mm_madd_epi16(p01, w), _mm_madd_epi16(p23, w)));
}

// The summed channels of the 2x2 group at p, in lanes 0 to 2.
__m128i GroupSums(const int16_t* p, size_t rowBytes) {
    const __m128i pair = _mm_add_epi16(Load8(p), Load8(p + rowBytes));
    return _mm_add_epi16(pair, _mm_srli_si128(pair, 6));
}

// *pCb and *pCr plus the squared Cb and Cr differences of the four groups
// at p.
void AddChroma4(const int16_t* p, size_t rowBytes, __m128i* pCb, __m128i* pCr) {
    const __m128i wb = Weights(kPlaneCb), wr = Weights(kPlaneCr);
    const __m128i g01 = _mm_unpacklo_epi64(GroupSums(p, rowBytes), GroupSums(p + 6, rowBytes));
    const __m128i g23 = _mm_unpacklo_epi64(GroupSums(p + 12, rowBytes), GroupSums(p + 18, rowBytes));
    *pCb = AddSquares(*pCb, AddHalves(_mm_madd_epi16(g01, wb), _mm_madd_epi16(g23, wb)));
    *pCr = AddSquares(*pCr, AddHalves(_mm_madd_epi16(g01, wr), _mm_madd_epi16(g23, wr)));
}


// The sums of a whole block (16 columns of two rows) whose differences
// start at p; false where the build has no SSE2 loops.
bool WholeBlock(const int16_t* p, size_t rowBytes, int64_t block[3]) {
    __m128i y = _mm_setzero_si128(), cb = y, cr = y;
    const size_t end = static_cast<size_t>(kBlockPixels) * 3;
    for (size_t x = 0; x < end; x += 12) y = AddLuma4(AddLuma4(y, p + x), p + rowBytes + x);
    for (size_t x = 0; x < end; x += 24) AddChroma4(p + x, rowBytes, &cb, &cr);
    block[kPlaneY] += Total(y) * 16;
    block[kPlaneCb] += Total(cb);
    block[kPlaneCr] += Total(cr);
    return true;
}

#else
// Without SSE2 for certain (the i386 build), the plain loops do it all.
bool WholeBlock(const int16_t*, size_t, int64_t[3]) { return false; }
#endif

// The plain loop of Differences (the compiler vectorizes it).
void PlainDifferences(const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff) {
    int32_t rgb = 0, nDiff = 0;
    for (size_t i = 0; i < n; ++i) {
        const int16_t d = static_cast<int16_t>(a[i] - b[i]);
        e[i] = d;
        rgb += d * d;
        nDiff += d != 0;
    }
    *pRgb += rgb;
    *pDiff += nDiff;
}

#if defined(__SSE2__) && defined(__x86_64__)
// Differences 16 bytes at a time while they fit; returns the bytes done.
size_t DifferencesSse2(const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i squares = zero, same = zero;  // int32 lanes as *pRgb, int64 lanes
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e + i + 8), hi);
        squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        same = _mm_add_epi64(same, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(x, y), one), zero));
    }
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), squares);
    *pRgb += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    *pDiff += static_cast<int32_t>(i) - static_cast<int32_t>(Total(same));
    return i;
}
#else
size_t DifferencesSse2(const uint8_t*, const uint8_t*, size_t, int16_t*, int32_t*, int32_t*) { return 0; }
#endif

}  // namespace

void Differences(SimdLevel level, const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff) {
    size_t done = level == SimdLevel::kAvx2 ? avx2::Differences(a, b, n, e, pRgb, pDiff) : 0;
    if (level != SimdLevel::kPlain) done += DifferencesSse2(a + done, b + done, n - done, e + done, pRgb, pDiff);  // 0 without SSE2
    PlainDifferences(a + done, b + done, n - done, e + done, pRgb, pDiff);
}

void BlockSums(const DiffRows& d, int32_t bx, SimdLevel level, int64_t block[3]) {
    const int32_t end = std::min(d.width, bx + kBlockPixels);
    const int16_t* p = d.e + static_cast<size_t>(bx) * 3;
    const bool bWhole = d.rows == 2 && end - bx == kBlockPixels;
    if (bWhole && level == SimdLevel::kAvx2) {
        avx2::WholeBlock(p, d.rowBytes, block);
        return;
    }
    if (bWhole && level == SimdLevel::kSse2 && WholeBlock(p, d.rowBytes, block)) return;
    int64_t luma = 0;
    for (int32_t r = 0; r < d.rows; ++r) luma += LumaSquares(d.e + static_cast<size_t>(r) * d.rowBytes, bx, end);
    block[kPlaneY] += luma * 16;
    ChromaSquares(d, bx, end, block);
}

}  // namespace tcap_host
