// AVX-512 forms of the fast painters: the plasma with its palette lookups as
// byte permutes (VBMI) over three 256-byte planes, 64 pixels at a time, and
// the solid fill with 64-byte stores. Each function carries a target
// attribute; the rest of the library stays at the baseline.
//
// The plasma's inner loop is one pass in both libraries: x86-64 keeps the
// twelve table vectors and the interleave patterns in registers, 32-bit code
// (eight vector registers) reads them as memory operands. Both compute the
// same indices and flags as the other paths and write the same bytes.
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "fast_kernels.h"

namespace tcap {

namespace {

// Where each byte of three 64-byte output vectors comes from: pixel m of the
// group, channel ch. fromBlueGreen[j][q] indexes blue (m) or green (64 + m)
// for a two-table permute, and m for red bytes, where a one-table permute
// (which reads bits 0 to 5 of the same index) merges red in: bit 7 of
// redAt[j][q] marks those bytes. lowBytes[m] picks the low byte of word m
// from two vectors of 32 words.
struct Interleave {
    alignas(64) uint8_t fromBlueGreen[3][64];
    alignas(64) uint8_t redAt[3][64];
    alignas(64) uint8_t lowBytes[64];
    constexpr Interleave() : fromBlueGreen(), redAt(), lowBytes() {
        for (int j = 0; j < 3; ++j) {
            for (int q = 0; q < 64; ++q) {
                const int t = 64 * j + q;
                const int m = t / 3;
                const int ch = t % 3;
                fromBlueGreen[j][q] = static_cast<uint8_t>(ch == 1 ? 64 + m : m);
                redAt[j][q] = static_cast<uint8_t>(ch == 2 ? 0x80 : 0);
            }
        }
        for (int m = 0; m < 64; ++m) lowBytes[m] = static_cast<uint8_t>(2 * m);
    }
};
constexpr Interleave kInterleave;

// What the loop keeps for a whole run: the row's bias as vectors, the
// palette planes and the interleave patterns.
struct RunVectors {
    __m512i carry, row, lowBytes;
    __m512i blue[4];
    __m512i green[4];
    __m512i red[2];  // the red plane repeats after 128 entries
    __m512i fromBlueGreen[3];
    __mmask64 redMask[3];
};

// The work areas come from malloc, aligned to 16 bytes only: unaligned loads.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i PlaneAt(const uint8_t* plane, int k) {
    return _mm512_loadu_si512(plane + static_cast<size_t>(64 * k));
}

// The masks come from bit 7 of redAt: in 32-bit code a 64-bit constant
// would pass through the stack as two 32-bit halves, and the load that joins
// them waits for both stores.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline RunVectors LoadRunVectors(const RowBias& r,
                                                                                       const FoldedPalette& t) {
    const uint8_t* blue = t.planes[0];
    const uint8_t* green = t.planes[1];
    const uint8_t* red = t.planes[2];
    return RunVectors{_mm512_set1_epi16(r.carryAbove),
                      _mm512_set1_epi8(static_cast<char>(r.rowWhole)),
                      _mm512_load_si512(kInterleave.lowBytes),
                      {PlaneAt(blue, 0), PlaneAt(blue, 1), PlaneAt(blue, 2), PlaneAt(blue, 3)},
                      {PlaneAt(green, 0), PlaneAt(green, 1), PlaneAt(green, 2), PlaneAt(green, 3)},
                      {PlaneAt(red, 0), PlaneAt(red, 1)},
                      {_mm512_load_si512(kInterleave.fromBlueGreen[0]), _mm512_load_si512(kInterleave.fromBlueGreen[1]),
                       _mm512_load_si512(kInterleave.fromBlueGreen[2])},
                      {_mm512_movepi8_mask(_mm512_load_si512(kInterleave.redAt[0])),
                       _mm512_movepi8_mask(_mm512_load_si512(kInterleave.redAt[1])),
                       _mm512_movepi8_mask(_mm512_load_si512(kInterleave.redAt[2]))}};
}

// The palette indices of 64 pixels: whole + the row's rowWhole + the carry
// out of frac + the row's fraction. subs(carryAbove, frac) is negative
// exactly where frac > carryAbove; shifted, it is -1 there and 0 elsewhere,
// and the low bytes of the 64 words make the byte to subtract. (No compare
// into a mask register: those share the permutes' one port.)
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i GroupIndices(const RunVectors& v,
                                                                                 const uint8_t* whole, __m512i f0,
                                                                                 __m512i f1) {
    const __m512i carry0 = _mm512_srai_epi16(_mm512_subs_epi16(v.carry, f0), 15);
    const __m512i carry1 = _mm512_srai_epi16(_mm512_subs_epi16(v.carry, f1), 15);
    const __m512i sum = _mm512_add_epi8(_mm512_loadu_si512(whole), v.row);
    return _mm512_sub_epi8(sum, _mm512_permutex2var_epi8(carry0, v.lowBytes, carry1));
}

// One channel of 64 pixels: a byte permute over each half of a 256-byte
// plane, chosen by the index's top bit.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i LookUpPlane(const __m512i plane[4], __m512i idx,
                                                                                __mmask64 upper) {
    const __m512i low = _mm512_permutex2var_epi8(plane[0], idx, plane[1]);
    const __m512i high = _mm512_permutex2var_epi8(plane[2], idx, plane[3]);
    return _mm512_mask_blend_epi8(upper, low, high);
}

// Output vector j (bytes 64j .. 64j + 63) of 64 pixels.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Interleaved(const RunVectors& v, int j,
                                                                                __m512i blue, __m512i green,
                                                                                __m512i red) {
    const __m512i blueGreen = _mm512_permutex2var_epi8(blue, v.fromBlueGreen[j], green);
    return _mm512_mask_permutexvar_epi8(blueGreen, v.redMask[j], v.fromBlueGreen[j], red);
}

// The 192 bytes of 64 pixels, as three vectors: blue and green by a
// two-table permute, red merged in with a mask. The red palette repeats
// after 128 entries (|sin| has period pi; tests/painter_test checks the
// bytes), and so does its plane for any offset: one permute, which reads
// bits 0 to 6 of the index, looks it up.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void GroupPixels(const RunVectors& v, __m512i idx,
                                                                             __m512i out[3]) {
    const __mmask64 upper = _mm512_movepi8_mask(idx);  // index bit 7: entries 128..255
    const __m512i blue = LookUpPlane(v.blue, idx, upper);
    const __m512i green = LookUpPlane(v.green, idx, upper);
    const __m512i red = _mm512_permutex2var_epi8(v.red[0], idx, v.red[1]);
    // Written out: a loop over j kept the vectors in memory.
    out[0] = Interleaved(v, 0, blue, green, red);
    out[1] = Interleaved(v, 1, blue, green, red);
    out[2] = Interleaved(v, 2, blue, green, red);
}

// How far ahead of its stores the loop asks for the frame's lines: 32
// groups of 64 pixels. A host reads each frame after it is painted, so the
// lines are usually in a cache, but ordinary stores wait for each line in
// turn; asked for early, the lines arrive while the permutes run. (On an
// Intel Xeon, family 6 model 207, this took a 1920x1080 frame through
// Read_Packet from 1.4-2.1 to 1.2-1.6 times memset; 3 to 6 KB ahead did
// best.) Past the end of a row it asks for the next rows' lines, past the
// frame for bytes after it: a prefetch never faults, and the address is
// formed as an integer, not as a pointer out of the frame.
constexpr uintptr_t kPrefetchAhead = uintptr_t{32} * 192;

__attribute__((target("avx512f"))) inline void PrefetchAhead(const uint8_t* q) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(q) + kPrefetchAhead;
    for (uintptr_t k = 0; k < 192; k += 64) {
        // An address only, maybe past the frame: never read or written.
        _mm_prefetch(reinterpret_cast<const char*>(at + k), _MM_HINT_T0);  // NOLINT(performance-no-int-to-ptr)
    }
}

// The flag words of a run, four to each group of 64 pixels (bits past n may
// be set): only for runs where some pixel is flagged.
__attribute__((target("avx512f,avx512bw"))) void FlagRun(const int16_t* frac, int32_t n, const RowBias& r,
                                                        uint16_t* masks) {
    const __m512i add = _mm512_set1_epi16(r.fracAdd);
    const __m512i near = _mm512_set1_epi16(r.nearBelow);
    for (int32_t i = 0; i < n; i += 64) {
        const uint32_t flags[2] = {
            _mm512_cmplt_epi16_mask(_mm512_add_epi16(_mm512_loadu_si512(frac + i), add), near),
            _mm512_cmplt_epi16_mask(_mm512_add_epi16(_mm512_loadu_si512(frac + i + 32), add), near)};
        memcpy(masks + i / kGroup, flags, sizeof flags);  // in pixel order
    }
}

}  // namespace

// What FoldIndices and WritePixels do together, 64 pixels at a time, in one
// pass: the palette bytes come from byte permutes over the three 256-byte
// planes, so no index leaves the vector registers. The loop keeps no flag
// work: a row that may flag pixels (the caller checks bias only rows where
// some column is near a whole number) gets its flag words from a second,
// short pass over the fractions. The loads may read into the strip's
// padding; the last group's stores are masked, so nothing past the run is
// written.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool PaintRunAvx512(
    const uint8_t* whole, const int16_t* frac, int32_t n, const RowBias& r, const FoldedPalette& t,
    RunScratch* w, uint8_t* p) {
    const RunVectors v = LoadRunVectors(r, t);
    __m512i out[3];
    int32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        GroupPixels(v, GroupIndices(v, whole + i, _mm512_loadu_si512(frac + i), _mm512_loadu_si512(frac + i + 32)),
                    out);
        uint8_t* q = p + 3 * static_cast<size_t>(i);
        PrefetchAhead(q);
        _mm512_storeu_si512(q, out[0]);
        _mm512_storeu_si512(q + 64, out[1]);
        _mm512_storeu_si512(q + 128, out[2]);
    }
    if (i < n) {
        // The last group, short of 64: only its bytes are written.
        const int32_t left = n - i;
        GroupPixels(v, GroupIndices(v, whole + i, _mm512_loadu_si512(frac + i), _mm512_loadu_si512(frac + i + 32)),
                    out);
        uint8_t* q = p + 3 * static_cast<size_t>(i);
        for (int j = 0; j < 3; ++j) {
            const int32_t inChunk = 3 * left - 64 * j;  // bytes of this vector inside the run
            const __mmask64 keep = inChunk >= 64 ? ~__mmask64{0} : inChunk > 0 ? (__mmask64{1} << inChunk) - 1 : 0;
            _mm512_mask_storeu_epi8(q + static_cast<size_t>(64 * j), keep, out[j]);
        }
    }
    if (!Flags(r)) return false;
    FlagRun(frac, n, r, w->masks);
    return true;
}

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
