// tcap-host verify: identification of plasma frames painted for known frame
// counters and tick counts, each fault it names, solid frames, and its
// command line.
#include "verify/verify.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fast_paths.h"
#include "test_frames.h"
#include "verify/run_judge.h"
#include "verify/tracking.h"

namespace tcap_host {
namespace {

// Where a verifier that has seen nothing yet looks: the defaults of
// tcap-host verify.
SearchHint ColdHint() {
    const VerifyOptions defaults;
    SearchHint hint;
    hint.dLo = 1;
    hint.dHi = defaults.nMaxCounter;
    hint.tLo = 0;
    hint.tHi = defaults.nMaxTicks;
    return hint;
}

// Frames from a freshly loaded plug-in and from hosts that ran for minutes
// or an hour, with the waves weak, strong and in between, found without any
// hint (or from where the run so far expects them) and reproduced byte for
// byte.
TEST(FrameVerifier, FindsFramesFromAColdStart) {
    const struct {
        int32_t w, h, d, t1;
        int32_t dExpected = 0, tExpected = 0;  // 0: no hint
    } kCases[] = {
        {160, 120, 1, 1000},        // the first frame after loading
        {160, 120, 37, 2480},       // a second and a half in
        {160, 120, 1, 6033},        // six seconds in: the column wave's amplitude just above 1, where
                                    // amplitudes half a pixel apart both miss a quarter of row 0
        {160, 120, 1, 5533},        // five and a half seconds in: from the expected 1000, a move worked
                                    // out from the waves' slopes lands three times too far
        {320, 240, 4, 2700},        // the waves under a tenth of a pixel: the frame is the same from
                                    // T1 2479 to 2980, and a few bytes nearer at a time from 1128 on
        {640, 480, 1, 2400},        // from the expected 1000 to 2133 one byte off, then exact to 2690:
                                    // distances that only double from 1000 step over that stretch
        {320, 240, 1, 4000},        // from the expected 1000 on, the first 192 columns are reproduced and
                                    // two bytes beyond them differ: the waves', not the frame's own
        {80, 60, 6, 5364},          // five seconds in, not the first counter: the waves grow with the
                                    // square of the tick count, and their slope near the expected
                                    // tick count points past the range the edges allow
        {80, 60, 5, 7297, 4, 7231},   // swapped with the counter expected: on 60 rows every row-wave
                                      // amplitude from 0 to just above 1 fits, and the true one is 1.06
        {160, 120, 7, 4429, 7, 2791},  // expected in the middle of the ticks the frame before allowed:
                                       // a few pixels read at a repeated palette entry disagree with
                                       // the move the others call for
        {320, 240, 2900, 97000},    // the row wave near its strongest
        {320, 240, 9000, 300000},   // five minutes
        {200, 150, 108000, 3600000},  // an hour at 30 frames/s
        {97, 61, 250, 9000},        // odd sizes: rows not a multiple of 4 bytes
    };
    for (const auto& c : kCases) {
        const std::vector<uint8_t> frame = Plasma(c.w, c.h, c.d, c.t1);
        FrameVerifier verifier(c.w, c.h, false);
        SearchHint hint = ColdHint();
        if (c.dExpected != 0) {
            hint.dExpected = c.dExpected;
            hint.tExpected = c.tExpected;
            hint.bTracking = true;
        }
        const FrameVerdict v = verifier.Check(frame.data(), hint);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " d " << c.d << " T1 " << c.t1);
        ASSERT_EQ(v.kind, FrameKind::kPlasma);
        EXPECT_TRUE(v.Exact()) << "found d " << v.d << " T1 " << v.t1 << ", " << v.nDiffBytes << " bytes differ";
        EXPECT_EQ(v.faults, 0u);
        EXPECT_EQ(v.d & 255, c.d & 255);
        EXPECT_EQ(verifier.Paint(v.d, v.t1), frame) << "the verdict names a (d, T1) that reproduces the frame";
    }
}

// A counter whose scan comes within a few bytes, and those the waves', is
// searched further before any other counter the first pixel allows.
TEST(FrameVerifier, SearchesACloseCounterFurtherFirst) {
    const int32_t w = 320, h = 240;
    FrameVerifier verifier(w, h, false);
    const FrameVerdict v = verifier.Check(Plasma(w, h, 4, 2700).data(), ColdHint());
    EXPECT_TRUE(v.Exact());
    // 72 frames and 79 strips now; every other counter's strips first:
    // 1588 and 4212.
    EXPECT_LE(verifier.FramesPainted(), 200);
    EXPECT_LE(verifier.StripsPainted(), 400);
}

// A box drawn over the frame (an overlay in the pipeline): what a damaged
// frame costs to judge, in frames and strips painted (a 1920x1080 frame
// costs about 4 ms to paint and compare). The bytes that differ are
// the frame's own, not the waves', so no other tick count is painted whole
// to mend them, and a run of them is not searched for again everywhere.
// A run judge's settings for w x h frames judged in `mode`.
JudgeSettings Settings(int32_t w, int32_t h, JudgeMode mode) {
    JudgeSettings settings;
    settings.nWidth = w;
    settings.nHeight = h;
    settings.mode = mode;
    return settings;
}

std::vector<uint8_t> Boxed(int32_t w, int32_t h, int32_t d, int32_t t1) {
    std::vector<uint8_t> frame = Plasma(w, h, d, t1);
    for (int32_t y = h / 2; y < h / 2 + 20; ++y) memset(&frame[(static_cast<size_t>(y) * w + w / 2) * 3], 0, 30 * 3);
    return frame;
}

TEST(FrameVerifier, JudgesADamagedFrameWithFewPaintings) {
    const int32_t w = 1920, h = 1080;
    FrameVerifier verifier(w, h, false);
    SearchHint hint = ColdHint();
    hint.bTracking = true;
    hint.dExpected = 30;
    hint.tExpected = 62000;
    const FrameVerdict v = verifier.Check(Boxed(w, h, 30, 62000).data(), hint);
    EXPECT_EQ(v.d, 30);
    EXPECT_GT(v.nDiffBytes, 0u);
    EXPECT_TRUE(v.bOwnBytes);
    // 6 and 215 now. Painting every tick count whose region comes closer
    // than the box's bytes: 17 frames; every neighbour below a tear: over
    // a hundred; the wider search of the tick count: 297 strips.
    EXPECT_LE(verifier.FramesPainted(), 10);
    EXPECT_LE(verifier.StripsPainted(), 250);
}

TEST(VerifyRun, JudgesARunOfDamagedFramesWithFewPaintings) {
    const int32_t w = 320, h = 240;
    RunJudge judge(Settings(w, h, JudgeMode::kExact), TimestampList());
    std::vector<std::string> lines;
    int64_t before = 0;
    for (int32_t d = 30; d < 36; ++d) {
        if (d == 32) before = judge.FramesPainted();
        std::vector<uint8_t> frame = Boxed(w, h, d, 62000 + 33 * (d - 30));
        ASSERT_TRUE(judge.Judge(&frame, nullptr, &lines));
        EXPECT_EQ(judge.Verdict().d, d);
    }
    // 24 for the four frames after the first two; searched for again
    // everywhere, 71.
    EXPECT_LE(judge.FramesPainted() - before, 40);
}

// A lossy run whose capture paused for a second or for five between two
// frames: the frame after the pause is found at its own counter, far from
// the tick counts tracking allowed it, and its line says that tracking was
// taken up again there; nothing is dropped or out of order.
TEST(VerifyRun, SaysWhereALossyRunPaused) {
    const int32_t w = 160, h = 120;
    for (const int32_t pauseMs : {1000, 5000}) {
        SCOPED_TRACE(testing::Message() << "a pause of " << pauseMs << " ms");
        RunJudge judge(Settings(w, h, JudgeMode::kLossy), TimestampList());
        std::vector<std::string> lines;
        int32_t t1 = 61000;
        for (int32_t d = 1; d <= 8; ++d) {
            t1 += 33 + (d == 7 ? pauseMs : 0);
            std::vector<uint8_t> frame = Noisy(Plasma(w, h, d, t1), 3, static_cast<uint32_t>(d));
            ASSERT_TRUE(judge.Judge(&frame, nullptr, &lines));
            EXPECT_EQ(judge.Verdict().d, d);
        }
        judge.Flush(&lines);
        const auto after = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find(" d 7 ") != std::string::npos; });
        ASSERT_NE(after, lines.end());
        EXPECT_NE(after->find("tracking taken up again here"), std::string::npos) << *after;
        EXPECT_EQ(judge.Tally().Skipped(), 0u);
        EXPECT_EQ(judge.Tally().nOutOfOrder, 0u);
        EXPECT_EQ(judge.Tally().nRepeated, 0u);
    }
}

// A run of frames, each found from the one before, as a host delivers them:
// 30 frames/s, with the second readings jittering by a few milliseconds.
TEST(FrameVerifier, FollowsARun) {
    const int32_t w = 192, h = 108;
    FrameVerifier verifier(w, h, false);
    SearchHint hint = ColdHint();
    int32_t t1 = 61000;
    for (int32_t d = 1800; d < 1830; ++d) {
        t1 += 33 + (d % 3) * 2 - 2;
        const std::vector<uint8_t> frame = Plasma(w, h, d, t1);
        const FrameVerdict v = verifier.Check(frame.data(), hint);
        ASSERT_TRUE(v.Exact()) << "d " << d << " T1 " << t1 << ": found d " << v.d << " T1 " << v.t1 << ", " << v.nDiffBytes
                               << " bytes differ";
        EXPECT_EQ(v.d, d);
        hint.bTracking = true;
        hint.dExpected = v.d + 1;
        hint.tExpected = v.t1 + 33;
    }
}

// Each fault planted in a frame the verifier then checks: what it reports.
TEST(FrameVerifier, NamesFaults) {
    const int32_t w = 90, h = 60, d = 40, t1 = 20000;
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    const std::vector<uint8_t> clean = Plasma(w, h, d, t1);
    const std::vector<uint8_t> next = Plasma(w, h, d + 1, t1 + 33);

    std::vector<uint8_t> oneByte = clean;
    oneByte[rowBytes * 7 + 3 * 11 + 1] ^= 0x40;  // green of pixel (11, 7)

    std::vector<uint8_t> swapped = clean;
    for (size_t i = 0; i < swapped.size(); i += 3) std::swap(swapped[i], swapped[i + 2]);

    std::vector<uint8_t> flipped(clean.size());
    for (int32_t y = 0; y < h; ++y) {
        memcpy(&flipped[static_cast<size_t>(h - 1 - y) * rowBytes], &clean[static_cast<size_t>(y) * rowBytes], rowBytes);
    }

    std::vector<uint8_t> torn = next;  // the top 25 rows from the frame before
    memcpy(torn.data(), clean.data(), rowBytes * 25);

    const struct {
        const char* pszName;
        const std::vector<uint8_t>* pFrame;
        uint32_t faults;
        uint64_t nDiffBytes;
    } kCases[] = {
        {"clean", &clean, 0, 0},
        {"one byte", &oneByte, 0, 1},
        {"swapped", &swapped, kFaultSwapped, 0},
        {"flipped", &flipped, kFaultFlipped, 0},
        {"torn", &torn, kFaultTorn, UINT64_MAX},
    };
    for (const auto& c : kCases) {
        FrameVerifier verifier(w, h, false);
        SearchHint hint = ColdHint();
        hint.dExpected = d;
        hint.tExpected = t1;
        const FrameVerdict v = verifier.Check(c.pFrame->data(), hint);
        SCOPED_TRACE(c.pszName);
        ASSERT_EQ(v.kind, FrameKind::kPlasma);
        EXPECT_EQ(v.d, d);
        EXPECT_EQ(v.faults, c.faults);
        if (c.nDiffBytes != UINT64_MAX) {
            EXPECT_EQ(v.nDiffBytes, c.nDiffBytes);
        }
    }

    FrameVerifier verifier(w, h, false);
    SearchHint hint = ColdHint();
    hint.dExpected = d;
    hint.tExpected = t1;
    const FrameVerdict one = verifier.Check(oneByte.data(), hint);
    EXPECT_EQ(one.firstDiff, static_cast<int64_t>(rowBytes * 7 + 3 * 11 + 1));
    EXPECT_NEAR(one.psnr, 10 * log10(255.0 * 255.0 * static_cast<double>(clean.size()) / (64.0 * 64.0)), 1e-9)
        << "one byte off by 0x40";
    const std::string line = FormatVerdict(3, one, w, 0);
    EXPECT_EQ(line.substr(0, 18), "frame    3  d 40  ") << line;
    EXPECT_NE(line.find(" 1 byte differs, first at pixel (11, 7) green; PSNR "), std::string::npos) << line;

    const FrameVerdict t = verifier.Check(torn.data(), hint);
    EXPECT_EQ(t.tornRow, 25);
    EXPECT_EQ(t.tornD, d + 1);
}

// Rows laid out with the wrong stride, padded or cut: found from the bytes
// as they come, with the frame they should hold.
// A fresh plug-in's frames: the waves so flat that thousands of tick
// counts paint the same bytes. Each exact frame gives its tick count as
// the interval of those, which holds the one it was painted at.
TEST(FrameVerifier, ExactFramesOnFlatWavesGiveAnInterval) {
    const int32_t w = 90, h = 60;
    FrameVerifier verifier(w, h, false);
    TickTracker tracker({}, TickTracker::Bounds());
    for (int32_t k = 0; k < 6; ++k) {
        const int32_t d = 1 + k, t1 = 2100 + 33 * k;
        const std::vector<uint8_t> frame = Plasma(w, h, d, t1);
        const FrameVerdict v = verifier.Check(frame.data(), tracker.Hint(static_cast<uint32_t>(k)));
        SCOPED_TRACE(testing::Message() << "d " << d << " T1 " << t1 << ": found d " << v.d << " T1 " << v.t1Lo << "-" << v.t1Hi);
        ASSERT_TRUE(v.Exact());
        EXPECT_EQ(v.d, d);
        EXPECT_LE(v.t1Lo, t1);
        EXPECT_GE(v.t1Hi, t1);
        EXPECT_GT(v.t1Hi - v.t1Lo, 1000);
        tracker.Placed(v.d, v.t1Lo, v.t1Hi);
    }
}

// Frames that went by without being judged (tcapverify behind its
// frames): the next frame is looked for that many counters on, at the
// tick count the steady step gives there.
TEST(TickTracker, LooksPastFramesNotJudged) {
    TickTracker tracker({}, TickTracker::Bounds());
    for (int32_t d = 1; d <= 10; ++d) tracker.Placed(d, 5000 + 33 * d);
    EXPECT_EQ(tracker.Hint(10).dExpected, 11);
    for (int k = 0; k < 3; ++k) tracker.Passed();
    const SearchHint hint = tracker.Hint(13);
    EXPECT_EQ(hint.dExpected, 14);
    EXPECT_NEAR(static_cast<double>(hint.tExpected), 5000 + 33 * 14, 2);
    tracker.Placed(14, 5000 + 33 * 14);
    EXPECT_EQ(tracker.Hint(14).dExpected, 15) << "a frame placed ends the frames passed";
}

// The whole run over a recording whose waves are flat (a fresh plug-in):
// a counter's frame is reproduced by many tick counts, and the one its
// first search settles on can reproduce only part of the rows above a
// tear. The tear is still named, not a repeat of the counter above it.
TEST(VerifyRun, NamesATearOnFlatWaves) {
    const int32_t w = 90, h = 60;
    const int32_t ticks[] = {1000, 1500, 2000, 1102, 1602, 2102, 2602, 3102};  // counters 1 to 8
    std::vector<uint8_t> recording;
    for (int32_t i = 0; i < 8; ++i) {
        const std::vector<uint8_t> frame = Plasma(w, h, i + 1, ticks[i]);
        recording.insert(recording.end(), frame.begin(), frame.end());
    }
    const size_t frameBytes = static_cast<size_t>(w) * h * 3;
    memcpy(&recording[4 * frameBytes], &recording[3 * frameBytes], frameBytes / 2);  // counter 4's top over counter 5
    const std::string path = testing::TempDir() + "torn_flat.raw";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(recording.data(), 1, recording.size(), f), recording.size());
    fclose(f);
    VerifyOptions options;
    options.size = {w, h};
    options.inputPath = path;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunVerify(options), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("torn: rows 0-29 from counter 4, rows 30 on from counter 5"), std::string::npos) << out;
    EXPECT_NE(out.find("0 skipped (dropped frames), 0 repeated (duplicated)"), std::string::npos) << out;
    remove(path.c_str());
}

// The last 60 frames of a capture a minute into a run, with the capture's
// whole timestamp list: the first frame (counter 31) lies beyond where the
// list puts frame 1. The search near the expected counter leaves part of
// its budget for the survey, which finds it; spent all near, it settles on
// a counter tens of thousands away that fits by the waves' coincidence.
TEST(VerifyRun, FindsALateFirstFrameBeyondItsTimestamps) {
    const int32_t w = 640, h = 480;
    const std::vector<uint8_t> frame = Noisy(Plasma(w, h, 31, 61960), 3, 31);
    const std::string path = testing::TempDir() + "late_first.raw", stamps = testing::TempDir() + "late_first.txt";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(frame.data(), 1, frame.size(), f), frame.size());
    fclose(f);
    f = fopen(stamps.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int k = 0; k < 90; ++k) fprintf(f, "%d %d\n", k, 62047 + 32 * k);
    fclose(f);
    VerifyOptions options;
    options.size = {w, h};
    options.inputPath = path;
    options.timestampsPath = stamps;
    options.mode = VerifyOptions::Mode::kLossy;
    testing::internal::CaptureStdout();
    RunVerify(options);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("frame    0  d 31 ", 0), 0u) << out;
    remove(path.c_str());
    remove(stamps.c_str());
}

TEST(FrameVerifier, FindsTheStride) {
    const int32_t w = 90, h = 20, d = 3, t1 = 1200;
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    const std::vector<uint8_t> clean = Plasma(w, h, d, t1);
    FrameVerifier verifier(w, h, false);
    for (const int32_t stride : {272, 276, 280, 267, 240}) {
        std::vector<uint8_t> data(static_cast<size_t>(stride) * h, 0xee);
        for (int32_t y = 0; y < h; ++y) {
            memcpy(&data[static_cast<size_t>(y) * static_cast<size_t>(stride)], &clean[static_cast<size_t>(y) * rowBytes],
                   std::min(rowBytes, static_cast<size_t>(stride)));
        }
        EXPECT_EQ(verifier.FindRowBytes(data.data(), data.size(), d, t1), stride);
    }
    EXPECT_EQ(verifier.FindRowBytes(clean.data(), clean.size(), d, t1), 0) << "the right stride is no fault";
}

TEST(FrameVerifier, SolidAndUnknownFrames) {
    const int32_t w = 8, h = 4;
    const size_t n = static_cast<size_t>(w) * h * 3;
    std::vector<uint8_t> green(n, 0);
    for (size_t i = 1; i < n; i += 3) green[i] = 255;
    FrameVerifier verifier(w, h, false);
    FrameVerdict v = verifier.Check(green.data(), ColdHint());
    EXPECT_EQ(v.kind, FrameKind::kSolid);
    EXPECT_EQ(v.solidInput, 2);
    EXPECT_TRUE(v.Exact());
    EXPECT_EQ(FormatVerdict(0, v, w, 0), "frame    0  solid Green exact");

    green[3 * 9 + 2] = 1;  // red of pixel (1, 1)
    v = verifier.Check(green.data(), ColdHint());
    EXPECT_EQ(v.nDiffBytes, 1u);
    EXPECT_EQ(FormatVerdict(0, v, w, 0).find("frame    0  solid Green not uniform: 1 byte differs, first at pixel (1, 1) red; PSNR "), 0u);

    std::vector<uint8_t> noise(static_cast<size_t>(64) * 48 * 3);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    FrameVerifier other(64, 48, false);
    const FrameVerdict unknown = other.Check(noise.data(), ColdHint());
    EXPECT_EQ(unknown.kind, FrameKind::kUnknown);
    // No painting came into question: none is named as the closest.
    EXPECT_EQ(FormatVerdict(0, unknown, 64, 0),
              "frame    0  not identified: its top row and left column fit no plasma frame's waves, and no solid colour starts it");
}

// Every remark of the list of faults, in the words of a lossy frame's line,
// the summary and the faults line (the A/B harness and testers read them).
TEST(VerdictText, WordsOfEveryRemark) {
    FrameVerdict v;
    v.kind = FrameKind::kPlasma;
    v.d = 5, v.t1 = 100, v.bPlanes = true;
    for (int p = 0; p < 3; ++p) v.planes.sse[p] = 650.25, v.planes.count[p] = 1;  // 20 dB
    v.planes.rgbSse = 650.25, v.planes.rgbCount = 1;
    v.damage.nBlocks = 2, v.damage.y0 = 16, v.damage.x1 = 31, v.damage.y1 = 31;
    v.damage.psnr = 9, v.damage.typicalPsnr = 40.4;
    v.colourMistake = "BT.709 colours read as BT.601", v.colourFixedPsnr = 37.3;
    v.bAmbiguous = true, v.rivalD = 6, v.marginDb = 1.2;
    EXPECT_EQ(FormatVerdict(4, v, 160, 28),
              "frame    4  d 5       T1 100       Y 20.0, Cb 20.0, Cr 20.0 dB (RGB 20.0), below the threshold (28 dB); "
              "damaged: 2 blocks in (0, 16)-(31, 31), worst 9.0 dB against a typical 40.4 dB; "
              "colours: BT.709 colours read as BT.601 (RGB 37.3 dB once undone); "
              "ambiguous: counter 6 fits within 1.2 dB, not placed in the sequence");
    v.bClosestOnly = true;
    EXPECT_EQ(FormatVerdict(4, v, 160, 28).find("frame    4  not byte-exact: the closest painting, d 5 T1 100, scores Y 20.0"), 0u);

    VerifyTally t;
    t.nFrames = 4, t.nBelow = 1, t.nDamaged = 1, t.nColour = 1;
    t.seen = {1, 2, 4}, t.nRepeated = 1, t.nOutOfOrder = 1;
    t.nAmbiguous = 1, t.nUnidentified = 1, t.nNotExact = 1;
    t.faults[kFaultSwapped] = {2, 3};
    t.faults[kFaultTorn] = {1, 5};
    EXPECT_EQ(FormatSummary(t, 160, 120, true),
              "summary: 4 frames 160x120: 0 above the threshold, 4 corrupted (1 below the threshold, 1 damaged, 1 off in colour); "
              "counters 1 to 4: 1 skipped (dropped frames), 1 repeated (duplicated), 1 out of order; "
              "not placed in the sequence: 1 ambiguous, 1 not identified, 1 not byte-exact");
    EXPECT_EQ(FormatFaultCounts(t), "faults: red and blue swapped in 2 frames from frame 3; torn in 1 frame from frame 5");
}

// With --lossy: a frame with every byte a little off, as an encoder leaves
// it, is still told from its neighbours.
TEST(FrameVerifier, LossyFramesByPsnr) {
    const int32_t w = 160, h = 120, t1 = 1500;
    FrameVerifier verifier(w, h, true);
    SearchHint hint = ColdHint();
    hint.tLo = 1000;
    hint.tHi = 2000;
    hint.tExpected = t1;
    for (int32_t d = 5; d < 9; ++d) {
        std::vector<uint8_t> frame = Plasma(w, h, d, t1);
        uint32_t x = 7;
        for (uint8_t& b : frame) {
            x = x * 1103515245u + 12345u;
            const int e = static_cast<int>((x >> 24) % 7) - 3;
            b = static_cast<uint8_t>(std::min(255, std::max(0, b + e)));
        }
        const FrameVerdict v = verifier.Check(frame.data(), hint);
        ASSERT_EQ(v.kind, FrameKind::kPlasma);
        EXPECT_EQ(v.d, d);
        EXPECT_GT(v.psnr, 35);
        EXPECT_LT(v.psnr, 45);
        hint.bTracking = true;
        hint.dExpected = d + 1;
    }
}

TEST(ParseVerifyArguments, AcceptsItsOptions) {
    VerifyOptions o;
    std::string error;
    ASSERT_TRUE(ParseVerifyArguments({"--size", "90x60", "rec.raw", "--timestamps=ts.txt", "--lossy", "--threshold", "28",
                                      "--time-offset", "-500", "--max-counter", "1000", "--max-ticks", "60000", "--fps", "29.97"},
                                     &o, &error))
        << error;
    EXPECT_EQ(o.size.nWidth, 90);
    EXPECT_EQ(o.size.nHeight, 60);
    EXPECT_EQ(o.inputPath, "rec.raw");
    EXPECT_EQ(o.timestampsPath, "ts.txt");
    EXPECT_EQ(o.mode, VerifyOptions::Mode::kLossy);
    EXPECT_EQ(o.threshold, 28);
    EXPECT_EQ(o.fps, 29.97);
    EXPECT_TRUE(o.bTimeOffset);
    EXPECT_EQ(o.nTimeOffset, -500);
    EXPECT_EQ(o.nMaxCounter, 1000);
    EXPECT_EQ(o.nMaxTicks, 60000);

    ASSERT_TRUE(ParseVerifyArguments({"-", "--size=4x2"}, &o, &error)) << error;
    EXPECT_EQ(o.inputPath, "-");
    EXPECT_EQ(o.mode, VerifyOptions::Mode::kAuto);
    ASSERT_TRUE(ParseVerifyArguments({"--exact", "--size=4x2"}, &o, &error)) << error;
    EXPECT_EQ(o.mode, VerifyOptions::Mode::kExact);
}

TEST(ParseVerifyArguments, RefusesWithAReason) {
    const struct {
        std::vector<std::string> args;
        const char* pszError;
    } kCases[] = {
        {{"rec.raw"}, "verify needs the frame size: --size WxH"},
        {{"--size", "90"}, "--size wants WIDTHxHEIGHT in pixels, such as 640x480, not '90'"},
        {{"--size", "40000x10"}, "--size: verify takes frames of up to 32768 pixels each way"},
        {{"--size", "9x9", "a", "b"}, "verify reads one recording, not also 'b'"},
        {{"--size", "9x9", "--threshold", "0"}, "--threshold wants a PSNR in dB above 0, such as 30, not '0'"},
        {{"--size", "9x9", "--fps", "-3"}, "--fps wants frames per second above 0, such as 30 or 29.97, not '-3'"},
        {{"--size", "9x9", "--max-counter", "0"}, "--max-counter wants a frame counter from 1 to 2147483647, not '0'"},
        {{"--size", "9x9", "--lossy=yes"}, "--lossy takes no value"},
        {{"--size", "9x9", "--exact", "--lossy"}, "--exact and --lossy exclude each other"},
        {{"--size", "9x9", "--timestamps"}, "option --timestamps needs a value"},
        {{"--size", "9x9", "--frames", "3"}, "unknown option --frames"},
        {{"--size", "9x9", "-x"}, "unknown option -x"},
    };
    for (const auto& c : kCases) {
        VerifyOptions o;
        std::string error;
        EXPECT_FALSE(ParseVerifyArguments(c.args, &o, &error)) << c.pszError;
        EXPECT_EQ(error, c.pszError);
    }
}

}  // namespace
}  // namespace tcap_host
