#include "verify/strip_fit.h"

#include <algorithm>

#include "verify/gain_fit.h"
#include "verify/ycbcr.h"

namespace tcap_host {

namespace {

constexpr int kLanes = 4;          // independent sums: exact, so they may be added in any order

// Y' of a bgr24 pixel, full-range BT.601, in 1/1024; Cb and Cr of a sum of
// pixels' channels (they are linear in them).
inline int Luma(const uint8_t* p) { return WeighChannels(0, p[0], p[1], p[2]); }
inline int ChromaB(const int c[3]) { return WeighChannels(1, c[0], c[1], c[2]); }
inline int ChromaR(const int c[3]) { return WeighChannels(2, c[0], c[1], c[2]); }

// Sums of painted samples p, their squares and their products with
// recorded samples a, over n samples.
struct PairSums {
    double sp = 0, spp = 0, sap = 0;
};

PairSums SumPairs(const int32_t* a, const int32_t* p, size_t n) {
    double sp[kLanes] = {}, spp[kLanes] = {}, sap[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            const double x = p[i + static_cast<size_t>(j)], y = a[i + static_cast<size_t>(j)];
            sp[j] += x, spp[j] += x * x, sap[j] += x * y;
        }
    }
    for (; i < n; ++i) {
        const double x = p[i], y = a[i];
        sp[0] += x, spp[0] += x * x, sap[0] += x * y;
    }
    PairSums s;
    for (int j = 0; j < kLanes; ++j) s.sp += sp[j], s.spp += spp[j], s.sap += sap[j];
    return s;
}

// Mean squared residual of recorded samples (sums sa, saa) after the best
// gain and offset applied to painted ones (sums s), over n samples.
double Residual(double sa, double saa, const PairSums& s, double n) {
    GainFit fit;
    fit.sa = sa, fit.saa = saa, fit.sp = s.sp, fit.spp = s.spp, fit.sap = s.sap, fit.n = n;
    return n == 0 ? 0 : fit.Residual() / n;
}

}  // namespace

void StripFit::ToPlanes(const uint8_t* p, size_t rowBytes, int32_t w, int32_t h, Planes* pOut) {
    const int32_t across = w / 2, down = h / 2;
    pOut->v[0].resize(static_cast<size_t>(across) * 4 * static_cast<size_t>(down));
    pOut->v[1].resize(static_cast<size_t>(across) * static_cast<size_t>(down));
    pOut->v[2].resize(pOut->v[1].size());
    int32_t* luma = pOut->v[0].data();
    int32_t* cb = pOut->v[1].data();
    int32_t* cr = pOut->v[2].data();
    for (int32_t gy = 0; gy < down; ++gy) {
        const uint8_t* row = p + static_cast<size_t>(gy) * 2 * rowBytes;
        for (const uint8_t* line : {row, row + rowBytes}) {
            for (int32_t x = 0; x < across * 2; ++x) luma[x] = Luma(line + static_cast<size_t>(x) * 3);
            luma += static_cast<ptrdiff_t>(across) * 2;
        }
        for (int32_t gx = 0; gx < across; ++gx) {
            const uint8_t* left = row + static_cast<size_t>(gx) * 6;
            int sum[3];
            for (int c = 0; c < 3; ++c) sum[c] = left[c] + left[c + 3] + left[rowBytes + c] + left[rowBytes + c + 3];
            *cb++ = ChromaB(sum);
            *cr++ = ChromaR(sum);
        }
    }
}

void StripFit::SetRecorded(const uint8_t* p, size_t rowBytes, int32_t w, int32_t h) {
    w_ = w, h_ = h;
    ToPlanes(p, rowBytes, w, h, &recorded_);
    for (int plane = 0; plane < 3; ++plane) {
        const std::vector<int32_t>& v = recorded_.v[plane];
        const PairSums s = SumPairs(v.data(), v.data(), v.size());
        sa_[plane] = s.sp, saa_[plane] = s.spp;
    }
}

double StripFit::Sse(const uint8_t* pPainted, size_t rowBytes) {
    ToPlanes(pPainted, rowBytes, w_, h_, &painted_);
    double residual[3];
    for (int plane = 0; plane < 3; ++plane) {
        const std::vector<int32_t>& a = recorded_.v[plane];
        const PairSums s = SumPairs(a.data(), painted_.v[plane].data(), a.size());
        residual[plane] = Residual(sa_[plane], saa_[plane], s, static_cast<double>(a.size()));
    }
    const double unit = static_cast<double>(kYCbCrScale) * kYCbCrScale;
    const double total = residual[0] + (residual[1] + residual[2]) / 16;  // chroma: sums of 4 pixels
    return total / unit * static_cast<double>(w_) * 3 * h_;
}

}  // namespace tcap_host
