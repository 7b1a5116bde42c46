// How far a painted strip of a frame is from the recorded one, as verify
// judges frames: Y' per pixel, Cb and Cr per 2x2 pixels, each after the
// best gain and offset (a level shift or a range mistake moves every
// candidate alike, and must not outweigh the palette steps that tell one
// counter from the next). Whole 2x2 groups only.
//
// The recorded side is converted once per frame; each painting is
// converted and fitted in two loops over the planes (SSE2 or AVX2 on
// x86-64, chosen at run time: simd_level.h). The
// sums are whole numbers held in doubles, exact below 2^53 (Y' in 1/1024
// is below 2^18, its square below 2^36, and a strip holds far fewer than
// 2^17 samples), so the order they are added in changes nothing, nor does
// adding them up as int64 (as the vector loops do).
#ifndef TCAP_HOST_VERIFY_STRIP_FIT_H
#define TCAP_HOST_VERIFY_STRIP_FIT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "verify/simd_level.h"

namespace tcap_host {

class StripFit {
public:
    // The recorded strip: the top h rows and first w columns of a frame whose
    // rows lie rowBytes apart (w and h rounded down to whole groups).
    void SetRecorded(const uint8_t* p, size_t rowBytes, int32_t w, int32_t h);

    int32_t Width() const { return w_; }
    int32_t Height() const { return h_; }

    // The strip painted (packed, w columns, h rows): the sum of the three
    // planes' mean squared residuals after the fit, times the strip's bytes,
    // so that it reads as a squared error over the strip.
    double Sse(const uint8_t* pPainted, size_t rowBytes);

    // Other loops than the widest this CPU runs (BestSimdLevel()): the same
    // sums, for the tests that compare them.
    void UseLoops(SimdLevel level) { level_ = level; }

private:
    struct Planes {
        std::vector<int32_t> v[3];  // Y' row by row; Cb, Cr group by group
    };
    void ToPlanes(const uint8_t* p, size_t rowBytes, Planes* pOut) const;

    int32_t w_ = 0, h_ = 0;
    SimdLevel level_ = BestSimdLevel();
    Planes recorded_, painted_;
    double sa_[3] = {0, 0, 0}, saa_[3] = {0, 0, 0};  // the recorded planes' sums of samples and squares
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_STRIP_FIT_H
