// The lossy search from the picture alone, when tracking finds nothing
// (the first frame, a gap, a recording that starts late in a run): see
// wide_search.cpp.
#ifndef TCAP_HOST_VERIFY_WIDE_SEARCH_H
#define TCAP_HOST_VERIFY_WIDE_SEARCH_H

#include <stdint.h>

#include <vector>

#include "verify/painter.h"
#include "verify/plasma_waves.h"
#include "verify/search_types.h"
#include "verify/strip_scores.h"

namespace tcap_host {

struct WaveFit;

class WideSearch {
public:
    WideSearch(Painter& painter, StripScores& scores) : painter_(painter), scores_(scores) {}

    // Candidates for the frame added to *pScored, within share of the
    // budget; lastStripPsnr: how well the frame before fitted (a run of
    // frames that fit nothing surveys only now and then).
    void Search(const uint8_t* pFrame, const SearchHint& hint, double share, double lastStripPsnr, std::vector<Scored>* pScored);

    // Lets the next search survey far, however poorly the one before fitted.
    void AllowSurvey() { nSinceSurvey_ = UINT32_MAX; }

private:
    // A range of tick counts sampled for a counter: its best sample, the
    // tick counts between samples, and how many were taken.
    struct Surveyed {
        Scored scored;
        Range range = {0, 0};
        int64_t spacing = 0;
        int64_t nSamples = 0;
    };
    std::vector<Range> CounterRanges(const SearchHint& hint, const WaveFit& fit, int64_t d) const;
    Surveyed SampleRange(const uint8_t* pFrame, int64_t d, const Range& r, int64_t n, int64_t expected, int32_t rows = StripScores::kRows);

    Painter& painter_;
    StripScores& scores_;
    uint32_t nSinceSurvey_ = UINT32_MAX;  // searches since the last survey
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_WIDE_SEARCH_H
