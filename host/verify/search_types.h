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

// One end of the tick counts around `from` (which fits) whose paintings fit
// the frame, towards `bound`: steps out that double from firstStep while
// they fit, then the last step halved until the end is known to an eighth
// of its distance, maxProbes tries at most. It stops short of the first tick
// count found not to fit: an end never cuts off a tick count that may fit.
template <typename FitsAt>
int64_t SpanEnd(int64_t from, int64_t bound, int64_t firstStep, int maxProbes, FitsAt fits) {
    const int64_t dir = bound >= from ? 1 : -1;
    int64_t good = from, bad = bound + dir;  // bad: the nearest tick count found not to fit
    int probes = 0;
    for (int64_t step = firstStep; good != bound && probes < maxProbes; step *= 2, ++probes) {
        const int64_t t = dir > 0 ? std::min(bound, good + step) : std::max(bound, good - step);
        if (!fits(t)) {
            bad = t;
            break;
        }
        good = t;
    }
    const auto distance = [](int64_t a, int64_t b) { return a > b ? a - b : b - a; };
    while (distance(bad, good) > std::max(firstStep, distance(good, from) / 8) && good != bound && probes++ < maxProbes) {
        const int64_t mid = good + (bad - good) / 2;
        (fits(mid) ? good : bad) = mid;
    }
    return bad - dir;
}

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_SEARCH_TYPES_H
