// Where verify expects each frame's counter and tick count, from what the
// frames before it showed: the counter after the last one placed, and the
// tick count that counter carries, from the timestamp list read by counter
// (entry = counter - the first counter), else from the frame interval
// (--fps, or the rate the frames so far were painted at).
#ifndef TCAP_HOST_VERIFY_TRACKING_H
#define TCAP_HOST_VERIFY_TRACKING_H

#include <stdint.h>

#include <utility>
#include <vector>

#include "verify/plasma_search.h"

namespace tcap_host {

class TickTracker {
public:
    struct Bounds {
        int32_t nMaxCounter = 1 << 19;
        int32_t nMaxTicks = 4 * 3600000;
        bool bTimeOffset = false;
        int32_t nTimeOffset = 0;
        double fps = 0;  // 0: taken from the frames
    };

    TickTracker(const std::vector<int64_t>& stamps, const Bounds& bounds) : stamps_(stamps), bounds_(bounds) {}

    // Where to look for frame nIndex of the recording.
    SearchHint Hint(uint32_t nIndex) const;

    // The same without what tracking assumes: every counter and tick count.
    SearchHint WideHint(uint32_t nIndex) const;

    // Frame nIndex was found to carry (d, t1), sure of its place.
    void Placed(uint32_t nIndex, int64_t d, int64_t t1);

    // Milliseconds per counter, 0 while unknown.
    double MsPerFrame() const;

    bool Anchored() const { return bAnchored_; }

private:
    TickWindow TicksOf(int64_t d) const;

    std::vector<int64_t> stamps_;
    Bounds bounds_;
    bool bAnchored_ = false;
    int64_t lastD_ = 0, lastT_ = 0;
    int64_t firstD_ = 0;            // the counter of the timestamp list's entry 0
    std::vector<std::pair<int64_t, int64_t>> placed_;  // (d, T1) of recent placed frames, in order
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_TRACKING_H
