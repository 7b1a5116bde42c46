// The fit of the waves. Each line is sampled where the wave is not near a
// zero crossing (there it says nothing of the amplitude); the cost of an
// amplitude is the sum of squared blue differences, each capped so that a
// few pixels that an encoder smeared cannot outvote the rest. A grid of
// quarter pixels finds the best; the amplitudes within a margin of its
// cost are kept, at least a pixel either way, for the search to try.
#include "verify/wave_fit.h"

#include <math.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "verify/gain_fit.h"

namespace tcap_host {

namespace {

constexpr int kSamples = 256;          // pixels of a line used, at most
constexpr double kGrid = 0.25;         // pixels of amplitude between tries
constexpr int kCap = 48 * 48;          // a pixel's squared difference that means no fit at all
constexpr double kSlack = 1.0;         // pixels kept either side of the fitted amplitudes
constexpr size_t kResiduesKept = 3;    // best residues answered, each with its neighbours
constexpr int kResidueSpread = 6;      // neighbours either side

struct Line {
    std::vector<int32_t> at;       // positions along the line
    std::vector<double> sines;     // sin(at / 20)
    std::vector<const uint8_t*> pixels;
};

Line Sample(const uint8_t* p, size_t stride, int32_t n) {
    Line line;
    const int32_t step = std::max(1, n / kSamples);
    for (int32_t i = 1; i < n; i += step) {
        const double s = sin(i / kWavelength);
        if (fabs(s) < 0.1) continue;
        line.at.push_back(i);
        line.sines.push_back(s);
        line.pixels.push_back(p + static_cast<size_t>(i) * stride);
    }
    return line;
}

// Squared differences of recorded values from painted ones after the best
// gain and offset (gain_fit.h); the offset alone where asked (palette steps
// along a short line look much like a change of gain).
struct Misfit {
    GainFit fit;
    void Add(int a, int p) { fit.Add(a, p); }
    int64_t Cost(bool bFreeGain = true) const { return static_cast<int64_t>(fit.Residual(bFreeGain)); }
};

int64_t BlueCost(const Line& line, double amp, const uint8_t* blue) {
    Misfit m;
    for (size_t j = 0; j < line.at.size(); ++j) m.Add(line.pixels[j][0], blue[TruncByte(line.at[j] + amp * line.sines[j])]);
    return m.Cost();
}

// The amplitudes whose cost lies within the margin of the least.
bool FitAmplitude(const Line& line, const uint8_t* blue, Interval* pOut) {
    if (line.at.size() < 16) return false;
    std::vector<int64_t> costs;
    int64_t least = std::numeric_limits<int64_t>::max();
    const int nSteps = static_cast<int>(2 * kMaxAmplitude / kGrid);
    for (int i = 0; i <= nSteps; ++i) {
        costs.push_back(BlueCost(line, -kMaxAmplitude + i * kGrid, blue));
        least = std::min(least, costs.back());
    }
    // Within a quarter of the least, plus what noise of a few levels a pixel adds.
    const int64_t margin = least / 4 + static_cast<int64_t>(line.at.size()) * 16;
    Interval out = {kMaxAmplitude, -kMaxAmplitude};
    for (size_t i = 0; i < costs.size(); ++i) {
        if (costs[i] > least + margin) continue;
        const double a = -kMaxAmplitude + static_cast<double>(i) * kGrid;
        out.lo = std::min(out.lo, a), out.hi = std::max(out.hi, a);
    }
    // A line whose best cost is most of the cap per pixel fits nothing.
    if (least > static_cast<int64_t>(line.at.size()) * kCap / 3) return false;
    *pOut = {out.lo - kSlack, out.hi + kSlack};
    return true;
}

}  // namespace

WaveFit FitWaves(const uint8_t* pFrame, int32_t nWidth, int32_t nHeight, const uint8_t* blue, const uint8_t* green,
                 const uint8_t* red) {
    WaveFit fit;
    const size_t rowBytes = static_cast<size_t>(nWidth) * 3;
    const Line top = Sample(pFrame, 3, nWidth), left = Sample(pFrame, rowBytes, nHeight);
    if (!FitAmplitude(top, blue, &fit.column) || !FitAmplitude(left, blue, &fit.row)) return fit;
    const double a = (fit.column.lo + fit.column.hi) / 2, b = (fit.row.lo + fit.row.hi) / 2;
    // d modulo 256 from green and red along both lines; 512 keeps s + d
    // positive, as for any counter but the first few.
    std::vector<std::pair<int64_t, int>> costs;
    for (int k = 0; k < 256; ++k) {
        Misfit g, r;
        for (const auto& [line, amp] : {std::make_pair(&top, a), std::make_pair(&left, b)}) {
            for (size_t j = 0; j < line->at.size(); ++j) {
                const double s = line->at[j] + amp * line->sines[j];
                const uint8_t* p = line->pixels[j];
                g.Add(p[1], green[TruncByte(s + k + 512)]);
                r.Add(p[2], red[TruncByte(s + 2 * (k + 512))]);
            }
        }
        costs.push_back({g.Cost(false) + r.Cost(false), k});
    }
    std::sort(costs.begin(), costs.end());
    // Each amplitude again, on all three channels with the best residue:
    // green and red vary where blue is flat.
    const int kBest = costs[0].second + 512;
    auto refine = [&](const Line& line, Interval range) {
        double best = (range.lo + range.hi) / 2;
        int64_t least = std::numeric_limits<int64_t>::max();
        const int nSteps = static_cast<int>((range.hi - range.lo) / (kGrid / 2));
        for (int i = 0; i <= nSteps; ++i) {
            const double amp = range.lo + i * (kGrid / 2);
            Misfit mb, mg, mr;
            for (size_t j = 0; j < line.at.size(); ++j) {
                const double s = line.at[j] + amp * line.sines[j];
                const uint8_t* p = line.pixels[j];
                mb.Add(p[0], blue[TruncByte(s)]), mg.Add(p[1], green[TruncByte(s + kBest)]), mr.Add(p[2], red[TruncByte(s + 2 * kBest)]);
            }
            const int64_t cost = mb.Cost() + mg.Cost() + mr.Cost();
            if (cost < least) least = cost, best = amp;
        }
        return best;
    };
    fit.a = refine(top, fit.column);
    fit.b = refine(left, fit.row);
    // Neighbouring residues read neighbouring palette entries, which differ
    // little, and an amplitude a few pixels off (the edges of a frame are
    // where encoders lose most) shifts the best residue by a few: each of
    // the best comes with kResidueSpread either side.
    for (size_t i = 0; i < kResiduesKept; ++i) {
        for (int delta = -kResidueSpread; delta <= kResidueSpread; ++delta) {
            const int k = (costs[i].second + delta + 256) & 255;
            if (std::find(fit.residues.begin(), fit.residues.end(), k) == fit.residues.end()) fit.residues.push_back(k);
        }
    }
    fit.bValid = true;
    return fit;
}

}  // namespace tcap_host
