// The fast plasma painter against the straightforward one, byte for byte, on
// every path this CPU can run: frames chosen to sit on the places where the
// fast arithmetic has to hand over to the exact one (sums on or near whole
// numbers, negative sums, sums whose sign changes across the frame, strip
// edges), plus a deterministic stream of random frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fast_kernels.h"
#include "emulation.h"
#include "fast_paths.h"
#include "frames.h"
#include "tcap_internal.h"

namespace {

using tcap::SimdPath;

struct PlasmaCase {
    int32_t width;
    int32_t height;
    int32_t d;
    int32_t t1;
    const char* what;
};

std::string Describe(const PlasmaCase& c) {
    char text[160];
    std::snprintf(text, sizeof text, "%dx%d d=%d T1=%d (%s)", c.width, c.height, c.d, c.t1, c.what);
    return text;
}

using tcap::PathName;

const SimdPath kAllPaths[] = {SimdPath::kScalar, SimdPath::kSse2, SimdPath::kAvx2, SimdPath::kAvx512};

std::vector<SimdPath> RunnablePaths() {
    std::vector<SimdPath> paths;
    for (SimdPath path : kAllPaths) {
        if (tcap::PathRuns(path)) paths.push_back(path);
    }
    return paths;
}

// The reference frame, then every runnable path and the dispatching painter.
void ExpectMatchesReference(const PlasmaCase& c) {
    SCOPED_TRACE(Describe(c));
    GuardedFrame reference(BytesOf(c.width, c.height));
    tcap::PaintPlasmaReference(reference.data(), c.width, c.height, c.d, c.t1);
    ASSERT_TRUE(reference.GuardIntact());
    for (SimdPath path : RunnablePaths()) {
        GuardedFrame fast(BytesOf(c.width, c.height));
        tcap::PaintPlasmaOn(path, fast.data(), c.width, c.height, c.d, c.t1);
        EXPECT_TRUE(fast.GuardIntact()) << PathName(path) << " path wrote outside the frame";
        EXPECT_TRUE(SameFrame(reference.data(), fast.data(), reference.bytes(), c.width)) << PathName(path) << " path";
    }
    GuardedFrame chosen(BytesOf(c.width, c.height));
    tcap::PaintPlasma(chosen.data(), c.width, c.height, c.d, c.t1);
    EXPECT_TRUE(chosen.GuardIntact());
    EXPECT_TRUE(SameFrame(reference.data(), chosen.data(), reference.bytes(), c.width)) << "PaintPlasma";
    // As Read_Packet paints: with the manager's table of sines, filled for the
    // whole frame or, mixing table and computed sines, for a few columns only.
    // The work area is reused from frame to frame, as the manager's is.
    static tcap::PlasmaWork* const work = static_cast<tcap::PlasmaWork*>(calloc(1, sizeof(tcap::PlasmaWork)));
    for (int32_t filled : {c.width > c.height ? c.width : c.height, 7}) {
        work->sines.n = 0;
        tcap::FillSineTable(&work->sines, filled);
        GuardedFrame tabled(BytesOf(c.width, c.height));
        tcap::PaintPlasma(work, tabled.data(), c.width, c.height, c.d, c.t1);
        EXPECT_TRUE(tabled.GuardIntact());
        EXPECT_TRUE(SameFrame(reference.data(), tabled.data(), reference.bytes(), c.width))
            << "PaintPlasma with " << work->sines.n << " sines in the table";
    }
}

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

// Frames on the boundaries of the fast arithmetic. Sizes stay small: under
// qemu-i386 the reference painter is slow.
const PlasmaCase kBoundaryCases[] = {
    {1, 1, 1, 0, "smallest frame"},
    {1, 1, 1, 100000, "smallest frame, waves"},
    {1001, 3, 12345, 100000, "odd width"},
    {17, 5, 3, 5000, "width one past a vector of 16"},
    {15, 7, 9, 70000, "width below a vector"},
    {3, 200, 19148, 100000, "tall and narrow"},
    {4, 3, 10, 0, "no waves: whole-number sums"},
    {8, 4, 1, 5000, "weak waves"},
    {64, 64, 0, 0, "d = 0 and T1 = 0"},
    {97, 61, 0, 100000, "d = 0: row wave exactly 0, column 0 and row 0 whole"},
    {2049, 2, 1, 5000, "one column past a strip"},
    {2050, 3, 77, 0, "past a strip, no waves"},
    // Both waves near -150 around the first rows and columns: negative sums,
    // s + d negative for small positive d and mixed for negative d.
    {180, 120, 19148, 100000, "waves at their strongest, negative near the corner"},
    {200, 150, 72, 100000, "column wave near -150, s + d crosses zero"},
    {200, 150, -72, 100000, "both waves negative, d negative"},
    {200, 150, 2529, 94248, "row wave at its peak"},
    {150, 100, -300, 111527, "column wave at its peak, d negative"},
    // Whole-number and near-whole sums: with tiny waves nearly every sum
    // lies within the guard band, and the sign of the tiny wave decides
    // between n and n - 1.
    {120, 40, 0, 1, "waves of 1e-8"},
    {120, 40, 0, 20, "waves across the guard band"},
    {120, 40, 5, 3, "tiny waves, d small"},
    {120, 40, -5, 7, "tiny waves, d negative"},
    {120, 40, 0, -7, "negative T1 near 0"},
    {120, 40, 0, 223053, "column swell near a zero of its sine"},
    {120, 40, 1, 188496, "row swell near a zero of its sine"},
    {120, 40, -100000, 0, "no waves, every s + d negative"},
    {120, 40, -50, 0, "no waves, s + d changes sign"},
    // d where d or 2d (a 32-bit value) changes sign or runs out of range.
    {160, 60, 1073741823, 100000, "2d just below 2^31"},
    {160, 60, 1073741824, 100000, "2d = -2^31"},
    {160, 60, 1073741825, 100000, "2d just above -2^31"},
    {160, 60, kMax - 40, 100000, "2d = -82: s + 2d changes sign"},
    {160, 60, kMax, 100000, "d = 2^31 - 1"},
    {160, 60, kMin, 100000, "d = -2^31, 2d = 0"},
    {160, 60, kMin + 30, 100000, "d near -2^31"},
    {160, 60, -1073741824, 100000, "d = -2^30"},
    {160, 60, -1, 100000, "d = -1"},
    {160, 60, 12345, kMax, "T1 = 2^31 - 1"},
    {160, 60, 12345, kMin, "T1 = -2^31"},
};

TEST(FastPainterTest, MatchesReferenceOnBoundaryCases) {
    for (const PlasmaCase& c : kBoundaryCases) ExpectMatchesReference(c);
}

// d and T1 drawn from ranges where the fast arithmetic has to be careful,
// and from everywhere.
int32_t DrawD(std::mt19937& random) {
    std::uniform_int_distribution<int32_t> any(kMin, kMax);
    std::uniform_int_distribution<int32_t> near(-400, 400);
    switch (random() % 6) {
        case 0: return near(random);
        case 1: return static_cast<int32_t>(1073741824u + static_cast<uint32_t>(near(random)));
        case 2: return static_cast<int32_t>(0x80000000u + static_cast<uint32_t>(near(random)));
        case 3: return static_cast<int32_t>(0xc0000000u + static_cast<uint32_t>(near(random)));
        default: return any(random);
    }
}

int32_t DrawT1(std::mt19937& random) {
    std::uniform_int_distribution<int32_t> any(kMin, kMax);
    std::uniform_int_distribution<int32_t> tiny(-60, 60);
    std::uniform_int_distribution<int32_t> minutes(0, 400000);
    switch (random() % 4) {
        case 0: return tiny(random);
        case 1: return any(random);
        default: return minutes(random);
    }
}

TEST(FastPainterTest, MatchesReferenceOnRandomFrames) {
    std::mt19937 random(20240611u);
    std::uniform_int_distribution<int32_t> width(1, 260);
    std::uniform_int_distribution<int32_t> height(1, 40);
    for (int k = 0; k < 200; ++k) {
        const PlasmaCase c = {width(random), height(random), DrawD(random), DrawT1(random), "random"};
        ExpectMatchesReference(c);
        if (HasFailure()) break;  // one frame's report is enough
    }
}

TEST(FastPainterTest, MatchesReferenceOnAVgaFrame) {
    ExpectMatchesReference({640, 480, 19148, 100000, "VGA, strongest waves"});
}

TEST(FastPainterTest, MatchesReferenceOnFullHdFrames) {
    if (UnderEmulator()) GTEST_SKIP() << "full HD frames of the reference take too long under an emulator";
    ExpectMatchesReference({1920, 1080, 19148, 100000, "full HD, strongest waves"});
    ExpectMatchesReference({1920, 1080, 7, 0, "full HD, no waves"});
    ExpectMatchesReference({1920, 1080, -2000, 100000, "full HD, s + d changes sign"});
}

// A window of columns of a frame is those columns of the whole frame, on
// every path, wherever the window starts (here inside a strip).
TEST(FastPainterTest, PaintsAWindowOfColumnsAsTheWholeFrameHasThem) {
    constexpr int32_t kWidth = 2100, kHeight = 3, kX0 = 1000;
    GuardedFrame whole(BytesOf(kWidth, kHeight));
    tcap::PaintPlasmaReference(whole.data(), kWidth, kHeight, 19148, 100000);
    static tcap::PlasmaWork* const work = static_cast<tcap::PlasmaWork*>(calloc(1, sizeof(tcap::PlasmaWork)));
    for (SimdPath path : RunnablePaths()) {
        GuardedFrame window(BytesOf(kWidth - kX0, kHeight));
        tcap::PaintPlasmaColumnsOn(path, work, window.data(), kX0, kWidth, kHeight, 19148, 100000);
        EXPECT_TRUE(window.GuardIntact()) << PathName(path);
        for (int32_t y = 0; y < kHeight; ++y) {
            const uint8_t* expected = whole.data() + BytesOf(kWidth, y) + BytesOf(kX0, 1);
            EXPECT_TRUE(SameFrame(expected, window.data() + BytesOf(kWidth - kX0, y), BytesOf(kWidth - kX0, 1),
                                  kWidth - kX0))
                << PathName(path) << ", row " << y;
        }
    }
}

// Where both waves are negative, rows alternate between runs of negative and
// positive sums near the first columns. Each sign keeps its folded table in
// the work area, so those rows build no table again: with one table shared,
// rebuilding it on every change of sign added about half the inner loop's
// time at 1920x1080.
TEST(FastPainterTest, KeepsAFoldedTableForEachSignOfTheSums) {
    static tcap::PlasmaWork* const work = static_cast<tcap::PlasmaWork*>(calloc(1, sizeof(tcap::PlasmaWork)));
    GuardedFrame frame(BytesOf(180, 120));
    tcap::PaintPlasma(work, frame.data(), 180, 120, 19148, 100000);  // both waves near -150
    ASSERT_TRUE(work->folded[0].valid);
    ASSERT_TRUE(work->folded[1].valid);
    EXPECT_EQ(work->folded[0].bOff, 0u);  // runs of positive sums
    EXPECT_EQ(work->folded[1].bOff, 1u);  // runs of negative sums: T(s) = n + 1
}

// The widest frame a host can ask for, 715827882 x 1, is too wide to paint
// whole in a test (a sinl for each column: minutes). Its first, middle and
// last columns, where the fixed-point sums are largest, against the
// reference, with strong waves and with waves so weak that most sums sit in
// the guard band.
TEST(FastPainterTest, MatchesReferenceAtTheColumnsOfTheWidestFrame) {
    constexpr int32_t kWidest = 715827882;
    constexpr int32_t kWindow = 4096;
    static tcap::PlasmaWork* const work = static_cast<tcap::PlasmaWork*>(calloc(1, sizeof(tcap::PlasmaWork)));
    tcap::FillSineTable(&work->sines, tcap::kSineTableSize);
    const int32_t kD[] = {19148, 3};
    const int32_t kT1[] = {100000, 20};
    for (int32_t x0 : {0, kWidest / 2, kWidest - kWindow}) {
        for (size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(::testing::Message() << "columns " << x0 << " to " << x0 + kWindow - 1 << ", d " << kD[k]
                                              << ", T1 " << kT1[k]);
            GuardedFrame reference(BytesOf(kWindow, 1));
            tcap::PaintPlasmaReferenceColumns(reference.data(), x0, x0 + kWindow, 1, kD[k], kT1[k]);
            for (SimdPath path : RunnablePaths()) {
                GuardedFrame fast(BytesOf(kWindow, 1));
                tcap::PaintPlasmaColumnsOn(path, work, fast.data(), x0, x0 + kWindow, 1, kD[k], kT1[k]);
                EXPECT_TRUE(fast.GuardIntact()) << PathName(path);
                EXPECT_TRUE(SameFrame(reference.data(), fast.data(), reference.bytes(), kWindow)) << PathName(path);
            }
        }
    }
}

TEST(FastPainterTest, PaintsNothingForEmptySizes) {
    const struct {
        int32_t width;
        int32_t height;
    } kSizes[] = {{0, 5}, {5, 0}, {0, 0}, {-1, 5}, {5, -3}, {kMin, kMin}};
    for (const auto& size : kSizes) {
        for (SimdPath path : RunnablePaths()) {
            GuardedFrame frame(0);
            tcap::PaintPlasmaOn(path, frame.data(), size.width, size.height, 1, 100000);
            EXPECT_TRUE(frame.GuardIntact()) << size.width << "x" << size.height << " on " << PathName(path);
        }
    }
}

// The inner loops at the edges of the guard band. The argument for
// exactness bounds the error of the 8.16 sums by 2.01 units of 2^-16, so
// every pixel whose sum lies within 3 units of a whole number (fraction 0, 1,
// 2, 2^16 - 2, 2^16 - 1) must be handed to the exact arithmetic. Columns and
// rows are constructed so that their sums land on each of those fractions,
// and on each side of the band's edges, for several row values.
TEST(GuardBandTest, EveryPathFlagsTheSumsTheArgumentCannotDecide) {
    const uint32_t kFractions[] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 0x7fff, 0x8000, 0x8001, 65529, 65530, 65531,
                                   65532, 65533, 65534, 65535};
    constexpr int32_t kRequired = 3;  // from the argument: |error| < 2.01
    tcap::FoldedPalette palette{};
    for (uint32_t k = 0; k < 256; ++k) {
        palette.planes[0][k] = static_cast<uint8_t>(k);
        palette.planes[1][k] = static_cast<uint8_t>(255u - k);
        // Red repeats after 128 entries, as the real palette does (PaintRunFn).
        palette.planes[2][k] = static_cast<uint8_t>((k & 127u) ^ 0x5au);
        palette.pixel[k] = k | (255u - k) << 8 | ((k & 127u) ^ 0x5au) << 16;
    }
    constexpr int32_t kN = 200;
    std::mt19937 random(7u);
    static tcap::ColumnStrip strip;
    // Runs from the start of a block of 64 columns, from inside one, and
    // within one.
    const struct {
        int32_t i0;
        int32_t n;
    } kRuns[] = {{0, kN}, {37, kN}, {70, 20}};
    for (const auto& run : kRuns) {
        const int32_t i0 = run.i0;
        const int32_t n = run.n;
        for (uint32_t rowFrac : {0u, 1u, 3u, 12345u, 0x8000u, 65533u, 65535u}) {
            for (uint32_t rowWhole : {0u, 17u, 255u}) {
                const uint32_t row816 = rowWhole << 16 | rowFrac;
                const tcap::RowBias bias = tcap::MakeRowBias(row816, true);
                uint32_t target[kN];
                uint8_t whole[kN];
                strip.n = i0 + n;
                std::fill(std::begin(strip.low), std::end(strip.low), 0u);
                for (int32_t i = 0; i < n; ++i) {
                    target[i] = kFractions[static_cast<size_t>(i) % (sizeof kFractions / sizeof kFractions[0])];
                    whole[i] = static_cast<uint8_t>(random());
                    const uint32_t f = (target[i] - rowFrac) & 0xffffu;  // column fraction: the sum lands on target
                    strip.low[i0 + i] = uint32_t{whole[i]} << 24 | f << 8;
                }
                tcap::SplitColumns(&strip);
                for (SimdPath path : RunnablePaths()) {
                    SCOPED_TRACE(::testing::Message() << PathName(path) << ", run from column " << i0 << ", row "
                                                      << rowWhole << " + " << rowFrac << "/65536");
                    static tcap::RunScratch scratch;
                    GuardedFrame out(BytesOf(n, 1));
                    tcap::PlasmaRunOn(static_cast<int32_t>(path))(strip, i0, n, bias, palette, &scratch, out.data());
                    EXPECT_TRUE(out.GuardIntact());
                    for (int32_t i = 0; i < n; ++i) {
                        const uint32_t f = target[i];
                        const bool flagged = (scratch.masks[i / 16] >> (i % 16) & 1u) != 0;
                        const bool undecided = f < static_cast<uint32_t>(kRequired) || f > 65536u - kRequired;
                        if (undecided) {
                            EXPECT_TRUE(flagged) << "pixel " << i << ": fraction " << f << " is not handed over";
                            continue;
                        }
                        if (f >= 8 && f <= 65528) {
                            EXPECT_FALSE(flagged) << "pixel " << i << ": fraction " << f;
                        }
                        if (flagged) continue;
                        // floor of (column + row) in 8.16: the column's fraction is
                        // f - rowFrac mod 2^16, so a carry came out where f < rowFrac.
                        const uint32_t index = (whole[i] + rowWhole + (f < rowFrac ? 1u : 0u)) & 255u;
                        uint32_t px = 0;
                        std::memcpy(&px, out.data() + 3 * i, 3);
                        EXPECT_EQ(px, palette.pixel[index] & 0xffffffu) << "pixel " << i << ": fraction " << f;
                    }
                }
            }
        }
    }
}

// A row runs the loops' flag work only where some column of the strip is
// near a whole number with it: the bit window of the strip's fractions must
// find exactly the columns the checked bias flags, across the ends of the
// bitmap's words and past 2^16 back to 0.
TEST(GuardBandTest, TheStripsFractionsTellWhichRowsFlagAColumn) {
    static tcap::ColumnStrip strip;
    const uint32_t kColumnFractions[] = {0, 5, 31, 32, 63, 64, 127, 4000, 0x7fff, 0x8000, 65472, 65533, 65535};
    std::mt19937 random(11u);
    for (uint32_t fraction : kColumnFractions) {
        strip.n = 1;
        strip.frac[0] = static_cast<int16_t>(static_cast<int32_t>(fraction) - 0x8000);
        tcap::MarkFractions(&strip);
        for (uint32_t k = 0; k < 2000; ++k) {
            // Rows around the ones that put this column at a whole number, and others.
            const uint32_t rowFrac = k < 40 ? (0x10000u - fraction + k - 20) & 0xffffu : random() & 0xffffu;
            const tcap::RowBias bias = tcap::MakeRowBias(static_cast<uint32_t>(random() & 0xffu) << 16 | rowFrac, true);
            const bool flagged =
                static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(strip.frac[0]) + static_cast<uint16_t>(bias.fracAdd))) <
                bias.nearBelow;
            EXPECT_EQ(tcap::FlagsAnyColumn(strip, bias), flagged) << "column fraction " << fraction << ", row " << rowFrac;
        }
    }
}

// The path the dispatcher takes must be the one the CPU calls for: the one
// the test run names (TCAP_EXPECT_SIMD_PATH, set by the entries that run the
// tests on an emulated CPU or natively on a CPU with AVX-512), or else the
// widest the CPU runs.
TEST(PathChoiceTest, TakesThePathTheCpuCallsFor) {
    EXPECT_TRUE(tcap::PathRuns(SimdPath::kScalar));
    EXPECT_TRUE(tcap::PathRuns(tcap::ChosenPath()));
    if (sizeof(void*) == 8) {
        EXPECT_TRUE(tcap::PathRuns(SimdPath::kSse2));  // part of x86-64
    }
    SimdPath widest = SimdPath::kScalar;
    for (SimdPath path : kAllPaths) {
        if (tcap::PathRuns(path)) widest = path;
    }
    EXPECT_EQ(tcap::ChosenPath(), widest);
    if (const char* expected = std::getenv("TCAP_EXPECT_SIMD_PATH")) {
        EXPECT_STREQ(PathName(tcap::ChosenPath()), expected);
    }
}

// The solid fill on every path: the bytes FillSolid writes, whole pixels
// only, nothing outside the frame, at sizes around each path's block.
TEST(FastFillTest, MatchesFillSolidOnEveryPath) {
    for (int32_t pixels : {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 1000, 4097}) {
        for (int32_t extra : {0, 1, 2}) {  // byte counts that are not whole pixels
            const int32_t bytes = 3 * pixels + extra;
            GuardedFrame expected(static_cast<size_t>(bytes));
            tcap::FillSolid(expected.data(), bytes, 11, 22, 33);
            for (SimdPath path : RunnablePaths()) {
                GuardedFrame fast(static_cast<size_t>(bytes));
                tcap::FillSolidOn(path, fast.data(), bytes, 11, 22, 33);
                EXPECT_TRUE(fast.GuardIntact()) << PathName(path) << ", " << bytes << " bytes";
                EXPECT_TRUE(SameFrame(expected.data(), fast.data(), static_cast<size_t>(bytes), pixels))
                    << PathName(path) << ", " << bytes << " bytes";
            }
        }
    }
}

// The string-store fill: the bytes FillSolid writes, nothing outside the
// frame, at sizes around its 6144-byte blocks. It runs on any x86 CPU, so it
// is tested wherever the tests run, whether or not Read_Packet takes it.
TEST(FastFillTest, StringFillMatchesFillSolid) {
    for (int32_t pixels : {0, 1, 2047, 2048, 2049, 4096, 4097, 6000, 100000}) {
        for (int32_t extra : {0, 1, 2}) {
            const int32_t bytes = 3 * pixels + extra;
            GuardedFrame expected(static_cast<size_t>(bytes));
            tcap::FillSolid(expected.data(), bytes, 0, 0, 255);
            GuardedFrame strings(static_cast<size_t>(bytes));
            tcap::FillSolidStrings(strings.data(), bytes, 0, 0, 255);
            EXPECT_TRUE(strings.GuardIntact()) << bytes << " bytes";
            EXPECT_TRUE(SameFrame(expected.data(), strings.data(), static_cast<size_t>(bytes), pixels))
                << bytes << " bytes";
        }
    }
}

// Large solid frames: the first frames of a size are painted by both fills
// in turn and timed, then the faster paints the rest; every frame has the
// bytes FillSolid writes. A new size starts a new trial.
TEST(FastFillTest, ChoosesTheLargeFillByTimingItAndPaintsTheSameBytes) {
    for (int32_t pixels : {640 * 480, 320 * 240, 640 * 480}) {
        const int32_t bytes = 3 * pixels;
        GuardedFrame expected(static_cast<size_t>(bytes));
        tcap::FillSolid(expected.data(), bytes, 0, 255, 0);
        EXPECT_STREQ(tcap::LargeFillTaken(bytes), "not measured yet");
        for (int frame = 0; frame < 10; ++frame) {
            GuardedFrame fast(static_cast<size_t>(bytes));
            tcap::FillSolidFast(fast.data(), bytes, 0, 255, 0);
            EXPECT_TRUE(fast.GuardIntact()) << pixels << " pixels, frame " << frame;
            EXPECT_TRUE(SameFrame(expected.data(), fast.data(), static_cast<size_t>(bytes), pixels))
                << pixels << " pixels, frame " << frame;
        }
        EXPECT_STRNE(tcap::LargeFillTaken(bytes), "not measured yet") << pixels << " pixels";
    }
    EXPECT_STREQ(tcap::LargeFillTaken(1000), "vector stores");  // small frames are not timed
}

}  // namespace
