// Comparison of two bgr24 frames plane by plane, as quality tools judge a
// Y'CbCr recording: Y' at full resolution, Cb and Cr averaged over 2x2
// pixels on both sides. A 4:2:0 recording keeps one chroma sample per 2x2
// pixels, so it is judged on what it can keep, and 4:4:4, 4:2:2 and 4:2:0
// recordings score alike. Also the error per block of the frame, so that a
// small damaged region shows against the frame's typical block.
#ifndef TCAP_HOST_VERIFY_PLANES_H
#define TCAP_HOST_VERIFY_PLANES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "verify/plane_sums.h"

namespace tcap_host {

// Sums of squared differences, in 8-bit units (full-range BT.601 Y'CbCr).
struct PlaneErrors {
    double sse[3] = {0, 0, 0};    // Y', Cb, Cr
    double count[3] = {0, 0, 0};  // samples compared in each plane
    double rgbSse = 0, rgbCount = 0;
    uint64_t nDiffBytes = 0;      // bytes that differ at all

    void Add(const PlaneErrors& other);
    double Psnr(int plane) const;  // dB; infinite when equal
    double RgbPsnr() const;
    double LowestPsnr() const;     // of the three planes
};

// A region whose blocks are far worse than the frame's typical block.
struct Damage {
    int32_t nBlocks = 0;          // damaged blocks; 0: none
    int32_t x0 = 0, y0 = 0;       // the pixels that hold them, inclusive
    int32_t x1 = 0, y1 = 0;
    double psnr = 0;              // of the worst block, lowest plane
    double typicalPsnr = 0;       // of the median block, lowest plane
};

// Compares frames of one size; keeps its working rows from frame to frame.
class PlaneComparer {
public:
    static constexpr int32_t kBlock = kBlockPixels;

    PlaneComparer(int32_t nWidth, int32_t nHeight);

    // recorded against painted, both packed bgr24 of the comparer's size.
    // With pBlocks, also the squared error of each block's lowest plane
    // (as a mean per sample), row by row of blocks.
    PlaneErrors Compare(const uint8_t* pRecorded, const uint8_t* pPainted, std::vector<double>* pBlocks = nullptr);

    // Blocks whose mean squared error is many times the median block's and
    // whose PSNR falls below `floorPsnr`: a local fault, not coding loss.
    Damage FindDamage(const std::vector<double>& blocks, double floorPsnr) const;

    // Other loops than the widest this CPU runs (BestSimdLevel()): the same
    // sums, for the tests that compare them.
    void UseLoops(SimdLevel level) { level_ = level; }

    int32_t BlocksAcross() const { return (nWidth_ + kBlock - 1) / kBlock; }
    int32_t BlocksDown() const { return (nHeight_ + kBlock - 1) / kBlock; }

private:
    struct RowPairSums {
        int64_t sse[3] = {0, 0, 0};
        int64_t rgb = 0, diff = 0;
    };
    void AddRowPair(const uint8_t* pRecorded, const uint8_t* pPainted, int32_t y, bool bBlocks, RowPairSums* pSums);

    int32_t nWidth_, nHeight_;
    SimdLevel level_ = BestSimdLevel();
    std::vector<int64_t> blockSse_[3];  // per block, in the units of the sums
    std::vector<int16_t> diff_;         // a pair of rows' byte differences
};

// "Y 41.2, Cb 44.0, Cr 43.1 dB (RGB 36.0)": the scores as verify prints them.
std::string FormatPlanePsnr(const PlaneErrors& errors);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_PLANES_H
