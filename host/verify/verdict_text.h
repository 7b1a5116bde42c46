// The text of verify's report: one line per frame, the summary and the
// count of each fault, in the words of the list of faults (faults.def).
#ifndef TCAP_HOST_VERIFY_VERDICT_TEXT_H
#define TCAP_HOST_VERIFY_VERDICT_TEXT_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "verify/colour_fit.h"
#include "verify/frame_verifier.h"
#include "verify/geometry.h"
#include "verify/planes.h"

namespace tcap_host {

// The report on one frame, without the newline: "frame N", what it is and
// what differs. lossyThreshold 0 for a byte-exact check, else the PSNR in dB
// a frame needs.
std::string FormatVerdict(uint32_t nIndex, const FrameVerdict& verdict, int32_t nWidth, double lossyThreshold);

// What a frame's closest painting says of it when it is not byte-exact:
// colour conversion, lossy coding, resampling or something else.
std::string Resemblance(const FrameVerdict& verdict);

// What a run of frames added up to.
struct VerifyTally {
    uint32_t nFrames = 0, nGood = 0, nSolid = 0;
    uint32_t nPerPlane = 0;  // frames judged per plane (not byte-exact, or with --lossy)
    bool bMixed = false;     // byte-exact frames judged exactly and the others per plane
    std::set<int64_t> seen;  // plasma frame counters seen
    int64_t maxD = 0;        // the highest of them
    bool bAny = false;       // whether any was seen
    uint32_t nRepeated = 0, nOutOfOrder = 0;
    // Frames whose place in the sequence is not known: the counter beside
    // the one found fits about as well, or no painting comes close. They
    // never count as dropped, repeated or out of order; a gap right after
    // them is not counted as dropped either.
    uint32_t nAmbiguous = 0, nUnidentified = 0, nNotExact = 0;
    uint32_t nPlaced = 0;            // plasma frames whose place is known
    uint32_t nUnplacedSince = 0;     // since the last frame placed
    uint64_t nUnplacedBetween = 0;   // counters missing where frames not placed came before the next placed one
    uint32_t nRetaken = 0;           // frames found far from where the frames before led
    // Frames never judged (whoever fed them fell behind): neither good nor
    // corrupted, and their counters unknown like those of frames not placed.
    uint32_t nNotChecked = 0, nNotCheckedSince = 0;
    // The first runs of counters skipped (first, last), each a gap counted
    // whole as dropped frames: for a report that names them.
    static constexpr size_t kSkippedRunsKept = 16;
    std::vector<std::pair<int64_t, int64_t>> skippedRuns;
    uint32_t nBelow = 0, nDamaged = 0, nColour = 0;  // with --lossy: frames below the threshold, damaged, off in colour
    struct FaultCount {
        uint32_t nFrames = 0, nFirst = 0;
    };
    std::map<uint32_t, FaultCount> faults;  // by kFault... bit
    double totalSse = 0, totalBytes = 0;
    PlaneErrors planes;      // with --lossy: over the frames judged per plane

    // Counters between the first and the last seen that never came.
    uint64_t Skipped() const;
};

// "summary: ..." and "faults: ..." ("" when none), without newlines.
std::string FormatSummary(const VerifyTally& tally, int32_t nWidth, int32_t nHeight, bool bLossy);
std::string FormatFaultCounts(const VerifyTally& tally);

// "colours over the run: ...": the fitted transform
// over the run and the mistake it explains, if any.
std::string FormatColourLine(const ColourDiagnosis& diagnosis);

// "geometry: ...": the scale, bars and crop that frames not identified
// show, for a frame of nWidth x nHeight.
std::string FormatGeometryLine(const Geometry& geometry, int32_t nWidth, int32_t nHeight);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_VERDICT_TEXT_H
