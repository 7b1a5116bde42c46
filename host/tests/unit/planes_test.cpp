// verify's per-plane comparison and block damage, and its colour fit:
// differences built to land on one plane, a square painted over a frame,
// and each colour mistake applied to a painting.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "fast_paths.h"
#include "test_frames.h"
#include "verify/colour_fit.h"
#include "verify/planes.h"

namespace tcap_host {
namespace {

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, floor(v + 0.5)))); }

TEST(PlaneComparer, ScoresEachPlane) {
    const int32_t w = 33, h = 17;  // odd: partial 2x2 groups at the edges
    const std::vector<uint8_t> painted = Plasma(w, h, 7, 3000);
    PlaneComparer comparer(w, h);
    const PlaneErrors same = comparer.Compare(painted.data(), painted.data());
    EXPECT_TRUE(std::isinf(same.LowestPsnr()));
    EXPECT_EQ(FormatPlanePsnr(same), "Y inf, Cb inf, Cr inf dB (RGB inf)");

    // Grey moves luma alone: every channel +4 (no byte of the painting is
    // above 251 in these channels: checked below).
    std::vector<uint8_t> grey = painted;
    for (uint8_t& b : grey) b = Clamp(b + 4);
    bool bClipped = false;
    for (const uint8_t b : painted) bClipped |= b > 251;
    if (!bClipped) {
        const PlaneErrors e = comparer.Compare(grey.data(), painted.data());
        EXPECT_NEAR(e.Psnr(kPlaneY), 20 * log10(255.0 / 4), 1e-9);
        EXPECT_TRUE(std::isinf(e.Psnr(kPlaneCb)));
        EXPECT_TRUE(std::isinf(e.Psnr(kPlaneCr)));
    }

    // Blue up and down on alternate columns and rows: the 2x2 averages of
    // chroma cancel (4:2:0 cannot keep it), luma does not.
    // Only on blue values that can move both ways: clamp the painting's.
    const int32_t we = w & ~1, he = h & ~1;
    std::vector<uint8_t> high = painted;
    for (size_t i = 0; i < high.size(); i += 3) high[i] = static_cast<uint8_t>(std::min<int>(high[i], 240));
    std::vector<uint8_t> highChecker = high;
    for (int32_t y = 0; y < he; ++y) {
        for (int32_t x = 0; x < we; ++x) {
            uint8_t& b = highChecker[(static_cast<size_t>(y) * w + x) * 3];
            b = static_cast<uint8_t>(b + ((x + y) % 2 ? -4 : 4));
        }
    }
    // The last column and row are left alone (odd size): those samples are
    // unchanged.
    const PlaneErrors c = comparer.Compare(highChecker.data(), high.data());
    EXPECT_TRUE(std::isinf(c.Psnr(kPlaneCb)));
    EXPECT_TRUE(std::isinf(c.Psnr(kPlaneCr)));
    const double dy = 117.0 / 1024 * 4;
    const double n = static_cast<double>(we) * he;
    EXPECT_NEAR(c.Psnr(kPlaneY), 10 * log10(255.0 * 255.0 * w * h / (n * dy * dy)), 1e-6);
}

// A frame far wider than usual, every byte as far off as it can be: the
// byte sums stay exact (a row pair's squares exceed 2^31 from about 5 500
// pixels across).
TEST(PlaneComparer, SumsAWideFrameExactly) {
    const int32_t w = 8000, h = 2;
    const std::vector<uint8_t> black(static_cast<size_t>(w) * h * 3, 0), white(black.size(), 255);
    PlaneComparer comparer(w, h);
    const PlaneErrors e = comparer.Compare(white.data(), black.data());
    EXPECT_EQ(e.rgbSse, 255.0 * 255.0 * static_cast<double>(white.size()));
    EXPECT_EQ(e.nDiffBytes, white.size());
}

TEST(PlaneComparer, FindsASmallDamagedRegion) {
    const int32_t w = 160, h = 96;
    const std::vector<uint8_t> painted = Plasma(w, h, 300, 20000);
    const std::vector<uint8_t> coded = Noisy(painted, 3, 5);
    PlaneComparer comparer(w, h);
    std::vector<double> blocks;
    comparer.Compare(coded.data(), painted.data(), &blocks);
    EXPECT_EQ(comparer.FindDamage(blocks, 30).nBlocks, 0) << "coding noise alone is no damage";

    // An 8x8 black square at (76, 44): it covers parts of blocks 4 and 5
    // across, 2 and 3 down.
    std::vector<uint8_t> damaged = coded;
    for (int32_t y = 44; y < 52; ++y) {
        for (int32_t x = 76; x < 84; ++x) {
            for (int c = 0; c < 3; ++c) damaged[(static_cast<size_t>(y) * w + x) * 3 + c] = 0;
        }
    }
    const PlaneErrors e = comparer.Compare(damaged.data(), painted.data(), &blocks);
    const Damage damage = comparer.FindDamage(blocks, 30);
    EXPECT_EQ(damage.nBlocks, 4);
    EXPECT_EQ(damage.x0, 64);
    EXPECT_EQ(damage.y0, 32);
    EXPECT_EQ(damage.x1, 95);
    EXPECT_EQ(damage.y1, 63);
    EXPECT_LT(damage.psnr, 20);
    EXPECT_GT(damage.typicalPsnr, 35);
    EXPECT_GT(e.LowestPsnr(), 25) << "the frame as a whole hardly notices";
}

// Each mistake applied to a painting, through 8-bit rounding and a little
// coding noise: named. A clean frame and one with noise alone: nothing.
TEST(ColourFit, NamesTheMistake) {
    const int32_t w = 128, h = 96;
    std::vector<std::vector<uint8_t>> paintings;
    for (int32_t d = 100; d < 400; d += 100) paintings.push_back(Plasma(w, h, d, 90000 + d * 33));
    auto apply = [&](const ColourTransform& t, const std::vector<uint8_t>& p) {
        std::vector<uint8_t> out(p.size());
        for (size_t i = 0; i < p.size(); i += 3) {
            const double rgb[3] = {static_cast<double>(p[i + 2]), static_cast<double>(p[i + 1]), static_cast<double>(p[i])};
            for (int c = 0; c < 3; ++c) {
                out[i + 2 - static_cast<size_t>(c)] = Clamp(t.m[c][0] * rgb[0] + t.m[c][1] * rgb[1] + t.m[c][2] * rgb[2] + t.m[c][3]);
            }
        }
        return Noisy(out, 2, 9);
    };
    std::vector<ColourMistake> cases = ColourMistakes();
    ColourMistake shift = {"levels shifted by +6", ColourTransform()};
    for (int c = 0; c < 3; ++c) shift.transform.m[c][3] = 6;
    cases.push_back(shift);
    cases.push_back({"", ColourTransform()});
    // Contrast cut by a fifth about mid-grey: no usual mistake explains it
    // nearly as well as the free fit, though a level shift gains on it.
    ColourMistake contrast = {"", ColourTransform()};
    for (int c = 0; c < 3; ++c) contrast.transform.m[c][c] = 0.8, contrast.transform.m[c][3] = 0.2 * 128;
    cases.push_back(contrast);
    for (const ColourMistake& mistake : cases) {
        ColourFit fit;
        for (const auto& p : paintings) {
            const std::vector<uint8_t> r = apply(mistake.transform, p);
            fit.Add(r.data(), p.data(), w, h);
        }
        const ColourDiagnosis diagnosis = fit.Diagnose();
        SCOPED_TRACE(mistake.pszName);
        ASSERT_TRUE(diagnosis.bFitted);
        EXPECT_EQ(diagnosis.mistake, mistake.pszName) << FormatTransform(diagnosis.fitted);
        EXPECT_GE(diagnosis.psnrFitted, diagnosis.psnrAsRecorded);
    }
}

TEST(ColourFit, PrintsTheTransform) {
    EXPECT_EQ(FormatTransform(ColourTransform()),
              "R' = 1.000 R +0.000 G +0.000 B +0.0; G' = 0.000 R +1.000 G +0.000 B +0.0; B' = 0.000 R +0.000 G +1.000 B +0.0");
    ColourFit empty;
    EXPECT_FALSE(empty.Diagnose().bFitted);
}

}  // namespace
}  // namespace tcap_host
