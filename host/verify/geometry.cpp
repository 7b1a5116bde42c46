// The geometry of a frame that is the plasma resampled or inside bars: the
// bars first (flat lines at the edges), then d modulo 256 from the picture
// between them, then the scale across from its rows and down from its
// columns (see geometry.h).
#include "verify/geometry.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>

#include <algorithm>
#include <limits>

#include "tcap_internal.h"
#include "verify/plasma_waves.h"

namespace tcap_host {

namespace {

constexpr int kBarMax = 40;          // levels a pixel of a bar may stray from the line's mean (a codec rings next to the picture)
constexpr int kBarMean = 8;          // and on average over the line
constexpr int kBarMatch = 24;        // levels (the channels' sum) between the means of two lines of one bar
constexpr int32_t kMinPicture = 24;  // pixels across and down that a picture needs to be measured
constexpr int kLines = 8;            // rows fitted, and columns
constexpr int32_t kSamples = 256;    // points of a line fitted, at most
constexpr int32_t kEdge = 2;         // pixels at each end of a line left out (bars' and scalers' seams)
constexpr int kCounterSamples = 8;   // pixels of each line that find d modulo 256
constexpr double kMinScale = 0.25, kMaxScale = 4;
constexpr double kCoarse = 1.01, kFine = 1.0005;  // ratios between the scales tried
constexpr double kMaxColour = 20;    // levels (RMS) between the pixels and their nearest palette colours
constexpr int kMaxPixelColour = 24;  // levels (RMS) between a pixel used and its nearest palette colour
constexpr double kMaxResidue = 6;    // palette steps (RMS) that coding noise leaves in a fit (4:2:0 about 4.5)
constexpr int kRewraps = 2;          // passes that move points by whole turns to the fit
constexpr double kOutlier = 4;       // residues beyond this many RMS (and kMinOutlier steps) are left out
constexpr double kMinOutlier = 3;
constexpr double kMaxLeftOut = 0.25;  // of a fit's points, at most
constexpr double kSharpSteps = 2;    // palette steps at a line's ends that tell a scale from its neighbours
constexpr double kSharpShare = 0.15;  // of the residue such a step adds, at least
constexpr double kUnscaled = 0.015;  // scales closer than this to 1 are 1
constexpr double kSameScale = 0.03;  // frames' scales this close agree (a short line reads its scale to about 1.5%)
constexpr double kCornerSteps = 16;  // palette steps off 0 at the picture's first pixel that show an offset crop
constexpr double kCornerMinScale = 0.5;  // below it, the scaler's own shift of the corner is too large to tell

struct Palettes {
    uint8_t blue[256] = {}, green[256] = {}, red[256] = {};
    Palettes() { tcap::BuildPalettes(blue, green, red); }
};

// The colour of each palette index s for one counter d modulo 256.
struct Curve {
    uint8_t bgr[256][3] = {};
    Curve(const Palettes& p, int dm) {
        for (int k = 0; k < 256; ++k) {
            bgr[k][0] = p.blue[k];
            bgr[k][1] = p.green[(k + dm) & 255];
            bgr[k][2] = p.red[(k + 2 * dm) & 255];
        }
    }
};

int Distance2(const uint8_t* a, const uint8_t* b) {
    const int db = a[0] - b[0], dg = a[1] - b[1], dr = a[2] - b[2];
    return db * db + dg * dg + dr * dr;
}

// The index whose colour lies nearest the pixel; *pDistance2 its squared distance.
int Nearest(const Curve& curve, const uint8_t* pPixel, int* pDistance2) {
    int best = 0, least = std::numeric_limits<int>::max();
    for (int k = 0; k < 256; ++k) {
        const int e = Distance2(curve.bgr[k], pPixel);
        if (e < least) least = e, best = k;
    }
    *pDistance2 = least;
    return best;
}

// n pixels from pFirst, step bytes apart.
struct Line {
    const uint8_t* pFirst;
    ptrdiff_t step;
    int32_t n;
    const uint8_t* At(int32_t i) const { return pFirst + step * i; }
};

// The line's mean colour, if every pixel lies near it.
bool FlatLine(const Line& line, int mean[3]) {
    int64_t sum[3] = {0, 0, 0};
    for (int32_t i = 0; i < line.n; ++i) {
        for (int c = 0; c < 3; ++c) sum[c] += line.At(i)[c];
    }
    int64_t off = 0;
    for (int c = 0; c < 3; ++c) mean[c] = static_cast<int>(sum[c] / line.n);
    for (int32_t i = 0; i < line.n; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int e = abs(line.At(i)[c] - mean[c]);
            if (e > kBarMax) return false;
            off += e;
        }
    }
    return off <= static_cast<int64_t>(kBarMean) * 3 * line.n;
}

// Flat lines of one colour from an edge inward: the first line, then each
// one lineStep bytes on, at most nLines of them.
int32_t BarRun(Line line, ptrdiff_t lineStep, int32_t nLines, uint8_t colour[3]) {
    int first[3] = {0, 0, 0}, mean[3] = {0, 0, 0};
    int32_t n = 0;
    for (; n < nLines && FlatLine(line, mean); ++n, line.pFirst += lineStep) {
        if (n == 0) std::copy(mean, mean + 3, first);
        if (abs(mean[0] - first[0]) + abs(mean[1] - first[1]) + abs(mean[2] - first[2]) > kBarMatch) break;
    }
    if (n > 0) std::copy(first, first + 3, colour);
    return n;
}

// The bars at the four edges, and the colour of the first found (top,
// bottom, left, right). A frame flat all over is all bars: no picture.
void FindBars(const uint8_t* pFrame, int32_t w, int32_t h, Geometry* pOut) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(w) * 3;
    uint8_t colours[4][3] = {};
    int32_t runs[4] = {0, 0, 0, 0};
    runs[0] = BarRun({pFrame, 3, w}, row, h, colours[0]);
    runs[1] = BarRun({pFrame + row * (h - 1), 3, w}, -row, h - runs[0], colours[1]);
    const int32_t rows = h - runs[0] - runs[1];
    if (rows > 0) {
        const uint8_t* pTop = pFrame + row * runs[0];
        runs[2] = BarRun({pTop, row, rows}, 3, w, colours[2]);
        runs[3] = BarRun({pTop + static_cast<ptrdiff_t>(w - 1) * 3, row, rows}, -3, w - runs[2], colours[3]);
    }
    for (int i = 3; i >= 0; --i) {
        if (runs[i] > 0) std::copy(colours[i], colours[i] + 3, pOut->barColour);
    }
    pOut->top = runs[0], pOut->bottom = runs[1], pOut->left = runs[2], pOut->right = runs[3];
}

// The picture between the bars.
struct Picture {
    const uint8_t* pFrame;
    int32_t nWidth;  // of the frame
    int32_t x0, y0, w, h;
    const uint8_t* At(int32_t x, int32_t y) const {
        return pFrame + (static_cast<size_t>(y0 + y) * static_cast<size_t>(nWidth) + static_cast<size_t>(x0 + x)) * 3;
    }
    Line Row(int32_t y) const { return {At(kEdge, y), 3, w - 2 * kEdge}; }
    Line Column(int32_t x) const { return {At(x, kEdge), static_cast<ptrdiff_t>(nWidth) * 3, h - 2 * kEdge}; }
    // Line i of kLines, spread evenly between the edges.
    static int32_t Spread(int i, int32_t n) {
        return static_cast<int32_t>(static_cast<int64_t>(2 * i + 1) * n / static_cast<int64_t>(2 * kLines));
    }
};

// d modulo 256: the counter whose colours lie nearest a sample of the
// picture's pixels; false when even those lie too far for the plasma.
bool FindCounter(const Palettes& palettes, const std::vector<Line>& lines, int* pCounter) {
    std::vector<const uint8_t*> samples;
    for (const Line& line : lines) {
        for (int j = 0; j < kCounterSamples; ++j) samples.push_back(line.At((2 * j + 1) * line.n / (2 * kCounterSamples)));
    }
    int64_t least = std::numeric_limits<int64_t>::max();
    for (int dm = 0; dm < 256; ++dm) {
        const Curve curve(palettes, dm);
        int64_t sum = 0;
        for (const uint8_t* p : samples) {
            int e = 0;
            Nearest(curve, p, &e);
            sum += e;
        }
        if (sum < least) least = sum, *pCounter = dm;
    }
    return sqrt(static_cast<double>(least) / (3.0 * static_cast<double>(samples.size()))) <= kMaxColour;
}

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

Points Sample(const Unwrapped& line) {
    Points points;
    const size_t stride = std::max<size_t>(1, line.u.size() / kSamples);
    points.first = kEdge, points.step = static_cast<double>(stride);
    for (size_t i = 0; i < line.u.size(); i += stride) points.u.push_back(line.u[i]), points.kept.push_back(line.good[i]);
    return points;
}

// The fit of one scale f over a set of lines: u = X / f + c + p sin(X / (20 f)) + q cos(X / (20 f)).
struct Fit {
    double f = 0, rms = std::numeric_limits<double>::infinity(), p = 0, q = 0;
    std::vector<double> c;  // per line
    double At(size_t line, double x) const {
        const double w = x / (kWavelength * f);
        return x / f + c[line] + p * sin(w) + q * cos(w);
    }
};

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

// The scale along a set of lines, if the plasma's indices fit it within
// coding noise and no scale nearby fits nearly as well.
bool FitLines(const Curve& curve, const std::vector<Line>& lines, Fit* pFit) {
    std::vector<Points> points;
    points.reserve(lines.size());
    for (const Line& line : lines) points.push_back(Sample(Unwrap(curve, line)));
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

double Snap(double scale) { return fabs(scale - 1) < kUnscaled ? 1 : scale; }

// The picture's first pixel, as a palette index from 0 to 255: where the
// first column line meets row 0, less what the rows' fit says the column
// wave adds from column 0 to that line.
double CornerIndex(const Fit& across, const Fit& down, int32_t firstColumn) {
    const double atColumn = down.At(0, 0);
    const double index = atColumn - (across.At(0, firstColumn) - across.At(0, 0));
    return index - 256 * floor(index / 256);
}

}  // namespace

bool Geometry::Scaled() const { return scaleX != 1 || scaleY != 1; }

Geometry MeasureGeometry(const uint8_t* pFrame, int32_t nWidth, int32_t nHeight) {
    Geometry g;
    if (nWidth < kMinPicture || nHeight < kMinPicture) return g;
    FindBars(pFrame, nWidth, nHeight, &g);
    const Picture picture{pFrame, nWidth, g.left, g.top, nWidth - g.left - g.right, nHeight - g.top - g.bottom};
    if (picture.w < kMinPicture || picture.h < kMinPicture) return g;
    std::vector<Line> rows, columns, all;
    for (int i = 0; i < kLines; ++i) {
        rows.push_back(picture.Row(Picture::Spread(i, picture.h)));
        columns.push_back(picture.Column(i == 0 ? kEdge : Picture::Spread(i, picture.w)));
    }
    all = rows;
    all.insert(all.end(), columns.begin(), columns.end());
    const Palettes palettes;
    int dm = 0;
    if (!FindCounter(palettes, all, &dm)) return g;
    const Curve curve(palettes, dm);
    Fit across, down;
    if (!FitLines(curve, rows, &across) || !FitLines(curve, columns, &down)) return g;
    g.bFound = true;
    g.scaleX = Snap(across.f), g.scaleY = Snap(down.f);
    if (std::min(g.scaleX, g.scaleY) >= kCornerMinScale) {
        const double corner = CornerIndex(across, down, kEdge);
        g.bOffCorner = std::min(corner, 256 - corner) > kCornerSteps;
    }
    return g;
}

bool SameGeometry(const Geometry& a, const Geometry& b) {
    // A codec may blur a bar's last line into the picture on some frames.
    const auto nearBar = [](int32_t x, int32_t y) { return abs(x - y) <= 1 && (x == 0) == (y == 0); };
    const auto near = [](double x, double y) { return fabs(x - y) <= kSameScale * std::max(x, y); };
    return a.bFound == b.bFound && nearBar(a.top, b.top) && nearBar(a.bottom, b.bottom) && nearBar(a.left, b.left) &&
           nearBar(a.right, b.right) && near(a.scaleX, b.scaleX) && near(a.scaleY, b.scaleY) && a.bOffCorner == b.bOffCorner;
}

void GeometryOverRun::Add(const uint8_t* pFrame, int32_t nWidth, int32_t nHeight) {
    ++nMeasured_;
    const Geometry g = MeasureGeometry(pFrame, nWidth, nHeight);
    if (g.bFound) found_.push_back(g);
}

bool GeometryOverRun::Agreed(Geometry* pOut) const {
    if (found_.empty() || 2 * found_.size() <= static_cast<size_t>(nMeasured_)) return false;
    // Each frame against the frames' mean scales: a short line reads its
    // scale to about 1.5%, so two frames may lie further apart than one
    // from the mean.
    Geometry mean = found_[0];
    mean.scaleX = mean.scaleY = 0;
    for (const Geometry& g : found_) mean.scaleX += g.scaleX, mean.scaleY += g.scaleY;
    mean.scaleX /= static_cast<double>(found_.size());
    mean.scaleY /= static_cast<double>(found_.size());
    for (const Geometry& g : found_) {
        if (!SameGeometry(g, mean)) return false;
    }
    *pOut = mean;
    pOut->scaleX = Snap(mean.scaleX);
    pOut->scaleY = Snap(mean.scaleY);
    return true;
}

}  // namespace tcap_host
