// The scores of the lossy search: how far a frame's strip (every row of
// the first columns, which sees both waves and every palette) is from the
// painting of a candidate (d, T1), as strip_fit.h fits them. A climb comes
// back to where it was, and a rival may start where another search scored:
// each (d, T1, strip) is scored once per frame.
#ifndef TCAP_HOST_VERIFY_STRIP_SCORES_H
#define TCAP_HOST_VERIFY_STRIP_SCORES_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <tuple>

#include "verify/painter.h"
#include "verify/strip_fit.h"

namespace tcap_host {

class StripScores {
public:
    static constexpr int32_t kColumns = 96;  // columns of the strip candidates are scored on
    static constexpr int32_t kRows = 256;    // rows of the strip, from the top: two periods of the row wave

    explicit StripScores(Painter& painter) : painter_(painter) {}

    // A new frame: scores of the last one no longer hold, wherever its bytes lie.
    void NewFrame() { ++generation_; }

    // The squared error of the strip of pFrame (columns x rows, within the
    // frame) against the painting of (d, t1).
    double Sse(const uint8_t* pFrame, int32_t d, int64_t t1, int32_t columns = kColumns, int32_t rows = kRows);

    // Bytes of the usual strip, and the PSNR of a squared error over bytes
    // (99 for none).
    double StripBytes() const;
    static double Psnr(double sse, double bytes);

private:
    // The recorded strip of one frame and size, ready for fits.
    struct Recorded {
        uint64_t generation = 0;
        const uint8_t* pFrame = nullptr;
        StripFit fit;
    };
    StripFit& RecordedOf(const uint8_t* pFrame, int32_t w, int32_t h);

    Painter& painter_;
    uint64_t generation_ = 0;  // counts frames
    Recorded strips_[3];       // the narrow strip, the wider one and the survey's
    size_t nextStrip_ = 0;
    // The scores of the frame in hand, by (d, T1, strip width and height).
    std::map<std::tuple<int32_t, int64_t, int32_t, int32_t>, double> scores_;
    uint64_t scoredGeneration_ = 0;
    const uint8_t* scoredFrame_ = nullptr;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_STRIP_SCORES_H
