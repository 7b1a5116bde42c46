// The lossy search from the picture alone, when tracking finds
// nothing (the first frame, a gap, a recording that starts late in a run).
// The waves' amplitudes and the counter modulo 256 fitted to row 0 and
// column 0 (wave_fit.h) leave, for each counter of the whole range, a few
// ranges of tick counts whose waves fit. Nearest the expected counter
// first, each counter's ranges are sampled densely, within a share of a
// budget of paintings; when nothing fits closely, a survey of the counters
// after, a few samples per range on a shorter strip, and the closest
// ranges sampled densely.
#include <stdlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "verify/wide_search.h"

#include "verify/wave_fit.h"

namespace tcap_host {

namespace {

constexpr double kSurePsnr = 34;           // dB over the strip: the wide search stops here
constexpr size_t kRangesPerCounter = 4;    // ranges of tick counts tried per counter
constexpr double kBudgetBytes = 1.2e8;     // bytes of strip compared per search (at 1920x1080, 0.2 s at most)
constexpr int kMinBudget = 64;             // strips compared, at least
constexpr double kFitSlack = 6;            // pixels of amplitude either side of the fitted ones
constexpr int64_t kSampleMs = 200;         // tick counts between samples of a range, at least
constexpr int64_t kSamplesPerRange = 48;   // samples of a range, at most
constexpr double kDenseShare = 0.4;        // of the budget, for the dense pass before any survey
constexpr double kSurveyBelowDb = 26;      // dB over the strip: below it, the wide search surveys further
constexpr int64_t kSurveySamples = 8;      // samples of each range in the survey
constexpr int32_t kSurveyRows = 128;       // rows of the survey's strip: a period of the row wave
constexpr uint32_t kSurveyEvery = 8;       // frames between surveys while none fits
constexpr size_t kDenseRanges = 3;         // the survey's closest ranges, then sampled every kSampleMs

}  // namespace

void WideSearch::Search(const uint8_t* pFrame, const SearchHint& hint, double share, double lastStripPsnr, std::vector<Scored>* pScored) {
    const WaveFit fit = FitWaves(pFrame, painter_.Width(), painter_.Height(), painter_.Blue(), painter_.Green(), painter_.Red());
    if (!fit.bValid) return;
    const double stripBytes = scores_.StripBytes();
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
    for (; next < counters.size() && painter_.Strips() < denseBudget && StripScores::Psnr(best, stripBytes) < kSurePsnr; ++next) {
        for (const Range& r : CounterRanges(hint, fit, counters[next])) {
            const Scored s = SampleRange(pFrame, counters[next], r, kSamplesPerRange, WindowOf(hint, counters[next]).expected).scored;
            best = std::min(best, s.sse);
            pScored->push_back(s);
        }
    }
    if (StripScores::Psnr(best, stripBytes) >= kSurveyBelowDb || share < 1) return;
    // Nothing close yet (a recording that starts late in a run, a large
    // frame whose strips cost more): a survey of the counters after, a few
    // samples per range so that the rest of the budget reaches many, then
    // the closest ranges sampled densely around their best. Frames that
    // nothing explains survey only now and then (the first after a frame
    // that fitted at once), which keeps their cost near the dense pass's.
    if (lastStripPsnr < kSurveyBelowDb && nSinceSurvey_ < kSurveyEvery) {
        ++nSinceSurvey_;
        return;
    }
    nSinceSurvey_ = 0;
    std::vector<Surveyed> surveyed;
    // In whole strips: a survey's strip costs its share of one.
    double spent = painter_.Strips();
    const double surveyBudget = budget - static_cast<double>(kDenseRanges * kSamplesPerRange);
    const double rowShare = static_cast<double>(std::min(painter_.Height(), kSurveyRows)) / std::min(painter_.Height(), StripScores::kRows);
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
std::vector<Range> WideSearch::CounterRanges(const SearchHint& hint, const WaveFit& fit, int64_t d) const {
    // Tracking's window orders the tick counts here, it does not bound
    // them: it may hang on an earlier frame's tick count that only
    // matched by the waves' coincidence.
    TickWindow w = WindowOf(hint, d);
    w.lo = hint.tLo;
    w.hi = hint.tHi;
    // Around the best fits: the rest of the fitted intervals only loosens
    // what the search region then tells apart.
    const Interval column = {fit.a - kFitSlack, fit.a + kFitSlack}, row = {fit.b - kFitSlack, fit.b + kFitSlack};
    std::vector<Range> ranges = CounterTickRanges(static_cast<double>(d), column, row, w.lo, w.hi);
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
WideSearch::Surveyed WideSearch::SampleRange(const uint8_t* pFrame, int64_t d, const Range& r, int64_t n, int64_t expected,
                                                 int32_t rows) {
    Surveyed s;
    s.range = r;
    s.scored.d = d;
    n = std::min<int64_t>(n, (r.hi - r.lo) / kSampleMs + 1);
    s.nSamples = n;
    s.spacing = n > 1 ? (r.hi - r.lo) / (n - 1) : 0;
    for (int64_t j = 0; j < n; ++j) {
        const int64_t t = n == 1 ? Clamp(expected, r.lo, r.hi) : r.lo + (r.hi - r.lo) * j / (n - 1);
        const double sse = scores_.Sse(pFrame, static_cast<int32_t>(d), t, StripScores::kColumns, rows);
        if (sse < s.scored.sse) s.scored.sse = sse, s.scored.t = t;
    }
    return s;
}

}  // namespace tcap_host
