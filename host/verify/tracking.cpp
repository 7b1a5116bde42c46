#include "verify/tracking.h"

#include <stdlib.h>

#include <algorithm>
#include <limits>

#include "verify/recording.h"

namespace tcap_host {

namespace {

constexpr int64_t kFirstTicks = 1000;    // where a search with nothing to go on looks first (ms)
// A real capture's frames are painted when the host asks, not on a grid:
// its tick counts stray from a steady step by jitter and stalls.
constexpr int64_t kStampSlackMs = 250;    // how far a tick count may stray from its timestamp's step
constexpr int64_t kRateSlackMs = 250;     // and from the steady step, plus...
constexpr double kRateSlackShare = 0.25;  // ... this share of the time between the frames
constexpr double kUnknownRateMs = 1000;   // ms per counter allowed while the step is unknown
constexpr size_t kPlacedKept = 64;        // frames the step is taken over
constexpr int64_t kJitterMs = 25;         // how far a frame's tick count may stray from a steady step

int64_t Middle(int64_t lo, int64_t hi) { return lo + (hi - lo) / 2; }

}  // namespace

// The steps per counter that every pair of the last frame and one before it
// allows: between counters e and last the tick count moved by at least
// last.lo - e.hi and at most last.hi - e.lo. Frames further back are taken
// while they agree with the nearer ones: a stall before them (a capture
// paused, frames lost in time) ends the steady stretch.
TickTracker::Step TickTracker::StepPerCounter() const {
    Step step;
    if (bounds_.fps > 0) {
        step.bKnown = true;
        step.lo = step.hi = 1000 / bounds_.fps;
        return step;
    }
    if (placed_.size() < 2) return step;
    const Span& last = placed_.back();
    double lo = 0, hi = std::numeric_limits<double>::infinity();
    for (size_t i = placed_.size() - 1; i-- > 0;) {
        const Span& e = placed_[i];
        const double n = static_cast<double>(last.d - e.d);
        const double eHi = std::min(hi, static_cast<double>(last.hi - e.lo + 2 * kJitterMs) / n);
        const double eLo = std::max(lo, static_cast<double>(last.lo - e.hi - 2 * kJitterMs) / n);
        if (eLo > eHi) break;
        lo = eLo, hi = eHi;
        step.nFirst = i;
    }
    step.bKnown = hi < std::numeric_limits<double>::infinity();
    step.lo = lo, step.hi = hi;
    return step;
}

// The least-squares slope of the middles of the steady stretch's tick
// counts against their counters, within the bounds.
double TickTracker::MsPerFrame() const {
    const Step step = StepPerCounter();
    if (!step.bKnown) return 0;
    if (step.lo == step.hi) return step.lo;
    double sd = 0, st = 0, sdd = 0, sdt = 0, n = 0;
    for (size_t i = step.nFirst; i < placed_.size(); ++i) {
        const double x = static_cast<double>(placed_[i].d - placed_.back().d);
        const double y = static_cast<double>(Middle(placed_[i].lo, placed_[i].hi) - Middle(placed_.back().lo, placed_.back().hi));
        sd += x, st += y, sdd += x * x, sdt += x * y, n += 1;
    }
    const double var = sdd - sd * sd / n;
    const double slope = var > 0 ? (sdt - sd * st / n) / var : (step.lo + step.hi) / 2;
    return std::min(std::max(slope, step.lo), step.hi);
}

// The step the timestamp list gives from the last frame placed to counter d.
bool TickTracker::StampStep(int64_t d, int64_t* pStep) const {
    const int64_t entry = list_.EntryOf(d), lastEntry = list_.EntryOf(placed_.back().d);
    if (entry < 0 || lastEntry < 0) return false;
    *pStep = list_.stamps[static_cast<size_t>(entry)] - list_.stamps[static_cast<size_t>(lastEntry)];
    return true;
}

TickWindow TickTracker::TicksOf(int64_t d) const {
    const Span& last = placed_.back();
    const int64_t steps = d - last.d;
    int64_t stampStep = 0;
    double stepLo = 0, stepHi = 0, stepMid = 0, slack = kStampSlackMs;
    if (StampStep(d, &stampStep)) {
        stepLo = stepHi = stepMid = static_cast<double>(stampStep);
    } else {
        Step step = StepPerCounter();
        if (!step.bKnown) step.lo = 0, step.hi = kUnknownRateMs;
        const double n = static_cast<double>(steps), ms = step.bKnown ? MsPerFrame() : kUnknownRateMs / 2;
        stepLo = n * (steps >= 0 ? step.lo : step.hi);
        stepHi = n * (steps >= 0 ? step.hi : step.lo);
        stepMid = n * ms;
        slack = kRateSlackMs + kRateSlackShare * static_cast<double>(llabs(steps)) * ms;
    }
    TickWindow w;
    w.lo = last.lo + static_cast<int64_t>(stepLo - slack);
    w.hi = last.hi + static_cast<int64_t>(stepHi + slack);
    // The tick count never falls as the counter rises.
    if (steps > 0) w.lo = std::max(w.lo, last.lo);
    if (steps < 0) w.hi = std::min(w.hi, last.hi);
    w.expected = std::min(std::max(Middle(last.lo, last.hi) + static_cast<int64_t>(stepMid), w.lo), w.hi);
    return w;
}

bool TickTracker::StampBounded() const {
    StampWindow window;
    return TicksFromStamp(list_, 0, bounds_.bTimeOffset, bounds_.nTimeOffset, &window);
}

SearchHint TickTracker::WideHint(uint32_t nIndex, bool bStamps) const {
    SearchHint hint;
    hint.dLo = 1;
    hint.dHi = bounds_.nMaxCounter;
    hint.tLo = 0;
    hint.tHi = bounds_.nMaxTicks;
    // Before any frame is placed: as if the recording were the listed
    // capture from its first listed frame on.
    hint.dExpected = Anchored() ? placed_.back().d + 1 + nPassed_ : list_.firstIndex + 1 + nIndex;
    hint.tExpected = Anchored() ? Middle(placed_.back().lo, placed_.back().hi) : kFirstTicks;
    StampWindow window;
    if (!Anchored() && bStamps && TicksFromStamp(list_, nIndex, bounds_.bTimeOffset, bounds_.nTimeOffset, &window)) hint.tExpected = window.t2Lo;
    return hint;
}

SearchHint TickTracker::Hint(uint32_t nIndex) const {
    SearchHint hint = WideHint(nIndex);
    if (!Anchored()) {
        // Nothing placed yet: the tick counts of the whole list, the
        // recording being all of the capture or a part of it.
        StampWindow first, last;
        if (TicksFromStamp(list_, 0, bounds_.bTimeOffset, bounds_.nTimeOffset, &first) &&
            TicksFromStamp(list_, list_.stamps.size() - 1, bounds_.bTimeOffset, bounds_.nTimeOffset, &last)) {
            hint.tLo = first.tLo;
            hint.tHi = last.tHi;
            hint.tExpected = std::min(std::max(hint.tExpected, hint.tLo), hint.tHi);
        }
        return hint;
    }
    hint.bTracking = true;
    hint.ticksOf = [this](int64_t d) { return TicksOf(d); };
    hint.tExpected = TicksOf(hint.dExpected).expected;
    return hint;
}

void TickTracker::Placed(int64_t d, int64_t t1Lo, int64_t t1Hi) {
    // A counter that does not move on is no steady capture's: the model
    // starts afresh.
    if (!placed_.empty() && d <= placed_.back().d) placed_.clear();
    nPassed_ = 0;
    placed_.push_back({d, t1Lo, t1Hi});
    if (placed_.size() > kPlacedKept) placed_.erase(placed_.begin());
}

}  // namespace tcap_host
