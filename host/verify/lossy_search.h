// The search for frames through a lossy encoder: no byte can be expected
// to match, so candidates (d, T1) are scored by squared error over a strip
// of the frame (strip_scores.h), and the tick count of a candidate is moved
// while its error falls (see lossy_search.cpp).
#ifndef TCAP_HOST_VERIFY_LOSSY_SEARCH_H
#define TCAP_HOST_VERIFY_LOSSY_SEARCH_H

#include <stdint.h>

#include <vector>

#include "verify/painter.h"
#include "verify/plasma_waves.h"
#include "verify/search_types.h"
#include "verify/strip_scores.h"
#include "verify/wide_search.h"

namespace tcap_host {

class LossySearch {
public:
    // What a search of a lossy frame found: the candidate whose painting is
    // closest in squared error over the search region, and the closest of
    // the counters either side of it (what a timing verdict would hang on).
    struct Match {
        Candidate best, rival;
        double bestSse = 0, rivalSse = 0;  // over the search region; rival's infinite when none
        double regionBytes = 0;
        Range ticks = {0, 0};  // the tick counts whose paintings fit the frame as well as best's
        int strips = 0;        // strips painted to find them
    };

    explicit LossySearch(Painter& painter) : painter_(painter), scores_(painter), wide_(painter, scores_) {}

    // share: of the search's budget; a search with less than all of it
    // surveys nothing (a second look at a frame, swapped or flipped).
    Match Identify(const uint8_t* pFrame, const SearchHint& hint, double share = 1);

    // Lets the next search survey far, as a frame's first search may,
    // however poorly the search before it fitted (a second look at a frame).
    void AllowSurvey() { wide_.AllowSurvey(); }

private:
    void Climb(const uint8_t* pFrame, const TickWindow& window, Scored* pScored, int64_t firstStep = 64, int maxMoves = 3);
    Scored SampleWindow(const uint8_t* pFrame, int64_t d, const TickWindow& w, int64_t nSamples);
    Range TickSpan(const uint8_t* pFrame, const Scored& s, const TickWindow& window, double bestSse);
    void Tracked(const uint8_t* pFrame, const SearchHint& hint, std::vector<Scored>* pScored);
    std::vector<Scored> Candidates(const uint8_t* pFrame, const SearchHint& hint, double share);
    Scored Choose(const uint8_t* pFrame, const SearchHint& hint, const std::vector<Scored>& scored);
    Scored Rival(const uint8_t* pFrame, const SearchHint& hint, const Scored& chosen, const std::vector<Scored>& scored);

    Painter& painter_;
    StripScores scores_;
    WideSearch wide_;
    double lastStripPsnr_ = 0;  // the last frame's fit, over the strip
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_LOSSY_SEARCH_H
