// The judgement of one recorded frame: which of the plug-in's frames it is
// (plasma or solid), whether it equals that frame byte for byte, and which
// of the usual faults of capture pipelines explains it when it does not.
#ifndef TCAP_HOST_VERIFY_FRAME_VERIFIER_H
#define TCAP_HOST_VERIFY_FRAME_VERIFIER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "verify/colour_fit.h"
#include "verify/planes.h"
#include "verify/plasma_search.h"

namespace tcap_host {

// What a frame was found to be.
enum class FrameKind { kUnknown, kPlasma, kSolid };

// Faults recognised in a frame (bits of FrameVerdict::faults), from the
// list of faults: red and blue exchanged, rows in reverse order, rows
// padded or cut, the top from one frame and the rest from another.
#define TCAP_FRAME_FAULT(identifier, bit, name, detail) constexpr uint32_t identifier = 1u << (bit);
#include "verify/faults.def"
// All of them, in the list's order.
constexpr uint32_t kFrameFaults[] = {
#define TCAP_FRAME_FAULT(identifier, bit, name, detail) identifier,
#include "verify/faults.def"
};

struct FrameVerdict {
    FrameKind kind = FrameKind::kUnknown;
    int32_t d = 0, t1 = 0;             // plasma: the counter and tick count found
    int32_t t1Lo = 0, t1Hi = 0;        // the tick counts whose paintings fit as well (t1 alone when exact)
    int solidInput = 0;                // solid: 1 red, 2 green, 3 blue
    uint32_t faults = 0;               // kFault... bits
    int32_t rowBytes = 0;              // with kFaultStride: bytes per row in the data
    int32_t tornRow = 0;               // with kFaultTorn: first row of the other frame
    int32_t tornD = 0, tornT1 = 0;     // and that frame's counter and tick count
    uint64_t nDiffBytes = 0;           // bytes that differ from the expected frame
    int64_t firstDiff = -1;            // byte index of the first of them
    double sse = 0;                    // sum of squared byte differences
    double psnr = 0;                   // dB; infinite when exact

    // Judged against a painting by squared error (with --lossy, and a frame
    // no painting reproduces without it): the painting's score per plane,
    // and what sets the frame apart from coding loss.
    bool bPlanes = false;
    PlaneErrors planes;                // after undoing the faults above
    Damage damage;                     // blocks far worse than the frame's typical one
    std::string colourMistake;         // what the frame's colours look like, "" for nothing named
    double colourFixedPsnr = 0;        // lowest plane once the colours are undone
    // Where the frame stands in the sequence. Closest only: d and t1 are
    // the closest painting found, not an identification (kind kUnknown:
    // too far from any painting; kPlasma without --lossy: not byte-exact).
    bool bClosestOnly = false;
    bool bAmbiguous = false;           // the counter beside it fits within the margin
    bool bOffTrack = false;            // found outside the tick counts tracking allows for its counter
    bool bTopRowsOnly = false;         // without --lossy: only its top rows fit, with no tear
    int32_t rivalD = 0;                // that counter
    double marginDb = 0;               // how far apart the counter found and its rival fit (the strip's dB)

    bool Exact() const { return kind != FrameKind::kUnknown && nDiffBytes == 0; }
    // Whether the counter found may be taken as the frame's place in the sequence.
    bool Placed() const { return kind == FrameKind::kPlasma && !bClosestOnly && !bAmbiguous; }
};

// The PSNR (dB) a frame judged per plane needs on its lowest plane unless
// told otherwise (--threshold): clean recordings at usual quality stay above
// it on nearly every frame.
constexpr double kDefaultThresholdDb = 28;

// A frame whose painting scores below this on its lowest plane is far below
// any codec's loss: not identified.
constexpr double kIdentifiedDb = 20;
// A frame is ambiguous when the counter beside the one found fits within
// this much of it (measured: frames of the corpus taken for the wrong
// counter came within 2.4 dB of the right one); 1 dB when the counter found
// is the one tracking expects, which claims no fault.
constexpr double kMarginDb = 3;
constexpr double kExpectedMarginDb = 1;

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

    const uint8_t* Transform(const uint8_t* pFrame, uint32_t faults);
    Candidate IdentifyExact(const uint8_t* pFrame, const SearchHint& hint, uint32_t* pFaults);
    void FindTear(const uint8_t* pFrame, const SearchHint& hint, const Candidate& found, FrameVerdict* pVerdict);
    void ExactTicks(const uint8_t* p, const SearchHint& hint, FrameVerdict* pVerdict);
    FrameVerdict Solid(const uint8_t* pFrame, int input) const;
    FrameVerdict CheckLossy(const uint8_t* pFrame, const SearchHint& hint, double threshold);
    void PreferCloser(const uint8_t* p, PlasmaSearch::LossyMatch* pMatch);
    void KeepDamageOfBoth(const uint8_t* p, const PlasmaSearch::Candidate& rival, double threshold, FrameVerdict* pVerdict);
    void RefineAgainstDamage(const uint8_t* p, FrameVerdict* pVerdict, double threshold);
    void JudgeColours(const uint8_t* pFrame, const PlasmaSearch::LossyMatch& match, FrameVerdict* pVerdict);
    int SolidInput(const uint8_t* pFrame) const;

    PlasmaSearch search_;
    PlaneComparer comparer_;
    bool bLossy_;
    std::vector<double> blocks_;
    std::vector<uint8_t> transformed_;
    uint32_t lastTransform_ = 0;  // the transform that last undid a fault
    bool bLastClosest_ = false;   // without --lossy: the last frame was judged against its closest painting
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_FRAME_VERIFIER_H
