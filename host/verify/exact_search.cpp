#include "verify/exact_search.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "verify/plasma_waves.h"

namespace tcap_host {

namespace {

constexpr int kPaintBudget = 48;          // whole frames painted per scan of tick counts, at most
constexpr int32_t kRegionColumns = 192;   // columns painted to try a tick count
constexpr int kRegionBudget = 3000;       // search regions painted per identification, at most
constexpr int64_t kGridMs = 4;            // its step
constexpr size_t kRangesPerCounter = 16;  // ranges of tick counts tried per counter in the wide search
constexpr size_t kNearCounters = 6;       // counters nearest the expected one, scanned at once in their nearest range
constexpr size_t kLeadsFollowed = 32;     // ranges of other counters scanned, closest on the strip first
constexpr int kPredictSteps = 6;          // moves of the tick count that differing pixels call for
constexpr int64_t kFarMs = 1 << 17;       // how far the search for a frame far from the expected one reaches
constexpr int kReachRounds = 4;           // times that search starts again from the closest tick count it found
constexpr int kSpanProbes = 24;           // paintings that find each end of an exact frame's tick counts

int64_t ExpectedTicks(const SearchHint& hint) { return std::min(std::max(hint.tExpected, hint.tLo), hint.tHi); }

}  // namespace

ExactSearch::ExactSearch(Painter& painter)
    : painter_(painter), nWidth_(painter.Width()), nHeight_(painter.Height()), nRowBytes_(painter.RowBytes()),
      nFrameBytes_(painter.FrameBytes()), clues_(painter), moves_(painter) {}

Candidate ExactSearch::Try(const uint8_t* pFrame, int32_t d, int64_t t1, size_t begin, size_t end) {
    Candidate c;
    c.bValid = true;
    c.d = d;
    c.t1 = static_cast<int32_t>(t1);
    c.diff = Compare(pFrame, painter_.Frame(d, c.t1).data(), begin, end);
    c.bTopRow = begin == 0 && (c.diff.first < 0 || static_cast<size_t>(c.diff.first) >= nRowBytes_);
    return c;
}

bool ExactSearch::Better(const Candidate& a, const Candidate& b) {
    if (!b.bValid) return a.bValid;
    if (!a.bValid || a.bTopRow != b.bTopRow) return a.bValid && a.bTopRow;
    return a.diff.nBytes < b.diff.nBytes;
}

// Bytes that differ between the frame and the painting of (d, t1) in the
// search region, rows [firstRow, height).
uint64_t ExactSearch::RegionDiff(const uint8_t* pFrame, int32_t d, int64_t t1, int32_t firstRow) {
    const int32_t w = std::min(nWidth_, kRegionColumns);
    const size_t regionRow = static_cast<size_t>(w) * 3;
    const std::vector<uint8_t>& region = painter_.Strip(w, nHeight_, d, static_cast<int32_t>(t1));
    uint64_t n = 0;
    for (int32_t y = firstRow; y < nHeight_; ++y) {
        const uint8_t* a = pFrame + static_cast<size_t>(y) * nRowBytes_;
        const uint8_t* b = region.data() + static_cast<size_t>(y) * regionRow;
        if (memcmp(a, b, regionRow) != 0) n += CountDiffering(a, b, regionRow);
    }
    return n;
}

// The tick count in [lo, hi] that reproduces rows [firstRow, height) for
// counter d, nearest `from`: every kGridMs milliseconds outwards from `from`
// up to `reach` either way, then every millisecond around the closest
// match. Early in a run the waves move a fraction of a pixel and a frame
// stays the same over tens of milliseconds, changing a few bytes at a time;
// later it changes every millisecond, but then the search region tells a
// near miss from a far one cheaply, and only a tick count that gets the
// region right costs a whole painting. Answers the closest match when none
// is exact.
Candidate ExactSearch::Scan(const uint8_t* pFrame, int32_t d, int64_t from, int64_t lo, int64_t hi,
                                           int32_t firstRow, int64_t reach) {
    from = std::min(std::max(from, lo), hi);
    const size_t begin = static_cast<size_t>(firstRow) * nRowBytes_;
    Candidate best = Try(pFrame, d, from, begin, nFrameBytes_);
    // Follow what the differing pixels say, from each painting to the next,
    // for a few moves.
    Candidate current = best;
    std::vector<int64_t> visited = {from};
    for (int i = 0; i < kPredictSteps && best.diff.nBytes != 0; ++i) {
        int64_t t = 0;
        painter_.Frame(d, current.t1);
        // A move past either end of the range goes to that end: early in a
        // run the waves grow with the square of the tick count, and a move
        // worked out from their slope at a small one overshoots.
        if (!moves_.Predict(pFrame, d, current.t1, begin, &t)) break;
        t = Clamp(t, lo, hi);
        if (std::find(visited.begin(), visited.end(), t) != visited.end()) break;
        visited.push_back(t);
        current = Try(pFrame, d, t, begin, nFrameBytes_);
        if (Better(current, best)) best = current;
    }
    if (best.diff.nBytes == 0) return best;
    from = best.t1;
    // A tick count is painted whole only where the search region could make
    // it the best. Below a tear only an exact match counts (the rows there
    // are a neighbour's, whole); and where the best reproduces the region
    // and the bytes that still differ are the frame's own (OwnBytes), no
    // other tick count mends them: either way only a tick count that
    // reproduces the region is painted whole, and below a tear the closest
    // region leads the last steps.
    const bool bRegionOnly = firstRow > 0 || (RegionDiff(pFrame, d, best.t1, 0) == 0 && moves_.OwnBytes(pFrame, best));
    uint64_t bestRegion = std::numeric_limits<uint64_t>::max();
    int64_t regionAt = from;
    auto probe = [&](int64_t t) {
        if (t < lo || t > hi || best.diff.nBytes == 0 || painter_.Frames() >= kPaintBudget) return;
        const uint64_t r = RegionDiff(pFrame, d, t, firstRow);
        if (r > 0 && (bRegionOnly || r >= best.diff.nBytes)) {  // no better than the best, whatever the rest
            if (r < bestRegion) bestRegion = r, regionAt = t;
            return;
        }
        const Candidate c = Try(pFrame, d, t, begin, nFrameBytes_);
        if (Better(c, best)) best = c;
    };
    for (int64_t k = 1; k < kGridMs; ++k) {
        probe(from + k);
        probe(from - k);
    }
    for (int64_t k = kGridMs; k <= reach && best.diff.nBytes != 0; k += kGridMs) {
        probe(from + k);
        probe(from - k);
    }
    const int64_t at = firstRow > 0 ? regionAt : best.t1;
    for (int64_t k = 1; k < kGridMs && at != from && best.diff.nBytes != 0; ++k) {
        probe(at + k);
        probe(at - k);
    }
    return best;
}

// For a frame far from where it was expected: the tick counts at distances
// from `from` that grow by half and by a third in turn (64, 96, 128, 192 ...
// ms), again from the closest while that comes closer, then a scan around
// the closest. Weak waves leave a frame the same over hundreds of
// milliseconds, a few bytes nearer at a time, or one byte off until the
// stretch that reproduces it: 1.2 s of one byte off, then 0.55 s exact, a
// second and a half into a run at 640x480. Only a tick count whose search
// region could make it the best is painted whole.
Candidate ExactSearch::Reach(const uint8_t* pFrame, int32_t d, int64_t from, int64_t lo, int64_t hi) {
    from = std::min(std::max(from, lo), hi);
    Candidate best = Try(pFrame, d, from, 0, nFrameBytes_);
    for (int round = 0; round < kReachRounds && best.diff.nBytes != 0; ++round) {
        from = best.t1;
        for (int64_t step = kNearMs; step <= kFarMs && best.diff.nBytes != 0; step += step % 3 == 0 ? step / 3 : step / 2) {
            for (const int64_t t : {from + step, from - step}) {
                if (t < lo || t > hi || best.diff.nBytes == 0) continue;
                const uint64_t r = RegionDiff(pFrame, d, t, 0);
                if (r > 0 && r >= best.diff.nBytes) continue;
                const Candidate c = Try(pFrame, d, t, 0, nFrameBytes_);
                if (Better(c, best)) best = c;
            }
        }
        if (best.t1 == from) break;
    }
    if (best.diff.nBytes == 0) return best;
    painter_.ResetFrames();
    return Scan(pFrame, d, best.t1, lo, hi, 0, kNearMs);
}

// The expected counter near the expected tick count: the usual case costs
// one painting. True when that settles the frame (*pBest is the answer).
bool ExactSearch::NearExpected(const uint8_t* pFrame, const SearchHint& hint, Candidate* pBest) {
    Candidate& best = *pBest;
    best = Scan(pFrame, static_cast<int32_t>(hint.dExpected), ExpectedTicks(hint), hint.tLo, hint.tHi, 0, kNearMs);
    if (best.diff.nBytes == 0) return true;
    // Close: the counter is right, the tick count further off, unless the
    // bytes that differ are the frame's own.
    if (best.bTopRow && best.diff.nBytes < nFrameBytes_ / 5) {
        painter_.ResetFrames();
        if (!moves_.OwnBytes(pFrame, best)) {
            const Candidate c = Reach(pFrame, best.d, best.t1, hint.tLo, hint.tHi);
            if (Better(c, best)) best = c;
        }
        // Exact, or so close that bytes were hit rather than the frame
        // mistaken: no other counter explains it better.
        if (best.diff.nBytes < nFrameBytes_ / 100) return true;
    }
    // Its top rows exact: this counter's frame, torn or strided.
    return best.bTopRow && nHeight_ > 2 && LeadingRows(pFrame, best) >= 2;
}

// Every counter the first pixel allows, nearest the expected one first, and
// every range of tick counts each allows, nearest the expected tick count
// first, tried on the search region; those that come close are searched in
// full, closest first. Stops at an exact match.
void ExactSearch::SearchCounters(const uint8_t* pFrame, const SearchHint& hint, const std::vector<int>& ks,
                                  Candidate* pBest) {
    Candidate& best = *pBest;
    const int64_t tExpected = ExpectedTicks(hint);
    std::map<int, EdgeAmplitudes> amplitudes;
    for (const int k : ks) amplitudes[k] = clues_.Amplitudes(pFrame, k);
    std::vector<int64_t> counters;
    for (const int k : ks) {
        for (int64_t d = hint.dLo + ((k - hint.dLo) % 256 + 256) % 256; d <= hint.dHi; d += 256) counters.push_back(d);
    }
    std::stable_sort(counters.begin(), counters.end(), [&](int64_t a, int64_t b) {
        return std::llabs(a - hint.dExpected) < std::llabs(b - hint.dExpected);
    });
    struct Lead {
        int64_t d, t, lo, hi;
        uint64_t nRegionDiff;
    };
    std::vector<Lead> leads;
    const uint64_t regionBytes = static_cast<uint64_t>(std::min(nWidth_, kRegionColumns)) * 3 * static_cast<uint64_t>(nHeight_);
    // A lead that comes within a few bytes, and those the waves', is this
    // counter's frame at another tick count: searched further at once,
    // before any other counter.
    auto follow = [&](const Lead& lead) {
        painter_.ResetFrames();
        Candidate c = Scan(pFrame, static_cast<int32_t>(lead.d), lead.t, lead.lo, lead.hi, 0, kNearMs);
        if (c.diff.nBytes != 0 && c.bTopRow && c.diff.nBytes < nFrameBytes_ / 100 && !moves_.OwnBytes(pFrame, c)) {
            painter_.ResetFrames();
            const Candidate further = Reach(pFrame, c.d, c.t1, hint.tLo, hint.tHi);
            if (Better(further, c)) c = further;
        }
        if (Better(c, best)) best = c;
        return best.diff.nBytes == 0;
    };
    for (size_t j = 0; j < counters.size(); ++j) {
        const int64_t d = counters[j];
        if (painter_.Strips() >= kRegionBudget) break;
        const EdgeAmplitudes& edges = amplitudes[static_cast<int>(d & 255)];
        std::vector<Range> ranges = CounterTickRanges(static_cast<double>(d), edges.column, edges.row, hint.tLo, hint.tHi);
        auto nearest = [&](const Range& r) { return std::min(std::max(tExpected, r.lo), r.hi); };
        std::sort(ranges.begin(), ranges.end(), [&](const Range& a, const Range& b) {
            return std::llabs(nearest(a) - tExpected) < std::llabs(nearest(b) - tExpected);
        });
        for (size_t i = 0; i < ranges.size() && i < kRangesPerCounter && painter_.Strips() < kRegionBudget; ++i) {
            const Range& r = ranges[i];
            // A narrow range is a good estimate: its middle; a wide one (weak
            // waves) says little: the point nearest the expectation.
            const int64_t t = r.hi - r.lo <= 2 * kNearMs ? (r.lo + r.hi) / 2 : nearest(r);
            const Lead lead = {d, t, r.lo, r.hi, RegionDiff(pFrame, static_cast<int32_t>(d), t, 0)};
            // The counters nearest the expected one are searched at once (a
            // dropped or repeated frame), the rest when they come close.
            const bool bNow = (j < kNearCounters && i == 0) || lead.nRegionDiff < regionBytes / 100;
            if (bNow && follow(lead)) return;
            if (!bNow) leads.push_back(lead);
        }
    }
    std::stable_sort(leads.begin(), leads.end(), [](const Lead& a, const Lead& b) { return a.nRegionDiff < b.nRegionDiff; });
    for (size_t i = 0; i < leads.size() && i < kLeadsFollowed; ++i) {
        if (follow(leads[i])) return;
    }
}

Candidate ExactSearch::Identify(const uint8_t* pFrame, const SearchHint& hint) {
    painter_.ResetCounts();
    Candidate best;
    const std::vector<int> ks = clues_.CounterResidues(pFrame);
    if (ks.empty()) return best;
    if (hint.dExpected >= hint.dLo && hint.dExpected <= hint.dHi &&
        std::find(ks.begin(), ks.end(), static_cast<int>(hint.dExpected & 255)) != ks.end() &&
        NearExpected(pFrame, hint, &best)) {
        return best;
    }
    SearchCounters(pFrame, hint, ks, &best);
    // Close but not exact: a wider descent in tick count.
    if (best.bValid && best.diff.nBytes != 0 && best.diff.nBytes < nFrameBytes_ / 5) {
        const Candidate c = Reach(pFrame, best.d, best.t1, hint.tLo, hint.tHi);
        if (Better(c, best)) best = c;
    }
    return best;
}

// Whether the painting of (d, t1) equals the frame byte for byte in its
// top `rows` rows. A whole frame's search region is compared first, which
// tells most tick counts apart cheaply.
bool ExactSearch::Reproduces(const uint8_t* pFrame, int32_t d, int64_t t1, int32_t rows) {
    if (t1 < 0 || t1 > INT32_MAX) return false;
    if (rows == nHeight_ && RegionDiff(pFrame, d, t1, 0) != 0) return false;
    return memcmp(pFrame, painter_.Frame(d, static_cast<int32_t>(t1)).data(), static_cast<size_t>(rows) * nRowBytes_) == 0;
}

Range ExactSearch::TickSpan(const uint8_t* pFrame, int32_t d, int32_t t1, int64_t lo, int64_t hi, int32_t rows) {
    rows = rows < 0 ? nHeight_ : std::min(rows, nHeight_);
    auto same = [&](int64_t t) { return Reproduces(pFrame, d, t, rows); };
    return {SpanEnd(t1, std::min<int64_t>(lo, t1), 1, kSpanProbes, same), SpanEnd(t1, std::max<int64_t>(hi, t1), 1, kSpanProbes, same)};
}

int32_t ExactSearch::LeadingRows(const uint8_t* pFrame, const Candidate& c) {
    const std::vector<uint8_t>& e = painter_.Frame(c.d, c.t1);
    int32_t y = 0;
    while (y < nHeight_ && memcmp(pFrame + static_cast<size_t>(y) * nRowBytes_, e.data() + static_cast<size_t>(y) * nRowBytes_,
                                  nRowBytes_) == 0) {
        ++y;
    }
    return y;
}

}  // namespace tcap_host
