// The search for the frame counter d and tick count T1 that reproduce a
// recorded plasma frame, with the plug-in's own painter.
//
// How a plasma frame is identified. Pixel (0, 0) always reads blue entry 0
// with green and red at the counter's offsets d and 2d, so it gives the few
// values of d modulo 256 that fit. The frame expected next (the counter after
// the last one found, the tick count one usual step on) is painted first,
// which settles most frames at the cost of one painting. Otherwise: row 0
// holds the column wave alone, s = x + A sin(x / 20) with
// A = 150 cos(d / 23) sin^2(T1 / 71000), and column 0 the row wave alone,
// s = y + B sin(y / 20) with B = 150 sin(d / 10) sin^2(T1 / 60000); a scan
// over A and B finds the intervals of both amplitudes that reproduce those
// two lines. For each counter d that fits, nearest the expected one first,
// the two intervals turn into the tick counts that give such amplitudes (two
// ranges per period of each sine, intersected). Within a range, the pixels
// that differ from a painting say which way and how far to move the tick
// count; a scan of tick counts around settles it, on a narrow strip of the
// frame before a whole painting. A frame painted with the plug-in's own
// painter that equals the recording byte for byte is the proof; a frame that
// no candidate reproduces is judged against the closest one.
#ifndef TCAP_HOST_VERIFY_PLASMA_SEARCH_H
#define TCAP_HOST_VERIFY_PLASMA_SEARCH_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "fast_paths.h"
#include "verify/frame_diff.h"
#include "verify/plasma_waves.h"
#include "verify/strip_fit.h"

namespace tcap_host {

struct WaveFit;

// The tick counts a frame counter may carry: [lo, hi], likeliest first.
struct TickWindow {
    int64_t lo = 0, hi = 0, expected = 0;
};

// Where a search for (d, T1) may look, and where it looks first.
struct SearchHint {
    int64_t dExpected = 1;
    int64_t tExpected = 1000;
    int64_t tLo = 0, tHi = 0;  // tick counts allowed, inclusive
    int64_t dLo = 1, dHi = 1;  // frame counters allowed, inclusive
    bool bTracking = false;    // dExpected follows an identified frame
    // For a counter d, the tick counts that the timestamps or the frame
    // interval allow (within [tLo, tHi]); unset: all of them, tExpected first.
    std::function<TickWindow(int64_t d)> ticksOf;
};

class PlasmaSearch {
public:
    // A (d, T1) tried, and how the frame differs from its painting.
    struct Candidate {
        bool bValid = false;
        int32_t d = 0, t1 = 0;
        Diff diff;
        bool bTopRow = false;  // row 0 as painted: the likelier explanation
    };

    // How far either way of the expected tick count a first scan looks (ms).
    static constexpr int64_t kNearMs = 64;

    PlasmaSearch(int32_t nWidth, int32_t nHeight);
    PlasmaSearch(const PlasmaSearch&) = delete;
    PlasmaSearch& operator=(const PlasmaSearch&) = delete;

    int32_t Width() const { return nWidth_; }
    int32_t Height() const { return nHeight_; }
    size_t RowBytes() const { return nRowBytes_; }
    size_t FrameBytes() const { return nFrameBytes_; }

    // The frame the plug-in paints for (d, t1); the last one is kept.
    const std::vector<uint8_t>& Paint(int32_t d, int32_t t1);

    // The (d, T1) whose painting equals the frame (in the painter's layout),
    // or the closest found; bValid false when the first pixel fits no counter.
    Candidate Identify(const uint8_t* pFrame, const SearchHint& hint);

    // What a search of a lossy frame found: the candidate whose painting is
    // closest in squared error over the search region, and the closest of
    // the counters either side of it (what a timing verdict would hang on).
    struct LossyMatch {
        Candidate best, rival;
        double bestSse = 0, rivalSse = 0;  // over the search region; rival's infinite when none
        double regionBytes = 0;
        Range ticks = {0, 0};  // the tick counts whose paintings fit the frame as well as best's
    };

    // For frames through a lossy encoder (see lossy_search.cpp). share: of
    // the search's budget; a search with less than all of it surveys
    // nothing (a second look at a frame, swapped or flipped).
    LossyMatch IdentifyLossy(const uint8_t* pFrame, const SearchHint& hint, double share = 1);

    // The tick count in [lo, hi] that reproduces rows [firstRow, height)
    // for counter d, nearest `from` (see plasma_search.cpp).
    Candidate Scan(const uint8_t* pFrame, int32_t d, int64_t from, int64_t lo, int64_t hi, int32_t firstRow, int64_t reach);

    // Rows from the top that equal the painting of c.
    int32_t LeadingRows(const uint8_t* pFrame, const Candidate& c);

    // Whether a is the better explanation of a frame than b.
    static bool Better(const Candidate& a, const Candidate& b);

    // Lets the next lossy search survey far, as a frame's first search may,
    // however poorly the search before it fitted (a second look at a frame).
    void AllowSurvey() { nSinceSurvey_ = UINT32_MAX; }

    // Starts the budgets of paintings afresh, for a new search.
    void ResetBudget() { nPaints_ = nRegionPaints_ = 0; }


private:
    Candidate Try(const uint8_t* pFrame, int32_t d, int64_t t1, size_t begin, size_t end);
    const std::vector<uint8_t>& PaintRegion(int32_t d, int64_t t1);
    uint64_t RegionDiff(const uint8_t* pFrame, int32_t d, int64_t t1, int32_t firstRow);
    bool Predict(const uint8_t* pFrame, int32_t d, int32_t t1, size_t begin, int64_t* pT);
    Candidate Reach(const uint8_t* pFrame, int32_t d, int64_t from, int64_t lo, int64_t hi);
    std::vector<int> CounterResidues(const uint8_t* p) const;
    Interval Amplitude(const uint8_t* p, size_t stride, int32_t n, int k) const;
    bool NearExpected(const uint8_t* pFrame, const SearchHint& hint, Candidate* pBest);
    void SearchCounters(const uint8_t* pFrame, const SearchHint& hint, const std::vector<int>& ks, Candidate* pBest);
    // The lossy search (lossy_search.cpp; from the picture alone:
    // wide_search.cpp). Candidates are scored on a strip of the frame.
    static constexpr int32_t kLossyColumns = 96;  // columns of the strip candidates are scored on
    static constexpr int32_t kStripRows = 512;    // rows of the strip, from the top: many periods of the row wave
    static int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
    static double StripPsnr(double sse, double bytes);
    double StripBytes() const;
    double RegionSse(const uint8_t* pFrame, int32_t d, int64_t t1, int32_t columns = kLossyColumns, int32_t rows = kStripRows);
    // The recorded strip of one frame and size, ready for fits.
    struct RecordedStrip {
        uint64_t generation = 0;
        const uint8_t* pFrame = nullptr;
        StripFit fit;
    };
    StripFit& RecordedStripOf(const uint8_t* pFrame, int32_t w, int32_t h);
    double PaintedStripSse(StripFit& recorded, int32_t d, int64_t t1);
    // A candidate of the lossy search and its squared error over the strip.
    struct Scored {
        int64_t d = 0, t = 0;
        double sse = std::numeric_limits<double>::infinity();
    };
    // A range of tick counts sampled for a counter: its best sample, the
    // tick counts between samples, and how many were taken.
    struct Surveyed {
        Scored scored;
        Range range = {0, 0};
        int64_t spacing = 0;
        int64_t nSamples = 0;
    };
    TickWindow WindowOf(const SearchHint& hint, int64_t d) const;
    void Climb(const uint8_t* pFrame, const TickWindow& window, Scored* pScored, int64_t firstStep = 64, int maxMoves = 3);
    Scored SampleWindow(const uint8_t* pFrame, int64_t d, const TickWindow& w, int64_t nSamples);
    int64_t SpanEnd(const uint8_t* pFrame, const Scored& s, int64_t bound, double limit);
    Range TickSpan(const uint8_t* pFrame, const Scored& s, const TickWindow& window, double bestSse);
    std::vector<Scored> LossyCandidates(const uint8_t* pFrame, const SearchHint& hint, double share);
    Scored ChooseLossy(const uint8_t* pFrame, const SearchHint& hint, const std::vector<Scored>& scored);
    Scored LossyRival(const uint8_t* pFrame, const SearchHint& hint, const Scored& chosen, const std::vector<Scored>& scored);
    void SearchWide(const uint8_t* pFrame, const SearchHint& hint, double share, std::vector<Scored>* pScored);
    std::vector<Range> CounterRanges(const SearchHint& hint, const WaveFit& fit, int64_t d) const;
    Surveyed SampleRange(const uint8_t* pFrame, int64_t d, const Range& r, int64_t n, int64_t expected, int32_t rows = kStripRows);

    int32_t nWidth_, nHeight_;
    size_t nRowBytes_, nFrameBytes_;
    uint8_t blue_[256] = {}, green_[256] = {}, red_[256] = {};
    std::vector<uint8_t> painted_;  // the last frame painted
    int32_t paintedD_ = 0, paintedT1_ = 0;
    bool bPainted_ = false;
    int nPaints_ = 0;
    int nRegionPaints_ = 0;
    std::vector<double> columnSines_, rowSines_;  // sin(x / 20), sin(y / 20)
    std::vector<uint8_t> region_;                 // the search region painted for one tick count
    double lastStripPsnr_ = 0;                    // the last lossy frame's fit, over the strip
    uint64_t generation_ = 0;                     // counts lossy searches: a new frame each
    uint32_t nSinceSurvey_ = UINT32_MAX;          // lossy searches since the wide search last surveyed
    RecordedStrip strips_[3];                      // the narrow strip, the wider one and the survey's
    // The scores of the frame in hand, by (d, T1, strip width and height).
    std::map<std::tuple<int32_t, int64_t, int32_t, int32_t>, double> scores_;
    uint64_t scoredGeneration_ = 0;
    const uint8_t* scoredFrame_ = nullptr;
    size_t nextStrip_ = 0;
    // The fast painter's working areas, kept from painting to painting as
    // the plug-in's manager keeps them, with the column and row sines filled.
    std::unique_ptr<tcap::PlasmaWork> work_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_PLASMA_SEARCH_H
