// Per-plane comparison. The difference of two frames is converted, not the
// frames: Y'CbCr is linear in R'G'B', so the 2x2 average of the chroma
// difference is the difference of the 2x2 averages. The integer weights of
// ycbcr.h keep the sums exact.
#include "verify/planes.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "verify/psnr.h"
#include "verify/ycbcr.h"

namespace tcap_host {

namespace {

constexpr double kScale = kYCbCrScale;
// A damaged block: its mean squared error at least this many times the
// median block's (25 dB worse than typical: the worst block an encoder left
// in the corpus was 22 dB worse, an 8x8 black square 29 dB).
constexpr double kDamageRatio = 300;

}  // namespace

void PlaneErrors::Add(const PlaneErrors& other) {
    for (int p = 0; p < 3; ++p) sse[p] += other.sse[p], count[p] += other.count[p];
    rgbSse += other.rgbSse;
    rgbCount += other.rgbCount;
    nDiffBytes += other.nDiffBytes;
}

double PlaneErrors::Psnr(int plane) const { return tcap_host::Psnr(sse[plane], count[plane]); }

double PlaneErrors::RgbPsnr() const { return tcap_host::Psnr(rgbSse, rgbCount); }

double PlaneErrors::LowestPsnr() const { return std::min(Psnr(kPlaneY), std::min(Psnr(kPlaneCb), Psnr(kPlaneCr))); }

PlaneComparer::PlaneComparer(int32_t nWidth, int32_t nHeight) : nWidth_(nWidth), nHeight_(nHeight) {}

namespace {

// Cb or Cr of a group's summed channel differences, squared: the chroma
// sample's difference times the pixels of the group, squared.
int64_t ChromaSquared(int plane, const int32_t channel[3]) {
    const int64_t c = WeighChannels(plane, channel[0], channel[1], channel[2]);
    return c * c;
}

// Samples of each plane in the pixels [x0, x1) x [y0, y1): every pixel for
// Y', one per 2x2 group (whole or cut by the frame's edge) for Cb and Cr.
// Groups start at even coordinates, and so do blocks.
void CountSamples(int32_t x0, int32_t x1, int32_t y0, int32_t y1, double count[3]) {
    count[0] = static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
    const int32_t across = (x1 - x0 + 1) / 2, down = (y1 - y0 + 1) / 2;  // groups, the last one cut or not
    count[1] = count[2] = static_cast<double>(across) * static_cast<double>(down);
}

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

// Differences a - b of n bytes into e; their squares added to *pRgb, and
// those not zero counted in *pDiff (a plain loop that the compiler
// vectorizes).
void Differences(const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff) {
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

constexpr bool kSse2 = true;

// The sums of a whole block (16 columns of two rows) whose differences
// start at p.
void WholeBlock(const int16_t* p, size_t rowBytes, int64_t block[3]) {
    __m128i y = _mm_setzero_si128(), cb = y, cr = y;
    const size_t end = static_cast<size_t>(PlaneComparer::kBlock) * 3;
    for (size_t x = 0; x < end; x += 12) y = AddLuma4(AddLuma4(y, p + x), p + rowBytes + x);
    for (size_t x = 0; x < end; x += 24) AddChroma4(p + x, rowBytes, &cb, &cr);
    block[kPlaneY] += Total(y) * 16;
    block[kPlaneCb] += Total(cb);
    block[kPlaneCr] += Total(cr);
}

// As Differences, 16 bytes at a time while they fit; returns the bytes done.
size_t DifferencesFast(const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff) {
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
// Without SSE2 for certain (the i386 build), the plain loops do it all.
constexpr bool kSse2 = false;
void WholeBlock(const int16_t*, size_t, int64_t[3]) {}
size_t DifferencesFast(const uint8_t*, const uint8_t*, size_t, int16_t*, int32_t*, int32_t*) { return 0; }
#endif

}  // namespace

// Sums per pair of rows and per block of each pair (whole numbers: at most
// 16384 samples of 2^42 in a pair), in units of (1024 * 4)^2: luma times
// 16, chroma as the square of a 2x2 sum (a mean of n differences, squared,
// times n * n; divided out at the edges, where n is below 4).
// The differences of a pair of rows are taken byte by byte first, with the
// byte sums, then read per pixel for Y' and per group for Cb and Cr.
void PlaneComparer::AddRowPair(const uint8_t* pRecorded, const uint8_t* pPainted, int32_t y, bool bBlocks, RowPairSums* pSums) {
    const size_t rowBytes = static_cast<size_t>(nWidth_) * 3;
    const int32_t rows = std::min(2, nHeight_ - y);
    const size_t n = rowBytes * static_cast<size_t>(rows);
    const uint8_t* a = pRecorded + static_cast<size_t>(y) * rowBytes;
    const uint8_t* b = pPainted + static_cast<size_t>(y) * rowBytes;
    diff_.resize(2 * rowBytes + kDiffTail);
    int16_t* e = diff_.data();
    // In pieces whose squares stay below 2^31 (2^14 bytes of at most 255^2),
    // however wide the frame.
    constexpr size_t kPieceBytes = 1 << 14;
    for (size_t at = 0; at < n; at += kPieceBytes) {
        const size_t len = std::min(kPieceBytes, n - at);
        int32_t rgb = 0, nDiff = 0;
        const size_t done = bPlain_ ? 0 : DifferencesFast(a + at, b + at, len, e + at, &rgb, &nDiff);
        Differences(a + at + done, b + at + done, len - done, e + at + done, &rgb, &nDiff);
        pSums->rgb += rgb;
        pSums->diff += nDiff;
    }
    const size_t blockRow = static_cast<size_t>(y / kBlock) * static_cast<size_t>(BlocksAcross());
    for (int32_t bx = 0; bx < nWidth_; bx += kBlock) {
        int64_t block[3] = {0, 0, 0};
        AddBlock(e, rows, bx, block);
        const size_t k = blockRow + static_cast<size_t>(bx / kBlock);
        for (int plane = 0; plane < 3; ++plane) {
            pSums->sse[plane] += block[plane];
            if (bBlocks) blockSse_[plane][k] += block[plane];
        }
    }
}

// The sums of AddRowPair of the block at column bx of a pair of rows of
// differences: the SSE2 loops for whole blocks, the plain ones at the
// frame's right and bottom edges.
void PlaneComparer::AddBlock(const int16_t* e, int32_t rows, int32_t bx, int64_t block[3]) const {
    const DiffRows d = {e, static_cast<size_t>(nWidth_) * 3, rows, nWidth_};
    const int32_t end = std::min(nWidth_, bx + kBlock);
    if (kSse2 && !bPlain_ && rows == 2 && end - bx == kBlock) {
        WholeBlock(e + static_cast<size_t>(bx) * 3, d.rowBytes, block);
        return;
    }
    int64_t luma = 0;
    for (int32_t r = 0; r < rows; ++r) luma += LumaSquares(e + static_cast<size_t>(r) * d.rowBytes, bx, end);
    block[kPlaneY] += luma * 16;
    ChromaSquares(d, bx, end, block);
}

PlaneErrors PlaneComparer::Compare(const uint8_t* pRecorded, const uint8_t* pPainted, std::vector<double>* pBlocks) {
    const size_t nBlocks = static_cast<size_t>(BlocksAcross()) * static_cast<size_t>(BlocksDown());
    if (pBlocks) {
        for (int p = 0; p < 3; ++p) blockSse_[p].assign(nBlocks, 0);
    }
    double sse[3] = {0, 0, 0};
    double rgbSse = 0;
    uint64_t nDiff = 0;
    for (int32_t y = 0; y < nHeight_; y += 2) {
        RowPairSums sums;
        AddRowPair(pRecorded, pPainted, y, pBlocks != nullptr, &sums);
        for (int p = 0; p < 3; ++p) sse[p] += static_cast<double>(sums.sse[p]);
        rgbSse += static_cast<double>(sums.rgb);
        nDiff += static_cast<uint64_t>(sums.diff);
    }
    const double unit = (kScale * 4) * (kScale * 4);
    PlaneErrors out;
    CountSamples(0, nWidth_, 0, nHeight_, out.count);
    for (int p = 0; p < 3; ++p) out.sse[p] = sse[p] / unit;
    out.rgbSse = rgbSse;
    out.nDiffBytes = nDiff;
    out.rgbCount = static_cast<double>(nWidth_) * 3 * nHeight_;
    if (pBlocks) {
        pBlocks->assign(nBlocks, 0);
        const int32_t across = BlocksAcross();
        for (size_t k = 0; k < nBlocks; ++k) {
            const int32_t bx = static_cast<int32_t>(k % static_cast<size_t>(across)) * kBlock;
            const int32_t by = static_cast<int32_t>(k / static_cast<size_t>(across)) * kBlock;
            double count[3];
            CountSamples(bx, std::min(nWidth_, bx + kBlock), by, std::min(nHeight_, by + kBlock), count);
            for (int p = 0; p < 3; ++p) {
                (*pBlocks)[k] = std::max((*pBlocks)[k], static_cast<double>(blockSse_[p][k]) / unit / count[p]);
            }
        }
    }
    return out;
}

Damage PlaneComparer::FindDamage(const std::vector<double>& blocks, double floorPsnr) const {
    Damage damage;
    if (blocks.size() < 4) return damage;
    std::vector<double> sorted = blocks;
    const size_t mid = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(mid), sorted.end());
    const double typical = sorted[mid];
    const double floorMse = 255.0 * 255.0 / pow(10.0, floorPsnr / 10);
    // A frame that matches almost everywhere still has a typical block: at
    // least what 8-bit rounding leaves.
    const double limit = std::max(kDamageRatio * std::max(typical, 1.0 / 12), floorMse);
    const int32_t across = BlocksAcross();
    double worst = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (blocks[k] <= limit) continue;
        const int32_t bx = static_cast<int32_t>(k % static_cast<size_t>(across)) * kBlock;
        const int32_t by = static_cast<int32_t>(k / static_cast<size_t>(across)) * kBlock;
        const int32_t ex = std::min(nWidth_, bx + kBlock) - 1, ey = std::min(nHeight_, by + kBlock) - 1;
        if (damage.nBlocks == 0) {
            damage.x0 = bx, damage.y0 = by, damage.x1 = ex, damage.y1 = ey;
        } else {
            damage.x0 = std::min(damage.x0, bx), damage.y0 = std::min(damage.y0, by);
            damage.x1 = std::max(damage.x1, ex), damage.y1 = std::max(damage.y1, ey);
        }
        ++damage.nBlocks;
        worst = std::max(worst, blocks[k]);
    }
    if (damage.nBlocks > 0) {
        damage.psnr = Psnr(worst, 1);  // the blocks hold mean squared errors
        damage.typicalPsnr = Psnr(typical, 1);
    }
    return damage;
}

std::string FormatPlanePsnr(const PlaneErrors& errors) {
    auto one = [](double psnr) {
        char sz[32];
        if (std::isinf(psnr)) return std::string("inf");
        snprintf(sz, sizeof sz, "%.1f", psnr);
        return std::string(sz);
    };
    return "Y " + one(errors.Psnr(kPlaneY)) + ", Cb " + one(errors.Psnr(kPlaneCb)) + ", Cr " + one(errors.Psnr(kPlaneCr)) +
           " dB (RGB " + one(errors.RgbPsnr()) + ")";
}

}  // namespace tcap_host
