// The search for frames through a lossy encoder. No byte can be expected
// to match, so candidates are scored by squared error over a strip of the
// frame (every row of the first columns, which sees both waves and every
// palette), and the tick count of a candidate is moved while its error falls.
//
// Candidates come from two places. Tracking: the counters around the one
// expected next, each at the tick count its timestamp or the frame interval
// gives it. The picture, when tracking finds nothing good (wide_search.cpp).
// The same picture comes from many (d, T1) that give equal amplitudes and
// palettes, so candidates within a hair of the least error count as one,
// and the one nearest the expectation is taken.
//
// What a timing verdict hangs on is the next-best counter among those
// around the best: a frame whose neighbour fits nearly as well cannot be
// placed in the sequence, and the caller calls it ambiguous.
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "verify/lossy_search.h"

namespace tcap_host {

namespace {

constexpr int64_t kCountersBehind = 2;     // counters tried before the expected one, when tracking (a repeat, an exchange)
constexpr int64_t kCountersAhead = 3;      // and after it (the wide search finds longer gaps)
constexpr int64_t kRivalSpan = 2;          // counters either side of the best tried as its rival
constexpr double kTrackedPsnr = 22;        // dB over the strip: tracking found the frame, no wider search
constexpr double kWorseDb = 3;             // dB below the frame before that sends tracking wide
constexpr double kSettledDb = 1;           // dB below it that tracking's expected counter may fit with no window sampled
constexpr double kTieRatio = 1.15;         // squared errors this close: the same picture
constexpr double kColdTieRatio = 1.5;      // the same, for a first frame
constexpr size_t kClimbed = 3;             // best counters whose tick counts are refined
constexpr int64_t kRivalReachMs = 512;     // how far a rival's tick count may climb
constexpr int kRivalMoves = 8;             // and of a rival's climb
constexpr int64_t kLastStep = 4;           // ms: a lossy frame pins its tick count no closer
constexpr size_t kRescored = 6;            // closest candidates scored again on the wider strip
constexpr double kRescoreRatio = 2;        // those within this factor of the best
constexpr int32_t kMarginColumns = 192;    // columns the margin between best and rival is taken over
constexpr int64_t kSampledWindowMs = 256;  // a tracking window wider than this is sampled, not only climbed
constexpr int64_t kWindowSamples = 12;     // at most this many tick counts for the expected counter
constexpr int64_t kBesideSamples = 4;      // and for the counters beside it
constexpr int kSpanProbes = 24;            // strip paintings that find each end of a frame's tick counts

}  // namespace

// The tick count moved while the error falls: steps of firstStep ms down to
// kLastStep, at most maxMoves at each.
void LossySearch::Climb(const uint8_t* pFrame, const TickWindow& window, Scored* pScored, int64_t firstStep, int maxMoves) {
    for (int64_t step = firstStep; step >= kLastStep; step /= 4) {
        for (int moves = 0, bMoved = 1; bMoved && moves < maxMoves; ++moves) {
            bMoved = 0;
            for (const int64_t t : {pScored->t - step, pScored->t + step}) {
                if (t < window.lo || t > window.hi) continue;
                const double sse = scores_.Sse(pFrame, static_cast<int32_t>(pScored->d), t);
                if (sse < pScored->sse) {
                    pScored->sse = sse;
                    pScored->t = t;
                    bMoved = 1;
                }
            }
        }
    }
}

// Counter d at the expected tick count of window w, or where the window is
// wide (the step between frames still unknown, or their waves flat) at the
// best of a few tick counts across it.
Scored LossySearch::SampleWindow(const uint8_t* pFrame, int64_t d, const TickWindow& w, int64_t nSamples) {
    Scored best;
    best.d = d;
    best.t = w.expected;
    best.sse = scores_.Sse(pFrame, static_cast<int32_t>(d), w.expected);
    const int64_t width = w.hi - w.lo;
    if (width <= kSampledWindowMs) return best;
    const int64_t n = std::min(nSamples, width / (kSampledWindowMs / 4));
    for (int64_t i = 0; i <= n; ++i) {
        const int64_t t = w.lo + width * i / n;
        const double sse = scores_.Sse(pFrame, static_cast<int32_t>(d), t);
        if (sse < best.sse) best.t = t, best.sse = sse;
    }
    return best;
}

// The tick counts around s (within window) whose strip fits within
// kTieRatio of the best: pictures the frame cannot tell from s's.
Range LossySearch::TickSpan(const uint8_t* pFrame, const Scored& s, const TickWindow& window, double bestSse) {
    const double limit = std::max(bestSse, scores_.Sse(pFrame, static_cast<int32_t>(s.d), s.t)) * kTieRatio;
    auto fits = [&](int64_t t) { return scores_.Sse(pFrame, static_cast<int32_t>(s.d), t) <= limit; };
    return {SpanEnd(s.t, window.lo, kLastStep, kSpanProbes, fits), SpanEnd(s.t, window.hi, kLastStep, kSpanProbes, fits)};
}

// Tracking's candidates: the expected counter across its window, the
// others at the tick count that puts them as far from it as tracking's
// step does. When the expected counter, climbed, fits about as well as the
// frame before (the usual frame, where tracking expects it), the others are
// scored there alone; otherwise their windows are sampled across too (a
// repeat, a drop, a stall).
void LossySearch::Tracked(const uint8_t* pFrame, const SearchHint& hint, std::vector<Scored>* pScored) {
    const TickWindow expectedWindow = WindowOf(hint, hint.dExpected);
    const Scored expected = SampleWindow(pFrame, hint.dExpected, expectedWindow, kWindowSamples);
    Scored climbed = expected;
    Climb(pFrame, expectedWindow, &climbed, 16);
    const double fit = StripScores::Psnr(climbed.sse, scores_.StripBytes());
    const bool bSettled = fit >= kTrackedPsnr && fit >= lastStripPsnr_ - kSettledDb;
    for (int64_t d = std::max(hint.dLo, hint.dExpected - kCountersBehind); d <= std::min(hint.dHi, hint.dExpected + kCountersAhead); ++d) {
        TickWindow w = WindowOf(hint, d);
        if (w.lo > w.hi) continue;
        if (d == hint.dExpected) {
            pScored->push_back(expected);
            continue;
        }
        w.expected = Clamp(expected.t + (w.expected - expectedWindow.expected), w.lo, w.hi);
        if (bSettled) {
            pScored->push_back({d, w.expected, scores_.Sse(pFrame, static_cast<int32_t>(d), w.expected)});
        } else {
            pScored->push_back(SampleWindow(pFrame, d, w, kBesideSamples));
        }
    }
}

// The candidates, best first: tracking's, and when they fit poorly the
// picture's (wide_search.cpp); the closest few scored again on a wider
// strip, which the narrow one can mislead where the waves are steep.
std::vector<Scored> LossySearch::Candidates(const uint8_t* pFrame, const SearchHint& hint, double share) {
    std::vector<Scored> scored;
    if (hint.bTracking) Tracked(pFrame, hint, &scored);
    auto byError = [](const Scored& a, const Scored& b) { return a.sse < b.sse; };
    // The best few counters with their tick counts refined.
    // (Tracking: the best alone; its neighbours are climbed as rivals.)
    auto refine = [&](size_t n) {
        std::sort(scored.begin(), scored.end(), byError);
        for (size_t i = 0; i < scored.size() && i < n; ++i) Climb(pFrame, WindowOf(hint, scored[i].d), &scored[i], 16);
        std::sort(scored.begin(), scored.end(), byError);
    };
    refine(1);
    // Tracking failed, or fits far worse than the frame before: the frame is
    // elsewhere, or tracking hangs on a tick count that only matched by
    // the waves' coincidence.
    const double tracked = scored.empty() ? 0 : StripScores::Psnr(scored[0].sse, scores_.StripBytes());
    if (tracked < kTrackedPsnr || tracked < lastStripPsnr_ - kWorseDb) {
        wide_.Search(pFrame, hint, share, lastStripPsnr_, &scored);
        refine(kClimbed);
    }
    const int32_t wideColumns = std::min(painter_.Width(), kMarginColumns);
    if (wideColumns > StripScores::kColumns && !scored.empty()) {
        const double scale = static_cast<double>(StripScores::kColumns) / wideColumns;
        size_t n = 0;
        while (n < scored.size() && n < kRescored && scored[n].sse <= scored[0].sse * kRescoreRatio) ++n;
        for (size_t i = 0; i < n; ++i) scored[i].sse = scores_.Sse(pFrame, static_cast<int32_t>(scored[i].d), scored[i].t, wideColumns) * scale;
        std::sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(n), byError);
    }
    return scored;
}

// Of candidates that show equal pictures, the one nearest the expectation,
// in counter and then in tick count; kept within tracking's window when it
// fits about as well there; its tick count to the millisecond.
Scored LossySearch::Choose(const uint8_t* pFrame, const SearchHint& hint, const std::vector<Scored>& scored) {
    Scored chosen = scored[0];
    const int64_t tExpected = WindowOf(hint, hint.dExpected).expected;
    auto distance = [&](const Scored& s) { return std::make_pair(std::llabs(s.d - hint.dExpected), std::llabs(s.t - tExpected)); };
    // With nothing to track from, far more (d, T1) fit by the waves'
    // coincidence than the frame's own: the expectation weighs more.
    const double tie = hint.bTracking ? kTieRatio : kColdTieRatio;
    for (const Scored& s : scored) {
        if (s.sse > scored[0].sse * tie) break;
        if (distance(s) < distance(chosen)) chosen = s;
    }
    // Found outside tracking's window: the same counter within it, if it
    // fits about as well (lossy frames pin the tick count loosely), keeps
    // the frame on track.
    if (hint.ticksOf) {
        const TickWindow w = WindowOf(hint, chosen.d);
        if (chosen.t < w.lo || chosen.t > w.hi) {
            Scored inside;
            inside.d = chosen.d;
            inside.t = Clamp(chosen.t, w.lo, w.hi);
            inside.sse = scores_.Sse(pFrame, static_cast<int32_t>(inside.d), inside.t);
            Climb(pFrame, w, &inside);
            if (inside.sse <= chosen.sse * kTieRatio) chosen = inside;
        }
    }
    // To the millisecond (a lossless recording is reproduced exactly), and
    // within tracking's window when found there.
    const Scored coarse = chosen;
    TickWindow allowed = {hint.tLo, hint.tHi, coarse.t};
    const TickWindow tracked = WindowOf(hint, coarse.d);
    if (hint.ticksOf && coarse.t >= tracked.lo && coarse.t <= tracked.hi) allowed = tracked;
    for (const int64_t t : {coarse.t - 2, coarse.t + 2, coarse.t - 1, coarse.t + 1, coarse.t - 3, coarse.t + 3}) {
        if (t < allowed.lo || t > allowed.hi) continue;
        const double sse = scores_.Sse(pFrame, static_cast<int32_t>(chosen.d), t);
        if (sse < chosen.sse) chosen.sse = sse, chosen.t = t;
    }
    return chosen;
}

// The chosen candidate's rival: the closest of the counters either side,
// each climbed from the tick count that tracking's step puts beside the
// chosen one's, and any candidate of another residue (one that reads
// other palette entries shows another picture, however far its counter).
Scored LossySearch::Rival(const uint8_t* pFrame, const SearchHint& hint, const Scored& chosen,
                                              const std::vector<Scored>& scored) {
    Scored rival;
    const TickWindow chosenWindow = WindowOf(hint, chosen.d);
    const int64_t chosenExpected = chosenWindow.expected;
    const bool bTracked = hint.ticksOf && chosen.t >= chosenWindow.lo && chosen.t <= chosenWindow.hi;
    for (int64_t d = chosen.d - kRivalSpan; d <= chosen.d + kRivalSpan; ++d) {
        if (d == chosen.d || d < hint.dLo || d > hint.dHi) continue;
        Scored s;
        s.d = d;
        s.t = Clamp(chosen.t + (WindowOf(hint, d).expected - chosenExpected), hint.tLo, hint.tHi);
        s.sse = scores_.Sse(pFrame, static_cast<int32_t>(d), s.t);
        // Held to tracking's window as the chosen one is, when it lies in its own.
        TickWindow around = {std::max(hint.tLo, s.t - kRivalReachMs), std::min(hint.tHi, s.t + kRivalReachMs), s.t};
        if (bTracked) {
            around = WindowOf(hint, d);
            s.t = Clamp(s.t, around.lo, around.hi);
            s.sse = scores_.Sse(pFrame, static_cast<int32_t>(d), s.t);
        }
        // A rival is climbed to its best: a margin it is denied would claim too much.
        Climb(pFrame, around, &s, bTracked ? 16 : 64, kRivalMoves);
        if (s.sse < rival.sse) rival = s;
    }
    for (const Scored& s : scored) {
        if (((s.d - chosen.d) % 256 + 256) % 256 != 0 && s.sse < rival.sse) rival = s;
    }
    return rival;
}

LossySearch::Match LossySearch::Identify(const uint8_t* pFrame, const SearchHint& hint, double share) {
    painter_.ResetCounts();
    scores_.NewFrame();
    Match match;
    match.regionBytes = scores_.StripBytes();
    const std::vector<Scored> scored = Candidates(pFrame, hint, share);
    if (scored.empty()) return match;
    const Scored chosen = Choose(pFrame, hint, scored);
    Scored rival = Rival(pFrame, hint, chosen, scored);
    lastStripPsnr_ = StripScores::Psnr(chosen.sse, scores_.StripBytes());
    auto candidate = [&](const Scored& s) {
        Candidate c;
        c.bValid = true;
        c.d = static_cast<int32_t>(s.d);
        c.t1 = static_cast<int32_t>(s.t);
        return c;
    };
    match.best = candidate(chosen);
    // The tick counts the frame allows: within tracking's window when the
    // frame was found there, else anywhere.
    TickWindow allowed = {hint.tLo, hint.tHi, chosen.t};
    const TickWindow tracked = WindowOf(hint, chosen.d);
    if (hint.ticksOf && chosen.t >= tracked.lo && chosen.t <= tracked.hi) allowed = tracked;
    double least = scores_.Sse(pFrame, static_cast<int32_t>(scored[0].d), scored[0].t);
    for (const Scored& s : scored) {
        if (s.d == chosen.d) least = std::min(least, scores_.Sse(pFrame, static_cast<int32_t>(s.d), s.t));
    }
    match.ticks = TickSpan(pFrame, chosen, allowed, least);
    // The margin over a wider strip: the narrow one found them, more of the
    // frame tells them apart.
    const int32_t marginColumns = std::min(painter_.Width(), kMarginColumns);
    match.regionBytes = static_cast<double>(marginColumns) * 3 * std::min(painter_.Height(), StripScores::kRows);
    match.bestSse = scores_.Sse(pFrame, match.best.d, match.best.t1, marginColumns);
    if (std::isfinite(rival.sse)) rival.sse = scores_.Sse(pFrame, static_cast<int32_t>(rival.d), rival.t, marginColumns);
    match.rivalSse = rival.sse;
    match.strips = painter_.Strips();
    if (std::isfinite(rival.sse)) match.rival = candidate(rival);
    return match;
}

}  // namespace tcap_host
