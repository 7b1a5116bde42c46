// PlasmaSearch for frames through a lossy encoder. No byte can be expected
// to match, so candidates are scored by squared error over a strip of the
// frame (every row of the first columns, which sees both waves and every
// palette), and the tick count of a candidate is moved while its error falls.
//
// Candidates come from two places. Tracking: the counters around the one
// expected next, each at the tick count its timestamp or the frame interval
// gives it. The picture: the waves' amplitudes and the counter modulo 256
// fitted to row 0 and column 0 (wave_fit.h) leave, for each counter of the
// whole range, a few ranges of tick counts whose waves fit; nearest the
// expected counter first, within a budget of paintings. The same picture
// comes from many (d, T1) that give equal amplitudes and palettes, so
// candidates within a hair of the least error count as one, and the one
// nearest the expectation is taken.
//
// What a timing verdict hangs on is the next-best counter among those
// around the best: a frame whose neighbour fits nearly as well cannot be
// placed in the sequence, and the caller calls it ambiguous.
#include <math.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "verify/plasma_search.h"
#include "verify/wave_fit.h"

namespace tcap_host {

namespace {

constexpr int32_t kLossyColumns = 96;      // columns of the strip candidates are scored on
constexpr int64_t kCountersBehind = 1;     // counters tried before the expected one, when tracking
constexpr int64_t kCountersAhead = 3;      // and after it (the wide search finds longer gaps)
constexpr int64_t kRivalSpan = 2;          // counters either side of the best tried as its rival
constexpr double kTrackedPsnr = 22;        // dB over the strip: tracking found the frame, no wider search
constexpr double kWorseDb = 3;             // dB below the frame before that sends tracking wide
constexpr double kSurePsnr = 34;           // dB over the strip: the wide search stops here
constexpr double kTieRatio = 1.15;         // squared errors this close: the same picture
constexpr double kColdTieRatio = 1.5;      // the same, for a first frame
constexpr size_t kRangesPerCounter = 4;    // ranges of tick counts tried per counter in the wide search
constexpr double kBudgetBytes = 1.2e8;     // bytes of strip compared per search (at 1920x1080, 0.2 s at most)
constexpr int kMinBudget = 64;             // strips compared, at least
constexpr size_t kClimbed = 3;             // best counters whose tick counts are refined
constexpr double kFitSlack = 6;          // pixels of amplitude either side of the fitted ones
constexpr int64_t kSampleMs = 200;         // tick counts between samples of a range
constexpr int64_t kSamplesPerRange = 48;
constexpr int64_t kSurveySamples = 8;      // samples of each range in the wide search's survey
constexpr int32_t kSurveyRows = 128;       // rows of the survey's strip: a period of the row wave
constexpr uint32_t kSurveyEvery = 8;       // frames between surveys while none fits
constexpr double kDenseShare = 0.4;        // of the budget, for the dense pass before any survey
constexpr size_t kDenseRanges = 3;         // the closest of those then sampled every kSampleMs
constexpr double kSurveyBelowDb = 26;      // dB over the strip: below it, the wide search surveys further
constexpr int64_t kRivalReachMs = 512;     // how far a rival's tick count may climb
constexpr double kMinGain = 0.75;          // per channel, the gains the strip's score allows for
constexpr int kRivalMoves = 8;             // and of a rival's climb
constexpr int64_t kLastStep = 4;           // ms: a lossy frame pins its tick count no closer
constexpr size_t kRescored = 6;            // closest candidates scored again on the wider strip
constexpr double kRescoreRatio = 2;        // those within this factor of the best
constexpr int32_t kMarginColumns = 192;    // columns the margin between best and rival is taken over
constexpr double kMaxGain = 1.33;

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

double StripPsnr(double sse, double bytes) { return sse <= 0 ? 99 : 10 * log10(255.0 * 255.0 * bytes / sse); }

}  // namespace

struct PlasmaSearch::Scored {
    int64_t d = 0, t = 0;
    double sse = std::numeric_limits<double>::infinity();
};

// A range of tick counts sampled for a counter: its best sample, and the
// tick counts between samples.
struct PlasmaSearch::Surveyed {
    Scored scored;
    Range range = {0, 0};
    int64_t spacing = 0;
    int64_t nSamples = 0;
};

namespace {

// Sums for a least-squares fit of recorded samples a to painted ones p,
// whole numbers (at most 2^19 per sample, 2^38 squared, a few 10^4 samples).
// The recorded side's sums are the strip's, taken once per frame.
struct Fit {
    const PlasmaSearch::StripSums* pRecorded = nullptr;
    int64_t sp = 0, spp = 0, sap = 0;
    void Add(int64_t x, int64_t y) { sp += y, spp += y * y, sap += x * y; }
    // Mean squared residual after the best gain (kept between kMinGain and
    // kMaxGain) and offset.
    double Residual() const {
        const PlasmaSearch::StripSums& r = *pRecorded;
        if (r.n == 0) return 0;
        const double dn = static_cast<double>(r.n), a = static_cast<double>(r.sa), p = static_cast<double>(sp);
        const double caa = static_cast<double>(r.saa) - a * a / dn, cpp = static_cast<double>(spp) - p * p / dn;
        const double cap = static_cast<double>(sap) - a * p / dn;
        const double gain = cpp > 0 ? std::min(kMaxGain, std::max(kMinGain, cap / cpp)) : 0;
        return std::max(0.0, caa - 2 * gain * cap + gain * gain * cpp) / dn;
    }
};

// Y' of a bgr24 pixel, full-range BT.601, in 1/1024; and Cb, Cr of a sum of
// pixels' channels (they are linear in them).
inline int Luma(const uint8_t* p) { return 117 * p[0] + 601 * p[1] + 306 * p[2]; }
inline int ChromaB(const int c[3]) { return 512 * c[0] - 339 * c[1] - 173 * c[2]; }
inline int ChromaR(const int c[3]) { return -83 * c[0] - 429 * c[1] + 512 * c[2]; }

// Visits the strip of a frame (rows rowBytes apart) as the fits read it:
// each whole 2x2 group in the top h rows and w columns, its four Y' samples
// (left column, top first) and its Cb and Cr sums.
template <typename Visit>
void ForEachGroup(const uint8_t* p, size_t rowBytes, int32_t w, int32_t h, Visit visit) {
    for (int32_t y = 0; y + 1 < h; y += 2) {
        const uint8_t* row = p + static_cast<size_t>(y) * rowBytes;
        for (int32_t x = 0; x + 1 < w; x += 2) {
            const uint8_t* left = row + static_cast<size_t>(x) * 3;
            const uint8_t* q[4] = {left, left + rowBytes, left + 3, left + 3 + rowBytes};
            const int luma[4] = {Luma(q[0]), Luma(q[1]), Luma(q[2]), Luma(q[3])};
            int sum[3];
            for (int c = 0; c < 3; ++c) sum[c] = q[0][c] + q[1][c] + q[2][c] + q[3][c];
            visit(luma, ChromaB(sum), ChromaR(sum));
        }
    }
}

}  // namespace

// How far the strip of the frame is from the painting of (d, t1), as verify
// judges frames: Y' per pixel, Cb and Cr per 2x2 pixels, each after the
// best gain and offset (a level shift or a range mistake moves every
// candidate alike, and must not outweigh the palette steps that tell one
// counter from the next). The sum of the three mean squared residuals,
// times the strip's bytes, so that it reads as a squared error. Whole 2x2
// groups only, in the top kStripRows rows.
// The recorded side of a strip in planes, computed once per frame and width.
const PlasmaSearch::StripPlanes& PlasmaSearch::RecordedStrip(const uint8_t* pFrame, int32_t w, int32_t h) {
    for (const StripPlanes& c : strips_) {
        if (c.generation == generation_ && c.pFrame == pFrame && c.w == w && c.h == h) return c;
    }
    StripPlanes& c = strips_[nextStrip_];
    nextStrip_ = (nextStrip_ + 1) % std::size(strips_);
    c.generation = generation_;
    c.pFrame = pFrame;
    c.w = w;
    c.h = h;
    for (std::vector<int>& v : c.v) v.clear();
    ForEachGroup(pFrame, nRowBytes_, w, h, [&c](const int luma[4], int cb, int cr) {
        c.v[0].insert(c.v[0].end(), luma, luma + 4);
        c.v[1].push_back(cb);
        c.v[2].push_back(cr);
    });
    for (int plane = 0; plane < 3; ++plane) {
        StripSums& sums = c.sums[plane];
        sums = StripSums();
        for (const int a : c.v[plane]) sums.sa += a, sums.saa += static_cast<int64_t>(a) * a, ++sums.n;
    }
    return c;
}

double PlasmaSearch::RegionSse(const uint8_t* pFrame, int32_t d, int64_t t1, int32_t columns, int32_t rows) {
    const int32_t w = std::min(nWidth_, columns), h = std::min(nHeight_, rows);
    const StripPlanes& recorded = RecordedStrip(pFrame, w, h);
    // A climb comes back to where it was, and a rival may start where
    // another search scored: each (d, T1, strip) is scored once per frame.
    if (scoredGeneration_ != generation_ || scoredFrame_ != pFrame) scores_.clear();
    scoredGeneration_ = generation_, scoredFrame_ = pFrame;
    const auto key = std::make_tuple(d, t1, w, h);
    const auto known = scores_.find(key);
    if (known != scores_.end()) return known->second;
    const double sse = PaintedStripSse(recorded, d, t1, w, h);
    scores_.emplace(key, sse);
    return sse;
}

// The squared error of RegionSse, painted and summed.
double PlasmaSearch::PaintedStripSse(const StripPlanes& recorded, int32_t d, int64_t t1, int32_t w, int32_t h) {
    const size_t regionRow = static_cast<size_t>(w) * 3;
    region_.resize(regionRow * static_cast<size_t>(h));
    tcap::PaintPlasma(work_.get(), region_.data(), w, h, d, static_cast<int32_t>(t1));
    ++nRegionPaints_;
    Fit planes[3] = {{&recorded.sums[0]}, {&recorded.sums[1]}, {&recorded.sums[2]}};
    const int* pLuma = recorded.v[0].data();
    const int* pCb = recorded.v[1].data();
    const int* pCr = recorded.v[2].data();
    ForEachGroup(region_.data(), regionRow, w, h, [&](const int luma[4], int cb, int cr) {
        for (int i = 0; i < 4; ++i) planes[0].Add(*pLuma++, luma[i]);
        planes[1].Add(*pCb++, cb);
        planes[2].Add(*pCr++, cr);
    });
    const double unit = 1024.0 * 1024.0;
    const double residual = planes[0].Residual() + (planes[1].Residual() + planes[2].Residual()) / 16;  // chroma: sums of 4
    return residual / unit * static_cast<double>(regionRow) * h;
}

TickWindow PlasmaSearch::WindowOf(const SearchHint& hint, int64_t d) const {
    TickWindow w = {hint.tLo, hint.tHi, Clamp(hint.tExpected, hint.tLo, hint.tHi)};
    if (hint.ticksOf) {
        const TickWindow given = hint.ticksOf(d);
        w.lo = std::max(hint.tLo, given.lo);
        w.hi = std::min(hint.tHi, given.hi);
        w.expected = Clamp(given.expected, w.lo, w.hi);
    }
    return w;
}

// The tick count moved while the error falls: steps of firstStep ms down to
// kLastStep, at most maxMoves at each.
void PlasmaSearch::Climb(const uint8_t* pFrame, const TickWindow& window, Scored* pScored, int64_t firstStep, int maxMoves) {
    for (int64_t step = firstStep; step >= kLastStep; step /= 4) {
        for (int moves = 0, bMoved = 1; bMoved && moves < maxMoves; ++moves) {
            bMoved = 0;
            for (const int64_t t : {pScored->t - step, pScored->t + step}) {
                if (t < window.lo || t > window.hi) continue;
                const double sse = RegionSse(pFrame, static_cast<int32_t>(pScored->d), t);
                if (sse < pScored->sse) {
                    pScored->sse = sse;
                    pScored->t = t;
                    bMoved = 1;
                }
            }
        }
    }
}

void PlasmaSearch::SearchWide(const uint8_t* pFrame, const SearchHint& hint, double share, std::vector<Scored>* pScored) {
    const WaveFit fit = FitWaves(pFrame, nWidth_, nHeight_, blue_, green_, red_);
    if (!fit.bValid) return;
    const double stripBytes = static_cast<double>(std::min(nWidth_, kLossyColumns)) * 3 * std::min(nHeight_, kStripRows);
    const int budget = std::max(kMinBudget, static_cast<int>(share * kBudgetBytes / stripBytes));
    // Counters of the fitted residues, nearest the expected one first.
    std::vector<int64_t> counters;
    for (const int k : fit.residues) {
        for (int64_t d = hint.dLo + ((k - hint.dLo) % 256 + 256) % 256; d <= hint.dHi; d += 256) counters.push_back(d);
    }
    std::sort(counters.begin(), counters.end(), [&](int64_t a, int64_t b) {
        return std::llabs(a - hint.dExpected) < std::llabs(b - hint.dExpected);
    });
    // Nearest the expectation first, each counter's ranges sampled densely,
    // until a candidate fits surely or the dense pass's share is spent.
    double best = std::numeric_limits<double>::infinity();
    size_t next = 0;
    const double denseBudget = kDenseShare * budget;
    for (; next < counters.size() && nRegionPaints_ < denseBudget && StripPsnr(best, stripBytes) < kSurePsnr; ++next) {
        for (const Range& r : CounterRanges(hint, fit, counters[next])) {
            const Scored s = SampleRange(pFrame, counters[next], r, kSamplesPerRange, WindowOf(hint, counters[next]).expected).scored;
            best = std::min(best, s.sse);
            pScored->push_back(s);
        }
    }
    if (StripPsnr(best, stripBytes) >= kSurveyBelowDb || share < 1) return;
    // Nothing close yet (a recording that starts late in a run, a large
    // frame whose strips cost more): a survey of the counters after, a few
    // samples per range so that the rest of the budget reaches many, then
    // the closest ranges sampled densely around their best. Frames that
    // nothing explains survey only now and then, which keeps their cost
    // near the dense pass's.
    if (nSinceSurvey_ < kSurveyEvery) {
        ++nSinceSurvey_;
        return;
    }
    nSinceSurvey_ = 0;
    std::vector<Surveyed> surveyed;
    // In whole strips: a survey's strip costs its share of one.
    double spent = nRegionPaints_;
    const double surveyBudget = budget - static_cast<double>(kDenseRanges * kSamplesPerRange);
    const double rowShare = static_cast<double>(std::min(nHeight_, kSurveyRows)) / std::min(nHeight_, kStripRows);
    for (; next < counters.size() && spent < surveyBudget; ++next) {
        for (const Range& r : CounterRanges(hint, fit, counters[next])) {
            surveyed.push_back(SampleRange(pFrame, counters[next], r, kSurveySamples, WindowOf(hint, counters[next]).expected, kSurveyRows));
            spent += static_cast<double>(surveyed.back().nSamples) * rowShare;
        }
    }
    const size_t nDense = std::min(kDenseRanges, surveyed.size());
    std::partial_sort(surveyed.begin(), surveyed.begin() + static_cast<std::ptrdiff_t>(nDense), surveyed.end(),
                      [](const Surveyed& a, const Surveyed& b) { return a.scored.sse < b.scored.sse; });
    for (size_t i = 0; i < nDense; ++i) {
        // Around the best sample, a sample's spacing either way, on the
        // whole strip (the survey's scores are on a shorter one).
        const Scored& s = surveyed[i].scored;
        const Range& r = surveyed[i].range;
        const Range around = {std::max(r.lo, s.t - surveyed[i].spacing), std::min(r.hi, s.t + surveyed[i].spacing)};
        pScored->push_back(SampleRange(pFrame, s.d, around, kSamplesPerRange, s.t).scored);
    }
}

// The ranges of tick counts whose waves fit the fitted amplitudes for
// counter d, the nearest tracking's expectation first, at most
// kRangesPerCounter.
std::vector<Range> PlasmaSearch::CounterRanges(const SearchHint& hint, const WaveFit& fit, int64_t d) const {
    // Tracking's window orders the tick counts here, it does not bound
    // them: it may hang on an earlier frame's tick count that only
    // matched by the waves' coincidence.
    TickWindow w = WindowOf(hint, d);
    w.lo = hint.tLo;
    w.hi = hint.tHi;
    const double dd = static_cast<double>(d);
    // Around the best fits: the rest of the fitted intervals only loosens
    // what the search region then tells apart.
    const Interval column = {fit.a - kFitSlack, fit.a + kFitSlack}, row = {fit.b - kFitSlack, fit.b + kFitSlack};
    std::vector<Range> ranges = Intersect(TickRanges(ColumnAmplitude(dd), column, kColumnPeriod, w.lo, w.hi),
                                          TickRanges(RowAmplitude(dd), row, kRowPeriod, w.lo, w.hi));
    auto nearest = [&](const Range& r) { return Clamp(w.expected, r.lo, r.hi); };
    std::sort(ranges.begin(), ranges.end(), [&](const Range& a, const Range& b) {
        return std::llabs(nearest(a) - w.expected) < std::llabs(nearest(b) - w.expected);
    });
    if (ranges.size() > kRangesPerCounter) ranges.resize(kRangesPerCounter);
    return ranges;
}

// The range sampled at n evenly spaced tick counts at most, kSampleMs apart
// at least (a pixel of amplitude can be a second of ticks); a range of one
// sample at the tick count in it nearest `expected`. The best sample.
PlasmaSearch::Surveyed PlasmaSearch::SampleRange(const uint8_t* pFrame, int64_t d, const Range& r, int64_t n, int64_t expected,
                                                 int32_t rows) {
    Surveyed s;
    s.range = r;
    s.scored.d = d;
    n = std::min<int64_t>(n, (r.hi - r.lo) / kSampleMs + 1);
    s.nSamples = n;
    s.spacing = n > 1 ? (r.hi - r.lo) / (n - 1) : 0;
    for (int64_t j = 0; j < n; ++j) {
        const int64_t t = n == 1 ? Clamp(expected, r.lo, r.hi) : r.lo + (r.hi - r.lo) * j / (n - 1);
        const double sse = RegionSse(pFrame, static_cast<int32_t>(d), t, kLossyColumns, rows);
        if (sse < s.scored.sse) s.scored.sse = sse, s.scored.t = t;
    }
    return s;
}

PlasmaSearch::LossyMatch PlasmaSearch::IdentifyLossy(const uint8_t* pFrame, const SearchHint& hint, double share) {
    ResetBudget();
    ++generation_;  // the frame's bytes are new, wherever they lie
    LossyMatch match;
    const double stripBytes = static_cast<double>(std::min(nWidth_, kLossyColumns)) * 3 * std::min(nHeight_, kStripRows);
    match.regionBytes = stripBytes;
    std::vector<Scored> scored;
    auto score = [&](int64_t d) {
        Scored s;
        s.d = d;
        if (d < hint.dLo || d > hint.dHi) return s;
        const TickWindow w = WindowOf(hint, d);
        if (w.lo > w.hi) return s;
        s.t = w.expected;
        s.sse = RegionSse(pFrame, static_cast<int32_t>(d), s.t);
        return s;
    };
    if (hint.bTracking) {
        for (int64_t d = hint.dExpected - kCountersBehind; d <= hint.dExpected + kCountersAhead; ++d) {
            const Scored s = score(d);
            if (std::isfinite(s.sse)) scored.push_back(s);
        }
    }
    auto byError = [](const Scored& a, const Scored& b) { return a.sse < b.sse; };
    // The best few counters with their tick counts refined.
    // (Tracking: the best alone; its neighbours are climbed as rivals below.)
    auto refine = [&](size_t n) {
        std::sort(scored.begin(), scored.end(), byError);
        for (size_t i = 0; i < scored.size() && i < n; ++i) Climb(pFrame, WindowOf(hint, scored[i].d), &scored[i], 16);
        std::sort(scored.begin(), scored.end(), byError);
    };
    refine(1);
    // Tracking failed, or fits far worse than the frame before: the frame is
    // elsewhere, or tracking hangs on a tick count that only matched by
    // the waves' coincidence.
    const double tracked = scored.empty() ? 0 : StripPsnr(scored[0].sse, stripBytes);
    if (tracked < kTrackedPsnr || tracked < lastStripPsnr_ - kWorseDb) {
        SearchWide(pFrame, hint, share, &scored);
        refine(kClimbed);
    }
    if (scored.empty()) return match;
    // The closest few again on a wider strip, which the narrow one can
    // mislead where the waves are steep.
    const int32_t wideColumns = std::min(nWidth_, kMarginColumns);
    if (wideColumns > kLossyColumns) {
        const double scale = static_cast<double>(kLossyColumns) / wideColumns;
        size_t n = 0;
        while (n < scored.size() && n < kRescored && scored[n].sse <= scored[0].sse * kRescoreRatio) ++n;
        for (size_t i = 0; i < n; ++i) scored[i].sse = RegionSse(pFrame, static_cast<int32_t>(scored[i].d), scored[i].t, wideColumns) * scale;
        std::sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(n), byError);
    }
    // Equal pictures: the one nearest the expectation, in counter and then
    // in tick count.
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
            inside.sse = RegionSse(pFrame, static_cast<int32_t>(inside.d), inside.t);
            Climb(pFrame, w, &inside);
            if (inside.sse <= chosen.sse * kTieRatio) chosen = inside;
        }
    }
    // To the millisecond: a lossless recording is reproduced exactly.
    const Scored coarse = chosen;
    for (const int64_t t : {coarse.t - 2, coarse.t + 2, coarse.t - 1, coarse.t + 1, coarse.t - 3, coarse.t + 3}) {
        if (t < hint.tLo || t > hint.tHi) continue;
        const double sse = RegionSse(pFrame, static_cast<int32_t>(chosen.d), t);
        if (sse < chosen.sse) chosen.sse = sse, chosen.t = t;
    }
    // Its rival: the closest of the counters either side, each climbed from
    // the tick count that tracking's step puts beside the best one's.
    Scored rival;
    const TickWindow chosenWindow = WindowOf(hint, chosen.d);
    const int64_t chosenExpected = chosenWindow.expected;
    const bool bTracked = hint.ticksOf && chosen.t >= chosenWindow.lo && chosen.t <= chosenWindow.hi;
    for (int64_t d = chosen.d - kRivalSpan; d <= chosen.d + kRivalSpan; ++d) {
        if (d == chosen.d || d < hint.dLo || d > hint.dHi) continue;
        Scored s;
        s.d = d;
        s.t = Clamp(chosen.t + (WindowOf(hint, d).expected - chosenExpected), hint.tLo, hint.tHi);
        s.sse = RegionSse(pFrame, static_cast<int32_t>(d), s.t);
        // Held to tracking's window as the best one is, when it lies in its own.
        TickWindow around = {std::max(hint.tLo, s.t - kRivalReachMs), std::min(hint.tHi, s.t + kRivalReachMs), s.t};
        if (bTracked) {
            around = WindowOf(hint, d);
            s.t = Clamp(s.t, around.lo, around.hi);
            s.sse = RegionSse(pFrame, static_cast<int32_t>(d), s.t);
        }
        // A rival is climbed to its best: a margin it is denied would claim too much.
        Climb(pFrame, around, &s, bTracked ? 16 : 64, kRivalMoves);
        if (s.sse < rival.sse) rival = s;
    }
    // ... and any other candidate of another residue: one that reads other
    // palette entries shows another picture, however far its counter.
    for (const Scored& s : scored) {
        if (((s.d - chosen.d) % 256 + 256) % 256 != 0 && s.sse < rival.sse) rival = s;
    }
    auto candidate = [&](const Scored& s) {
        Candidate c;
        c.bValid = true;
        c.d = static_cast<int32_t>(s.d);
        c.t1 = static_cast<int32_t>(s.t);
        return c;
    };
    lastStripPsnr_ = StripPsnr(chosen.sse, stripBytes);
    if (lastStripPsnr_ >= kSurveyBelowDb) nSinceSurvey_ = kSurveyEvery;  // the next frame that fits nothing surveys at once
    match.best = candidate(chosen);
    // The margin over a wider strip: the narrow one found them, more of the
    // frame tells them apart.
    const int32_t marginColumns = std::min(nWidth_, kMarginColumns);
    match.regionBytes = static_cast<double>(marginColumns) * 3 * std::min(nHeight_, kStripRows);
    match.bestSse = RegionSse(pFrame, match.best.d, match.best.t1, marginColumns);
    if (std::isfinite(rival.sse)) rival.sse = RegionSse(pFrame, static_cast<int32_t>(rival.d), rival.t, marginColumns);
    match.rivalSse = rival.sse;
    if (std::isfinite(rival.sse)) match.rival = candidate(rival);
    return match;
}

}  // namespace tcap_host
