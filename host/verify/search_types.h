// What the searches for a frame's counter d and tick count T1 take and
// give: where to look (from tracking), and a candidate (d, T1) with how
// the frame differs from its painting.
#ifndef TCAP_HOST_VERIFY_SEARCH_TYPES_H
#define TCAP_HOST_VERIFY_SEARCH_TYPES_H

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "verify/frame_diff.h"

namespace tcap_host {

// The tick counts a frame counter may carry: [lo, hi], likeliest first.
struct TickWindow {
    int64_t lo = 0, hi = 0, expected = 0;
};

// Where a search for (d, T1) may look, and where it looks first.
struct SearchHint {
    int64_t dExpected = 1;
    int64_t tExpected = 1000;
    int64_t tLo = 0, tHi = 0;  // tick counts allowed, inclusive
    int64_t dLo = 1, dHi = 1;  // frame counters allowed, inclusive
    bool bTracking = false;    // dExpected follows an identified frame
    // For a counter d, the tick counts that the timestamps or the frame
    // interval allow (within [tLo, tHi]); unset: all of them, tExpected first.
    std::function<TickWindow(int64_t d)> ticksOf;
};

// A (d, T1) tried, and how the frame differs from its painting.
struct Candidate {
    bool bValid = false;
    int32_t d = 0, t1 = 0;
    Diff diff;
    bool bTopRow = false;  // row 0 as painted: the likelier explanation
};

// A candidate of the lossy search and its squared error over the strip.
struct Scored {
    int64_t d = 0, t = 0;
    double sse = std::numeric_limits<double>::infinity();
};

inline int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The window of tick counts the hint gives counter d: tracking's, within
// the hint's bounds, or all of them.
inline TickWindow WindowOf(const SearchHint& hint, int64_t d) {
    TickWindow w = {hint.tLo, hint.tHi, Clamp(hint.tExpected, hint.tLo, hint.tHi)};
    if (hint.ticksOf) {
        const TickWindow given = hint.ticksOf(d);
        w.lo = std::max(hint.tLo, given.lo);
        w.hi = std::min(hint.tHi, given.hi);
        w.expected = Clamp(given.expected, w.lo, w.hi);
    }
    return w;
}

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_SEARCH_TYPES_H
