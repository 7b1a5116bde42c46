// verify --lossy against frames painted for known counters and tick counts
// and then disturbed as an encoder would: the waves fitted from the
// picture, tracking by counter, and the verdicts that claim nothing (an
// ambiguous frame, one not identified).
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "fast_paths.h"
#include "tcap_internal.h"
#include "test_frames.h"
#include "verify/frame_verifier.h"
#include "verify/tracking.h"
#include "verify/wave_fit.h"

namespace tcap_host {
namespace {

SearchHint Cold() {
    SearchHint hint;
    hint.dLo = 1;
    hint.dHi = 1 << 19;
    hint.tLo = 0;
    hint.tHi = 4 * 3600000;
    return hint;
}

// Row 0 and column 0 give the waves' amplitudes within the slack the search
// allows, and the counter modulo 256 among the residues tried.
TEST(WaveFit, ReadsTheWavesFromTheEdges) {
    uint8_t blue[256], green[256], red[256];
    tcap::BuildPalettes(blue, green, red);
    const struct {
        int32_t d, t1;
    } kCases[] = {{1, 61600}, {300, 20000}, {1801, 61000}, {9000, 300000}};
    for (const auto& c : kCases) {
        const std::vector<uint8_t> frame = Noisy(Plasma(160, 120, c.d, c.t1), 3, 11);
        const WaveFit fit = FitWaves(frame.data(), 160, 120, blue, green, red);
        const double sa = sin(c.t1 / kColumnPeriod), sb = sin(c.t1 / kRowPeriod);
        SCOPED_TRACE(testing::Message() << "d " << c.d << " T1 " << c.t1);
        ASSERT_TRUE(fit.bValid);
        EXPECT_NEAR(fit.a, ColumnAmplitude(c.d) * sa * sa, 3);
        EXPECT_NEAR(fit.b, RowAmplitude(c.d) * sb * sb, 3);
        EXPECT_NE(std::find(fit.residues.begin(), fit.residues.end(), c.d & 255), fit.residues.end());
    }
}

// From a cold start, far beyond the first thousand counters: a (d, T1) that
// reproduces the frame to the noise, then the next frames by counter.
TEST(LossyVerifier, FindsAFrameFarIntoARunAndFollowsIt) {
    const int32_t w = 160, h = 120;
    FrameVerifier verifier(w, h, true);
    TickTracker tracker({}, TickTracker::Bounds());
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t d = 1801 + k, t1 = 61000 + 33 * k;
        const std::vector<uint8_t> frame = Noisy(Plasma(w, h, d, t1), 3, 7 + static_cast<uint32_t>(k));
        const FrameVerdict v = verifier.Check(frame.data(), tracker.Hint(static_cast<uint32_t>(k)), 30);
        SCOPED_TRACE(testing::Message() << "d " << d);
        ASSERT_EQ(v.kind, FrameKind::kPlasma);
        EXPECT_FALSE(v.bAmbiguous);
        EXPECT_EQ(v.d & 255, d & 255);
        EXPECT_GT(v.planes.LowestPsnr(), 36) << "as close as the noise allows";
        if (k > 0) {
            EXPECT_EQ(v.d, tracker.Hint(static_cast<uint32_t>(k)).dExpected) << "found by counter, after the first";
        }
        tracker.Placed(v.d, v.t1);
    }
}

// A freshly loaded plug-in's run at 30 frames/s: the waves are flat for the
// first seconds, so a frame allows a wide interval of tick counts; as they
// grow, the interval narrows. Every frame's interval holds the tick count it
// was painted at, and nothing is claimed: tracking that followed a guessed
// tick count drifted backwards while the waves were flat, and the frames
// compared with flat paintings once the waves had grown came out damaged.
TEST(LossyVerifier, HoldsTheTickCountWhileTheWavesGrow) {
    const int32_t w = 160, h = 120;
    FrameVerifier verifier(w, h, true);
    TickTracker tracker({}, TickTracker::Bounds());
    for (int32_t k = 0; k < 160; ++k) {
        const int32_t d = 1 + k, t1 = 1900 + 33 * k + (k * 7) % 11;
        const std::vector<uint8_t> frame = Noisy(Plasma(w, h, d, t1), 3, static_cast<uint32_t>(k));
        const FrameVerdict v = verifier.Check(frame.data(), tracker.Hint(static_cast<uint32_t>(k)), 28);
        SCOPED_TRACE(testing::Message() << "d " << d << " T1 " << t1 << ": found d " << v.d << " T1 " << v.t1Lo << "-" << v.t1Hi);
        ASSERT_TRUE(v.Placed());
        EXPECT_EQ(v.d, d);
        EXPECT_LE(v.t1Lo, t1 + 8);
        EXPECT_GE(v.t1Hi, t1 - 8);
        EXPECT_EQ(v.damage.nBlocks, 0);
        tracker.Placed(v.d, v.t1Lo, v.t1Hi);
    }
}

// A run of frames where tracking expects them: once the expected counter
// fits as well as the frame before, the counters beside it are tried at
// one tick count each, not sampled across their windows. Counted in strips
// painted, not timed: sampling them too costs about 100 a frame here.
TEST(LossyVerifier, FramesWhereTrackingExpectsThemCostFewStrips) {
    const int32_t w = 160, h = 120, n = 16;
    PlasmaSearch search(w, h);
    TickTracker tracker({}, TickTracker::Bounds());
    int strips = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t d = 1 + k, t1 = 61000 + 33 * k;
        const std::vector<uint8_t> frame = Noisy(Plasma(w, h, d, t1), 3, static_cast<uint32_t>(k));
        const PlasmaSearch::LossyMatch m = search.IdentifyLossy(frame.data(), tracker.Hint(static_cast<uint32_t>(k)));
        ASSERT_EQ(m.best.d, d);
        if (k > 0) strips += m.strips;  // the first is searched from the picture alone
        tracker.Placed(m.best.d, m.ticks.lo, m.ticks.hi);
    }
    EXPECT_LT(strips / (n - 1), 90);
}

// Frames of a run repeated and exchanged, judged per plane: each found at
// its own counter, the one after a repeat and an exchange (two behind the
// counter expected next) too.
TEST(LossyVerifier, FindsRepeatedAndExchangedFramesByCounter) {
    const int32_t w = 640, h = 480;
    FrameVerifier verifier(w, h, true);
    TickTracker tracker({}, TickTracker::Bounds());
    const int32_t kCounters[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 19, 20, 20, 22, 21, 23, 24};
    for (uint32_t k = 0; k < std::size(kCounters); ++k) {
        const int32_t d = kCounters[k];
        const std::vector<uint8_t> frame = Plasma(w, h, d, 61005 + 32 * (d - 1));
        const FrameVerdict v = verifier.Check(frame.data(), tracker.Hint(k), 28);
        SCOPED_TRACE(testing::Message() << "frame " << k << ": d " << d << ", found d " << v.d);
        ASSERT_EQ(v.kind, FrameKind::kPlasma);
        EXPECT_EQ(v.d, d);
        if (v.Placed()) tracker.Placed(v.d, v.t1Lo, v.t1Hi);
    }
}

// A 30 frames/s run made 60 by showing every frame twice, and two frames
// exchanged: each found by tracking at its own counter, one or two behind
// the counter expected next, and placed (from the picture alone a copy
// came out at the counter after its own, or ambiguous).
TEST(LossyVerifier, FindsCopiesAndExchangesBehindTheExpectedCounter) {
    const int32_t w = 160, h = 120;
    FrameVerifier verifier(w, h, true);
    TickTracker tracker({}, TickTracker::Bounds());
    const int32_t kCounters[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 9, 8, 10, 10, 11, 11, 12, 12};
    for (uint32_t k = 0; k < std::size(kCounters); ++k) {
        const int32_t d = kCounters[k];
        const std::vector<uint8_t> frame = Noisy(Plasma(w, h, d, 61000 + 33 * (d - 1)), 3, k);
        const FrameVerdict v = verifier.Check(frame.data(), tracker.Hint(k), 28);
        SCOPED_TRACE(testing::Message() << "frame " << k << ": d " << d << ", found d " << v.d);
        EXPECT_EQ(v.d, d);
        EXPECT_TRUE(v.Placed());
        if (v.Placed()) tracker.Placed(v.d, v.t1Lo, v.t1Hi);
    }
}

// A run of frames that nothing explains (the plasma's top row and left
// column, noise within): the first surveys the counters far away, the next
// ones search only near the expectation, at a fraction of its strips (a
// survey in every frame cost as much as the first in each).
TEST(LossyVerifier, ARunOfFramesNothingExplainsSurveysNowAndThen) {
    const int32_t w = 160, h = 120;
    PlasmaSearch search(w, h);
    std::vector<int> strips;
    for (uint32_t k = 0; k < 4; ++k) {
        std::vector<uint8_t> frame = Plasma(w, h, 500 + static_cast<int32_t>(k), 80000 + 33 * static_cast<int32_t>(k));
        const std::vector<uint8_t> noise = Noisy(std::vector<uint8_t>(frame.size(), 128), 120, k);
        for (int32_t y = 1; y < h; ++y) {
            const size_t row = static_cast<size_t>(y) * w * 3;
            std::copy(noise.begin() + static_cast<std::ptrdiff_t>(row + 3), noise.begin() + static_cast<std::ptrdiff_t>(row + w * 3),
                      frame.begin() + static_cast<std::ptrdiff_t>(row + 3));
        }
        strips.push_back(search.IdentifyLossy(frame.data(), Cold()).strips);
    }
    for (size_t k = 1; k < strips.size(); ++k) EXPECT_LT(strips[k] * 2, strips[0]) << "frame " << k;
}

// A frame nothing explains (a grey field) is searched as it is, then
// swapped, flipped and both, each of those on a third of a search's budget:
// under two searches' strips in all (with whole budgets: about 2.4).
TEST(LossyVerifier, TriesTheSwappedAndFlippedLooksOnAShareOfTheBudget) {
    const int32_t w = 160, h = 120;
    const std::vector<uint8_t> grey(static_cast<size_t>(w) * h * 3, 128);
    PlasmaSearch search(w, h);
    const int oneSearch = search.IdentifyLossy(grey.data(), Cold()).strips;
    FrameVerifier verifier(w, h, true);
    EXPECT_EQ(verifier.Check(grey.data(), Cold(), 28).kind, FrameKind::kUnknown);
    EXPECT_LT(verifier.StripsPainted(), 2 * oneSearch);
}

// A swapped (red and blue) or flipped recording stays so: from its second
// frame on, the look that undid the frame before is searched first, with a
// whole budget, and tracking finds the frame at about 80 strips (searched
// as it is first, about 200-320).
TEST(LossyVerifier, SearchesTheLookThatUndidTheFrameBeforeFirst) {
    const int32_t w = 160, h = 120;
    for (const uint32_t fault : {kFaultSwapped, kFaultFlipped}) {
        FrameVerifier verifier(w, h, true);
        TickTracker tracker({}, TickTracker::Bounds());
        for (int32_t k = 0; k < 4; ++k) {
            const std::vector<uint8_t> frame = Noisy(Plasma(w, h, 1 + k, 61000 + 33 * k), 3, static_cast<uint32_t>(k));
            std::vector<uint8_t> recorded(frame.size());
            for (int32_t y = 0; y < h; ++y) {
                const int32_t from = fault == kFaultFlipped ? h - 1 - y : y;
                for (size_t i = 0; i < static_cast<size_t>(w) * 3; i += 3) {
                    const uint8_t* p = frame.data() + static_cast<size_t>(from) * w * 3 + i;
                    uint8_t* q = recorded.data() + static_cast<size_t>(y) * w * 3 + i;
                    const bool bSwap = fault == kFaultSwapped;
                    q[0] = p[bSwap ? 2 : 0], q[1] = p[1], q[2] = p[bSwap ? 0 : 2];
                }
            }
            const int64_t before = verifier.StripsPainted();
            const FrameVerdict v = verifier.Check(recorded.data(), tracker.Hint(static_cast<uint32_t>(k)), 28);
            SCOPED_TRACE(testing::Message() << "fault " << fault << ", frame " << k);
            EXPECT_TRUE(v.Placed());
            EXPECT_EQ(v.faults, fault);
            if (k > 0) {
                EXPECT_LT(verifier.StripsPainted() - before, 120);
            }
            if (v.Placed()) tracker.Placed(v.d, v.t1Lo, v.t1Hi);
        }
    }
}

// A frame found from the picture alone: the search near the expected
// counter stops once a candidate fits surely, at about half the strips it
// may spend there (about 1500 at 160x120).
TEST(LossyVerifier, AColdSearchStopsWhenACandidateFitsSurely) {
    for (const int32_t d : {300, 1801}) {
        PlasmaSearch search(160, 120);
        const std::vector<uint8_t> frame = Noisy(Plasma(160, 120, d, 61300 + 32 * d), 3, 5);
        const PlasmaSearch::LossyMatch m = search.IdentifyLossy(frame.data(), Cold());
        EXPECT_EQ(m.best.d, d);
        EXPECT_LT(m.strips, 1000) << "d " << d;
    }
}

// A recording that starts some way into a run, at a size whose search
// strip is tall (and so costly): its first frame is found from the picture
// alone, or at worst left ambiguous; it is never judged against another
// frame's painting and called poor.
TEST(LossyVerifier, FindsTheFirstFrameOfALateRecording) {
    const int32_t w = 640, h = 480;
    for (const int32_t d : {30, 45, 53}) {
        const int32_t t1 = 61300 + 32 * d;
        const std::vector<uint8_t> frame = Noisy(Plasma(w, h, d, t1), 3, static_cast<uint32_t>(d));
        FrameVerifier verifier(w, h, true);
        const FrameVerdict v = verifier.Check(frame.data(), Cold(), 28);
        SCOPED_TRACE(testing::Message() << "d " << d << ", found d " << v.d << " T1 " << v.t1);
        ASSERT_EQ(v.kind, FrameKind::kPlasma);
        if (!v.bAmbiguous) {
            EXPECT_EQ(v.d, d);
        }
        EXPECT_GT(v.planes.LowestPsnr(), 36) << "as close as the noise allows";
        EXPECT_EQ(v.damage.nBlocks, 0);
    }
}

// Lossless frames of a capture whose second frame the strip placed some
// 70 ms off its tick count, which left one block of the whole frame far off:
// no damage is claimed, as a tick count nearby clears it.
TEST(LossyVerifier, ClaimsNoDamageOnALosslessFrame) {
    const int32_t w = 160, h = 120;
    FrameVerifier verifier(w, h, true);
    TickTracker tracker({}, TickTracker::Bounds());
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t d = 1 + k, t1 = 61063 + 32 * k;
        const std::vector<uint8_t> frame = Plasma(w, h, d, t1);
        const FrameVerdict v = verifier.Check(frame.data(), tracker.Hint(static_cast<uint32_t>(k)), 28);
        SCOPED_TRACE(testing::Message() << "d " << d << ", found d " << v.d << " T1 " << v.t1);
        ASSERT_EQ(v.kind, FrameKind::kPlasma);
        EXPECT_EQ(v.damage.nBlocks, 0);
        EXPECT_GT(v.planes.LowestPsnr(), 36);
        // Where tracking expects them, found to the millisecond: reproduced
        // byte for byte (a few milliseconds off, 100-150 bytes differ).
        if (k > 0) {
            EXPECT_EQ(v.t1, t1);
            EXPECT_EQ(v.nDiffBytes, 0u);
        }
        tracker.Placed(v.d, v.t1);
    }
}

// A frame halfway between two counters fits both: ambiguous, and the
// counter beside it is named. Noise is no plasma frame: not identified.
TEST(LossyVerifier, ClaimsNothingItCannotTell) {
    const int32_t w = 160, h = 120;
    const std::vector<uint8_t> a = Plasma(w, h, 40, 20000), b = Plasma(w, h, 41, 20033);
    std::vector<uint8_t> blend(a.size());
    for (size_t i = 0; i < a.size(); ++i) blend[i] = static_cast<uint8_t>((a[i] + b[i] + 1) / 2);
    FrameVerifier verifier(w, h, true);
    SearchHint hint = Cold();
    hint.dExpected = 40;
    hint.tExpected = 20000;
    const FrameVerdict v = verifier.Check(blend.data(), hint, 30);
    EXPECT_TRUE(v.kind == FrameKind::kUnknown || v.bAmbiguous) << "d " << v.d << " margin " << v.marginDb;
    EXPECT_FALSE(v.Placed());

    const std::vector<uint8_t> noise = Noisy(std::vector<uint8_t>(a.size(), 128), 100, 3);
    FrameVerifier other(w, h, true);
    const FrameVerdict n = other.Check(noise.data(), Cold(), 30);
    EXPECT_EQ(n.kind, FrameKind::kUnknown);
    EXPECT_FALSE(n.Placed());
}

// A frame seven tenths its own counter's painting and three tenths the
// next one's: the next counter fits within about 2.4 dB. Where tracking
// expects the frame's counter it is placed (placing it there claims no
// fault, and 1 dB will do); found with no frame before it, the same frame
// is ambiguous (3 dB).
TEST(LossyVerifier, PlacesTheExpectedCounterOnASmallerMargin) {
    const int32_t w = 160, h = 120;
    const auto painted = [&](int32_t d) { return Plasma(w, h, d, 61000 + 33 * (d - 1)); };
    const std::vector<uint8_t> own = painted(41), next = painted(42);
    std::vector<uint8_t> blend(own.size());
    for (size_t i = 0; i < own.size(); ++i) blend[i] = static_cast<uint8_t>((own[i] * 7 + next[i] * 3 + 5) / 10);

    FrameVerifier verifier(w, h, true);
    TickTracker tracker({}, TickTracker::Bounds());
    for (uint32_t k = 0; k < 3; ++k) {
        const FrameVerdict v = verifier.Check(Noisy(painted(38 + static_cast<int32_t>(k)), 3, k).data(), tracker.Hint(k), 28);
        ASSERT_TRUE(v.Placed());
        tracker.Placed(v.d, v.t1Lo, v.t1Hi);
    }
    const FrameVerdict tracked = verifier.Check(blend.data(), tracker.Hint(3), 28);
    EXPECT_EQ(tracked.d, 41);
    EXPECT_TRUE(tracked.Placed()) << "margin " << tracked.marginDb;

    FrameVerifier alone(w, h, true);
    SearchHint hint = Cold();
    hint.dExpected = 41;
    hint.tExpected = 61000 + 33 * 40;
    const FrameVerdict cold = alone.Check(blend.data(), hint, 28);
    EXPECT_TRUE(cold.bAmbiguous) << "d " << cold.d << " margin " << cold.marginDb;
    EXPECT_FALSE(cold.Placed());
}

// A run whose levels a pipeline moved (every byte +12, or full range
// squeezed into 16-235): the strip is scored after the best gain and offset
// per plane, so that the shift, the same for every candidate, does not
// outweigh the palette steps that tell counters apart; each frame after the
// first is placed at its counter (scored as they are, every one came out
// ambiguous).
TEST(LossyVerifier, PlacesFramesWhoseLevelsMoved) {
    const int32_t w = 160, h = 120;
    const struct {
        const char* pszName;
        int (*move)(int);
    } kCases[] = {{"+12", [](int b) { return std::min(255, b + 12); }}, {"16-235", [](int b) { return 16 + b * 219 / 255; }}};
    for (const auto& c : kCases) {
        FrameVerifier verifier(w, h, true);
        TickTracker tracker({}, TickTracker::Bounds());
        for (int32_t k = 0; k < 6; ++k) {
            const int32_t d = 100 + k;
            std::vector<uint8_t> frame = Noisy(Plasma(w, h, d, 61000 + 33 * k), 3, static_cast<uint32_t>(k));
            for (uint8_t& b : frame) b = static_cast<uint8_t>(c.move(b));
            const FrameVerdict v = verifier.Check(frame.data(), tracker.Hint(static_cast<uint32_t>(k)), 28);
            SCOPED_TRACE(testing::Message() << c.pszName << ", d " << d << ": found d " << v.d << " margin " << v.marginDb);
            if (k > 0) {
                EXPECT_EQ(v.d, d);
                EXPECT_TRUE(v.Placed());
            }
            if (v.Placed()) tracker.Placed(v.d, v.t1Lo, v.t1Hi);
        }
    }
}

// A frame whose first 192 columns (all the strip sees) lean to the next
// counter's painting, seven tenths of it, and whose other 448 are its own
// counter's: the strip prefers the next counter by less than the margin,
// so the whole frame decides which painting it is judged against. The
// interval printed holds the tick count of that painting (the strip's
// interval was the other counter's).
TEST(LossyVerifier, JudgesAFrameWithinTheMarginAgainstThePaintingItIsCloserTo) {
    const int32_t w = 640, h = 240;
    const std::vector<uint8_t> own = Plasma(w, h, 41, 62000), next = Plasma(w, h, 42, 62033);
    std::vector<uint8_t> frame = own;
    for (int32_t y = 0; y < h; ++y) {
        for (size_t i = static_cast<size_t>(y) * w * 3; i < (static_cast<size_t>(y) * w + 192) * 3; ++i) {
            frame[i] = static_cast<uint8_t>((own[i] * 3 + next[i] * 7 + 5) / 10);
        }
    }
    FrameVerifier verifier(w, h, true);
    SearchHint hint = Cold();
    hint.dExpected = 41;
    hint.tExpected = 62000;
    const FrameVerdict v = verifier.Check(frame.data(), hint, 28);
    EXPECT_EQ(v.d, 41) << "margin " << v.marginDb << ", rival " << v.rivalD;
    EXPECT_FALSE(v.Placed()) << "within the margin all the same";
    EXPECT_TRUE(v.t1Lo <= v.t1 && v.t1 <= v.t1Hi) << "T1 " << v.t1 << ", interval " << v.t1Lo << "-" << v.t1Hi;
}

// A run with an 8x8 black square on two frames, inside the strip the
// candidates are scored on: those frames are still placed (the margin to
// the neighbouring counter is taken over more of the frame than the strip,
// where the square weighs less) and the square named.
TEST(LossyVerifier, PlacesAFrameDamagedWithinTheStrip) {
    const int32_t w = 160, h = 120;
    FrameVerifier verifier(w, h, true);
    TickTracker tracker({}, TickTracker::Bounds());
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t d = 1 + k;
        std::vector<uint8_t> frame = Noisy(Plasma(w, h, d, 61000 + 32 * k), 3, static_cast<uint32_t>(k));
        const bool bDamaged = k == 3 || k == 5;
        for (int32_t y = 24; bDamaged && y < 32; ++y) {
            std::fill(frame.begin() + (static_cast<std::ptrdiff_t>(y) * w + 40) * 3, frame.begin() + (static_cast<std::ptrdiff_t>(y) * w + 48) * 3, 0);
        }
        const FrameVerdict v = verifier.Check(frame.data(), tracker.Hint(static_cast<uint32_t>(k)), 28);
        SCOPED_TRACE(testing::Message() << "d " << d << ": found d " << v.d << " margin " << v.marginDb);
        EXPECT_EQ(v.d, d);
        EXPECT_TRUE(v.Placed());
        EXPECT_EQ(v.damage.nBlocks > 0, bDamaged);
        if (v.Placed()) tracker.Placed(v.d, v.t1Lo, v.t1Hi);
    }
}

// The timestamp list is read by counter: after a frame found at counter
// 10, any counter is expected at the tick count its own entry gives.
TEST(TickTracker, ReadsTheTimestampsByCounter) {
    TimestampList list;
    list.firstIndex = 9;  // a list trimmed to the recording: its first line is the capture's frame 9, counter 10
    for (int k = 0; k < 20; ++k) list.stamps.push_back(5000 + 40 * k + (k >= 12 ? 500 : 0));  // a stall before entry 12
    TickTracker tracker(list, TickTracker::Bounds());
    tracker.Placed(10, 4000);
    const SearchHint hint = tracker.Hint(1);
    ASSERT_TRUE(hint.ticksOf);
    EXPECT_EQ(hint.dExpected, 11);
    EXPECT_EQ(hint.ticksOf(11).expected, 4040);
    EXPECT_EQ(hint.ticksOf(14).expected, 4000 + 4 * 40) << "entry 4 of the list";
    EXPECT_EQ(hint.ticksOf(24).expected, 4000 + 14 * 40 + 500) << "entry 14, after the stall, whatever the frame's place";
}

// Without timestamps: the rate the frames were painted at, or --fps.
TEST(TickTracker, StepsByTheFrameInterval) {
    TickTracker observed({}, TickTracker::Bounds());
    for (int k = 0; k < 6; ++k) observed.Placed(100 + k, 60000 + 33 * k + (k % 2) * 20);
    EXPECT_NEAR(observed.MsPerFrame(), 33, 4);
    const TickWindow far = observed.Hint(6).ticksOf(140);  // after a gap of 35 frames
    EXPECT_NEAR(static_cast<double>(far.expected), 60000 + 33 * 40, 160);
    EXPECT_LE(far.lo, 60000 + 33 * 40);
    EXPECT_GE(far.hi, 60000 + 33 * 40);

    // A stall of half a second (a capture paused): the frames before it no
    // longer agree with those after, and the step is taken from the frames
    // since, not lost.
    TickTracker stalled({}, TickTracker::Bounds());
    for (int k = 0; k < 8; ++k) stalled.Placed(100 + k, 60000 + 33 * k + (k >= 4 ? 500 : 0));
    EXPECT_NEAR(stalled.MsPerFrame(), 33, 4);
    const TickWindow next = stalled.Hint(8).ticksOf(108);
    EXPECT_LT(next.hi - next.lo, 400) << "the window of a known step";
    EXPECT_GE(next.lo, 60000 + 33 * 7 + 500) << "never below the last frame's tick count";

    TickTracker::Bounds bounds;
    bounds.fps = 25;
    TickTracker given({}, bounds);
    given.Placed(1, 1000);
    EXPECT_EQ(given.Hint(1).ticksOf(3).expected, 1080);
}

}  // namespace
}  // namespace tcap_host
