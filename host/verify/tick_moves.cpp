// What the pixels that differ from a painting say of the tick count (see
// tick_moves.h).
#include "verify/tick_moves.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "verify/plasma_waves.h"

namespace tcap_host {

namespace {

constexpr int kPredictPixels = 4096;  // differing pixels the moves are worked out from
constexpr int kModelSteps = 8;        // moves worked out again on the waves alone, per move painted

// The stretch of moves that most of the intervals share: where all of them
// overlap, that overlap. A few pixels read at the wrong step (palette entries
// that repeat) must not throw the others' answer away. Of stretches shared
// by equally many, the one nearest no move. False when there is none.
bool MostShared(std::vector<std::pair<double, int>>& ends, double* pLo, double* pHi) {
    // Starts (+1) sort before ends (-1) at the same move: touching intervals overlap.
    std::sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    int n = 0, best = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        n += ends[i].second;
        if (ends[i].second < 0 || i + 1 == ends.size()) continue;
        const double lo = ends[i].first, hi = ends[i + 1].first;
        const double distance = lo > 0 ? lo : hi < 0 ? -hi : 0;
        const double bestDistance = *pLo > 0 ? *pLo : *pHi < 0 ? -*pHi : 0;
        if (n > best || (n == best && distance < bestDistance)) best = n, *pLo = lo, *pHi = hi;
    }
    return best > 0;
}

// The amplitudes of both waves for counter d at tick count t, and their
// rates of change.
WavesAt Waves(int32_t d, double t) {
    const double ampA = ColumnAmplitude(d), ampB = RowAmplitude(d);
    const double sa = sin(t / kColumnPeriod), sb = sin(t / kRowPeriod);
    return {ampA * sa * sa, ampB * sb * sb, ampA * sin(2 * t / kColumnPeriod) / kColumnPeriod,
            ampB * sin(2 * t / kRowPeriod) / kRowPeriod};
}

// The stretch of moves of the tick count that most targets agree on, worked
// out from the waves' slopes.
bool Agreed(const std::vector<SumTarget>& targets, const WavesAt& w, double* pLo, double* pHi) {
    std::vector<std::pair<double, int>> ends;  // each pixel's interval of moves: (start, +1), (end, -1)
    for (const SumTarget& p : targets) {
        const double sum = p.base + w.a * p.sx + w.b * p.sy, rate = w.ga * p.sx + w.gb * p.sy;
        if (fabs(rate) < 1e-12) continue;
        double lo = (p.lo - sum) / rate, hi = (p.lo + 1 - sum) / rate;
        if (lo > hi) std::swap(lo, hi);
        ends.push_back({lo, 1});
        ends.push_back({hi, -1});
    }
    return MostShared(ends, pLo, pHi);
}

}  // namespace

TickMoves::TickMoves(Painter& painter)
    : painter_(painter), nWidth_(painter.Width()), nHeight_(painter.Height()), nRowBytes_(painter.RowBytes()),
      blue_(painter.Blue()), green_(painter.Green()), red_(painter.Red()) {}

// The whole sums the differing pixels of the frame read, against the
// painting of (d, t1), which must be the last one painted: a recorded
// pixel that reads the palettes at s + k for a whole k (s its sum as
// painted) wants a sum in [floor(s) + k, floor(s) + k + 1). False when
// fewer than half of them read as the painting moved (a frame with more
// wrong than the waves).
bool TickMoves::Targets(const uint8_t* pFrame, int32_t d, int32_t t1, size_t begin, std::vector<SumTarget>* pTargets) {
    const std::vector<uint8_t>& e = painter_.Frame(d, t1);  // the last one painted
    const WavesAt w = Waves(d, t1);
    const double dd = d, d2 = static_cast<int32_t>(static_cast<uint32_t>(d) * 2u);
    int nUsed = 0, nSeen = 0;
    for (int32_t y = static_cast<int32_t>(begin / nRowBytes_); y < nHeight_ && nSeen < kPredictPixels; ++y) {
        const size_t row = static_cast<size_t>(y) * nRowBytes_;
        if (memcmp(pFrame + row, e.data() + row, nRowBytes_) == 0) continue;
        const double sy = painter_.RowSine(y);
        for (int32_t x = 0; x < nWidth_ && nSeen < kPredictPixels; ++x) {
            const uint8_t* o = pFrame + row + static_cast<size_t>(x) * 3;
            const uint8_t* p = e.data() + row + static_cast<size_t>(x) * 3;
            if (o[0] == p[0] && o[1] == p[1] && o[2] == p[2]) continue;
            ++nSeen;
            const double sx = painter_.ColumnSine(x);
            const double sum = (x + w.a * sx) + (y + w.b * sy);
            if (sum < 1 || fabs(w.ga * sx + w.gb * sy) < 1e-12) continue;
            for (const int k : {1, -1, 2, -2, 3, -3}) {
                const double v = sum + k;
                if (blue_[TruncByte(v)] == o[0] && green_[TruncByte(v + dd)] == o[1] && red_[TruncByte(v + d2)] == o[2]) {
                    pTargets->push_back({static_cast<double>(x + y), sx, sy, floor(sum) + k});
                    ++nUsed;
                    break;
                }
            }
        }
    }
    return nUsed > 0 && nUsed >= nSeen / 2;
}

// Whether the bytes that differ from c's painting are the frame's own
// (damage, an overlay), not the waves': fewer than half of the pixels
// that differ read the palettes a step or three from where the painting
// reads them, as a move of the tick count would make them.
bool TickMoves::OwnBytes(const uint8_t* pFrame, const Candidate& c) {
    if (!c.bValid || c.diff.nBytes == 0) return false;
    painter_.Frame(c.d, c.t1);
    std::vector<SumTarget> targets;
    return !Targets(pFrame, c.d, c.t1, 0, &targets);
}

// Where the tick count must lie for the frame, judging from how it differs
// from the painting of (d, t1), which must be the last one painted. A
// pixel's sum moves with the tick count at the rate
// sin(x / 20) A' + sin(y / 20) B', A' and B' the rates of the two
// amplitudes, so its wanted sum (Targets) needs the tick count moved within
// an interval; the moves most of the pixels agree on give the nearest tick
// count worth painting. The waves grow with the square of the tick count
// early in a run, so a move worked out from their slopes overshoots: it is
// worked out again from where it lands, on the waves alone, until most
// pixels agree with it. False when the pixels call for no move.
bool TickMoves::Predict(const uint8_t* pFrame, int32_t d, int32_t t1, size_t begin, int64_t* pT) {
    std::vector<SumTarget> targets;
    if (!Targets(pFrame, d, t1, begin, &targets)) return false;
    double t = t1;
    for (int i = 0; i < kModelSteps; ++i) {
        double lower = 0, upper = 0;
        if (!Agreed(targets, Waves(d, t), &lower, &upper)) break;
        if (i > 0 && lower <= 0 && upper >= 0) break;  // most pixels agree with t as it is
        // The end of the stretch nearest t, a little inside it.
        const double move = lower > 0 ? std::min(ceil(lower + 0.25), std::max(lower, upper - 0.25))
                                      : std::max(floor(upper - 0.25), std::min(upper, lower + 0.25));
        if (!std::isfinite(move) || fabs(t + move) > 1e9) break;
        t += move;
        if (fabs(move) < 1) break;
    }
    *pT = llround(t);
    return *pT != t1;
}

}  // namespace tcap_host
