// The frame counters' sequence over a recording: the counters skipped
// (dropped frames), repeated (every copy after the first) and out of
// order, read from the counters of the frames placed, the same way whether
// a frame was judged byte for byte or per plane. A frame's line waits for
// the few frames after it: a counter missing at a gap that one of them
// carries was exchanged with a neighbour, not dropped; and a counter far
// from the frames on both sides of it (a frame matched by the waves'
// coincidence) is not placed, so that nothing is claimed from it.
#ifndef TCAP_HOST_VERIFY_SEQUENCE_H
#define TCAP_HOST_VERIFY_SEQUENCE_H

#include <stdint.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "verify/verdict_text.h"

namespace tcap_host {

class CounterSequence {
public:
    // Why a frame is not placed: its counter is unknown (kNotChecked: it
    // was never judged, see RunJudge::NotChecked).
    enum class Unplaced { kNo, kAmbiguous, kUnidentified, kNotExact, kSolid, kNotChecked };

    struct Frame {
        std::string line;     // the frame's line, without what the sequence adds
        Unplaced unplaced = Unplaced::kNo;
        bool bExact = false;  // byte for byte: its counter needs no neighbour to confirm it
        int64_t d = 0;        // placed: the counter (of a torn frame, the later of its two)
        int64_t tornD = 0;    // a torn frame's other counter, 0 for none
    };

    explicit CounterSequence(VerifyTally* pTally) : tally_(*pTally) {}

    // Adds the next frame of the recording; appends the lines now final.
    void Add(const Frame& frame, std::vector<std::string>* pLines);
    // At the end of the recording: every line still held.
    void Flush(std::vector<std::string>* pLines);

private:
    void Release(std::vector<std::string>* pLines);
    bool Confirmed(const Frame& frame) const;
    std::string Note(int64_t d);
    std::string GapNote(int64_t d);
    void CountUnplaced(Unplaced why);

    VerifyTally& tally_;
    std::deque<Frame> held_;
    std::multiset<int64_t> heldCounters_;  // the counters of the frames held that are placed
    bool bPrevious_ = false;               // a frame was placed before the one released next
    int64_t previousD_ = 0;                // its counter
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_SEQUENCE_H
