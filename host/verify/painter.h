// The plug-in's own painter as verify's searches use it: whole frames, the
// last one kept (a frame is compared with the same painting many times),
// and strips of the first columns. It counts what it paints; the searches
// hold their budgets against those counts.
#ifndef TCAP_HOST_VERIFY_PAINTER_H
#define TCAP_HOST_VERIFY_PAINTER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "fast_paths.h"

namespace tcap_host {

class Painter {
public:
    Painter(int32_t nWidth, int32_t nHeight);
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    int32_t Width() const { return nWidth_; }
    int32_t Height() const { return nHeight_; }
    size_t RowBytes() const { return nRowBytes_; }
    size_t FrameBytes() const { return nFrameBytes_; }

    // The frame the plug-in paints for (d, t1); the last one is kept.
    const std::vector<uint8_t>& Frame(int32_t d, int32_t t1);
    // The top h rows of the first w columns of that frame, packed.
    const std::vector<uint8_t>& Strip(int32_t w, int32_t h, int32_t d, int32_t t1);

    // Whole frames and strips painted since the counts were last reset.
    int Frames() const { return nFrames_; }
    int Strips() const { return nStrips_; }
    void ResetFrames() { nFrames_ = 0; }
    void ResetCounts() { nFrames_ = nStrips_ = 0; }
    // Whole frames and strips painted since the painter was made: what a
    // judgement costs, apart from the searches' budgets.
    int64_t FramesPainted() const { return nAllFrames_; }
    int64_t StripsPainted() const { return nAllStrips_; }

    // The palettes, and sin(x / 20), sin(y / 20) for the columns and rows.
    const uint8_t* Blue() const { return blue_; }
    const uint8_t* Green() const { return green_; }
    const uint8_t* Red() const { return red_; }
    double ColumnSine(int32_t x) const { return columnSines_[static_cast<size_t>(x)]; }
    double RowSine(int32_t y) const { return rowSines_[static_cast<size_t>(y)]; }

private:
    int32_t nWidth_, nHeight_;
    size_t nRowBytes_, nFrameBytes_;
    uint8_t blue_[256] = {}, green_[256] = {}, red_[256] = {};
    std::vector<uint8_t> frame_, strip_;  // the last frame and strip painted
    int32_t frameD_ = 0, frameT1_ = 0;
    bool bFrame_ = false;
    int nFrames_ = 0, nStrips_ = 0;
    int64_t nAllFrames_ = 0, nAllStrips_ = 0;
    std::vector<double> columnSines_, rowSines_;
    // The fast painter's working areas, kept from painting to painting as
    // the plug-in's manager keeps them, with the column and row sines filled.
    std::unique_ptr<tcap::PlasmaWork> work_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_PAINTER_H
