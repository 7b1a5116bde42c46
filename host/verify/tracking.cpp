#include "verify/tracking.h"

#include <stdlib.h>

#include <algorithm>

#include "verify/recording.h"

namespace tcap_host {

namespace {

constexpr int64_t kFirstTicks = 1000;    // where a search with nothing to go on looks first (ms)
// A lossy frame pins its tick count only to a few hundred ms where the
// waves swell slowly, so tracking's windows are that wide.
constexpr int64_t kStampSlackMs = 250;   // how far a tick count may stray from its timestamp's step
constexpr int64_t kRateSlackMs = 250;    // and from the frame interval's, plus...
constexpr double kRateSlackShare = 0.25;  // ... this share of the time between the frames
constexpr int64_t kUnknownRateMs = 1000;  // ms per counter allowed either way while the rate is unknown
constexpr size_t kPlacedKept = 32;  // frames the rate is taken over

}  // namespace

// The rate over the recent frames as a whole, a least-squares slope of tick
// count against counter: a lossy frame's tick count is loose by tens of
// milliseconds, which a step between two frames would carry in full.
double TickTracker::MsPerFrame() const {
    if (bounds_.fps > 0) return 1000 / bounds_.fps;
    if (placed_.size() < 2) return 0;
    double sd = 0, st = 0, sdd = 0, sdt = 0;
    const double n = static_cast<double>(placed_.size());
    for (const auto& [d, t] : placed_) {
        const double x = static_cast<double>(d - placed_.front().first), y = static_cast<double>(t - placed_.front().second);
        sd += x, st += y, sdd += x * x, sdt += x * y;
    }
    const double var = sdd - sd * sd / n;
    if (var <= 0) return 0;
    return std::max(0.0, (sdt - sd * st / n) / var);
}

TickWindow TickTracker::TicksOf(int64_t d) const {
    const int64_t steps = d - lastD_;
    const int64_t entry = d - firstD_, lastEntry = lastD_ - firstD_;
    const int64_t n = static_cast<int64_t>(stamps_.size());
    TickWindow w;
    if (entry >= 0 && entry < n && lastEntry >= 0 && lastEntry < n) {
        // Stamped as far apart as they were painted.
        w.expected = lastT_ + (stamps_[static_cast<size_t>(entry)] - stamps_[static_cast<size_t>(lastEntry)]);
        w.lo = w.expected - kStampSlackMs;
        w.hi = w.expected + kStampSlackMs;
    } else if (const double ms = MsPerFrame(); ms > 0) {
        w.expected = lastT_ + static_cast<int64_t>(static_cast<double>(steps) * ms);
        // The rate itself is only as good as the tick counts it came from,
        // over the counters it spans.
        const double span = placed_.size() > 1 ? static_cast<double>(placed_.back().first - placed_.front().first) : 1;
        const double perStep = kRateSlackShare * ms + 2 * static_cast<double>(kRateSlackMs) / std::max(1.0, span);
        const int64_t slack = kRateSlackMs + static_cast<int64_t>(static_cast<double>(llabs(steps)) * perStep);
        w.lo = w.expected - slack;
        w.hi = w.expected + slack;
    } else {
        w.expected = lastT_;
        w.lo = lastT_ + std::min<int64_t>(0, steps) * kUnknownRateMs - kRateSlackMs;
        w.hi = lastT_ + std::max<int64_t>(0, steps) * kUnknownRateMs + kRateSlackMs;
    }
    return w;
}

SearchHint TickTracker::WideHint(uint32_t nIndex) const {
    SearchHint hint;
    hint.dLo = 1;
    hint.dHi = bounds_.nMaxCounter;
    hint.tLo = 0;
    hint.tHi = bounds_.nMaxTicks;
    hint.dExpected = bAnchored_ ? lastD_ + 1 : 1;
    hint.tExpected = bAnchored_ ? lastT_ : kFirstTicks;
    if (!bAnchored_ && nIndex < stamps_.size()) {
        hint.tExpected = TicksFromStamp(stamps_, nIndex, bounds_.bTimeOffset, bounds_.nTimeOffset).t2Lo;
    }
    return hint;
}

SearchHint TickTracker::Hint(uint32_t nIndex) const {
    SearchHint hint = WideHint(nIndex);
    if (!bAnchored_) {
        // Nothing placed yet: the timestamp of the recording's frame nIndex,
        // as if the recording started with the capture.
        if (nIndex < stamps_.size()) {
            const StampWindow window = TicksFromStamp(stamps_, nIndex, bounds_.bTimeOffset, bounds_.nTimeOffset);
            hint.tLo = window.tLo;
            hint.tHi = window.tHi;
            hint.tExpected = window.t2Lo;
        }
        return hint;
    }
    hint.bTracking = true;
    hint.ticksOf = [this](int64_t d) { return TicksOf(d); };
    hint.tExpected = TicksOf(hint.dExpected).expected;
    return hint;
}

void TickTracker::Placed(uint32_t nIndex, int64_t d, int64_t t1) {
    if (!bAnchored_) firstD_ = d - static_cast<int64_t>(nIndex);
    // A counter that does not move on starts the rate afresh.
    if (!placed_.empty() && d <= placed_.back().first) placed_.clear();
    placed_.push_back({d, t1});
    if (placed_.size() > kPlacedKept) placed_.erase(placed_.begin());
    bAnchored_ = true;
    lastD_ = d;
    lastT_ = t1;
}

}  // namespace tcap_host
