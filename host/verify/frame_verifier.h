// The judgement of one recorded frame: which of the plug-in's frames it is
// (plasma or solid), whether it equals that frame byte for byte, and which
// of the usual faults of capture pipelines explains it when it does not.
#ifndef TCAP_HOST_VERIFY_FRAME_VERIFIER_H
#define TCAP_HOST_VERIFY_FRAME_VERIFIER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "verify/frame_verdict.h"
#include "verify/lossy_verdict.h"
#include "verify/plasma_search.h"

namespace tcap_host {

// Identifies and checks frames of one size. Keeps what it learnt from one
// frame (the transform that undid a fault) for the next.
class FrameVerifier {
public:
    FrameVerifier(int32_t nWidth, int32_t nHeight, bool bLossy);
    FrameVerifier(const FrameVerifier&) = delete;
    FrameVerifier& operator=(const FrameVerifier&) = delete;

    // Checks one frame of width * height * 3 bytes. threshold: the lowest
    // plane's PSNR a lossy frame needs.
    FrameVerdict Check(const uint8_t* pFrame, const SearchHint& hint, double threshold = kDefaultThresholdDb);

    // Whole frames and strips painted since the verifier was made.
    int64_t FramesPainted() const { return search_.FramesPainted(); }
    int64_t StripsPainted() const { return search_.StripsPainted(); }

    // The next search may survey far (see PlasmaSearch::AllowSurvey).
    void AllowSurvey() { search_.AllowSurvey(); }

    // The frame the plug-in paints for (d, t1), as Check compares against.
    const std::vector<uint8_t>& Paint(int32_t d, int32_t t1) { return search_.Paint(d, t1); }

    // Without --lossy: the frame judged against its closest painting by
    // squared error, not placed (a frame that nothing reproduces).
    FrameVerdict Closest(const uint8_t* pFrame, const SearchHint& hint, double threshold);

    // Looks for a wrong stride: rows of some other length than width * 3
    // laid out back to back from pData (nBytes available), with the rows of
    // the expected frame (d, t1). 0 when none fits.
    int32_t FindRowBytes(const uint8_t* pData, size_t nBytes, int32_t d, int32_t t1);

private:
    using Candidate = PlasmaSearch::Candidate;

    const uint8_t* Transform(const uint8_t* pFrame, uint32_t faults) { return UndoFaults(pFrame, faults, search_, &transformed_); }
    Candidate IdentifyExact(const uint8_t* pFrame, const SearchHint& hint, uint32_t* pFaults);
    void FindTear(const uint8_t* pFrame, const SearchHint& hint, const Candidate& found, FrameVerdict* pVerdict);
    void ExactTicks(const uint8_t* p, const SearchHint& hint, FrameVerdict* pVerdict);
    FrameVerdict Solid(const uint8_t* pFrame, int input) const;
    int SolidInput(const uint8_t* pFrame) const;

    PlasmaSearch search_;
    bool bLossy_;
    std::vector<uint8_t> transformed_;
    uint32_t lastTransform_ = 0;  // the transform that last undid a fault
    LossyJudge lossy_;            // judges frames against their closest painting
    bool bLastClosest_ = false;   // without --lossy: the last frame was judged against its closest painting
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_FRAME_VERIFIER_H
