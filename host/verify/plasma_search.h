// The searches for the frame counter d and tick count T1 that reproduce a
// recorded plasma frame, over one painter: byte for byte (exact_search.h)
// and by squared error over a strip, for frames through a lossy encoder
// (lossy_search.h, wide_search.h). The painter counts what it paints; each
// search holds its budget against those counts.
#ifndef TCAP_HOST_VERIFY_PLASMA_SEARCH_H
#define TCAP_HOST_VERIFY_PLASMA_SEARCH_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "verify/exact_search.h"
#include "verify/lossy_search.h"
#include "verify/painter.h"
#include "verify/search_types.h"

namespace tcap_host {

class PlasmaSearch {
public:
    using Candidate = tcap_host::Candidate;
    using LossyMatch = LossySearch::Match;
    static constexpr int64_t kNearMs = ExactSearch::kNearMs;

    PlasmaSearch(int32_t nWidth, int32_t nHeight) : painter_(nWidth, nHeight), exact_(painter_), lossy_(painter_) {}

    int32_t Width() const { return painter_.Width(); }
    int32_t Height() const { return painter_.Height(); }
    size_t RowBytes() const { return painter_.RowBytes(); }
    size_t FrameBytes() const { return painter_.FrameBytes(); }

    // The frame the plug-in paints for (d, t1); the last one is kept.
    const std::vector<uint8_t>& Paint(int32_t d, int32_t t1) { return painter_.Frame(d, t1); }

    Candidate Identify(const uint8_t* pFrame, const SearchHint& hint) { return exact_.Identify(pFrame, hint); }
    Candidate Scan(const uint8_t* pFrame, int32_t d, int64_t from, int64_t lo, int64_t hi, int32_t firstRow, int64_t reach) {
        return exact_.Scan(pFrame, d, from, lo, hi, firstRow, reach);
    }
    int32_t LeadingRows(const uint8_t* pFrame, const Candidate& c) { return exact_.LeadingRows(pFrame, c); }
    bool OwnBytes(const uint8_t* pFrame, const Candidate& c) { return exact_.OwnBytes(pFrame, c); }
    Range ExactTicks(const uint8_t* pFrame, int32_t d, int32_t t1, int64_t lo, int64_t hi, int32_t rows = -1) {
        return exact_.TickSpan(pFrame, d, t1, lo, hi, rows);
    }
    static bool Better(const Candidate& a, const Candidate& b) { return ExactSearch::Better(a, b); }

    LossyMatch IdentifyLossy(const uint8_t* pFrame, const SearchHint& hint, double share = 1) {
        return lossy_.Identify(pFrame, hint, share);
    }
    void AllowSurvey() { lossy_.AllowSurvey(); }

    // Whole frames and strips painted since the search was made.
    int64_t FramesPainted() const { return painter_.FramesPainted(); }
    int64_t StripsPainted() const { return painter_.StripsPainted(); }

    // Starts the budgets of paintings afresh, for a new search.
    void ResetBudget() { painter_.ResetCounts(); }

private:
    Painter painter_;
    ExactSearch exact_;
    LossySearch lossy_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_PLASMA_SEARCH_H
