#include "verify/strip_fit.h"

#include <algorithm>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "verify/gain_fit.h"
#include "verify/sums_avx2.h"
#include "verify/ycbcr.h"

namespace tcap_host {

namespace {

constexpr int kLanes = 4;          // independent sums: exact, so they may be added in any order

// Y' of a bgr24 pixel, full-range BT.601, in 1/1024; Cb and Cr of a sum of
// pixels' channels (they are linear in them).
inline int Luma(const uint8_t* p) { return WeighChannels(0, p[0], p[1], p[2]); }
inline int ChromaB(const int c[3]) { return WeighChannels(1, c[0], c[1], c[2]); }
inline int ChromaR(const int c[3]) { return WeighChannels(2, c[0], c[1], c[2]); }

// Sums of painted samples p, their squares and their products with
// recorded samples a, over n samples.
struct PairSums {
    double sp = 0, spp = 0, sap = 0;
};

PairSums SumPairs(const int32_t* a, const int32_t* p, size_t n) {
    double sp[kLanes] = {}, spp[kLanes] = {}, sap[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            const double x = p[i + static_cast<size_t>(j)], y = a[i + static_cast<size_t>(j)];
            sp[j] += x, spp[j] += x * x, sap[j] += x * y;
        }
    }
    for (; i < n; ++i) {
        const double x = p[i], y = a[i];
        sp[0] += x, spp[0] += x * x, sap[0] += x * y;
    }
    PairSums s;
    for (int j = 0; j < kLanes; ++j) s.sp += sp[j], s.spp += spp[j], s.sap += sap[j];
    return s;
}

// Y' of the pixels [x0, x1) of a line into luma[x0, x1).
void LumaLine(const uint8_t* line, int32_t x0, int32_t x1, int32_t* luma) {
    for (int32_t x = x0; x < x1; ++x) luma[x] = Luma(line + static_cast<size_t>(x) * 3);
}

// Cb and Cr of the groups [g0, g1) of the pair of rows at `row` into
// cb[g0, g1) and cr[g0, g1).
void ChromaRow(const uint8_t* row, size_t rowBytes, int32_t g0, int32_t g1, int32_t* cb, int32_t* cr) {
    for (int32_t gx = g0; gx < g1; ++gx) {
        const uint8_t* left = row + static_cast<size_t>(gx) * 6;
        int sum[3];
        for (int c = 0; c < 3; ++c) sum[c] = left[c] + left[c + 3] + left[rowBytes + c] + left[rowBytes + c + 3];
        cb[gx] = ChromaB(sum);
        cr[gx] = ChromaR(sum);
    }
}

#if defined(__SSE2__) && defined(__x86_64__)
// Four pixels, or four groups, at a time. The three channels of a pixel
// (or of a group's sums) are widened to four int16 lanes, the fourth
// weighed by zero, so that _mm_madd_epi16 leaves a plane's value in two
// int32 lanes: blue and green, then red.

__m128i Weights(int plane) {  // 0 Y', 1 Cb, 2 Cr
    const int* w = kYCbCrWeights[plane];
    return _mm_setr_epi16(static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]), static_cast<int16_t>(w[2]), 0,
                          static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]), static_cast<int16_t>(w[2]), 0);
}

// The four values whose halves _mm_madd_epi16 left in lanes 0 and 1, 2 and
// 3 of `m01` and of `m23`.
__m128i AddHalves(__m128i m01, __m128i m23) {
    const __m128 a = _mm_castsi128_ps(m01), b = _mm_castsi128_ps(m23);
    const __m128i first = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i second = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(first, second);
}

// Eight bytes at p in the low half.
__m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Four bgr24 pixels at p (12 bytes, and none read past them) as int16
// lanes [b g r x]: pixels 0 and 1 in pixels[0], 2 and 3 in pixels[1].
void Widen4(const uint8_t* p, __m128i pixels[2]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = Load8(p);                         // pixels 0 and 1, two bytes of 2
    const __m128i last = _mm_srli_epi64(Load8(p + 4), 16);  // pixels 2 and 3
    pixels[0] = _mm_unpacklo_epi8(_mm_unpacklo_epi32(first, _mm_srli_si128(first, 3)), zero);
    pixels[1] = _mm_unpacklo_epi8(_mm_unpacklo_epi32(last, _mm_srli_si128(last, 3)), zero);
}

// Y' of the four pixels at p into luma[0, 4); their channels added to
// sums[0] and sums[1], laid out as Widen4's.
void Pixels4(const uint8_t* p, int32_t* luma, __m128i sums[2]) {
    const __m128i w = Weights(0);
    __m128i pixels[2];
    Widen4(p, pixels);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma), AddHalves(_mm_madd_epi16(pixels[0], w), _mm_madd_epi16(pixels[1], w)));
    sums[0] = _mm_add_epi16(sums[0], pixels[0]);
    sums[1] = _mm_add_epi16(sums[1], pixels[1]);
}

// Cb and Cr of four groups from their pixels' channel sums (Pixels4's,
// over both rows, for two runs of four pixels) into cb[0, 4), cr[0, 4).
void Chroma4(const __m128i sums[4], int32_t* cb, int32_t* cr) {
    __m128i groups[4];  // a group's channels in lanes 0 to 2
    for (int i = 0; i < 4; ++i) groups[i] = _mm_add_epi16(sums[i], _mm_srli_si128(sums[i], 8));
    const __m128i g01 = _mm_unpacklo_epi64(groups[0], groups[1]), g23 = _mm_unpacklo_epi64(groups[2], groups[3]);
    const __m128i wb = Weights(1), wr = Weights(2);  // Cb, Cr
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), AddHalves(_mm_madd_epi16(g01, wb), _mm_madd_epi16(g23, wb)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), AddHalves(_mm_madd_epi16(g01, wr), _mm_madd_epi16(g23, wr)));
}

// As LumaLine for both rows of the pair at `row` and ChromaRow, four groups
// at a time while four fit in `across`; returns the first group left.
int32_t GroupsFast(const uint8_t* row, size_t rowBytes, int32_t across, int32_t* luma, int32_t* cb, int32_t* cr) {
    int32_t gx = 0;
    for (; gx + 4 <= across; gx += 4) {
        const size_t x = static_cast<size_t>(gx) * 2;
        __m128i sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        for (size_t line = 0; line < 2; ++line) {
            const uint8_t* p = row + line * rowBytes + x * 3;
            int32_t* out = luma + line * static_cast<size_t>(across) * 2 + x;
            Pixels4(p, out, sums);
            Pixels4(p + 12, out + 4, sums + 2);
        }
        Chroma4(sums, cb + gx, cr + gx);
    }
    return gx;
}

// SumPairsFast's samples of Cb and Cr are offset by this, above their
// largest magnitude (4 * 255 * 512), so that they multiply as unsigned
// 32-bit numbers into 64 bits; the offset is taken out of the sums after.
// Y' is never negative, and is not offset.
constexpr int32_t kChromaOffset = 1 << 20;

int64_t Total(__m128i v) { return _mm_cvtsi128_si64(v) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)); }

int64_t Total32(__m128i v) {
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
    return static_cast<int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

// Sums of samples plus k: of p in int32 lanes (emptied every 1024 samples
// a lane), of p * p and a * p in int64 lanes.
struct OffsetSums {
    __m128i sp, spp, sap;
};

// Four samples of a and p, plus k (below 2^21 with it), added to the sums.
template <int32_t k>
void AddOffsetSums(const int32_t* a, const int32_t* p, OffsetSums* pSums) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    if constexpr (k != 0) {
        x = _mm_add_epi32(x, _mm_set1_epi32(k));
        y = _mm_add_epi32(y, _mm_set1_epi32(k));
    }
    const __m128i xOdd = _mm_srli_epi64(x, 32), yOdd = _mm_srli_epi64(y, 32);
    pSums->sp = _mm_add_epi32(pSums->sp, x);
    pSums->spp = _mm_add_epi64(pSums->spp, _mm_add_epi64(_mm_mul_epu32(x, x), _mm_mul_epu32(xOdd, xOdd)));
    pSums->sap = _mm_add_epi64(pSums->sap, _mm_add_epi64(_mm_mul_epu32(x, y), _mm_mul_epu32(xOdd, yOdd)));
}

// As SumPairs, eight samples at a time in whole numbers (below 2^63 for a
// strip's samples), each plus k; the rest by SumPairs. The same sums: both
// are exact. `sa` is the sum of a's n samples, known to the caller.
template <int32_t k>
PairSums SumPairsFast(const int32_t* a, const int32_t* p, size_t n, double sa) {
    const __m128i zero = _mm_setzero_si128();
    OffsetSums sums = {zero, zero, zero};
    const size_t whole = n - n % 8;
    int64_t sp = 0;
    for (size_t i = 0; i < whole;) {
        const size_t end = std::min(whole, i + 4096);  // 1024 samples a lane, each below 2^21
        for (; i < end; i += 8) {
            AddOffsetSums<k>(a + i, p + i, &sums);
            AddOffsetSums<k>(a + i + 4, p + i + 4, &sums);
        }
        sp += Total32(sums.sp);
        sums.sp = zero;
    }
    int64_t saWhole = static_cast<int64_t>(sa);
    for (size_t i = whole; i < n; ++i) saWhole -= a[i];
    const int64_t offset = k, m = static_cast<int64_t>(whole), mkk = m * offset * offset;
    sp -= m * offset;
    const int64_t spp = Total(sums.spp) - 2 * offset * sp - mkk, sap = Total(sums.sap) - offset * (saWhole + sp) - mkk;
    PairSums s = SumPairs(a + whole, p + whole, n - whole);
    s.sp += static_cast<double>(sp), s.spp += static_cast<double>(spp), s.sap += static_cast<double>(sap);
    return s;
}

PairSums SumPairsSse2(int plane, const int32_t* a, const int32_t* p, size_t n, double sa) {
    return plane == 0 ? SumPairsFast<0>(a, p, n, sa) : SumPairsFast<kChromaOffset>(a, p, n, sa);
}
#else
// Without SSE2 for certain (the i386 build), the plain loops do it all.
int32_t GroupsFast(const uint8_t*, size_t, int32_t, int32_t*, int32_t*, int32_t*) { return 0; }
PairSums SumPairsSse2(int, const int32_t* a, const int32_t* p, size_t n, double) { return SumPairs(a, p, n); }
#endif

// As SumPairs, eight samples at a time in whole numbers, the rest by
// SumPairs.
PairSums SumPairsAvx2(const int32_t* a, const int32_t* p, size_t n) {
    avx2::PairTotals totals;
    const size_t done = avx2::SumPairs(a, p, n, &totals);
    PairSums s = SumPairs(a + done, p + done, n - done);
    s.sp += static_cast<double>(totals.sp), s.spp += static_cast<double>(totals.spp), s.sap += static_cast<double>(totals.sap);
    return s;
}

// SumPairs with the loops of `level`; `sa` is the sum of a's n samples.
PairSums SumPairsWith(SimdLevel level, int plane, const int32_t* a, const int32_t* p, size_t n, double sa) {
    switch (level) {
        case SimdLevel::kAvx2: return SumPairsAvx2(a, p, n);
        case SimdLevel::kSse2: return SumPairsSse2(plane, a, p, n, sa);
        case SimdLevel::kPlain: break;
    }
    return SumPairs(a, p, n);
}

// SumPairs of a plane with itself, given the sum of its samples first (a
// loop that the compiler vectorizes).
PairSums SelfSums(SimdLevel level, int plane, const std::vector<int32_t>& v) {
    int64_t sum = 0;
    for (const int32_t x : v) sum += x;
    return SumPairsWith(level, plane, v.data(), v.data(), v.size(), static_cast<double>(sum));
}

// Mean squared residual of recorded samples (sums sa, saa) after the best
// gain and offset applied to painted ones (sums s), over n samples.
double Residual(double sa, double saa, const PairSums& s, double n) {
    GainFit fit;
    fit.sa = sa, fit.saa = saa, fit.sp = s.sp, fit.spp = s.spp, fit.sap = s.sap, fit.n = n;
    return n == 0 ? 0 : fit.Residual() / n;
}

}  // namespace

void StripFit::ToPlanes(const uint8_t* p, size_t rowBytes, Planes* pOut) const {
    const int32_t across = w_ / 2, down = h_ / 2;
    pOut->v[0].resize(static_cast<size_t>(across) * 4 * static_cast<size_t>(down));
    pOut->v[1].resize(static_cast<size_t>(across) * static_cast<size_t>(down));
    pOut->v[2].resize(pOut->v[1].size());
    int32_t* luma = pOut->v[0].data();
    int32_t* cb = pOut->v[1].data();
    int32_t* cr = pOut->v[2].data();
    for (int32_t gy = 0; gy < down; ++gy) {
        const uint8_t* row = p + static_cast<size_t>(gy) * 2 * rowBytes;
        const int32_t done = level_ == SimdLevel::kAvx2   ? avx2::Groups(row, rowBytes, across, luma, cb, cr)
                             : level_ == SimdLevel::kSse2 ? GroupsFast(row, rowBytes, across, luma, cb, cr)
                                                          : 0;
        for (const uint8_t* line : {row, row + rowBytes}) {
            LumaLine(line, done * 2, across * 2, luma);
            luma += static_cast<ptrdiff_t>(across) * 2;
        }
        ChromaRow(row, rowBytes, done, across, cb, cr);
        cb += across;
        cr += across;
    }
}

void StripFit::SetRecorded(const uint8_t* p, size_t rowBytes, int32_t w, int32_t h) {
    w_ = w, h_ = h;
    ToPlanes(p, rowBytes, &recorded_);
    for (int plane = 0; plane < 3; ++plane) {
        const std::vector<int32_t>& v = recorded_.v[plane];
        const PairSums s = SelfSums(level_, plane, v);
        sa_[plane] = s.sp, saa_[plane] = s.spp;
    }
}

double StripFit::Sse(const uint8_t* pPainted, size_t rowBytes) {
    ToPlanes(pPainted, rowBytes, &painted_);
    double residual[3];
    for (int plane = 0; plane < 3; ++plane) {
        const std::vector<int32_t>& a = recorded_.v[plane];
        const int32_t* p = painted_.v[plane].data();
        const PairSums s = SumPairsWith(level_, plane, a.data(), p, a.size(), sa_[plane]);
        residual[plane] = Residual(sa_[plane], saa_[plane], s, static_cast<double>(a.size()));
    }
    const double unit = static_cast<double>(kYCbCrScale) * kYCbCrScale;
    const double total = residual[0] + (residual[1] + residual[2]) / 16;  // chroma: sums of 4 pixels
    return total / unit * static_cast<double>(w_) * 3 * h_;
}

}  // namespace tcap_host
