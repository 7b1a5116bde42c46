// Per-plane comparison. The difference of two frames is converted, not the
// frames: Y'CbCr is linear in R'G'B', so the 2x2 average of the chroma
// difference is the difference of the 2x2 averages. Integer weights in
// 1/1024 (full-range BT.601: Y' = 0.299 R + 0.587 G + 0.114 B, Cb and Cr
// at half the blue and red differences' spread) keep the sums exact.
#include "verify/planes.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <limits>

namespace tcap_host {

namespace {

constexpr int kWeights[3][3] = {
    // blue, green, red
    {117, 601, 306},     // Y'
    {512, -339, -173},   // Cb
    {-83, -429, 512},    // Cr
};
constexpr double kScale = 1024.0;
// A damaged block: its mean squared error at least this many times the
// median block's (25 dB worse than typical: the worst block an encoder left
// in the corpus was 22 dB worse, an 8x8 black square 29 dB).
constexpr double kDamageRatio = 300;

double PsnrOf(double sse, double count) {
    if (count <= 0 || sse <= 0) return std::numeric_limits<double>::infinity();
    return 10 * log10(255.0 * 255.0 * count / sse);
}

}  // namespace

void PlaneErrors::Add(const PlaneErrors& other) {
    for (int p = 0; p < 3; ++p) sse[p] += other.sse[p], count[p] += other.count[p];
    rgbSse += other.rgbSse;
    rgbCount += other.rgbCount;
    nDiffBytes += other.nDiffBytes;
}

double PlaneErrors::Psnr(int plane) const { return PsnrOf(sse[plane], count[plane]); }

double PlaneErrors::RgbPsnr() const { return PsnrOf(rgbSse, rgbCount); }

double PlaneErrors::LowestPsnr() const { return std::min(Psnr(kPlaneY), std::min(Psnr(kPlaneCb), Psnr(kPlaneCr))); }

PlaneComparer::PlaneComparer(int32_t nWidth, int32_t nHeight) : nWidth_(nWidth), nHeight_(nHeight) {}

PlaneErrors PlaneComparer::Compare(const uint8_t* pRecorded, const uint8_t* pPainted, std::vector<double>* pBlocks) {
    const size_t rowBytes = static_cast<size_t>(nWidth_) * 3;
    const size_t nBlocks = static_cast<size_t>(BlocksAcross()) * static_cast<size_t>(BlocksDown());
    if (pBlocks) {
        for (int p = 0; p < 3; ++p) blockSse_[p].assign(nBlocks, 0), blockCount_[p].assign(nBlocks, 0);
    }
    double sse[3] = {0, 0, 0}, rgbSse = 0, count[3] = {0, 0, 0};
    uint64_t nDiff = 0;
    for (int32_t y = 0; y < nHeight_; y += 2) {
        // Whole sums per pair of rows: at most 16384 samples of 2^42.
        int64_t rowSse[3] = {0, 0, 0}, rowRgb = 0, rowDiff = 0;
        const int32_t rows = std::min(2, nHeight_ - y);
        const size_t blockRow = static_cast<size_t>(y / kBlock) * static_cast<size_t>(BlocksAcross());
        for (int32_t x = 0; x < nWidth_; x += 2) {
            const int32_t columns = std::min(2, nWidth_ - x);
            int64_t chroma[2] = {0, 0}, luma = 0;
            for (int32_t j = 0; j < rows; ++j) {
                const size_t at = static_cast<size_t>(y + j) * rowBytes + static_cast<size_t>(x) * 3;
                for (int32_t i = 0; i < columns; ++i) {
                    const uint8_t* a = pRecorded + at + static_cast<size_t>(i) * 3;
                    const uint8_t* b = pPainted + at + static_cast<size_t>(i) * 3;
                    const int e[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
                    rowRgb += e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
                    rowDiff += (e[0] != 0) + (e[1] != 0) + (e[2] != 0);
                    const int64_t dy = kWeights[0][0] * e[0] + kWeights[0][1] * e[1] + kWeights[0][2] * e[2];
                    luma += dy * dy;
                    chroma[0] += kWeights[1][0] * e[0] + kWeights[1][1] * e[1] + kWeights[1][2] * e[2];
                    chroma[1] += kWeights[2][0] * e[0] + kWeights[2][1] * e[1] + kWeights[2][2] * e[2];
                }
            }
            // The chroma sample: the mean of n differences, squared, times
            // n * n to stay whole; divided out below.
            const int64_t n = static_cast<int64_t>(rows) * columns;
            const int64_t cb = chroma[0] * chroma[0], cr = chroma[1] * chroma[1];
            rowSse[0] += luma * 16;  // in units of (1024 * 4)^2 like the chroma, over n * n for them
            rowSse[1] += cb * 16 / (n * n);
            rowSse[2] += cr * 16 / (n * n);
            count[0] += static_cast<double>(n);
            count[1] += 1;
            count[2] += 1;
            if (pBlocks) {
                const size_t k = blockRow + static_cast<size_t>(x / kBlock);
                blockSse_[0][k] += luma * 16;
                blockSse_[1][k] += cb * 16 / (n * n);
                blockSse_[2][k] += cr * 16 / (n * n);
                blockCount_[0][k] += static_cast<double>(n);
                blockCount_[1][k] += 1;
                blockCount_[2][k] += 1;
            }
        }
        for (int p = 0; p < 3; ++p) sse[p] += static_cast<double>(rowSse[p]);
        rgbSse += static_cast<double>(rowRgb);
        nDiff += static_cast<uint64_t>(rowDiff);
    }
    const double unit = (kScale * 4) * (kScale * 4);
    PlaneErrors out;
    for (int p = 0; p < 3; ++p) {
        out.sse[p] = sse[p] / unit;
        out.count[p] = count[p];
    }
    out.rgbSse = rgbSse;
    out.nDiffBytes = nDiff;
    out.rgbCount = static_cast<double>(rowBytes) * nHeight_;
    if (pBlocks) {
        pBlocks->assign(nBlocks, 0);
        for (size_t k = 0; k < nBlocks; ++k) {
            for (int p = 0; p < 3; ++p) {
                (*pBlocks)[k] = std::max((*pBlocks)[k], static_cast<double>(blockSse_[p][k]) / unit / blockCount_[p][k]);
            }
        }
    }
    return out;
}

Damage PlaneComparer::FindDamage(const std::vector<double>& blocks, double floorPsnr) const {
    Damage damage;
    if (blocks.size() < 4) return damage;
    std::vector<double> sorted = blocks;
    const size_t mid = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(mid), sorted.end());
    const double typical = sorted[mid];
    const double floorMse = 255.0 * 255.0 / pow(10.0, floorPsnr / 10);
    // A frame that matches almost everywhere still has a typical block: at
    // least what 8-bit rounding leaves.
    const double limit = std::max(kDamageRatio * std::max(typical, 1.0 / 12), floorMse);
    const int32_t across = BlocksAcross();
    double worst = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (blocks[k] <= limit) continue;
        const int32_t bx = static_cast<int32_t>(k % static_cast<size_t>(across)) * kBlock;
        const int32_t by = static_cast<int32_t>(k / static_cast<size_t>(across)) * kBlock;
        const int32_t ex = std::min(nWidth_, bx + kBlock) - 1, ey = std::min(nHeight_, by + kBlock) - 1;
        if (damage.nBlocks == 0) {
            damage.x0 = bx, damage.y0 = by, damage.x1 = ex, damage.y1 = ey;
        } else {
            damage.x0 = std::min(damage.x0, bx), damage.y0 = std::min(damage.y0, by);
            damage.x1 = std::max(damage.x1, ex), damage.y1 = std::max(damage.y1, ey);
        }
        ++damage.nBlocks;
        worst = std::max(worst, blocks[k]);
    }
    if (damage.nBlocks > 0) {
        damage.psnr = 10 * log10(255.0 * 255.0 / worst);
        damage.typicalPsnr = typical > 0 ? 10 * log10(255.0 * 255.0 / typical) : std::numeric_limits<double>::infinity();
    }
    return damage;
}

std::string FormatPlanePsnr(const PlaneErrors& errors) {
    auto one = [](double psnr) {
        char sz[32];
        if (std::isinf(psnr)) return std::string("inf");
        snprintf(sz, sizeof sz, "%.1f", psnr);
        return std::string(sz);
    };
    return "Y " + one(errors.Psnr(kPlaneY)) + ", Cb " + one(errors.Psnr(kPlaneCb)) + ", Cr " + one(errors.Psnr(kPlaneCr)) +
           " dB (RGB " + one(errors.RgbPsnr()) + ")";
}

}  // namespace tcap_host
