// AVX-512 forms of the fast painters: the plasma with its palette lookups as
// byte permutes (VBMI) over three 256-byte planes, 64 pixels at a time, and
// the solid fill with 64-byte stores. Each function carries a target
// attribute; the rest of the library stays at the baseline.
//
// The plasma's inner loop is one pass in both libraries. Every permute in it
// reads one table (vpermb): each takes one cycle of the one port that does
// 512-bit shuffles, which is what bounds the loop, and none overwrites a
// table, so the tables need no copies. x86-64 keeps the ten table vectors
// and the interleave patterns in registers, 32-bit code (eight vector
// registers) reads the tables as memory operands. Both compute the same
// indices and flags as the other paths and write the same bytes.
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "fast_kernels.h"

namespace tcap {

namespace {

// Where each byte of three 64-byte output vectors comes from: byte q of
// vector j is channel (64j + q) % 3 of pixel (64j + q) / 3 of the group.
// pixelAt[j][q] is that pixel; bit 7 of channelAt[c][q] marks the bytes with
// q % 3 == c, which hold channel (c + j) % 3 in vector j.
struct Interleave {
    alignas(64) uint8_t pixelAt[3][64];
    alignas(64) uint8_t channelAt[3][64];
    constexpr Interleave() : pixelAt(), channelAt() {
        for (int q = 0; q < 64; ++q) {
            for (int j = 0; j < 3; ++j) pixelAt[j][q] = static_cast<uint8_t>((64 * j + q) / 3);
            for (int c = 0; c < 3; ++c) channelAt[c][q] = static_cast<uint8_t>(q % 3 == c ? 0x80 : 0);
        }
    }
};
constexpr Interleave kInterleave;

// What the loop keeps for a whole run: the row's bias as vectors, the
// palette planes in 64-byte quarters and the interleave patterns.
struct RunVectors {
    __m512i carry, row;
    __m512i blue[4];
    __m512i green[4];
    __m512i red[2];  // the red plane repeats after 128 entries
    __m512i pixelAt[3];
    __mmask64 third[3];  // bytes q with q % 3 == 0, 1, 2
};

// The work areas come from malloc, aligned to 16 bytes only: unaligned loads.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i PlaneAt(const uint8_t* plane, int k) {
    return _mm512_loadu_si512(plane + static_cast<size_t>(64 * k));
}

// The masks come from bit 7 of channelAt: in 32-bit code a 64-bit constant
// would pass through the stack as two 32-bit halves, and the load that joins
// them waits for both stores.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline RunVectors LoadRunVectors(const RowBias& r,
                                                                                       const FoldedPalette& t) {
    const uint8_t* blue = t.planes[0];
    const uint8_t* green = t.planes[1];
    const uint8_t* red = t.planes[2];
    return RunVectors{_mm512_set1_epi16(r.carryAbove),
                      _mm512_set1_epi8(static_cast<char>(r.rowWhole)),
                      {PlaneAt(blue, 0), PlaneAt(blue, 1), PlaneAt(blue, 2), PlaneAt(blue, 3)},
                      {PlaneAt(green, 0), PlaneAt(green, 1), PlaneAt(green, 2), PlaneAt(green, 3)},
                      {PlaneAt(red, 0), PlaneAt(red, 1)},
                      {_mm512_load_si512(kInterleave.pixelAt[0]), _mm512_load_si512(kInterleave.pixelAt[1]),
                       _mm512_load_si512(kInterleave.pixelAt[2])},
                      {_mm512_movepi8_mask(_mm512_load_si512(kInterleave.channelAt[0])),
                       _mm512_movepi8_mask(_mm512_load_si512(kInterleave.channelAt[1])),
                       _mm512_movepi8_mask(_mm512_load_si512(kInterleave.channelAt[2]))}};
}

// The palette indices of the 64 columns of strip block k: whole + the row's
// rowWhole + the carry out of frac + the row's fraction. subs(carryAbove,
// frac) is negative exactly where frac > carryAbove; shifted, it is -1 there
// and 0 elsewhere, and packed to bytes (the fractions are in lane order:
// FracLanePosition) it is the byte to subtract, column by column. (No
// compare into a mask register, and no two-table permute: both take the
// port the lookups need.)
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i BlockIndices(const RunVectors& v,
                                                                                 const ColumnStrip& c, int32_t k) {
    const __m512i f0 = _mm512_loadu_si512(c.fracLanes + k);
    const __m512i f1 = _mm512_loadu_si512(c.fracLanes + k + 32);
    const __m512i carry0 = _mm512_srai_epi16(_mm512_subs_epi16(v.carry, f0), 15);
    const __m512i carry1 = _mm512_srai_epi16(_mm512_subs_epi16(v.carry, f1), 15);
    const __m512i sum = _mm512_add_epi8(_mm512_loadu_si512(c.whole + k), v.row);
    return _mm512_sub_epi8(sum, _mm512_packs_epi16(carry0, carry1));
}

// A one-table byte permute. (GCC 12's unmasked form starts from an undefined
// vector, and -Wuninitialized takes that for a fault; all bits set, the mask
// costs nothing.)
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Permute(__m512i idx, __m512i table) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, idx, table);
}

// Which quarter of a 256-byte plane each index reads: its bits 6 and 7.
struct Quarters {
    __mmask64 bit6, bit7, both;
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline Quarters QuartersOf(__m512i idx) {
    const __mmask64 bit7 = _mm512_movepi8_mask(idx);
    const __mmask64 bit6 = _mm512_movepi8_mask(_mm512_add_epi8(idx, idx));
    // With the mask instruction: in 32-bit code the & operator takes the
    // masks through the stack in halves.
    return Quarters{bit6, bit7, _kand_mask64(bit6, bit7)};
}

// One channel of 64 pixels from a 256-byte plane: a one-table permute (which
// reads bits 0 to 5 of the index) over each 64-byte quarter, merged where
// the index's bits 6 and 7 choose it.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i LookUpPlane(const __m512i plane[4], __m512i idx,
                                                                                const Quarters& k) {
    __m512i bytes = Permute(idx, plane[0]);
    bytes = _mm512_mask_permutexvar_epi8(bytes, k.bit6, idx, plane[1]);
    bytes = _mm512_mask_permutexvar_epi8(bytes, k.bit7, idx, plane[2]);
    return _mm512_mask_permutexvar_epi8(bytes, k.both, idx, plane[3]);
}

// Output vector j (bytes 64j .. 64j + 63) of 64 pixels: blue, then green and
// red merged over the bytes of their channels.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Interleaved(const RunVectors& v, int j,
                                                                                __m512i blue, __m512i green,
                                                                                __m512i red) {
    const __m512i at = v.pixelAt[j];
    const __m512i bytes = Permute(at, blue);
    // Channel ch of vector j lies in the bytes with q % 3 == (ch - j) mod 3.
    const __m512i withGreen = _mm512_mask_permutexvar_epi8(bytes, v.third[(1 + 2 * j) % 3], at, green);
    return _mm512_mask_permutexvar_epi8(withGreen, v.third[(2 + 2 * j) % 3], at, red);
}

// The 192 bytes of 64 pixels, as three vectors. The red palette repeats
// after 128 entries (|sin| has period pi; tests/painter_test checks the
// bytes), and so does its plane for any offset: two quarters, chosen by bit
// 6 of the index, look it up.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void GroupPixels(const RunVectors& v, __m512i idx,
                                                                             __m512i out[3]) {
    const Quarters k = QuartersOf(idx);
    const __m512i blue = LookUpPlane(v.blue, idx, k);
    const __m512i green = LookUpPlane(v.green, idx, k);
    const __m512i red = _mm512_mask_permutexvar_epi8(Permute(idx, v.red[0]), k.bit6, idx, v.red[1]);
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

// Bits from..to - 1 of a 64-bit mask, the bounds clamped to 0..64.
inline __mmask64 BitsBetween(int32_t from, int32_t to) {
    const auto below = [](int32_t x) { return x >= 64 ? ~__mmask64{0} : x > 0 ? (__mmask64{1} << x) - 1 : 0; };
    return below(to) & ~below(from);
}

// Strip columns first to last - 1 of block k, for a run whose column i0 is
// written at p. Where the run starts inside the block, the block's first
// pixel lies before p: its address is formed as an integer, and the masked
// stores write only the run's bytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void PaintPartBlock(const RunVectors& v, const ColumnStrip& c,
                                                                         int32_t k, int32_t first, int32_t last,
                                                                         int32_t i0, uint8_t* p) {
    __m512i out[3];
    GroupPixels(v, BlockIndices(v, c, k), out);
    const uintptr_t at =
        reinterpret_cast<uintptr_t>(p) + uintptr_t{3} * static_cast<uintptr_t>(static_cast<intptr_t>(k - i0));
    for (int32_t j = 0; j < 3; ++j) {
        const __mmask64 keep = BitsBetween(3 * (first - k) - 64 * j, 3 * (last - k) - 64 * j);
        // Never touched outside the run's bytes: the mask holds them back.
        _mm512_mask_storeu_epi8(reinterpret_cast<void*>(at + static_cast<uintptr_t>(64 * j)),  // NOLINT(performance-no-int-to-ptr)
                                keep, out[j]);
    }
}

}  // namespace

// What FoldIndices and WritePixels do together, 64 pixels at a time, in one
// pass: the palette bytes come from byte permutes over the three 256-byte
// planes, so no index leaves the vector registers. The loop works on the
// strip's blocks of 64 columns (the fractions' lane order is per block);
// where the run starts or ends inside a block, that block's stores are
// masked, so nothing outside the run is written. The loop keeps no flag
// work: a row that may flag pixels (the caller checks bias only rows where
// some column is near a whole number) gets its flag words from a second,
// short pass over the fractions.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool PaintRunAvx512(const ColumnStrip& c, int32_t i0,
                                                                         int32_t n, const RowBias& r,
                                                                         const FoldedPalette& t, RunScratch* w,
                                                                         uint8_t* p) {
    const RunVectors v = LoadRunVectors(r, t);
    const int32_t end = i0 + n;
    int32_t k = i0 & ~int32_t{63};
    if (k < i0) {
        PaintPartBlock(v, c, k, i0, end < k + 64 ? end : k + 64, i0, p);
        k += 64;
    }
    for (; k + 64 <= end; k += 64) {
        __m512i out[3];
        GroupPixels(v, BlockIndices(v, c, k), out);
        uint8_t* q = p + 3 * static_cast<size_t>(k - i0);
        PrefetchAhead(q);
        _mm512_storeu_si512(q, out[0]);
        _mm512_storeu_si512(q + 64, out[1]);
        _mm512_storeu_si512(q + 128, out[2]);
    }
    if (k < end) PaintPartBlock(v, c, k, k, end, i0, p);
    if (!Flags(r)) return false;
    FlagRun(c.frac + i0, n, r, w->masks);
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
