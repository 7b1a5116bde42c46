/*
 * Works the plasma's two waves backwards for a chosen frame counter d: TickRanges finds the tick
 * counts where amp * sin^2(T / period) lies in a wanted interval, and CounterTickRanges intersects
 * the column wave's and row wave's answers with Intersect.
 */
#include "verify/plasma_waves.h"

#include <math.h>

#include <algorithm>

namespace tcap_host {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

double ColumnAmplitude(double d) { return kMaxAmplitude * cos(d / static_cast<double>(tcap::plasma::kColumnCounterDivisor)); }

double RowAmplitude(double d) { return kMaxAmplitude * sin(d / static_cast<double>(tcap::plasma::kRowCounterDivisor)); }

std::vector<Range> TickRanges(double amp, Interval want, double period, int64_t lo, int64_t hi) {
    std::vector<Range> out;
    // With no amplitude the wave is 0 at every tick, so all of [lo, hi] fits or none does.
    if (fabs(amp) < 1e-9) {
        if (want.lo <= 0 && want.hi >= 0) out.push_back({lo, hi});
        return out;
    }
    // A negative amp flips the interval; clamping to [0, 1] keeps only values sin^2 can take.
    double vLo = want.lo / amp, vHi = want.hi / amp;
    if (vLo > vHi) std::swap(vLo, vHi);
    vLo = std::max(vLo, 0.0);
    vHi = std::min(vHi, 1.0);
    if (vLo > vHi) return out;
    // In each half period n*pi, sin^2 rises over [u1, u2] and falls over [pi - u2, pi - u1]; e.g.
    // vLo = vHi = 0 gives ticks near period * n * pi.
    const double u1 = asin(sqrt(vLo)), u2 = asin(sqrt(vHi));
    const double span = period * kPi;
    // One half period extra on each side keeps edge windows.
    const int64_t nFirst = static_cast<int64_t>(floor(static_cast<double>(lo) / span)) - 1;
    const int64_t nLast = static_cast<int64_t>(floor(static_cast<double>(hi) / span)) + 1;
    auto add = [&](double a, double b) {
        const int64_t rLo = std::max(lo, static_cast<int64_t>(floor(a)) - 1);
        const int64_t rHi = std::min(hi, static_cast<int64_t>(ceil(b)) + 1);
        if (rLo > rHi) return;
        // Ranges come in rising order, so overlapping or touching ones merge into the last.
        if (!out.empty() && rLo <= out.back().hi + 1) {
            out.back().hi = std::max(out.back().hi, rHi);
        } else {
            out.push_back({rLo, rHi});
        }
    };
    for (int64_t n = nFirst; n <= nLast; ++n) {
        const double base = static_cast<double>(n) * kPi;
        add(period * (base + u1), period * (base + u2));
        add(period * (base + kPi - u2), period * (base + kPi - u1));
    }
    return out;
}

std::vector<Range> Intersect(const std::vector<Range>& a, const std::vector<Range>& b) {
    std::vector<Range> out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const int64_t lo = std::max(a[i].lo, b[j].lo), hi = std::min(a[i].hi, b[j].hi);
        if (lo <= hi) out.push_back({lo, hi});
        (a[i].hi < b[j].hi ? i : j)++;
    }
    return out;
}

std::vector<Range> CounterTickRanges(double d, Interval column, Interval row, int64_t lo, int64_t hi) {
    return Intersect(TickRanges(ColumnAmplitude(d), column, kColumnPeriod, lo, hi), TickRanges(RowAmplitude(d), row, kRowPeriod, lo, hi));
}

}  // namespace tcap_host
