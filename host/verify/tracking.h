// Where verify expects each frame's counter and tick count, from what the
// frames before it showed. The tick count T1 is read from a frame only as
// an interval (where the waves are flat, many tick counts give the same
// picture), and the model over the run holds two facts: T1 never falls as
// the counter rises, and at a steady capture it moves by the same step per
// counter. The step comes from the timestamp list read by counter (entry =
// counter - the first counter), else from --fps, else from the intervals of
// the frames so far, as bounds: the steps their intervals allow.
#ifndef TCAP_HOST_VERIFY_TRACKING_H
#define TCAP_HOST_VERIFY_TRACKING_H

#include <stdint.h>

#include <vector>

#include "verify/plasma_search.h"
#include "verify/recording.h"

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

    // The milliseconds per counter a steady capture may have: [lo, hi].
    struct Step {
        bool bKnown = false;
        double lo = 0, hi = 0;
        size_t nFirst = 0;  // the first frame of the steady stretch they come from
    };

    TickTracker(const TimestampList& list, const Bounds& bounds) : list_(list), bounds_(bounds) {}

    // Where to look for frame nIndex of the recording.
    SearchHint Hint(uint32_t nIndex) const;

    // The same without what tracking assumes: every counter and tick count;
    // bStamps false: looked for first where a recording without a
    // timestamp list would be.
    SearchHint WideHint(uint32_t nIndex, bool bStamps = true) const;

    // A frame was found to carry counter d, painted at a tick count in
    // [t1Lo, t1Hi], sure of its place.
    void Placed(int64_t d, int64_t t1Lo, int64_t t1Hi);
    void Placed(int64_t d, int64_t t1) { Placed(d, t1, t1); }

    // A frame went by without being judged (see RunJudge::NotChecked): the
    // next one is looked for a counter further on.
    void Passed() { ++nPassed_; }

    // The step per counter the frames so far allow (or --fps gives).
    Step StepPerCounter() const;
    // Milliseconds per counter, the middle of that step; 0 while unknown.
    double MsPerFrame() const;

    bool Anchored() const { return !placed_.empty(); }
    // Whether the timestamps bound the tick counts of frames searched before
    // any is placed.
    bool StampBounded() const;

private:
    // A frame placed: its counter and the tick counts it allows.
    struct Span {
        int64_t d, lo, hi;
    };

    TickWindow TicksOf(int64_t d) const;
    bool StampStep(int64_t d, int64_t* pStep) const;

    TimestampList list_;
    Bounds bounds_;
    std::vector<Span> placed_;  // recent frames placed, counters rising
    int64_t nPassed_ = 0;       // frames not judged since the last one placed
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_TRACKING_H
