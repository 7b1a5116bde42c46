// The scale fit of lines of a recorded picture (see scale_fit.h).
#include "verify/scale_fit.h"

#include <algorithm>

namespace tcap_host {

namespace {

constexpr int32_t kSamples = 256;    // points of a line fitted, at most
constexpr double kMinScale = 0.25, kMaxScale = 4;
constexpr double kCoarse = 1.01, kFine = 1.0005;  // ratios between the scales tried
constexpr int kMaxPixelColour = 24;  // levels (RMS) between a pixel used and its nearest palette colour
constexpr double kMaxResidue = 6;    // palette steps (RMS) that coding noise leaves in a fit (4:2:0 about 4.5)
constexpr int kRewraps = 2;          // passes that move points by whole turns to the fit
constexpr double kOutlier = 4;       // residues beyond this many RMS (and kMinOutlier steps) are left out
constexpr double kMinOutlier = 3;
constexpr double kMaxLeftOut = 0.25;  // of a fit's points, at most
constexpr double kSharpSteps = 2;    // palette steps at a line's ends that tell a scale from its neighbours
constexpr double kSharpShare = 0.15;  // of the residue such a step adds, at least

int Distance2(const uint8_t* a, const uint8_t* b) {
    const int db = a[0] - b[0], dg = a[1] - b[1], dr = a[2] - b[2];
    return db * db + dg * dg + dr * dr;
}

}  // namespace

int Nearest(const Curve& curve, const uint8_t* pPixel, int* pDistance2) {
    int best = 0, least = std::numeric_limits<int>::max();
    for (int k = 0; k < 256; ++k) {
        const int e = Distance2(curve.bgr[k], pPixel);
        if (e < least) least = e, best = k;
    }
    *pDistance2 = least;
    return best;
}

namespace {

// A line's palette indices, unwrapped: each pixel's index modulo 256, a
// lone stray index replaced by the median of it and its neighbours, each
// step taken as the shorter way round. A pixel whose colour lies far from
// every palette colour (a codec's blend across the green palette's jump
// from 0 to 255) is left out, and the step taken over it.
struct Unwrapped {
    std::vector<double> u;
    std::vector<char> good;
};

Unwrapped Unwrap(const Curve& curve, const Line& line) {
    const size_t n = static_cast<size_t>(line.n);
    std::vector<int> k(n), e(n);
    for (size_t i = 0; i < n; ++i) k[i] = Nearest(curve, line.At(static_cast<int32_t>(i)), &e[i]);
    const auto step = [](int from, int to) { return ((to - from + 128) & 255) - 128; };
    Unwrapped out{std::vector<double>(n), std::vector<char>(n, 0)};
    int at = 0;
    bool bStarted = false;
    for (size_t i = 0; i < n; ++i) {
        if (e[i] > kMaxPixelColour * kMaxPixelColour * 3) continue;
        int m = 0;
        if (i > 0 && i + 1 < n) {
            const int a = step(k[i], k[i - 1]), b = step(k[i], k[i + 1]);
            m = std::max(std::min(a, b), std::min(std::max(a, b), 0));
        }
        const int here = (k[i] + m) & 255;
        at = bStarted ? at + step(at & 255, here) : here;
        bStarted = true;
        out.u[i] = at, out.good[i] = 1;
    }
    return out;
}

// The points of a line that are fitted: position from the picture's edge,
// unwrapped index, and whether it is kept (read, and not a stray).
struct Points {
    double first = 0, step = 1;  // positions: first + j * step
    std::vector<double> u;
    std::vector<char> kept;
};

Points Sample(const Unwrapped& line, double firstPosition) {
    Points points;
    const size_t stride = std::max<size_t>(1, line.u.size() / kSamples);
    points.first = firstPosition, points.step = static_cast<double>(stride);
    for (size_t i = 0; i < line.u.size(); i += stride) points.u.push_back(line.u[i]), points.kept.push_back(line.good[i]);
    return points;
}

// Sums over one line's kept points of the centred residue r and wave terms.
struct Moments {
    double n = 0, r = 0, s = 0, c = 0, rr = 0, ss = 0, cc = 0, sc = 0, rs = 0, rc = 0;
    void Add(double vr, double vs, double vc) {
        n += 1, r += vr, s += vs, c += vc, rr += vr * vr, ss += vs * vs, cc += vc * vc, sc += vs * vc, rs += vr * vs, rc += vr * vc;
    }
    void Centre() {
        if (n == 0) return;
        rr -= r * r / n, ss -= s * s / n, cc -= c * c / n, sc -= s * c / n, rs -= r * s / n, rc -= r * c / n;
    }
};

Moments LineMoments(const Points& points, double f) {
    Moments m;
    const double w = 1 / (kWavelength * f);
    // sin and cos along evenly spaced points, by rotation.
    double sn = sin(w * points.first), cs = cos(w * points.first);
    const double dsn = sin(w * points.step), dcs = cos(w * points.step);
    for (size_t j = 0; j < points.u.size(); ++j) {
        if (points.kept[j]) m.Add(points.u[j] - (points.first + static_cast<double>(j) * points.step) / f, sn, cs);
        const double next = sn * dcs + cs * dsn;
        cs = cs * dcs - sn * dsn, sn = next;
    }
    return m;
}

Fit FitScale(const std::vector<Points>& lines, double f) {
    std::vector<Moments> per;
    Moments all;
    for (const Points& points : lines) {
        per.push_back(LineMoments(points, f));
        Moments m = per.back();
        m.Centre();
        all.n += m.n, all.rr += m.rr, all.ss += m.ss, all.cc += m.cc, all.sc += m.sc, all.rs += m.rs, all.rc += m.rc;
    }
    Fit fit;
    fit.f = f;
    const double det = all.ss * all.cc - all.sc * all.sc;
    if (det > 1e-9 * std::max(1.0, all.ss * all.cc)) {
        fit.p = (all.rs * all.cc - all.rc * all.sc) / det;
        fit.q = (all.rc * all.ss - all.rs * all.sc) / det;
    }
    const double sse = std::max(0.0, all.rr - fit.p * all.rs - fit.q * all.rc);
    const double dof = all.n - static_cast<double>(lines.size()) - 2;
    if (dof > 0) fit.rms = sqrt(sse / dof);
    for (const Moments& m : per) fit.c.push_back(m.n > 0 ? (m.r - fit.p * m.s - fit.q * m.c) / m.n : 0);
    return fit;
}

// The best scale on a grid of ratio `ratio` from lo up to hi.
Fit BestScale(const std::vector<Points>& lines, double lo, double hi, double ratio) {
    Fit best;
    const int n = static_cast<int>(log(hi / lo) / log(ratio));
    for (int i = 0; i <= n; ++i) {
        Fit fit = FitScale(lines, lo * pow(ratio, i));
        if (fit.rms < best.rms) best = std::move(fit);
    }
    return best;
}

Fit Search(const std::vector<Points>& lines) {
    const Fit coarse = BestScale(lines, kMinScale, kMaxScale, kCoarse);
    return BestScale(lines, coarse.f / kCoarse, coarse.f * kCoarse, kFine);
}

// Leaves out the points far from the fit; false when too many are.
bool LeaveOutStrays(const Fit& fit, std::vector<Points>* pLines) {
    const double limit = std::max(kMinOutlier, kOutlier * fit.rms);
    size_t n = 0, out = 0;
    for (size_t l = 0; l < pLines->size(); ++l) {
        Points& points = (*pLines)[l];
        for (size_t j = 0; j < points.u.size(); ++j) {
            const double x = points.first + static_cast<double>(j) * points.step;
            // A point not read counts as left out too.
            if (points.kept[j]) points.kept[j] = static_cast<char>(fabs(points.u[j] - fit.At(l, x)) <= limit);
            ++n, out += !points.kept[j];
        }
    }
    return static_cast<double>(out) <= kMaxLeftOut * static_cast<double>(n);
}

// Whether no scale near the fit's fits nearly as well: a change of scale
// that moves the ends of the lines kSharpSteps palette steps either way
// must cost at least kSharpShare of the residue it would add to a line
// with nothing else to absorb it (a straight one: (2 kSharpSteps)^2 / 12).
// The waves absorb some of it, most where a line spans about one
// wavelength (there a quarter of it is left); a line too short for its
// scale and waves to be told apart leaves almost nothing.
bool Sharp(const std::vector<Points>& lines, const Fit& fit) {
    double span = 0;
    for (const Points& points : lines) span = std::max(span, static_cast<double>(points.u.size() - 1) * points.step);
    const double ratio = 1 + 2 * kSharpSteps * fit.f / std::max(span, 1.0);
    const double near = std::min(FitScale(lines, fit.f * ratio).rms, FitScale(lines, fit.f / ratio).rms);
    return near * near - fit.rms * fit.rms >= kSharpShare * (4 * kSharpSteps * kSharpSteps / 12);
}

// Each point's index moved by whole turns of 256 to lie nearest the fit:
// undoes a step the unwrapping took the wrong way round (several pixels
// blurred across the green palette's jump may add up to a whole turn).
void Rewrap(const Fit& fit, std::vector<Points>* pLines) {
    for (size_t l = 0; l < pLines->size(); ++l) {
        Points& points = (*pLines)[l];
        for (size_t j = 0; j < points.u.size(); ++j) {
            const double predicted = fit.At(l, points.first + static_cast<double>(j) * points.step);
            points.u[j] += 256 * nearbyint((predicted - points.u[j]) / 256);
        }
    }
}

}  // namespace

bool FitLines(const Curve& curve, const std::vector<Line>& lines, double firstPosition, Fit* pFit) {
    std::vector<Points> points;
    points.reserve(lines.size());
    for (const Line& line : lines) points.push_back(Sample(Unwrap(curve, line), firstPosition));
    Fit fit = Search(points);
    for (int pass = 0; pass < kRewraps && std::isfinite(fit.rms); ++pass) {
        Rewrap(fit, &points);
        fit = Search(points);
    }
    if (!std::isfinite(fit.rms) || !LeaveOutStrays(fit, &points)) return false;
    fit = Search(points);
    if (!(fit.rms <= kMaxResidue) || !Sharp(points, fit)) return false;
    *pFit = std::move(fit);
    return true;
}


}  // namespace tcap_host
