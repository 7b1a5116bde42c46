// The judgement of a frame against its closest painting by squared error:
// with --lossy for every frame, and without it for a frame that no
// painting reproduces (see lossy_verdict.cpp).
#ifndef TCAP_HOST_VERIFY_LOSSY_VERDICT_H
#define TCAP_HOST_VERIFY_LOSSY_VERDICT_H

#include <stdint.h>

#include <vector>

#include "verify/frame_verdict.h"
#include "verify/planes.h"
#include "verify/plasma_search.h"

namespace tcap_host {

class LossyJudge {
public:
    // pLastTransform: the faults that last undid a frame, shared with the
    // exact judgement (a swapped or flipped recording stays so).
    LossyJudge(PlasmaSearch& search, uint32_t* pLastTransform)
        : search_(search), comparer_(search.Width(), search.Height()), pLastTransform_(pLastTransform) {}

    // The frame judged per plane against the closest painting found.
    FrameVerdict Check(const uint8_t* pFrame, const SearchHint& hint, double threshold);

private:
    void PreferCloser(const uint8_t* p, PlasmaSearch::LossyMatch* pMatch);
    void RefineAgainstDamage(const uint8_t* p, FrameVerdict* pVerdict, double threshold);
    void JudgeColours(const uint8_t* pFrame, const PlasmaSearch::LossyMatch& match, FrameVerdict* pVerdict);

    PlasmaSearch& search_;
    PlaneComparer comparer_;
    uint32_t* pLastTransform_;
    std::vector<double> blocks_;
    std::vector<uint8_t> transformed_;
};

// pFrame (of the search's size) with the faults undone: red and blue
// exchanged back, its rows reversed back; written to *pOut.
const uint8_t* UndoFaults(const uint8_t* pFrame, uint32_t faults, const PlasmaSearch& search, std::vector<uint8_t>* pOut);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_LOSSY_VERDICT_H
