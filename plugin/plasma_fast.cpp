// The fast plasma painter: the portable part. The inner loop over a run of
// pixels comes in one form per instruction set (fast_scalar.cpp,
// fast_sse2.cpp, fast_avx2.cpp, fast_avx512.cpp); fast_paths.cpp picks one.
//
// Same frames as PaintPlasmaReference, at a small fraction of its cost. The
// waves are computed as there (same expressions, same precision) wherever a
// pixel needs them exactly, but the per-pixel work is integer: a fixed-point
// sum and one lookup in a table that folds the three palettes together.
//
// Why the result is the same, byte for byte. Write u = x + columnWave[x]
// (extended, as the reference forms it) and R = y + rowWave (the row base).
// The reference paints T(s), T(s + d) and T(s + 2d), where s = u + R rounded
// to extended precision, and T truncates toward zero and keeps the low byte.
//
// 1. Fixed point. Per column U, a whole number within one of u' * 2^24,
//    where u' is u formed in doubles: x + waveScale * sine, with the sine
//    and the product of the wave's factors rounded to doubles; per row Rf
//    from R' = y + rowScale * sine the same way. u' is off from u by less
//    than 2^-42 plus half a double's ulp, so U is off from u * 2^24 by less
//    than 1 + 2^-18 + 2^(k - 30) units of 2^-24 for |u| < 2^k: below 1.001
//    for any column below 2^20, below 2.001 for any (|u|, |R| < 2^30 for
//    any frame that fits in a 31-bit data size, so both fit in 64 bits);
//    the same for Rf. Rounding u + R to s is off by at most one extended
//    ulp, 2^-34 for |s| < 2^30. So |s * 2^24 - (U + Rf)| < 4.01, and with
//    S = U + Rf = n * 2^24 + f (0 <= f < 2^24): if kGuard <= f <=
//    2^24 - kGuard, then n < s < n + 1 and s stays more than (kGuard - 5) *
//    2^-24 away from both whole numbers.
// 2. The inner loops use 8.16: U16 = floor(U / 2^8) and R16 = floor(Rf / 2^8)
//    (the top 24 of the low 32 bits: a whole byte and a 16-bit fraction).
//    Each is within (-1.008, 0.008) units of 2^-16 of u * 2^16 and R * 2^16,
//    so |s * 2^16 - (U16 + R16)| < 2.02 as well, now in units of 2^-16, and
//    with S16 = U16 + R16 = n * 2^16 + f: if 3 <= f <= 2^16 - 3, then
//    n < s < n + 1 and s stays more than 0.98 * 2^-16 away from both whole
//    numbers. The fraction is one 16-bit addition per pixel, the whole part
//    a byte addition plus the carry out of it; pixels with f within
//    kGuard16 = 3 of a whole number are flagged. (The guard is folded into
//    the row's fraction, so a flag is one compare: RowBias.)
// 3. The other two sums. |s + d| and |s + 2d| are below 2^32, where one
//    extended ulp is 2^-32, far below those distances; so the rounded s + d
//    still lies strictly between n + d and n + d + 1, and truncation gives
//    n + d when n + d >= 0 and n + d + 1 when it is negative (toward zero, not
//    down). The same for 2d (formed as a 32-bit value, as the reference does),
//    and for s itself with d = 0.
// 4. Whole sums. When every u and R is a whole number (the waves vanish, as
//    at T1 = 0), the fractions are all 0, s, s + d and s + 2d are whole and
//    exact, whole sums truncate to themselves, and no pixel needs a flag.
//    (Exact sums that are not whole are treated like any other: 8.16 cuts
//    them too.)
// 5. Folding. Where all of s, s + d and s + 2d have a known sign over a run
//    of pixels, the three bytes depend only on n mod 256: one table of 256
//    pixels built for the offsets [s < 0], d + [s + d < 0] and
//    2d + [s + 2d < 0] paints the run. SSE2 and AVX2 compute 16 and 32 indices to a step and look the
//    pixels up one by one; AVX-512 does the lookups too, as byte permutes
//    over three 256-byte planes, 64 pixels at a time. Every path computes the
//    same indices and flags the same pixels.
// 6. Signs. From some column p on, s > 0 is proven per row: the first
//    columns keep suffix minima of u, and past kLowColumns columns
//    u >= x - 150 > 150 >= -R. Before p, the columns go in runs of one sign
//    of the 8.24 S, which is the sign of s wherever |S| >= 5 (step 1's
//    bound); nearer 0, S is within 5 units of a whole number, the pixel is
//    flagged (step 2) and the 8.24 sum or the exact arithmetic decides it.
//    Bounds of s over a run decide the signs of s + d and s + 2d. Runs
//    where s + d or s + 2d change sign are painted per pixel from the 8.24 S
//    with the signs worked out one by one (step 3 for each of the three
//    sums), with the guard band of step 1.
//    The strip keeps only the low 32 bits of U; the rest follows from an
//    approximate u.
// 7. Everything flagged (about 1 pixel in 10 000 on a frame with waves) is
//    painted from the 8.24 S where step 1 decides it, and with the
//    reference's own extended arithmetic where not. Only frames
//    where the waves are non-zero but far below 2^-16 (a tick count within
//    a few milliseconds of 0) fall back for most pixels and paint at the
//    speed of the reference.
//
// This relies on the floating-point environment the reference itself
// assumes: extended precision for long double, rounding to nearest (any
// rounding mode keeps the one-ulp bounds above; a lowered x87 precision
// would not).

#include <float.h>
#include <math.h>
#include <string.h>

#include "fast_kernels.h"
#include "plasma_constants.h"
#include "tcap_internal.h"

namespace tcap {

namespace {

constexpr double kFixedScale = 16777216.0;  // 2^kFracBits
// Fractions of the 8.24 sums this close to a whole number (in units of
// 2^-24) are left to the extended arithmetic in the per-pixel runs.
constexpr uint32_t kGuard = 32;
// Slack added to the double-precision bounds of u and s (their own rounding
// is below 2^-22 for magnitudes below 2^31).
constexpr double kBoundSlack = 1.0 / 1024;

// Everything that depends on d and T1 only.
struct PlasmaFrame {
    uint8_t blue[256];
    uint8_t green[256];
    uint8_t red[256];
    int32_t d;
    int32_t d2;  // 2d as a 32-bit value
    long double ld;
    long double ld2;
    long double columnAmp;
    long double columnSwell;
    long double rowAmp;
    long double rowSwell;
    double rowScale;  // about rowWave / sine
    bool rowsWhole;   // rowWave is 0 on every row
};

struct RowSum {
    long double base;  // y + rowWave, as the reference forms it
    int64_t fixed;     // trunc(base * 2^24)
    double approx;     // base, rounded
    bool exact;
    bool integral;
};

inline uint8_t Low8(int64_t v) { return static_cast<uint8_t>(static_cast<uint64_t>(v)); }

// columnWave[x] from its sine, as the reference computes it and rounded to a
// double as the reference's table stores it (the volatile store makes sure of
// the rounding where doubles live in x87 registers).
inline double ColumnWave(const PlasmaFrame& f, long double sine) {
    volatile double wave = static_cast<double>(f.columnAmp * sine * f.columnSwell * f.columnSwell);
    return wave;
}

// trunc(v) toward zero for |v| < 2^62, and whether v was whole, without
// touching the x87 control word (the conversion the compiler emits reloads
// it twice, which costs tens of nanoseconds here). fistp rounds in the
// current rounding mode, whichever it is, to a whole number within one of v;
// one step toward zero where that went past v makes it trunc(v). (Reading
// the bits of the extended format instead waits for the 10-byte store to
// reach the cache: loads cannot take their bytes from it on the way.)
inline int64_t TruncWhole(long double v, bool* pWhole) {
#if defined(__i386__) || defined(__x86_64__)
    static_assert(LDBL_MANT_DIG == 64, "x87 extended format");
    if (!(fabsl(v) < 0x1p62L)) {  // out of range (never for a frame's sums: they stay below 2^56)
        *pWhole = true;
        return 0;
    }
    int64_t n = 0;
    __asm__("fistpll %0" : "=m"(n) : "t"(v) : "st");
    const long double back = static_cast<long double>(n);  // exact: |n| <= 2^62
    *pWhole = back == v;
    // Without branches: which way fistp rounded is as good as random.
    const bool pastUp = (v >= 0) & (back > v);
    const bool pastDown = (v < 0) & (back < v);
    return n - int64_t{pastUp} + int64_t{pastDown};
#else
    const int64_t t = static_cast<int64_t>(v);
    *pWhole = static_cast<long double>(t) == v;
    return t;
#endif
}

// T(v) as TruncByte computes it, without touching the control word.
inline uint8_t TruncByteFast(long double v) {
    bool whole = false;
    return Low8(TruncWhole(v, &whole));
}

// A whole number within one of v, for |v| < 2^62, by one conversion:
// truncation where doubles are SSE2's, fistp in the current rounding mode,
// whichever it is, elsewhere (the compiler's truncating conversion reloads
// the x87 control word twice).
inline int64_t NearWhole(double v) {
#if defined(__SSE2_MATH__) || !(defined(__i386__) || defined(__x86_64__))
    return static_cast<int64_t>(v);
#else
    int64_t n = 0;
    __asm__("fistpll %0" : "=m"(n) : "t"(static_cast<long double>(v)) : "st");
    return n;
#endif
}

void SetUpFrame(int32_t d, int32_t t1, PaletteCache* pPalettes, PlasmaFrame* f) {
    if (!pPalettes->built) {
        BuildPalettes(pPalettes->blue, pPalettes->green, pPalettes->red);
        pPalettes->built = true;
    }
    memcpy(f->blue, pPalettes->blue, sizeof f->blue);
    memcpy(f->green, pPalettes->green, sizeof f->green);
    memcpy(f->red, pPalettes->red, sizeof f->red);
    f->d = d;
    f->d2 = static_cast<int32_t>(static_cast<uint32_t>(d) * 2u);
    const long double lt = t1;
    f->ld = d;
    f->ld2 = f->d2;
    f->columnAmp = plasma::kAmplitude * cosl(f->ld / plasma::kColumnCounterDivisor);
    f->columnSwell = sinl(lt / plasma::kColumnSwellMs);
    f->rowAmp = plasma::kAmplitude * sinl(f->ld / plasma::kRowCounterDivisor);
    f->rowSwell = sinl(lt / plasma::kRowSwellMs);
    const long double rowScale = f->rowAmp * f->rowSwell * f->rowSwell;
    f->rowScale = static_cast<double>(rowScale);
    f->rowsWhole = rowScale == 0;
}

}  // namespace

void FillSineTable(SineTable* pSines, int32_t nUpTo) {
    const int32_t n = nUpTo < kSineTableSize ? nUpTo : kSineTableSize;
    for (int32_t k = pSines->n; k < n; ++k) {
        pSines->v[k] = sinl(k / plasma::kWavelength);  // as the reference
        pSines->rounded[k] = static_cast<double>(pSines->v[k]);
    }
    if (n > pSines->n) pSines->n = n;
}

namespace {

// sinl(k / 20), from the table where it has the entry.
inline long double SineOfTwentieth(const SineTable* pSines, int32_t k) {
    return pSines && k < pSines->n ? pSines->v[k] : sinl(k / plasma::kWavelength);
}

// U of one column, as step 1 forms it: u in doubles, from the sine rounded
// to a double and the strip's wave scale.
inline int64_t ColumnFixed(const ColumnStrip& c, int32_t i, double* pU) {
    *pU = static_cast<double>(c.x0 + i) + c.waveScale * c.sineRounded[i];
    return NearWhole(*pU * kFixedScale);  // the product is exact: a power of two
}

void SetUpStrip(const PlasmaFrame& f, const SineTable* pSines, int32_t x0, int32_t n, ColumnStrip* c) {
    c->x0 = x0;
    c->n = n;
    c->nLow = kLowColumns - x0 < n ? (kLowColumns - x0 > 0 ? kLowColumns - x0 : 0) : n;
    const long double scale = f.columnAmp * f.columnSwell * f.columnSwell;
    c->waveScale = static_cast<double>(scale);
    // Without waves every u is the whole number x; else U is only known to
    // within step 1's bound.
    c->exact = scale == 0;
    c->integral = c->exact;
    if (pSines && x0 + n <= pSines->n) {
        c->sine = pSines->v + x0;
        c->sineRounded = pSines->rounded + x0;
    } else {
        for (int32_t i = 0; i < n; ++i) {
            c->ownSine[i] = SineOfTwentieth(pSines, x0 + i);
            c->ownSineRounded[i] = static_cast<double>(c->ownSine[i]);
        }
        c->sine = c->ownSine;
        c->sineRounded = c->ownSineRounded;
    }
    double lo = HUGE_VAL;
    double hi = -HUGE_VAL;
    for (int32_t i = 0; i < n; ++i) {
        double ud = 0;
        const int64_t fixed = ColumnFixed(*c, i, &ud);
        c->low[i] = static_cast<uint32_t>(static_cast<uint64_t>(fixed));
        lo = ud < lo ? ud : lo;
        hi = ud > hi ? ud : hi;
        if (i < c->nLow) {
            c->lowSuffixMin[i] = ud;
            c->lowFixed[i] = fixed;
        }
    }
    for (int32_t i = n; i < n + kPadding; ++i) c->low[i] = 0;
    SplitColumns(c);
    MarkFractions(c);
    c->uMin = lo - kBoundSlack;
    c->uMax = hi + kBoundSlack;
    double m = HUGE_VAL;
    for (int32_t i = c->nLow - 1; i >= 0; --i) {
        m = c->lowSuffixMin[i] < m ? c->lowSuffixMin[i] : m;
        c->lowSuffixMin[i] = m - kBoundSlack;
    }
}

// The row's base as the reference forms it, and Rf as step 1 forms it: from
// R in doubles, like the columns' U.
void SetUpRow(const PlasmaFrame& f, const SineTable* pSines, const ColumnStrip& c, int32_t y, RowSum* r) {
    const long double sine = y >= c.x0 && y - c.x0 < c.n ? c.sine[y - c.x0] : SineOfTwentieth(pSines, y);
    const long double rowWave = f.rowAmp * sine * f.rowSwell * f.rowSwell;
    r->base = y + rowWave;
    r->approx = static_cast<double>(y) + f.rowScale * static_cast<double>(sine);
    r->fixed = NearWhole(r->approx * kFixedScale);  // the product is exact: a power of two
    // Without waves the base is the whole number y; else Rf is only known to
    // within step 1's bound.
    r->exact = f.rowsWhole;
    r->integral = f.rowsWhole;
}

// One pixel with the reference's arithmetic.
inline void PaintExactPixel(const PlasmaFrame& f, const ColumnStrip& c, int32_t i, long double rowBase, uint8_t* p) {
    const long double s = (static_cast<long double>(c.x0 + i) + ColumnWave(f, c.sine[i])) + rowBase;
    p[0] = f.blue[TruncByteFast(s)];
    p[1] = f.green[TruncByteFast(s + f.ld)];
    p[2] = f.red[TruncByteFast(s + f.ld2)];
}

// U of column i: the integer that is low[i] mod 2^32 and lies nearest to an
// approximate u * 2^24 (off by far less than 2^31 units).
inline int64_t WholeFixed(const ColumnStrip& c, int32_t i) {
    double u = 0;
    const int64_t a = ColumnFixed(c, i, &u);
    const uint32_t diff = c.low[i] - static_cast<uint32_t>(static_cast<uint64_t>(a));
    return a + (diff < 0x80000000u ? int64_t{diff} : int64_t{diff} - (int64_t{1} << 32));
}

// Columns [i0, i1) of one row of the strip, every sign worked out per pixel.
// pRow is the row's first byte in the strip.
void PaintSignedRun(const PlasmaFrame& f, const ColumnStrip& c, const RowSum& r, int32_t i0, int32_t i1,
                    uint8_t* pRow) {
    const bool exact = c.exact && r.exact;
    for (int32_t i = i0; i < i1; ++i) {
        uint8_t* p = pRow + 3 * static_cast<size_t>(i);
        const int64_t sum = (i < c.nLow ? c.lowFixed[i] : WholeFixed(c, i)) + r.fixed;
        const uint32_t frac = static_cast<uint32_t>(static_cast<uint64_t>(sum)) & kFracMask;
        if (!exact && (frac < kGuard || frac > kFracOne - kGuard)) {
            PaintExactPixel(f, c, i, r.base, p);
            continue;
        }
        const int64_t n = (sum - frac) / kFracOne;  // floor(s); the division is exact
        const bool whole = frac == 0;               // only possible for exact sums
        const int64_t ng = n + f.d;
        const int64_t nr = n + f.d2;
        p[0] = f.blue[Low8(n + (!whole && n < 0))];
        p[1] = f.green[Low8(ng + (!whole && ng < 0))];
        p[2] = f.red[Low8(nr + (!whole && nr < 0))];
    }
}

// A pixel the inner loop flagged in a folded run. The 8.24 sum decides it as
// step 1 allows (the signs are those folded into t), except where it too
// lies within kGuard of a whole number: those (for evenly spread sums, 1 in
// 24 of the flagged ones: 63 of the 1536 units of 2^-24 that the flag
// covers) take the reference's arithmetic. The sum's low 32 bits hold its
// fraction and, mod 256, its whole number.
inline void PaintFlaggedPixel(const PlasmaFrame& f, const ColumnStrip& c, const RowSum& r, const FoldedPalette& t,
                              int32_t i, uint8_t* p) {
    const uint32_t sum = c.low[i] + static_cast<uint32_t>(static_cast<uint64_t>(r.fixed));
    const uint32_t frac = sum & kFracMask;
    if (frac < kGuard || frac > kFracOne - kGuard) {
        PaintExactPixel(f, c, i, r.base, p);
        return;
    }
    memcpy(p, &t.pixel[sum >> kFracBits], 3);  // bytes b, g, r of a little-endian word
}

// Columns [i0, i1) of one row from one folded table; with `checked`, pixels
// near a whole number are repainted from the 8.24 sums or with the
// reference's arithmetic.
void PaintFoldedRun(PaintRunFn paintRun, const PlasmaFrame& f, const ColumnStrip& c, const RowSum& r, int32_t i0,
                    int32_t i1, bool checked, const FoldedPalette& t, RunScratch* w, uint8_t* pRow) {
    const uint16_t* masks = w->masks;
    const int32_t n = i1 - i0;
    // The row's 8.16 value: the top 24 of its low 32 bits in 8.24.
    const uint32_t row816 = static_cast<uint32_t>(static_cast<uint64_t>(r.fixed)) >> 8;
    RowBias bias = MakeRowBias(row816, checked);
    if (checked && !FlagsAnyColumn(c, bias)) bias = MakeRowBias(row816, false);
    uint8_t* p = pRow + 3 * static_cast<size_t>(i0);
    // Whether any pixel needs the exact arithmetic.
    const bool near = paintRun(c, i0, n, bias, t, w, p);
    if (!near) return;
    // Four flag words at a time: few pixels are flagged, and most words are 0.
    static_assert(4 * kGroup == 64 && (kFastStrip + kPadding) % 64 == 0, "flag words in whole 64-bit groups");
    for (int32_t g = 0; g * 64 < n; ++g) {
        uint64_t m = 0;
        memcpy(&m, masks + 4 * static_cast<size_t>(g), sizeof m);  // pixel order: word 4g in the low bits
        for (; m != 0; m &= m - 1) {
            const int32_t i = g * 64 + __builtin_ctzll(m);
            if (i < n) PaintFlaggedPixel(f, c, r, t, i0 + i, p + 3 * static_cast<size_t>(i));
        }
    }
}

// +1 when every s + d >= 0 for lo <= s <= hi, -1 when every s + d < 0, 0
// when the sign may change within the run. In doubles (no conversion to an
// integer: in 32-bit code that reloads the x87 control word twice): the sums
// are below 2^32, so their rounding is below 2^-20, inside kBoundSlack.
inline int SignOver(double lo, double hi, int32_t d) {
    if (lo + d >= kBoundSlack) return 1;
    if (hi + d <= -kBoundSlack) return -1;
    return 0;
}

// The folded table for offsets bOff, gOff and rOff: bOff is 1 where every
// s of the run is negative (T(s) = n + 1 there), else 0.
void UseFolded(const PlasmaFrame& f, uint32_t bOff, uint32_t gOff, uint32_t rOff, FoldedPalette* t) {
    if (t->valid && t->bOff == bOff && t->gOff == gOff && t->rOff == rOff) return;
    for (uint32_t k = 0; k < 256; ++k) {
        t->planes[0][k] = f.blue[(k + bOff) & 255u];
        t->planes[1][k] = f.green[(k + gOff) & 255u];
        t->planes[2][k] = f.red[(k + rOff) & 255u];
        t->pixel[k] = uint32_t{t->planes[0][k]} | uint32_t{t->planes[1][k]} << 8 | uint32_t{t->planes[2][k]} << 16;
    }
    t->valid = true;
    t->bOff = bOff;
    t->gOff = gOff;
    t->rOff = rOff;
}

// Columns [i0, i1) of one row, where every s has one known sign and lies in
// [lower, upper]: folded when the signs of s + d and s + 2d are known too,
// else per pixel. Runs of negative sums keep their table in t[1], the others
// in t[0], so that rows which alternate do not build tables again.
void PaintOneSignRun(PaintRunFn paintRun, const PlasmaFrame& f, const ColumnStrip& c, const RowSum& r, int32_t i0,
                     int32_t i1, bool negative, double lower, double upper, FoldedPalette t[2], RunScratch* w,
                     uint8_t* pRow) {
    const int gSign = SignOver(lower, upper, f.d);
    const int rSign = SignOver(lower, upper, f.d2);
    if (gSign == 0 || rSign == 0) {
        PaintSignedRun(f, c, r, i0, i1, pRow);
        return;
    }
    FoldedPalette* table = &t[negative ? 1 : 0];
    UseFolded(f, negative, static_cast<uint32_t>(f.d) + (gSign < 0), static_cast<uint32_t>(f.d2) + (rSign < 0), table);
    PaintFoldedRun(paintRun, f, c, r, i0, i1, true, *table, w, pRow);
}

// Whether leading column i's 8.24 sum S is negative. Where S is below 5
// units from 0, s may have the other sign, but such a pixel is flagged as
// near a whole number in any run and painted by the 8.24 sum or the exact
// arithmetic, whatever the run's table.
inline bool SumNegative(const ColumnStrip& c, const RowSum& r, int32_t i) { return c.lowFixed[i] + r.fixed < 0; }

// Columns [0, p), where some sums may be negative: split into runs of one
// sign of S, each folded as far as the signs of s + d and s + 2d allow. The
// strip's bounds of u bound each run's sums.
void PaintLeadingColumns(PaintRunFn paintRun, const PlasmaFrame& f, const ColumnStrip& c, const RowSum& r, int32_t p,
                         FoldedPalette t[2], RunScratch* w, uint8_t* pRow) {
    const double lower = c.uMin + r.approx - kBoundSlack;
    const double upper = c.uMax + r.approx + kBoundSlack;
    for (int32_t i = 0, j = 0; i < p; i = j) {
        const bool negative = SumNegative(c, r, i);
        for (j = i + 1; j < p && SumNegative(c, r, j) == negative; ++j) {
        }
        PaintOneSignRun(paintRun, f, c, r, i, j, negative, negative ? lower : 0, negative ? 0 : upper, t, w, pRow);
    }
}

// One row of one strip.
void PaintStripRow(PaintRunFn paintRun, const PlasmaFrame& f, const ColumnStrip& c, const RowSum& r,
                   FoldedPalette t[2], RunScratch* w, uint8_t* pRow) {
    if (c.exact && c.integral && r.exact && r.integral) {
        // Whole-number sums truncate to themselves whatever their sign.
        UseFolded(f, 0, static_cast<uint32_t>(f.d), static_cast<uint32_t>(f.d2), &t[0]);
        PaintFoldedRun(paintRun, f, c, r, 0, c.n, false, t[0], w, pRow);
        return;
    }
    // From column p on every sum is positive: on most rows from the first
    // (the suffix minima grow with the column).
    int32_t lo = 0;
    int32_t hi = c.nLow > 0 && c.lowSuffixMin[0] + r.approx > kBoundSlack ? 0 : c.nLow;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (c.lowSuffixMin[mid] + r.approx > kBoundSlack) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    const int32_t p = lo;
    PaintLeadingColumns(paintRun, f, c, r, p, t, w, pRow);
    if (p == c.n) return;

    // lower <= s <= upper over [p, n).
    const double sMin = c.uMin + r.approx - kBoundSlack;
    const double upper = c.uMax + r.approx + kBoundSlack;
    PaintOneSignRun(paintRun, f, c, r, p, c.n, false, sMin > 0 ? sMin : 0, upper, t, w, pRow);
}

}  // namespace

RowBias MakeRowBias(uint32_t row816, bool checked) {
    const uint32_t guard = checked ? static_cast<uint32_t>(kGuard16) : 0;
    const uint32_t row = (row816 & 0xffffffu) + guard;
    const uint32_t fracAdd = row & 0xffffu;
    RowBias bias{};
    bias.rowWhole = static_cast<uint8_t>(row >> 16);  // the carry out of fraction + guard included
    bias.fracAdd = static_cast<int16_t>(static_cast<int32_t>(fracAdd) - (fracAdd >= 0x8000u ? 0x10000 : 0));
    bias.carryAbove = static_cast<int16_t>(0x7fff - static_cast<int32_t>(fracAdd));
    bias.nearBelow = static_cast<int16_t>(static_cast<int32_t>(2 * guard) - 0x8000);
    return bias;
}

void SplitColumns(ColumnStrip* c) {
    for (int32_t i = 0; i < c->n + kPadding; ++i) {
        c->whole[i] = static_cast<uint8_t>(c->low[i] >> 24);
        c->frac[i] = static_cast<int16_t>(static_cast<int32_t>((c->low[i] >> 8) & 0xffffu) - 0x8000);
        c->fracLanes[FracLanePosition(i)] = c->frac[i];
    }
}

void MarkFractions(ColumnStrip* c) {
    memset(c->fractions, 0, sizeof c->fractions);
    for (int32_t i = 0; i < c->n; ++i) {
        const uint32_t f = static_cast<uint32_t>(static_cast<int32_t>(c->frac[i]) + 0x8000);
        c->fractions[f >> 5] |= uint32_t{1} << (f & 31u);
    }
}

// A column of fraction F is flagged where (F + B) mod 2^16 < 2 * guard,
// B = fracAdd mod 2^16: F in [-B, -B + 2 * guard) mod 2^16, a window of
// bits that may run into the next word (the last word's next is the first).
bool FlagsAnyColumn(const ColumnStrip& c, const RowBias& checked) {
    constexpr uint32_t kWords = sizeof c.fractions / sizeof c.fractions[0];
    const uint32_t first = (0x10000u - static_cast<uint16_t>(checked.fracAdd)) & 0xffffu;
    const uint32_t width = static_cast<uint32_t>(static_cast<int32_t>(checked.nearBelow) + 0x8000);
    const uint32_t word = first >> 5;
    const uint32_t bit = first & 31u;
    uint32_t bits = c.fractions[word] >> bit;
    if (bit + width > 32) bits |= c.fractions[(word + 1) % kWords] << (32 - bit);
    return (bits & ((uint32_t{1} << width) - 1)) != 0;
}

void PaintPlasmaColumnsWith(PaintRunFn paintRun, PlasmaWork* pWork, uint8_t* pOut, int32_t x0, int32_t x1,
                            int32_t nHeight, int32_t d, int32_t t1) {
    if (x0 < 0 || x1 <= x0 || nHeight <= 0) return;
    const size_t nWindow = static_cast<size_t>(x1 - x0);
    PlasmaFrame f{};  // about 900 bytes: the rest lives in the work area
    SetUpFrame(d, t1, &pWork->palettes, &f);
    const SineTable* pSines = &pWork->sines;
    // SetUpStrip writes every entry of a strip's tables before they are read.
    ColumnStrip& c = pWork->strip;
    FoldedPalette* t = pWork->folded;
    t[0].valid = false;  // built for the last frame's palettes
    t[1].valid = false;
    RunScratch& w = pWork->scratch;
    for (int32_t xs = x0, n = 0; xs < x1; xs += n) {
        n = x1 - xs < kFastStrip ? x1 - xs : kFastStrip;
        SetUpStrip(f, pSines, xs, n, &c);
        for (int32_t y = 0; y < nHeight; ++y) {
            RowSum r{};
            SetUpRow(f, pSines, c, y, &r);
            uint8_t* pRow = pOut + (static_cast<size_t>(y) * nWindow + static_cast<size_t>(xs - x0)) * 3;
            PaintStripRow(paintRun, f, c, r, t, &w, pRow);
        }
    }
}

}  // namespace tcap
