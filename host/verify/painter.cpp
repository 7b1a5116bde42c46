/*
 * Paints plasma pictures for a counter d and tick count t1 through tcap's PaintPlasma, with
 * palettes, sine tables and per-column and per-row sines built once by the constructor. Frame
 * keeps the last whole painting and repaints only when (d, t1) changes, while Strip repaints a
 * smaller region into one reused buffer on every call.
 */
#include "verify/painter.h"

#include <math.h>

#include <algorithm>

#include "tcap_internal.h"
#include "verify/plasma_waves.h"

namespace tcap_host {

Painter::Painter(int32_t w, int32_t h)
    : nWidth_(w), nHeight_(h), nRowBytes_(static_cast<size_t>(w) * 3),
      nFrameBytes_(static_cast<size_t>(w) * static_cast<size_t>(h) * 3) {
    tcap::BuildPalettes(blue_, green_, red_);
    work_.reset(new tcap::PlasmaWork());
    tcap::FillSineTable(&work_->sines, std::max(w, h));
    frame_.resize(nFrameBytes_);
    for (int32_t x = 0; x < w; ++x) columnSines_.push_back(sin(x / kWavelength));
    for (int32_t y = 0; y < h; ++y) rowSines_.push_back(sin(y / kWavelength));
}

const std::vector<uint8_t>& Painter::Frame(int32_t d, int32_t t1) {
    // The returned reference shares frame_, so a call with other (d, t1) overwrites what earlier
    // callers hold.
    if (!bFrame_ || d != frameD_ || t1 != frameT1_) {
        tcap::PaintPlasma(work_.get(), frame_.data(), nWidth_, nHeight_, d, t1);
        frameD_ = d;
        frameT1_ = t1;
        bFrame_ = true;
        ++nFrames_;
        ++nAllFrames_;
    }
    return frame_;
}

const std::vector<uint8_t>& Painter::Strip(int32_t w, int32_t h, int32_t d, int32_t t1) {
    // Sized w*3*h bytes on each call; a returned reference holds only until the next Strip.
    strip_.resize(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
    tcap::PaintPlasma(work_.get(), strip_.data(), w, h, d, t1);
    ++nStrips_;
    ++nAllStrips_;
    return strip_;
}

}  // namespace tcap_host
