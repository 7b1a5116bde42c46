// The judgement of one recorded frame: which of the plug-in's frames it is
// (plasma or solid), whether it equals that frame byte for byte, and which
// of the usual faults of capture pipelines explains it when it does not.
#ifndef TCAP_HOST_VERIFY_FRAME_VERIFIER_H
#define TCAP_HOST_VERIFY_FRAME_VERIFIER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "verify/plasma_search.h"

namespace tcap_host {

// What a frame was found to be.
enum class FrameKind { kUnknown, kPlasma, kSolid };

// Faults recognised in a frame (bits of FrameVerdict::faults); their names
// are in verdict_text.cpp.
constexpr uint32_t kFaultSwapped = 1u << 0;  // red and blue exchanged
constexpr uint32_t kFaultFlipped = 1u << 1;  // rows in reverse order
constexpr uint32_t kFaultStride = 1u << 2;   // rows padded or cut
constexpr uint32_t kFaultTorn = 1u << 3;     // top from one frame, the rest from another

struct FrameVerdict {
    FrameKind kind = FrameKind::kUnknown;
    int32_t d = 0, t1 = 0;             // plasma: the counter and tick count found
    int solidInput = 0;                // solid: 1 red, 2 green, 3 blue
    uint32_t faults = 0;               // kFault... bits
    int32_t rowBytes = 0;              // with kFaultStride: bytes per row in the data
    int32_t tornRow = 0;               // with kFaultTorn: first row of the other frame
    int32_t tornD = 0, tornT1 = 0;     // and that frame's counter and tick count
    uint64_t nDiffBytes = 0;           // bytes that differ from the expected frame
    int64_t firstDiff = -1;            // byte index of the first of them
    double sse = 0;                    // sum of squared byte differences
    double psnr = 0;                   // dB; infinite when exact
    uint8_t firstPixel[3] = {0, 0, 0};  // as recorded: blue, green, red
    bool Exact() const { return kind != FrameKind::kUnknown && nDiffBytes == 0; }
};

// Identifies and checks frames of one size. Keeps what it learnt from one
// frame (the transform that undid a fault) for the next.
class FrameVerifier {
public:
    FrameVerifier(int32_t nWidth, int32_t nHeight, bool bLossy);
    FrameVerifier(const FrameVerifier&) = delete;
    FrameVerifier& operator=(const FrameVerifier&) = delete;

    // Checks one frame of width * height * 3 bytes.
    FrameVerdict Check(const uint8_t* pFrame, const SearchHint& hint);

    // The frame the plug-in paints for (d, t1), as Check compares against.
    const std::vector<uint8_t>& Paint(int32_t d, int32_t t1) { return search_.Paint(d, t1); }

    // Looks for a wrong stride: rows of some other length than width * 3
    // laid out back to back from pData (nBytes available), with the rows of
    // the expected frame (d, t1). 0 when none fits.
    int32_t FindRowBytes(const uint8_t* pData, size_t nBytes, int32_t d, int32_t t1);

private:
    using Candidate = PlasmaSearch::Candidate;

    const uint8_t* Transform(const uint8_t* pFrame, uint32_t faults);
    Candidate IdentifyExact(const uint8_t* pFrame, const SearchHint& hint, uint32_t* pFaults);
    void FindTear(const uint8_t* pFrame, const SearchHint& hint, const Candidate& found, FrameVerdict* pVerdict);
    FrameVerdict Solid(const uint8_t* pFrame, int input) const;
    int SolidInput(const uint8_t* pFrame) const;

    PlasmaSearch search_;
    bool bLossy_;
    std::vector<uint8_t> transformed_;
    uint32_t lastTransform_ = 0;  // the transform that last undid a fault
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_FRAME_VERIFIER_H
