// PlasmaSearch for frames through a lossy encoder: no byte can be expected
// to match, so the candidate whose painting is closest in squared error wins.
#include <algorithm>
#include <limits>
#include <utility>

#include "verify/plasma_search.h"

namespace tcap_host {

namespace {

constexpr int64_t kCountersBehind = 4;    // counters tried before the expected one, when tracking
constexpr int64_t kCountersAhead = 12;    // and after it
constexpr size_t kNearestResidues = 16;   // residues tried from a cold start, nearest the first pixel first
constexpr int64_t kCountersPerResidue = 4;

}  // namespace

// The squared error over the search region: a narrow painting of every
// row, which sees both waves and every palette.
double PlasmaSearch::RegionSse(const uint8_t* pFrame, int32_t d, int64_t t1) {
    const std::vector<uint8_t>& region = PaintRegion(d, t1);
    const size_t regionRow = region.size() / static_cast<size_t>(nHeight_);
    double sse = 0;
    for (int32_t y = 0; y < nHeight_; ++y) {
        const uint8_t* a = pFrame + static_cast<size_t>(y) * nRowBytes_;
        const uint8_t* b = region.data() + static_cast<size_t>(y) * regionRow;
        uint32_t rowSse = 0;  // at most 192 * 3 * 255^2
        for (size_t i = 0; i < regionRow; ++i) {
            const int err = static_cast<int>(a[i]) - static_cast<int>(b[i]);
            rowSse += static_cast<uint32_t>(err * err);
        }
        sse += rowSse;
    }
    return sse;
}

PlasmaSearch::Candidate PlasmaSearch::IdentifyLossy(const uint8_t* pFrame, const SearchHint& hint) {
    nPaints_ = 0;
    std::vector<int64_t> counters;
    if (hint.bTracking) {
        for (int64_t d = hint.dExpected - kCountersBehind; d <= hint.dExpected + kCountersAhead; ++d) counters.push_back(d);
    } else {
        // The residues whose first pixel is nearest the recorded one.
        std::vector<std::pair<int, int>> byDistance;
        for (int k = 0; k < 256; ++k) {
            const int db = pFrame[0] - blue_[0], dg = pFrame[1] - green_[k], dr = pFrame[2] - red_[(2 * k) & 255];
            byDistance.push_back({db * db + dg * dg + dr * dr, k});
        }
        std::sort(byDistance.begin(), byDistance.end());
        for (size_t j = 0; j < kNearestResidues; ++j) {
            for (int64_t m = 0; m < kCountersPerResidue; ++m) counters.push_back(byDistance[j].second + 256 * m);
        }
    }
    const int64_t tExpected = std::min(std::max(hint.tExpected, hint.tLo), hint.tHi);
    Candidate best;
    double bestSse = std::numeric_limits<double>::infinity();
    for (const int64_t d : counters) {
        if (d < hint.dLo || d > hint.dHi) continue;
        const double sse = RegionSse(pFrame, static_cast<int32_t>(d), tExpected);
        if (sse < bestSse) {
            bestSse = sse;
            best.bValid = true;
            best.d = static_cast<int32_t>(d);
            best.t1 = static_cast<int32_t>(tExpected);
        }
    }
    if (!best.bValid) return best;
    // The tick count: the waves move slowly, so a coarse climb is enough.
    for (int64_t step = hint.bTracking ? 16 : 256; step >= 1; step /= 4) {
        for (bool bMoved = true; bMoved;) {
            bMoved = false;
            for (const int64_t t : {static_cast<int64_t>(best.t1) - step, static_cast<int64_t>(best.t1) + step}) {
                if (t < hint.tLo || t > hint.tHi) continue;
                const double sse = RegionSse(pFrame, best.d, t);
                if (sse < bestSse) {
                    bestSse = sse;
                    best.t1 = static_cast<int32_t>(t);
                    bMoved = true;
                }
            }
        }
    }
    best.diff = Compare(pFrame, Paint(best.d, best.t1).data(), 0, nFrameBytes_);
    return best;
}

}  // namespace tcap_host
