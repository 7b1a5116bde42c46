// The counters' sequence: each recording of counters below gets the notes
// and counts a tester expects, whichever mode judged its frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "verify/sequence.h"

namespace tcap_host {
namespace {

// A frame of the recording: its counter, 0 for a frame not placed, or -1
// for a frame not checked (its judge fell behind).
struct Case {
    const char* pszName;
    std::vector<int64_t> counters;
    std::vector<std::string> notes;  // what each frame's line ends with
    uint64_t nSkipped;
    uint32_t nRepeated, nOutOfOrder, nAmbiguous;
};

TEST(CounterSequence, ReadsDropsRepeatsAndReorderingsFromTheCounters) {
    const std::string far = "; counter 412 is far from the frames on both sides: not placed in the sequence";
    const Case kCases[] = {
        {"in order", {1, 2, 3}, {"", "", ""}, 0, 0, 0, 0},
        {"one dropped", {1, 2, 4, 5}, {"", "", "; counter 3 skipped (1 frame dropped)", ""}, 1, 0, 0, 0},
        {"a gap of 30", {5, 6, 37, 38}, {"", "", "; counters 7 to 36 skipped (30 frames dropped)", ""}, 30, 0, 0, 0},
        {"two exchanged: out of order, not dropped",
         {1, 2, 4, 3, 5},
         {"", "", "", "; out of order: counter 3 after 4", ""},
         0, 0, 1, 0},
        {"a frame four places late: out of order, not dropped",
         {1, 2, 4, 5, 6, 7, 3, 8, 9},
         {"", "", "", "", "", "", "; out of order: counter 3 after 7", "", ""},
         0, 0, 1, 0},
        {"shown three times: every copy counts",
         {1, 2, 2, 2, 3},
         {"", "", "; repeats counter 2 (duplicated frame)", "; repeats counter 2 (duplicated frame)", ""},
         0, 2, 0, 0},
        {"an earlier frame again", {1, 2, 3, 2, 4}, {"", "", "", "; repeats counter 2 (duplicated frame)", ""}, 0, 1, 0, 0},
        {"a gap after a frame not placed is not counted",
         {1, 2, 0, 4, 5},
         {"", "", "", "; counter 3 not seen, and 1 frame before this one not placed: not counted as dropped", ""},
         0, 0, 0, 1},
        {"a counter far from both sides is not placed",
         {1, 2, 3, 412, 5, 6},
         {"", "", "", far, "; counter 4 not seen, and 1 frame before this one not placed: not counted as dropped", ""},
         0, 0, 0, 1},
        {"a gap no wider than the frames not checked before it is not counted",
         {1, 2, -1, -1, 5, 6},
         {"", "", "", "", "; counters 3 to 4 not seen, and 2 frames before this one not checked: not counted as dropped", ""},
         0, 0, 0, 0},
        {"a gap wider than the frames not checked before it: the rest dropped",
         {1, 2, -1, 6, 7},
         {"", "", "", "; counters 3 to 5 skipped (2 frames dropped, the others those of the frames before this one not checked)", ""},
         2, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        VerifyTally tally;
        CounterSequence sequence(&tally);
        std::vector<std::string> lines;
        for (const int64_t d : c.counters) {
            CounterSequence::Frame frame;
            frame.d = d;
            if (d == 0) frame.unplaced = CounterSequence::Unplaced::kAmbiguous;
            if (d < 0) frame.unplaced = CounterSequence::Unplaced::kNotChecked;
            sequence.Add(frame, &lines);
        }
        sequence.Flush(&lines);
        EXPECT_EQ(lines, c.notes);
        EXPECT_EQ(tally.Skipped(), c.nSkipped);
        EXPECT_EQ(tally.nRepeated, c.nRepeated);
        EXPECT_EQ(tally.nOutOfOrder, c.nOutOfOrder);
        EXPECT_EQ(tally.nAmbiguous, c.nAmbiguous);
        // The runs of counters named as skipped are the gaps counted whole:
        // all of them but for gaps after frames not checked.
        uint64_t nNamed = 0;
        for (const auto& [lo, hi] : tally.skippedRuns) nNamed += static_cast<uint64_t>(hi - lo + 1);
        const bool bNotChecked = std::find(c.counters.begin(), c.counters.end(), -1) != c.counters.end();
        EXPECT_LE(nNamed, tally.Skipped());
        if (!bNotChecked) {
            EXPECT_EQ(nNamed, tally.Skipped());
        }
    }
}

}  // namespace
}  // namespace tcap_host
