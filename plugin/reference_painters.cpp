// The definition of the frames: the solid fill, the palettes and the plasma
// painted the straightforward way, each pixel in extended precision. Every
// byte a host receives is defined here; the fast painters (fast_paths.h)
// write the same bytes at a fraction of the cost and are tested against
// these. Nothing here is on Read_Packet's path, except FillSolid as the
// portable fill for CPUs without SSE2.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "plasma_constants.h"
#include "tcap_internal.h"

namespace {

// Truncates toward zero, then keeps the low 8 bits: T(-1.2) = 255,
// T(-0.7) = 0, T(258.5) = 2. |v| stays far below 2^63 for every frame.
inline uint8_t TruncByte(long double v) { return static_cast<uint8_t>(static_cast<int64_t>(v)); }

// Columns whose waves are computed at once; wider frames are painted in
// strips of this many columns, so any width works with a fixed table.
constexpr int32_t kColumnStrip = 1024;

}  // namespace

namespace tcap {

// The solid inputs: the pixel (b, g, r) from byte 0, in steps of three.
void FillSolid(uint8_t* pData, int32_t nBytes, uint8_t b, uint8_t g, uint8_t r) {
    // One block of 64 pixels (192 bytes, a whole number of pixels and of
    // cache lines) copied repeatedly; the compiler turns the fixed-size copy
    // into wide stores.
    constexpr size_t kBlock = 192;
    uint8_t block[kBlock];
    for (size_t i = 0; i < kBlock; i += 3) {
        block[i] = b;
        block[i + 1] = g;
        block[i + 2] = r;
    }
    const size_t n = nBytes > 0 ? static_cast<size_t>(nBytes) / 3 * 3 : 0;
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) memcpy(pData + i, block, kBlock);
    memcpy(pData + i, block, n - i);
}

// ---- The plasma ---------------------------------------------------------------

// The three palettes, from the cosine and sine of the index, in double
// precision, which gives exactly the tables the picture is defined with.
void BuildPalettes(uint8_t blue[256], uint8_t green[256], uint8_t red[256]) {
    const double kPi = 3.141592653589793;
    const double kHalfPi = 1.5707963267948966;
    for (int i = 0; i < 256; ++i) {
        // Sums above 255 wrap, as a byte does: green starts at 259 -> 3.
        blue[i] = static_cast<uint8_t>(static_cast<int>(128 * fabs(cos(kPi * i * 0.00390625))) + 127);
        green[i] = static_cast<uint8_t>(static_cast<int>(196 * fabs(sin(kPi * i * 0.001953125 + kHalfPi))) + 63);
        red[i] = static_cast<uint8_t>(static_cast<int>(128 * fabs(sin(kPi * i * 0.0078125))) + 127);
    }
}

// The plasma, the straightforward way: every sum in extended precision, each
// column wave rounded to a double when stored. It defines the frames; the
// fast painter matches it byte for byte and is tested against it.
void PaintPlasmaReference(uint8_t* pData, int32_t nWidth, int32_t nHeight, int32_t d, int32_t t1) {
    PaintPlasmaReferenceColumns(pData, 0, nWidth, nHeight, d, t1);
}

// Aligned to a cache line so that its timing does not hang on where the
// linker puts it: at some placements its truncation loop ran 30 times slower
// here.
__attribute__((aligned(64))) void PaintPlasmaReferenceColumns(uint8_t* pOut, int32_t x0, int32_t x1, int32_t nHeight,
                                                              int32_t d, int32_t t1) {
    if (x0 < 0 || x1 <= x0 || nHeight <= 0) return;
    const size_t nWindow = static_cast<size_t>(x1 - x0);
    uint8_t blue[256], green[256], red[256];
    BuildPalettes(blue, green, red);

    const long double ld = d;
    const long double lt = t1;
    // 2d is formed as a 32-bit value before it is added: d = 2^30 gives -2^31.
    const long double ld2 = static_cast<int32_t>(static_cast<uint32_t>(d) * 2u);
    const long double columnAmp = plasma::kAmplitude * cosl(ld / plasma::kColumnCounterDivisor);
    const long double columnSwell = sinl(lt / plasma::kColumnSwellMs);
    const long double rowAmp = plasma::kAmplitude * sinl(ld / plasma::kRowCounterDivisor);
    const long double rowSwell = sinl(lt / plasma::kRowSwellMs);

    double columnWave[kColumnStrip];
    for (int32_t xs = x0, n = 0; xs < x1; xs += n) {
        n = x1 - xs < kColumnStrip ? x1 - xs : kColumnStrip;
        for (int32_t i = 0; i < n; ++i) {
            const long double x = xs + i;
            columnWave[i] = static_cast<double>(columnAmp * sinl(x / plasma::kWavelength) * columnSwell * columnSwell);
        }
        for (int32_t y = 0; y < nHeight; ++y) {
            const long double rowWave = rowAmp * sinl(y / plasma::kWavelength) * rowSwell * rowSwell;
            const long double rowBase = y + rowWave;
            uint8_t* p = pOut + (static_cast<size_t>(y) * nWindow + static_cast<size_t>(xs - x0)) * 3;
            for (int32_t i = 0; i < n; ++i, p += 3) {
                const long double s = (static_cast<long double>(xs + i) + columnWave[i]) + rowBase;
                p[0] = blue[TruncByte(s)];
                p[1] = green[TruncByte(s + ld)];
                p[2] = red[TruncByte(s + ld2)];
            }
        }
    }
}

}  // namespace tcap
