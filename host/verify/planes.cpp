// Per-plane comparison. The difference of two frames is converted, not the
// frames: Y'CbCr is linear in R'G'B', so the 2x2 average of the chroma
// difference is the difference of the 2x2 averages. The integer weights of
// ycbcr.h keep the sums exact.
#include "verify/planes.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "verify/plane_sums.h"
#include "verify/psnr.h"
#include "verify/ycbcr.h"

namespace tcap_host {

namespace {

constexpr double kScale = kYCbCrScale;
// A damaged block: its mean squared error at least this many times the
// median block's (25 dB worse than typical: the worst block an encoder left
// in the corpus was 22 dB worse, an 8x8 black square 29 dB).
constexpr double kDamageRatio = 300;

}  // namespace

void PlaneErrors::Add(const PlaneErrors& other) {
    for (int p = 0; p < 3; ++p) sse[p] += other.sse[p], count[p] += other.count[p];
    rgbSse += other.rgbSse;
    rgbCount += other.rgbCount;
    nDiffBytes += other.nDiffBytes;
}

double PlaneErrors::Psnr(int plane) const { return tcap_host::Psnr(sse[plane], count[plane]); }

double PlaneErrors::RgbPsnr() const { return tcap_host::Psnr(rgbSse, rgbCount); }

double PlaneErrors::LowestPsnr() const { return std::min(Psnr(kPlaneY), std::min(Psnr(kPlaneCb), Psnr(kPlaneCr))); }

PlaneComparer::PlaneComparer(int32_t nWidth, int32_t nHeight) : nWidth_(nWidth), nHeight_(nHeight) {}

namespace {

// Samples of each plane in the pixels [x0, x1) x [y0, y1): every pixel for
// Y', one per 2x2 group (whole or cut by the frame's edge) for Cb and Cr.
// Groups start at even coordinates, and so do blocks.
void CountSamples(int32_t x0, int32_t x1, int32_t y0, int32_t y1, double count[3]) {
    count[0] = static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
    const int32_t across = (x1 - x0 + 1) / 2, down = (y1 - y0 + 1) / 2;  // groups, the last one cut or not
    count[1] = count[2] = static_cast<double>(across) * static_cast<double>(down);
}

}  // namespace

// Sums per pair of rows and per block of each pair (whole numbers: at most
// 16384 samples of 2^42 in a pair), in units of (1024 * 4)^2: luma times
// 16, chroma as the square of a 2x2 sum (a mean of n differences, squared,
// times n * n; divided out at the edges, where n is below 4).
// The differences of a pair of rows are taken byte by byte first, with the
// byte sums, then read per pixel for Y' and per group for Cb and Cr.
void PlaneComparer::AddRowPair(const uint8_t* pRecorded, const uint8_t* pPainted, int32_t y, bool bBlocks, RowPairSums* pSums) {
    const size_t rowBytes = static_cast<size_t>(nWidth_) * 3;
    const int32_t rows = std::min(2, nHeight_ - y);
    const size_t n = rowBytes * static_cast<size_t>(rows);
    const uint8_t* a = pRecorded + static_cast<size_t>(y) * rowBytes;
    const uint8_t* b = pPainted + static_cast<size_t>(y) * rowBytes;
    diff_.resize(2 * rowBytes + kDiffTail);
    int16_t* e = diff_.data();
    // In pieces whose squares stay below 2^31 (2^14 bytes of at most 255^2),
    // however wide the frame.
    constexpr size_t kPieceBytes = 1 << 14;
    for (size_t at = 0; at < n; at += kPieceBytes) {
        const size_t len = std::min(kPieceBytes, n - at);
        int32_t rgb = 0, nDiff = 0;
        Differences(level_, a + at, b + at, len, e + at, &rgb, &nDiff);
        pSums->rgb += rgb;
        pSums->diff += nDiff;
    }
    const size_t blockRow = static_cast<size_t>(y / kBlock) * static_cast<size_t>(BlocksAcross());
    for (int32_t bx = 0; bx < nWidth_; bx += kBlock) {
        int64_t block[3] = {0, 0, 0};
        BlockSums({e, rowBytes, rows, nWidth_}, bx, level_, block);
        const size_t k = blockRow + static_cast<size_t>(bx / kBlock);
        for (int plane = 0; plane < 3; ++plane) {
            pSums->sse[plane] += block[plane];
            if (bBlocks) blockSse_[plane][k] += block[plane];
        }
    }
}

PlaneErrors PlaneComparer::Compare(const uint8_t* pRecorded, const uint8_t* pPainted, std::vector<double>* pBlocks) {
    const size_t nBlocks = static_cast<size_t>(BlocksAcross()) * static_cast<size_t>(BlocksDown());
    if (pBlocks) {
        for (int p = 0; p < 3; ++p) blockSse_[p].assign(nBlocks, 0);
    }
    double sse[3] = {0, 0, 0};
    double rgbSse = 0;
    uint64_t nDiff = 0;
    for (int32_t y = 0; y < nHeight_; y += 2) {
        RowPairSums sums;
        AddRowPair(pRecorded, pPainted, y, pBlocks != nullptr, &sums);
        for (int p = 0; p < 3; ++p) sse[p] += static_cast<double>(sums.sse[p]);
        rgbSse += static_cast<double>(sums.rgb);
        nDiff += static_cast<uint64_t>(sums.diff);
    }
    const double unit = (kScale * 4) * (kScale * 4);
    PlaneErrors out;
    CountSamples(0, nWidth_, 0, nHeight_, out.count);
    for (int p = 0; p < 3; ++p) out.sse[p] = sse[p] / unit;
    out.rgbSse = rgbSse;
    out.nDiffBytes = nDiff;
    out.rgbCount = static_cast<double>(nWidth_) * 3 * nHeight_;
    if (pBlocks) {
        pBlocks->assign(nBlocks, 0);
        const int32_t across = BlocksAcross();
        for (size_t k = 0; k < nBlocks; ++k) {
            const int32_t bx = static_cast<int32_t>(k % static_cast<size_t>(across)) * kBlock;
            const int32_t by = static_cast<int32_t>(k / static_cast<size_t>(across)) * kBlock;
            double count[3];
            CountSamples(bx, std::min(nWidth_, bx + kBlock), by, std::min(nHeight_, by + kBlock), count);
            for (int p = 0; p < 3; ++p) {
                (*pBlocks)[k] = std::max((*pBlocks)[k], static_cast<double>(blockSse_[p][k]) / unit / count[p]);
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
        damage.psnr = Psnr(worst, 1);  // the blocks hold mean squared errors
        damage.typicalPsnr = Psnr(typical, 1);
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
