// AVX-512 forms of the fast painters: the plasma with its palette lookups as
// byte permutes (VBMI) over three 256-byte planes, 64 pixels at a time, and
// the solid fill with 64-byte stores. Each function carries a target
// attribute; the rest of the library stays at the baseline.
//
// The plasma's inner loop comes in two forms. x86-64 has 32 vector
// registers: one pass keeps the twelve table vectors and the six interleave
// patterns in registers. 32-bit code has eight: a first pass computes the
// indices and flags (five constants, two fraction vectors and the index), a
// second looks them up with the tables as memory operands. Both compute the
// same indices and flags as the other paths and write the same bytes.
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "fast_kernels.h"

namespace tcap {

namespace {

// Where each byte of three 64-byte output vectors comes from: pixel m of the
// group, channel ch. fromBlueGreen[j][q] indexes blue (m) or green (64 + m)
// for a two-table permute; red bytes are merged in with a mask, redMask[j],
// which is also bit 7 of fromRed[j] (the byte permute reads bits 0 to 5).
struct Interleave {
    alignas(64) uint8_t fromBlueGreen[3][64];
    alignas(64) uint8_t fromRed[3][64];
    uint64_t redMask[3];
    constexpr Interleave() : fromBlueGreen(), fromRed(), redMask() {
        for (int j = 0; j < 3; ++j) {
            for (int q = 0; q < 64; ++q) {
                const int t = 64 * j + q;
                const int m = t / 3;
                const int ch = t % 3;
                fromBlueGreen[j][q] = static_cast<uint8_t>(ch == 1 ? 64 + m : m);
                fromRed[j][q] = static_cast<uint8_t>(ch == 2 ? 0x80 | m : m);
                if (ch == 2) redMask[j] |= uint64_t{1} << q;
            }
        }
    }
};
constexpr Interleave kInterleave;

}  // namespace

#if defined(__x86_64__)

// What FoldIndices and WritePixels do together, 64 pixels at a time: the
// palette bytes come from byte permutes over the three 256-byte planes, so
// no index leaves the vector registers. The loads may read into the strip's
// padding; the last group's stores are masked, so nothing past the run is
// written.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool PaintRunAvx512(
    const uint8_t* whole, const int16_t* frac, int32_t n, const RowBias& r, const FoldedPalette& t,
    RunScratch* w, uint8_t* p) {
    const uint8_t (*planes)[256] = t.planes;
    uint16_t* masks = w->masks;
    const __m512i vAdd = _mm512_set1_epi16(r.fracAdd);
    const __m512i vCarry = _mm512_set1_epi16(r.carryAbove);
    const __m512i vNear = _mm512_set1_epi16(r.nearBelow);
    const __m512i vRow = _mm512_set1_epi8(static_cast<char>(r.rowWhole));
    const __m512i vOne = _mm512_set1_epi8(1);
    __m512i table[3][4];
    for (int ch = 0; ch < 3; ++ch) {
        for (int k = 0; k < 4; ++k) table[ch][k] = _mm512_load_si512(planes[ch] + static_cast<size_t>(64 * k));
    }
    __m512i fromBlueGreen[3];
    __m512i fromRed[3];
    for (int j = 0; j < 3; ++j) {
        fromBlueGreen[j] = _mm512_load_si512(kInterleave.fromBlueGreen[j]);
        fromRed[j] = _mm512_load_si512(kInterleave.fromRed[j]);
    }
    uint64_t any = 0;
    for (int32_t i = 0; i < n; i += 64) {
        const int32_t left = n - i;  // pixels of this group: min(left, 64)
        const __m512i f0 = _mm512_loadu_si512(frac + i);
        const __m512i f1 = _mm512_loadu_si512(frac + i + 32);
        const uint64_t near = uint64_t{_mm512_cmplt_epi16_mask(_mm512_add_epi16(f0, vAdd), vNear)} |
                              uint64_t{_mm512_cmplt_epi16_mask(_mm512_add_epi16(f1, vAdd), vNear)} << 32;
        const __mmask64 carry = _mm512_kunpackd(_mm512_cmpgt_epi16_mask(f1, vCarry), _mm512_cmpgt_epi16_mask(f0, vCarry));
        __m512i idx = _mm512_add_epi8(_mm512_loadu_si512(whole + i), vRow);
        idx = _mm512_mask_add_epi8(idx, carry, idx, vOne);
        const __mmask64 upper = _mm512_movepi8_mask(idx);  // index bit 7: entries 128..255
        const __m512i blue = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[0][0], idx, table[0][1]),
                                                    _mm512_permutex2var_epi8(table[0][2], idx, table[0][3]));
        const __m512i green = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[1][0], idx, table[1][1]),
                                                     _mm512_permutex2var_epi8(table[1][2], idx, table[1][3]));
        const __m512i red = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[2][0], idx, table[2][1]),
                                                   _mm512_permutex2var_epi8(table[2][2], idx, table[2][3]));
        const __m512i out0 = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(blue, fromBlueGreen[0], green),
                                                          kInterleave.redMask[0], fromRed[0], red);
        const __m512i out1 = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(blue, fromBlueGreen[1], green),
                                                          kInterleave.redMask[1], fromRed[1], red);
        const __m512i out2 = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(blue, fromBlueGreen[2], green),
                                                          kInterleave.redMask[2], fromRed[2], red);
        uint8_t* q = p + 3 * static_cast<size_t>(i);
        if (left >= 64) {
            _mm512_storeu_si512(q, out0);
            _mm512_storeu_si512(q + 64, out1);
            _mm512_storeu_si512(q + 128, out2);
        } else {
            const int32_t bytes = 3 * left;  // below 192: masked stores end the run exactly
            const auto maskOf = [bytes](int32_t j) -> __mmask64 {
                const int32_t inChunk = bytes - 64 * j;
                return inChunk >= 64 ? ~__mmask64{0} : inChunk > 0 ? (__mmask64{1} << inChunk) - 1 : 0;
            };
            _mm512_mask_storeu_epi8(q, maskOf(0), out0);
            _mm512_mask_storeu_epi8(q + 64, maskOf(1), out1);
            _mm512_mask_storeu_epi8(q + 128, maskOf(2), out2);
        }
        memcpy(masks + i / kGroup, &near, sizeof near);  // four flag words, in pixel order
        any |= near;
    }
    return any != 0;
}

#else  // 32-bit code: eight vector registers

namespace {

// FoldIndices of plasma_fast.cpp, 64 pixels to a step, into w->idx and
// w->masks: may write up to 63 entries of idx past n (the scratch has room
// for a whole strip plus kPadding).
__attribute__((target("avx512f,avx512bw"))) bool FoldIndicesAvx512(const uint8_t* whole, const int16_t* frac,
                                                                  int32_t n, const RowBias& r, uint8_t* idx,
                                                                  uint16_t* masks) {
    const __m512i vAdd = _mm512_set1_epi16(r.fracAdd);
    const __m512i vCarry = _mm512_set1_epi16(r.carryAbove);
    const __m512i vNear = _mm512_set1_epi16(r.nearBelow);
    const __m512i vRow = _mm512_set1_epi8(static_cast<char>(r.rowWhole));
    const __m512i vOne = _mm512_set1_epi8(1);
    uint32_t any = 0;
    for (int32_t i = 0; i < n; i += 64) {
        const __m512i f0 = _mm512_loadu_si512(frac + i);
        const __m512i f1 = _mm512_loadu_si512(frac + i + 32);
        const __mmask32 near0 = _mm512_cmplt_epi16_mask(_mm512_add_epi16(f0, vAdd), vNear);
        const __mmask32 near1 = _mm512_cmplt_epi16_mask(_mm512_add_epi16(f1, vAdd), vNear);
        const __mmask64 carry = _mm512_kunpackd(_mm512_cmpgt_epi16_mask(f1, vCarry), _mm512_cmpgt_epi16_mask(f0, vCarry));
        const __m512i sum = _mm512_add_epi8(_mm512_loadu_si512(whole + i), vRow);
        _mm512_storeu_si512(idx + i, _mm512_mask_add_epi8(sum, carry, sum, vOne));
        const uint32_t flags[2] = {near0, near1};
        memcpy(masks + i / kGroup, flags, sizeof flags);  // four flag words, in pixel order
        any |= near0 | near1;
    }
    return any != 0;
}

// One channel of 64 pixels: a byte permute over each half of a 256-byte
// plane, chosen by the index's top bit. (The work areas come from malloc,
// aligned to 16 bytes only: the loads of this form are unaligned ones.)
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i LookUpPlane(const uint8_t* plane, __m512i idx,
                                                                          __mmask64 upper) {
    const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(plane), idx, _mm512_loadu_si512(plane + 64));
    const __m512i high =
        _mm512_permutex2var_epi8(_mm512_loadu_si512(plane + 128), idx, _mm512_loadu_si512(plane + 192));
    return _mm512_mask_blend_epi8(upper, low, high);
}

// Output vector j (bytes 64j .. 64j + 63) of 64 pixels: blue and green by a
// two-table permute, red merged in with a mask. The mask comes from the
// pattern's bit 7: a 64-bit constant would pass through the stack as two
// 32-bit halves, and the load that joins them waits for both stores.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i Interleaved(int j, __m512i blue, __m512i green,
                                                                          __m512i red) {
    const __m512i blueGreen = _mm512_permutex2var_epi8(blue, _mm512_loadu_si512(kInterleave.fromBlueGreen[j]), green);
    const __m512i fromRed = _mm512_loadu_si512(kInterleave.fromRed[j]);
    return _mm512_mask_permutexvar_epi8(blueGreen, _mm512_movepi8_mask(fromRed), fromRed, red);
}

}  // namespace

// What FoldIndices and WritePixels do together, in two passes. The second
// holds the index, the three channels and one interleave pattern at a time.
// The last group's stores are masked, so nothing past the run is written.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool PaintRunAvx512(
    const uint8_t* whole, const int16_t* frac, int32_t n, const RowBias& r, const FoldedPalette& t,
    RunScratch* w, uint8_t* p) {
    const bool near = FoldIndicesAvx512(whole, frac, n, r, w->idx, w->masks);
    for (int32_t i = 0; i < n; i += 64) {
        const __m512i idx = _mm512_loadu_si512(w->idx + i);
        const __mmask64 upper = _mm512_movepi8_mask(idx);  // index bit 7: entries 128..255
        const __m512i blue = LookUpPlane(t.planes[0], idx, upper);
        const __m512i green = LookUpPlane(t.planes[1], idx, upper);
        const __m512i red = LookUpPlane(t.planes[2], idx, upper);
        uint8_t* q = p + 3 * static_cast<size_t>(i);
        if (n - i >= 64) {
            _mm512_storeu_si512(q, Interleaved(0, blue, green, red));
            _mm512_storeu_si512(q + 64, Interleaved(1, blue, green, red));
            _mm512_storeu_si512(q + 128, Interleaved(2, blue, green, red));
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            const int32_t inChunk = 3 * (n - i) - 64 * j;  // bytes of this vector inside the run
            const __mmask64 keep = inChunk >= 64 ? ~__mmask64{0} : inChunk > 0 ? (__mmask64{1} << inChunk) - 1 : 0;
            _mm512_mask_storeu_epi8(q + 64 * j, keep, Interleaved(j, blue, green, red));
        }
    }
    return near;
}

#endif

// 64 pixels (192 bytes) fill three vectors; the stores are aligned.
__attribute__((target("avx512f"))) void FillSolidAvx512(uint8_t* pData, int32_t nBytes, uint8_t b, uint8_t g,
                                                   uint8_t r) {
    alignas(64) uint8_t pattern[4 * 64];
    SolidFill fill{};
    if (!StartSolidFill(pData, nBytes, b, g, r, 64, pattern, &fill)) return;
    const __m512i v0 = _mm512_loadu_si512(fill.phase);
    const __m512i v1 = _mm512_loadu_si512(fill.phase + 64);
    const __m512i v2 = _mm512_loadu_si512(fill.phase + 128);
    size_t i = fill.start;
    for (; i + 192 <= fill.n; i += 192) {
        _mm512_store_si512(pData + i, v0);
        _mm512_store_si512(pData + i + 64, v1);
        _mm512_store_si512(pData + i + 128, v2);
    }
    EndSolidFill(pData, fill, i);
}

}  // namespace tcap
