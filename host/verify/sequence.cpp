#include "verify/sequence.h"

#include <stdlib.h>

namespace tcap_host {

namespace {

constexpr size_t kHeldFrames = 4;     // frames a line waits for
constexpr int64_t kNearCounters = 4;  // a neighbour this close in counter confirms a frame's

std::string Counters(const std::vector<std::pair<int64_t, int64_t>>& runs) {
    std::string text;
    for (const auto& [lo, hi] : runs) {
        if (!text.empty()) text += ", ";
        text += std::to_string(lo) + (hi > lo ? " to " + std::to_string(hi) : "");
    }
    return text;
}

}  // namespace

void CounterSequence::Add(const Frame& frame, std::vector<std::string>* pLines) {
    held_.push_back(frame);
    if (frame.unplaced == Unplaced::kNo) heldCounters_.insert(frame.d);
    while (held_.size() > kHeldFrames) Release(pLines);
}

void CounterSequence::Flush(std::vector<std::string>* pLines) {
    while (!held_.empty()) Release(pLines);
}

// A frame's counter stands when it is byte for byte, or the frame placed
// before it or the next one held lies within a few counters of it, or it
// has no placed neighbour to disagree with.
bool CounterSequence::Confirmed(const Frame& frame) const {
    if (frame.bExact) return true;
    bool bNeighbour = bPrevious_;
    if (bPrevious_ && llabs(frame.d - previousD_) <= kNearCounters) return true;
    for (size_t i = 1; i < held_.size(); ++i) {
        if (held_[i].unplaced != Unplaced::kNo) continue;
        return llabs(held_[i].d - frame.d) <= kNearCounters;
    }
    return !bNeighbour;
}

void CounterSequence::CountUnplaced(Unplaced why) {
    if (why == Unplaced::kSolid) return;
    if (why == Unplaced::kNotChecked) {
        ++tally_.nNotChecked;
        ++tally_.nNotCheckedSince;
        return;
    }
    ++(why == Unplaced::kUnidentified ? tally_.nUnidentified : why == Unplaced::kNotExact ? tally_.nNotExact : tally_.nAmbiguous);
    ++tally_.nUnplacedSince;
}

void CounterSequence::Release(std::vector<std::string>* pLines) {
    Frame frame = held_.front();
    if (frame.unplaced == Unplaced::kNo) heldCounters_.erase(heldCounters_.find(frame.d));
    if (frame.unplaced == Unplaced::kNo && !Confirmed(frame)) {
        frame.line += "; counter " + std::to_string(frame.d) + " is far from the frames on both sides: not placed in the sequence";
        frame.unplaced = Unplaced::kAmbiguous;
    }
    if (frame.unplaced != Unplaced::kNo) {
        CountUnplaced(frame.unplaced);
    } else {
        frame.line += Note(frame.d);
        tally_.nUnplacedSince = 0;
        tally_.nNotCheckedSince = 0;
        ++tally_.nPlaced;
        tally_.seen.insert(frame.d);
        if (frame.tornD != 0) tally_.seen.insert(frame.tornD);
        if (!tally_.bAny || frame.d > tally_.maxD) tally_.maxD = frame.d;
        tally_.bAny = true;
        bPrevious_ = true;
        previousD_ = frame.d;
    }
    held_.pop_front();
    pLines->push_back(frame.line);
}

// What counter d says of the sequence so far: a repeat (of the last counter
// or of an earlier one), a step back to a counter not seen, or a gap.
std::string CounterSequence::Note(int64_t d) {
    if (!tally_.bAny || d == tally_.maxD + 1) return "";
    if (d <= tally_.maxD && tally_.seen.count(d) != 0) {
        ++tally_.nRepeated;
        return "; repeats counter " + std::to_string(d) + " (duplicated frame)";
    }
    if (d < tally_.maxD) {
        ++tally_.nOutOfOrder;
        return "; out of order: counter " + std::to_string(d) + " after " + std::to_string(tally_.maxD);
    }
    return GapNote(d);
}

// The counters between the highest so far and d that no frame carries,
// the frames held included (those come out of order next).
std::string CounterSequence::GapNote(int64_t d) {
    std::vector<std::pair<int64_t, int64_t>> runs;
    int64_t n = 0;
    for (int64_t c = tally_.maxD + 1; c < d; ++c) {
        if (heldCounters_.count(c) != 0) continue;
        if (!runs.empty() && runs.back().second == c - 1) {
            runs.back().second = c;
        } else {
            runs.push_back({c, c});
        }
        ++n;
    }
    if (n == 0) return "";
    const std::string counters = std::string(n > 1 ? "counters " : "counter ") + Counters(runs);
    // Frames not placed just before this one: their counters are unknown, so
    // the gap is not counted at all (they may be the missing counters, or
    // the counter found here may be a neighbour's).
    const uint32_t unplaced = tally_.nUnplacedSince;
    if (unplaced > 0) {
        tally_.nUnplacedBetween += static_cast<uint64_t>(n);
        return "; " + counters + " not seen, and " + std::to_string(unplaced) + " frame" + (unplaced > 1 ? "s" : "") +
               " before this one not placed: not counted as dropped";
    }
    // Frames not checked just before this one each carry one counter:
    // as many of the missing counters may be theirs, the rest were dropped.
    const int64_t notChecked = tally_.nNotCheckedSince;
    if (notChecked >= n) {
        tally_.nUnplacedBetween += static_cast<uint64_t>(n);
        return "; " + counters + " not seen, and " + std::to_string(notChecked) + " frame" + (notChecked > 1 ? "s" : "") +
               " before this one not checked: not counted as dropped";
    }
    tally_.nUnplacedBetween += static_cast<uint64_t>(notChecked);
    for (size_t i = 0; notChecked == 0 && i < runs.size() && tally_.skippedRuns.size() < VerifyTally::kSkippedRunsKept; ++i) {
        tally_.skippedRuns.push_back(runs[i]);
    }
    const int64_t dropped = n - notChecked;
    std::string text = "; " + counters + " skipped (" + std::to_string(dropped) + (dropped > 1 ? " frames" : " frame") + " dropped";
    if (notChecked > 0) text += ", the others those of the frames before this one not checked";
    return text + ")";
}

}  // namespace tcap_host
