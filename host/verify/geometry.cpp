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

#include "verify/scale_fit.h"

namespace tcap_host {

namespace {

constexpr int kBarMax = 40;          // levels a pixel of a bar may stray from the line's mean (a codec rings next to the picture)
constexpr int kBarMean = 8;          // and on average over the line
constexpr int kBarMatch = 24;        // levels (the channels' sum) between the means of two lines of one bar
constexpr int32_t kMinPicture = 24;  // pixels across and down that a picture needs to be measured
constexpr int kLines = 8;            // rows fitted, and columns
constexpr int32_t kEdge = 2;         // pixels at each end of a line left out (bars' and scalers' seams)
constexpr int kCounterSamples = 8;   // pixels of each line that find d modulo 256
constexpr double kMaxColour = 20;    // levels (RMS) between the pixels and their nearest palette colours
constexpr double kUnscaled = 0.015;  // scales closer than this to 1 are 1
constexpr double kSameScale = 0.03;  // frames' scales this close agree (a short line reads its scale to about 1.5%)
constexpr double kCornerSteps = 16;  // palette steps off 0 at the picture's first pixel that show an offset crop
constexpr double kCornerMinScale = 0.5;  // below it, the scaler's own shift of the corner is too large to tell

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
    if (!FitLines(curve, rows, kEdge, &across) || !FitLines(curve, columns, kEdge, &down)) return g;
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
