// What a byte-exact frame's edges say before anything is painted (see
// exact_clues.h).
#include "verify/exact_clues.h"

#include <math.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace tcap_host {

ExactClues::ExactClues(const Painter& painter)
    : nWidth_(painter.Width()), nHeight_(painter.Height()), nRowBytes_(painter.RowBytes()), blue_(painter.Blue()),
      green_(painter.Green()), red_(painter.Red()) {}

// Values of d modulo 256 that the first pixel allows.
std::vector<int> ExactClues::CounterResidues(const uint8_t* p) const {
    std::vector<int> ks;
    if (p[0] != blue_[0]) return ks;
    for (int k = 0; k < 256; ++k) {
        if (green_[k] == p[1] && red_[(2 * k) & 255] == p[2]) ks.push_back(k);
    }
    return ks;
}

// The interval of amplitudes A for which s = i + A sin(i / 20) gives the
// pixels of a line (n pixels, `stride` bytes apart), for d = k modulo 256;
// everything when the line is too short or fits no amplitude well.
Interval ExactClues::Amplitude(const uint8_t* p, size_t stride, int32_t n, int k) const {
    const Interval all = {-kMaxAmplitude, kMaxAmplitude};
    std::vector<int32_t> at;
    const int32_t nWanted = 400;
    const int32_t step = std::max(1, n / nWanted);
    for (int32_t i = 1; i < n; i += step) {
        if (fabs(sin(i / kWavelength)) > 0.05) at.push_back(i);
    }
    if (at.size() < 24) return all;
    std::vector<double> sines(at.size());
    for (size_t j = 0; j < at.size(); ++j) sines[j] = sin(at[j] / kWavelength);
    const double dRep = k + 512;  // keeps s + d positive, as for any counter but the first few
    auto misses = [&](double a) {
        int m = 0;
        for (size_t j = 0; j < at.size(); ++j) {
            const double s = at[j] + a * sines[j];
            const uint8_t* q = p + static_cast<size_t>(at[j]) * stride;
            m += blue_[TruncByte(s)] != q[0] || green_[TruncByte(s + dRep)] != q[1] || red_[TruncByte(s + 2 * dRep)] != q[2];
        }
        return m;
    };
    const double coarse = 0.5;
    const int tolerance = std::max(2, static_cast<int>(at.size()) / 100);
    std::vector<std::pair<double, int>> grid;
    int bestM = std::numeric_limits<int>::max();
    // Whole steps counted, so that every amplitude is exact (halves,
    // quarters and 256ths of pixels are exact in binary). Where the grid
    // misses a quarter of the line everywhere, the grid between its points
    // is tried: an amplitude just above a whole number of pixels (1.08, 6 s
    // into a run) turns a quarter of row 0's pixels over at both 1 and 1.5.
    const int nCoarse = static_cast<int>(2 * kMaxAmplitude / coarse);
    const int limit = static_cast<int>(at.size()) / 4;
    for (const double offset : {0.0, coarse / 2}) {
        if (bestM <= limit) break;
        for (int i = 0; i + (offset > 0 ? 1 : 0) <= nCoarse; ++i) {
            const double a = -kMaxAmplitude + offset + i * coarse;
            grid.push_back({a, misses(a)});
            bestM = std::min(bestM, grid.back().second);
        }
    }
    if (bestM > limit) return all;
    // Every grid point that fits about as well as the best, and a step
    // beyond: on a short line (60 rows) the amplitudes from 0 to just above
    // 1 all fit, and the true one may lie at either end.
    double lo = kMaxAmplitude, hi = -kMaxAmplitude;
    for (const auto& [a, m] : grid) {
        if (m <= bestM + tolerance) lo = std::min(lo, a), hi = std::max(hi, a);
    }
    const double fine = 1.0 / 256;
    std::vector<std::pair<double, int>> scan;
    int minM = bestM;
    const int nFine = static_cast<int>((hi - lo + 4 * coarse) / fine);
    for (int i = 0; i <= nFine; ++i) {
        const double a = lo - 2 * coarse + i * fine;
        scan.push_back({a, misses(a)});
        minM = std::min(minM, scan.back().second);
    }
    Interval out = {kMaxAmplitude, -kMaxAmplitude};
    for (const auto& [a, m] : scan) {
        if (m <= minM + tolerance) out.lo = std::min(out.lo, a), out.hi = std::max(out.hi, a);
    }
    out.lo -= fine;
    out.hi += fine;
    return out;
}

EdgeAmplitudes ExactClues::Amplitudes(const uint8_t* pFrame, int k) const {
    return {Amplitude(pFrame, 3, nWidth_, k), Amplitude(pFrame, nRowBytes_, nHeight_, k)};
}

}  // namespace tcap_host
