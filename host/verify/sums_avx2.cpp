// AVX2 loops of verify's sums (sums_avx2.h). Pixels are widened to four
// int16 lanes [blue green red 0] by a byte shuffle within each 128-bit
// half, two pixels to a half, so that _mm256_madd_epi16 with a plane's
// weights leaves each pixel's value in two int32 lanes; AddHalves adds the
// two. Squares are taken from the even int32 lanes by _mm256_mul_epi32, the
// odd ones after a shift.
#include "verify/sums_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "verify/ycbcr.h"

namespace tcap_host {
namespace avx2 {

#if defined(__x86_64__) || defined(__i386__)
namespace {

#define TCAP_AVX2 __attribute__((target("avx2")))

TCAP_AVX2 __m256i Weights(int plane) {  // 0 Y', 1 Cb, 2 Cr
    const int* w = kYCbCrWeights[plane];
    const short b = static_cast<short>(w[0]), g = static_cast<short>(w[1]), r = static_cast<short>(w[2]);
    return _mm256_setr_epi16(b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0);
}

// A byte shuffle that widens two pixels in each 16-byte half, the first of
// them at byte `first` of the half (`second` in the second half): from
// 8-bit channels, or from 16-bit ones when bWide.
struct Shuffle {
    alignas(32) char bytes[32];
};

constexpr Shuffle Widening(int first, int second, bool bWide) {
    Shuffle s{};
    for (int i = 0; i < 32; ++i) {
        const int at = i < 16 ? first : second;
        const int pixel = (i % 16) / 8, lane = (i % 8) / 2, byte = i % 2;  // int16 lane of the pixel, its low or high byte
        if (lane == 3) {
            s.bytes[i] = -1;  // the fourth lane: zero
        } else if (bWide) {
            s.bytes[i] = static_cast<char>(at + pixel * 6 + lane * 2 + byte);
        } else {
            s.bytes[i] = static_cast<char>(byte == 0 ? at + pixel * 3 + lane : -1);
        }
    }
    return s;
}

constexpr Shuffle kDifferences01 = Widening(0, 0, true), kDifferences23 = Widening(4, 4, true);
constexpr Shuffle kPixels01 = Widening(0, 4, false), kPixels23 = Widening(6, 10, false);

TCAP_AVX2 __m256i Load(const Shuffle& s) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(s.bytes)); }

// The eight values whose halves _mm256_madd_epi16 left in m01 (pixels 0, 1
// and 4, 5) and m23 (2, 3 and 6, 7), in pixel order.
TCAP_AVX2 __m256i AddHalves(__m256i m01, __m256i m23) {
    const __m256 a = _mm256_castsi256_ps(m01), b = _mm256_castsi256_ps(m23);
    const __m256i first = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i second = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_add_epi32(first, second);
}

// Two 16-byte halves from p + lo and p + hi.
TCAP_AVX2 __m256i LoadHalves(const void* p, size_t lo, size_t hi) {
    const char* c = static_cast<const char*>(p);
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(c + hi), reinterpret_cast<const __m128i*>(c + lo));
}

// acc's four int64 lanes plus the squares of v's eight int32 lanes.
TCAP_AVX2 __m256i AddSquares(__m256i acc, __m256i v) {
    const __m256i odd = _mm256_srli_epi64(v, 32);
    return _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_mul_epi32(v, v), _mm256_mul_epi32(odd, odd)));
}

// acc plus the squares of the sums of v's pairs of int32 lanes (0 and 1, 2
// and 3, ...).
TCAP_AVX2 __m256i AddPairSquares(__m256i acc, __m256i v) {
    const __m256i pairs = _mm256_add_epi32(v, _mm256_srli_epi64(v, 32));
    return _mm256_add_epi64(acc, _mm256_mul_epi32(pairs, pairs));
}

TCAP_AVX2 int64_t Total(__m256i v) {
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

TCAP_AVX2 int64_t Total32(__m256i v) {
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    int64_t sum = 0;
    for (const int32_t lane : lanes) sum += lane;
    return sum;
}

// Eight pixels of int16 differences at p, widened: pixels 0, 1 | 4, 5 into
// x[0] and 2, 3 | 6, 7 into x[1]. Reads the 48 bytes of the eight pixels.
TCAP_AVX2 void WidenDifferences8(const int16_t* p, __m256i x[2]) {
    x[0] = _mm256_shuffle_epi8(LoadHalves(p, 0, 24), Load(kDifferences01));
    x[1] = _mm256_shuffle_epi8(LoadHalves(p, 8, 32), Load(kDifferences23));
}

// Eight bgr24 pixels at p, widened as WidenDifferences8's. Reads the 24
// bytes of the eight pixels.
TCAP_AVX2 void WidenPixels8(const uint8_t* p, __m256i x[2]) {
    const __m256i bytes = LoadHalves(p, 0, 8);  // pixels 0 to 3 at 0, 4 to 7 at byte 4 of the second half
    x[0] = _mm256_shuffle_epi8(bytes, Load(kPixels01));
    x[1] = _mm256_shuffle_epi8(bytes, Load(kPixels23));
}

// The values of plane `plane` of eight widened pixels, in pixel order.
TCAP_AVX2 __m256i Plane8(const __m256i x[2], int plane) {
    const __m256i w = Weights(plane);
    return AddHalves(_mm256_madd_epi16(x[0], w), _mm256_madd_epi16(x[1], w));
}

TCAP_AVX2 void Store8(int32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The even int32 lanes of v (the sums of its pairs, AddPairSquares' way)
// as four int32 at p.
TCAP_AVX2 void StorePairs4(int32_t* p, __m256i v) {
    const __m256i pairs = _mm256_add_epi32(v, _mm256_srli_epi64(v, 32));
    const __m256i packed = _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

// The differences a - b of 32 bytes as int16 lanes, bytes 0 to 15 in *pLo
// and 16 to 31 in *pHi; their squares added to the int32 lanes of
// *pSquares, and the bytes that are equal counted in the int64 lanes of
// *pSame.
TCAP_AVX2 void AddByteSums(const uint8_t* a, const uint8_t* b, __m256i* pLo, __m256i* pHi, __m256i* pSquares, __m256i* pSame) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    *pLo = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(x)), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(y)));
    *pHi = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(x, 1)), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(y, 1)));
    *pSquares = _mm256_add_epi32(*pSquares, _mm256_add_epi32(_mm256_madd_epi16(*pLo, *pLo), _mm256_madd_epi16(*pHi, *pHi)));
    const __m256i equal = _mm256_and_si256(_mm256_cmpeq_epi8(x, y), _mm256_set1_epi8(1));
    *pSame = _mm256_add_epi64(*pSame, _mm256_sad_epu8(equal, _mm256_setzero_si256()));
}

}  // namespace

TCAP_AVX2 size_t ByteSums(const uint8_t* a, const uint8_t* b, size_t n, uint32_t* pDiffer, uint32_t* pSse) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i squares = zero, same = zero;  // int32 lanes (below 2^31 for 2^16 bytes), int64 lanes
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i lo, hi;
        AddByteSums(a + i, b + i, &lo, &hi, &squares, &same);
    }
    *pSse += static_cast<uint32_t>(Total32(squares));
    *pDiffer += static_cast<uint32_t>(i - static_cast<size_t>(Total(same)));
    return i;
}

TCAP_AVX2 size_t Differences(const uint8_t* a, const uint8_t* b, size_t n, int16_t* e, int32_t* pRgb, int32_t* pDiff) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i squares = zero, same = zero;  // int32 lanes as *pRgb, int64 lanes
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i lo, hi;
        AddByteSums(a + i, b + i, &lo, &hi, &squares, &same);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + i), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + i + 16), hi);
    }
    *pRgb += static_cast<int32_t>(Total32(squares));
    *pDiff += static_cast<int32_t>(i) - static_cast<int32_t>(Total(same));
    return i;
}

TCAP_AVX2 void WholeBlock(const int16_t* p, size_t rowBytes, int64_t block[3]) {
    __m256i y = _mm256_setzero_si256(), cb = y, cr = y;
    constexpr size_t kRun = 24;  // the differences of eight pixels; a block holds two runs
    for (size_t x = 0; x < 2 * kRun; x += kRun) {
        __m256i top[2], bottom[2];
        WidenDifferences8(p + x, top);
        WidenDifferences8(p + rowBytes + x, bottom);
        y = AddSquares(AddSquares(y, Plane8(top, 0)), Plane8(bottom, 0));
        const __m256i pair[2] = {_mm256_add_epi16(top[0], bottom[0]), _mm256_add_epi16(top[1], bottom[1])};
        cb = AddPairSquares(cb, Plane8(pair, 1));
        cr = AddPairSquares(cr, Plane8(pair, 2));
    }
    block[0] += Total(y) * 16;
    block[1] += Total(cb);
    block[2] += Total(cr);
}

TCAP_AVX2 int32_t Groups(const uint8_t* row, size_t rowBytes, int32_t across, int32_t* luma, int32_t* cb, int32_t* cr) {
    int32_t gx = 0;
    int32_t* lumaBelow = luma + static_cast<size_t>(across) * 2;
    for (; gx + 4 <= across; gx += 4) {
        const size_t x = static_cast<size_t>(gx) * 2;
        __m256i top[2], bottom[2];
        WidenPixels8(row + x * 3, top);
        WidenPixels8(row + rowBytes + x * 3, bottom);
        Store8(luma + x, Plane8(top, 0));
        Store8(lumaBelow + x, Plane8(bottom, 0));
        const __m256i pair[2] = {_mm256_add_epi16(top[0], bottom[0]), _mm256_add_epi16(top[1], bottom[1])};
        StorePairs4(cb + gx, Plane8(pair, 1));
        StorePairs4(cr + gx, Plane8(pair, 2));
    }
    return gx;
}

TCAP_AVX2 size_t SumPairs(const int32_t* a, const int32_t* p, size_t n, PairTotals* pTotals) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i spp = zero, sap = zero;
    const size_t whole = n - n % 8;
    for (size_t i = 0; i < whole;) {
        // int32 lanes of sp: 512 samples a lane, each below 2^20, at a time.
        const size_t end = i + 4096 < whole ? i + 4096 : whole;
        __m256i sp = zero;
        for (; i < end; i += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
            const __m256i xOdd = _mm256_srli_epi64(x, 32), yOdd = _mm256_srli_epi64(y, 32);
            sp = _mm256_add_epi32(sp, x);
            spp = _mm256_add_epi64(spp, _mm256_add_epi64(_mm256_mul_epi32(x, x), _mm256_mul_epi32(xOdd, xOdd)));
            sap = _mm256_add_epi64(sap, _mm256_add_epi64(_mm256_mul_epi32(x, y), _mm256_mul_epi32(xOdd, yOdd)));
        }
        pTotals->sp += Total32(sp);
    }
    pTotals->spp += Total(spp);
    pTotals->sap += Total(sap);
    return whole;
}

#else
size_t ByteSums(const uint8_t*, const uint8_t*, size_t, uint32_t*, uint32_t*) { return 0; }
size_t Differences(const uint8_t*, const uint8_t*, size_t, int16_t*, int32_t*, int32_t*) { return 0; }
void WholeBlock(const int16_t*, size_t, int64_t[3]) {}
int32_t Groups(const uint8_t*, size_t, int32_t, int32_t*, int32_t*, int32_t*) { return 0; }
size_t SumPairs(const int32_t*, const int32_t*, size_t, PairTotals*) { return 0; }
#endif

}  // namespace avx2
}  // namespace tcap_host
