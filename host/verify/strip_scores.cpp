/*
 * Scores candidate paintings against a frame's strip with two caches: three converted recorded
 * strips, reused while generation, frame pointer and size all match and otherwise replaced in
 * turn, and a map of the current frame's scores by (d, t1, width, height). Sse clips the strip to
 * the painter's size, finds or converts the recorded side, then paints and fits only on a cache
 * miss.
 */
#include "verify/strip_scores.h"

#include <algorithm>
#include <iterator>

#include "verify/psnr.h"

namespace tcap_host {

// The recorded strip of the frame in hand, converted once per frame and size.
StripFit& StripScores::RecordedOf(const uint8_t* pFrame, int32_t w, int32_t h) {
    for (Recorded& c : strips_) {
        // The generation check makes a frame reusing an old buffer address after NewFrame be
        // converted again.
        if (c.generation == generation_ && c.pFrame == pFrame && c.fit.Width() == w && c.fit.Height() == h) return c.fit;
    }
    Recorded& c = strips_[nextStrip_];
    nextStrip_ = (nextStrip_ + 1) % std::size(strips_);
    c.generation = generation_;
    c.pFrame = pFrame;
    c.fit.SetRecorded(pFrame, painter_.RowBytes(), w, h);
    return c.fit;
}

double StripScores::Sse(const uint8_t* pFrame, int32_t d, int64_t t1, int32_t columns, int32_t rows) {
    const int32_t w = std::min(painter_.Width(), columns), h = std::min(painter_.Height(), rows);
    StripFit& recorded = RecordedOf(pFrame, w, h);
    // Keeping width and height in the key lets scores of different strip sizes share one frame's
    // map.
    if (scoredGeneration_ != generation_ || scoredFrame_ != pFrame) scores_.clear();
    scoredGeneration_ = generation_, scoredFrame_ = pFrame;
    const auto key = std::make_tuple(d, t1, w, h);
    const auto known = scores_.find(key);
    if (known != scores_.end()) return known->second;
    const std::vector<uint8_t>& painted = painter_.Strip(w, h, d, static_cast<int32_t>(t1));
    // The painted strip is packed, so its rows lie w * 3 bytes apart.
    const double sse = recorded.Sse(painted.data(), static_cast<size_t>(w) * 3);
    scores_.emplace(key, sse);
    return sse;
}

double StripScores::StripBytes() const {
    return static_cast<double>(std::min(painter_.Width(), kColumns)) * 3 * std::min(painter_.Height(), kRows);
}

double StripScores::Psnr(double sse, double bytes) { return FinitePsnr(sse, bytes); }

}  // namespace tcap_host
