// verify's vector loops (SSE2 in x86-64 builds, AVX2 in x86-64 and i386
// ones) against its plain ones: the byte comparison, the per-plane
// comparison and the strip fit give the same sums to the last bit, on
// frames of odd and even sizes, with every level this CPU runs. Run under an emulated CPU, TCAP_EXPECT_SIMD_PATH names the level it
// must take ("plain", "SSE2", "AVX2").
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_frames.h"
#include "verify/frame_diff.h"
#include "verify/planes.h"
#include "verify/strip_fit.h"

namespace tcap_host {
namespace {

struct FramePair {
    const char* pszName;
    std::vector<uint8_t> recorded, painted;
};

std::vector<FramePair> Pairs(int32_t w, int32_t h) {
    const std::vector<uint8_t> grey(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 128);
    const std::vector<uint8_t> random = Noisy(grey, 128, 11);  // bytes from 0 to 255
    std::vector<uint8_t> inverse = random;                     // the largest differences
    for (uint8_t& b : inverse) b = static_cast<uint8_t>(255 - b);
    const std::vector<uint8_t> plasma = Plasma(w, h, 7, 3000);
    return {{"random", Noisy(grey, 128, 12), random}, {"inverse", inverse, random}, {"plasma", Noisy(plasma, 6, 13), plasma}};
}

// The byte comparison, whole and from an odd byte on.
void ExpectSameByteComparison(const FramePair& pair, SimdLevel level) {
    const uint8_t* a = pair.recorded.data();
    const uint8_t* b = pair.painted.data();
    for (const size_t begin : {size_t{0}, size_t{37}}) {
        const Diff fast = Compare(a, b, begin, pair.recorded.size(), level);
        const Diff plain = Compare(a, b, begin, pair.recorded.size(), SimdLevel::kPlain);
        EXPECT_EQ(fast.nBytes, plain.nBytes);
        EXPECT_EQ(fast.first, plain.first);
        EXPECT_EQ(fast.sse, plain.sse);
    }
}

void ExpectSameComparison(const FramePair& pair, int32_t w, int32_t h, SimdLevel level) {
    PlaneComparer fast(w, h), plain(w, h);
    fast.UseLoops(level);
    plain.UseLoops(SimdLevel::kPlain);
    std::vector<double> fastBlocks, plainBlocks;
    const PlaneErrors a = fast.Compare(pair.recorded.data(), pair.painted.data(), &fastBlocks);
    const PlaneErrors b = plain.Compare(pair.recorded.data(), pair.painted.data(), &plainBlocks);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(a.sse[p], b.sse[p]) << "plane " << p;
        EXPECT_EQ(a.count[p], b.count[p]) << "plane " << p;
    }
    EXPECT_EQ(a.rgbSse, b.rgbSse);
    EXPECT_EQ(a.rgbCount, b.rgbCount);
    EXPECT_EQ(a.nDiffBytes, b.nDiffBytes);
    EXPECT_EQ(fastBlocks, plainBlocks);
}

// The strip at the top left: recorded in place in its frame, painted packed.
void ExpectSameStripFit(const FramePair& pair, int32_t w, int32_t h, SimdLevel level) {
    const int32_t sw = std::min(w, 101), sh = std::min(h, 256);
    const size_t rowBytes = static_cast<size_t>(w) * 3, stripBytes = static_cast<size_t>(sw) * 3;
    std::vector<uint8_t> strip;
    for (size_t y = 0; y < static_cast<size_t>(sh); ++y) {
        const uint8_t* row = pair.painted.data() + y * rowBytes;
        strip.insert(strip.end(), row, row + stripBytes);
    }
    StripFit fast, plain;
    fast.UseLoops(level);
    plain.UseLoops(SimdLevel::kPlain);
    fast.SetRecorded(pair.recorded.data(), rowBytes, sw, sh);
    plain.SetRecorded(pair.recorded.data(), rowBytes, sw, sh);
    EXPECT_EQ(fast.Sse(strip.data(), stripBytes), plain.Sse(strip.data(), stripBytes));
}

// The vector levels this build and CPU run.
std::vector<SimdLevel> Levels() {
    std::vector<SimdLevel> levels;
    for (const SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2}) {
        if (RunsSimdLevel(level)) levels.push_back(level);
    }
    return levels;
}

TEST(FastLoops, SameSumsAsThePlainOnes) {
    // Odd and even edges; the widest rows people record, in a few of them
    // (more rows add nothing: each pair of rows is summed alike).
    const int32_t sizes[][2] = {{33, 17}, {90, 60}, {161, 121}, {1920, 66}};
    for (const SimdLevel level : Levels()) {
        for (const auto& size : sizes) {
            for (const FramePair& pair : Pairs(size[0], size[1])) {
                SCOPED_TRACE(std::string(SimdLevelName(level)) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + " " +
                             pair.pszName);
                ExpectSameByteComparison(pair, level);
                ExpectSameComparison(pair, size[0], size[1], level);
                ExpectSameStripFit(pair, size[0], size[1], level);
            }
        }
    }
}

TEST(FastLoops, TakeTheLevelTheCpuRuns) {
    const char* pszExpected = getenv("TCAP_EXPECT_SIMD_PATH");
    if (!pszExpected) GTEST_SKIP() << "TCAP_EXPECT_SIMD_PATH not set: no level to expect";
    EXPECT_STREQ(SimdLevelName(BestSimdLevel()), pszExpected);
}

}  // namespace
}  // namespace tcap_host
