// The colour fit. Samples are 2x2 averages, so that chroma subsampled by an
// encoder costs the fit little; the named mistakes are whole conversions,
// R'G'B' to Y'CbCr with one matrix or range and back with the other, and
// one of them is named only when it explains the samples about as well as
// the free fit and gains more than any coding loss can account for.
#include "verify/colour_fit.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <limits>

#include "verify/psnr.h"
#include "verify/ycbcr.h"

namespace tcap_host {

namespace {

// A mistake is named when it gains at least this over the colours as
// recorded (a free fit gains at most about 1.2 dB on clean recordings)...
constexpr double kMinGainDb = 3;
// ... and comes within this of the free fit.
constexpr double kNearFitDb = 1.5;
constexpr size_t kMaxSamples = 1 << 19;
// A level shift is named from this many levels (a bare conversion through
// 4:2:0 shifts about 2).
constexpr double kMinShift = 4;

using Matrix = double[3][3];

void Multiply(const Matrix a, const Matrix b, Matrix out) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
}

void Invert(const Matrix a, Matrix out) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The cofactor of (j, i), by the cyclic rule.
            const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
            out[i][j] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
        }
    }
}

// R'G'B' to Y'CbCr (full range, chroma centred on 0) for luma weights kr, kb.
void ToYCbCr(double kr, double kb, Matrix out) {
    const double kg = 1 - kr - kb;
    const double m[3][3] = {{kr, kg, kb},
                            {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5},
                            {0.5, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = m[i][j];
}

// Encoded with one matrix, decoded with the other: decode^-1 * encode.
ColourTransform Matrices(const LumaWeights& in, const LumaWeights& out) {
    Matrix enc, dec, inv, m;
    ToYCbCr(in.kr, in.kb, enc);
    ToYCbCr(out.kr, out.kb, dec);
    Invert(dec, inv);
    Multiply(inv, enc, m);
    ColourTransform t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.m[i][j] = m[i][j];
    return t;
}

// Encoded to one range, decoded as the other (BT.601 both ways; the matrix
// hardly matters here). bLimitedAsFull: 16-235 read as 0-255.
ColourTransform Ranges(bool bLimitedAsFull) {
    Matrix enc, inv, scaled, m;
    ToYCbCr(kBt601.kr, kBt601.kb, enc);
    Invert(enc, inv);
    const double s[3] = {219.0 / 255, 224.0 / 255, 224.0 / 255};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) scaled[i][j] = enc[i][j] * (bLimitedAsFull ? s[i] : 1 / s[i]);
    Multiply(inv, scaled, m);
    ColourTransform t;
    // The luma offset of 16 comes out on every channel alike.
    const double offset = bLimitedAsFull ? 16 : -16 * 255.0 / 219;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) t.m[i][j] = m[i][j];
        t.m[i][3] = offset;
    }
    return t;
}

ColourTransform Swap() {
    ColourTransform t;
    t.m[0][0] = t.m[2][2] = 0;
    t.m[0][2] = t.m[2][0] = 1;
    return t;
}

// Solves the 4x4 system a x = b in place (partial pivoting). False when
// singular.
bool Solve4(double a[4][4], double b[4], double x[4]) {
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (fabs(a[r][c]) > fabs(a[pivot][c])) pivot = r;
        }
        if (fabs(a[pivot][c]) < 1e-9) return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < 4; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int r = 3; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < 4; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return true;
}

}  // namespace

const std::vector<ColourMistake>& ColourMistakes() {
    static const std::vector<ColourMistake> kMistakes = {
        {"red and blue swapped", Swap()},
        {"limited-range video read as full range", Ranges(true)},
        {"full-range video read as limited range", Ranges(false)},
        {"BT.709 colours read as BT.601", Matrices(kBt709, kBt601)},
        {"BT.601 colours read as BT.709", Matrices(kBt601, kBt709)},
    };
    return kMistakes;
}

void ColourFit::Add(const uint8_t* pRecorded, const uint8_t* pPainted, int32_t nWidth, int32_t nHeight, int nWanted) {
    if (Samples() >= kMaxSamples || nWidth < 1 || nHeight < 1) return;
    const double area = static_cast<double>(nWidth) * nHeight;
    const int32_t step = std::max<int32_t>(2, static_cast<int32_t>(sqrt(area / std::max(1, nWanted))) & ~1);
    const size_t rowBytes = static_cast<size_t>(nWidth) * 3;
    for (int32_t y = 0; y < nHeight; y += step) {
        for (int32_t x = 0; x < nWidth; x += step) {
            float r[3] = {0, 0, 0}, p[3] = {0, 0, 0};
            int n = 0;
            for (int32_t j = y; j < std::min(y + 2, nHeight); ++j) {
                for (int32_t i = x; i < std::min(x + 2, nWidth); ++i, ++n) {
                    const size_t at = static_cast<size_t>(j) * rowBytes + static_cast<size_t>(i) * 3;
                    for (size_t c = 0; c < 3; ++c) {
                        r[c] += static_cast<float>(pRecorded[at + 2 - c]);
                        p[c] += static_cast<float>(pPainted[at + 2 - c]);
                    }
                }
            }
            for (int c = 0; c < 3; ++c) recorded_.push_back(r[c] / static_cast<float>(n)), painted_.push_back(p[c] / static_cast<float>(n));
        }
    }
}

namespace {

// PSNR of the samples against the painted ones through t, clamped to bytes.
double FitPsnr(const std::vector<float>& recorded, const std::vector<float>& painted, const ColourTransform& t) {
    double sse = 0;
    for (size_t i = 0; i < recorded.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
            const double v = t.m[c][0] * painted[i] + t.m[c][1] * painted[i + 1] + t.m[c][2] * painted[i + 2] + t.m[c][3];
            const double e = std::min(255.0, std::max(0.0, v)) - recorded[i + static_cast<size_t>(c)];
            sse += e * e;
        }
    }
    return Psnr(sse, static_cast<double>(recorded.size()));
}

}  // namespace

ColourDiagnosis ColourFit::Diagnose() const {
    ColourDiagnosis out;
    if (Samples() < 16) return out;
    double a[4][4] = {}, b[3][4] = {};
    for (size_t i = 0; i < recorded_.size(); i += 3) {
        const double x[4] = {painted_[i], painted_[i + 1], painted_[i + 2], 1};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) a[r][c] += x[r] * x[c];
            for (int k = 0; k < 3; ++k) b[k][r] += recorded_[i + static_cast<size_t>(k)] * x[r];
        }
    }
    for (int k = 0; k < 3; ++k) {
        double aa[4][4], bb[4], x[4];
        std::copy(&a[0][0], &a[0][0] + 16, &aa[0][0]);
        std::copy(b[k], b[k] + 4, bb);
        if (!Solve4(aa, bb, x)) return out;
        for (int j = 0; j < 4; ++j) out.fitted.m[k][j] = x[j];
    }
    out.bFitted = true;
    out.psnrAsRecorded = FitPsnr(recorded_, painted_, ColourTransform());
    out.psnrFitted = FitPsnr(recorded_, painted_, out.fitted);

    if (!std::isfinite(out.psnrAsRecorded)) return out;  // exact colours: nothing to name
    std::vector<ColourMistake> candidates = ColourMistakes();
    // A level shift: the same offset on every channel, the mean difference
    // where neither end of the range clips it.
    double shift = 0, n = 0;
    for (size_t i = 0; i < recorded_.size(); ++i) {
        if (painted_[i] < 32 || painted_[i] > 223) continue;
        shift += recorded_[i] - painted_[i];
        n += 1;
    }
    shift = n > 0 ? shift / n : 0;
    if (fabs(shift) < kMinShift) shift = 0;  // too small to tell from coding loss; named never
    char szShift[64];
    snprintf(szShift, sizeof szShift, "levels shifted by %+.0f", shift);
    ColourMistake level = {szShift, ColourTransform()};
    for (int c = 0; c < 3; ++c) level.transform.m[c][3] = shift;
    candidates.push_back(level);

    double best = -std::numeric_limits<double>::infinity();
    for (const ColourMistake& mistake : candidates) {
        const double psnr = FitPsnr(recorded_, painted_, mistake.transform);
        if (psnr < out.psnrAsRecorded + kMinGainDb || psnr < out.psnrFitted - kNearFitDb || psnr <= best) continue;
        best = psnr;
        out.mistake = mistake.pszName;
        out.psnrMistake = psnr;
    }
    return out;
}

std::string FormatTransform(const ColourTransform& t) {
    static const char* const kChannels[3] = {"R", "G", "B"};
    std::string out;
    for (int i = 0; i < 3; ++i) {
        char sz[128];
        snprintf(sz, sizeof sz, "%s' = %.3f R %+.3f G %+.3f B %+.1f", kChannels[i], t.m[i][0], t.m[i][1], t.m[i][2], t.m[i][3]);
        out += (i ? "; " : "") + std::string(sz);
    }
    return out;
}

}  // namespace tcap_host
