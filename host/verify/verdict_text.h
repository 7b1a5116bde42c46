// The text of verify's report: one line per frame, the summary and the
// count of each fault, all from one table of fault names.
#ifndef TCAP_HOST_VERIFY_VERDICT_TEXT_H
#define TCAP_HOST_VERIFY_VERDICT_TEXT_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>

#include "verify/frame_verifier.h"

namespace tcap_host {

// The report on one frame, without the newline: "frame N", what it is and
// what differs. lossyThreshold 0 for a byte-exact check, else the PSNR in dB
// a frame needs.
std::string FormatVerdict(uint32_t nIndex, const FrameVerdict& verdict, int32_t nWidth, double lossyThreshold);

// What a run of frames added up to.
struct VerifyTally {
    uint32_t nFrames = 0, nGood = 0, nSolid = 0;
    std::set<int64_t> seen;  // plasma frame counters seen
    int64_t maxD = 0;        // the highest of them
    bool bAny = false;       // whether any was seen
    uint32_t nRepeated = 0, nOutOfOrder = 0;
    struct FaultCount {
        uint32_t nFrames = 0, nFirst = 0;
    };
    std::map<uint32_t, FaultCount> faults;  // by kFault... bit
    double totalSse = 0, totalBytes = 0;

    // Counters between the first and the last seen that never came.
    uint64_t Skipped() const;
};

// What a plasma frame with counter d says of the sequence so far: a
// repeat, a step back or a gap, as text to append to its line ("" when it
// follows on).
std::string SequenceNote(const VerifyTally& tally, int64_t d);

// "summary: ..." and "faults: ..." ("" when none), without newlines.
std::string FormatSummary(const VerifyTally& tally, int32_t nWidth, int32_t nHeight, bool bLossy);
std::string FormatFaultCounts(const VerifyTally& tally);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_VERDICT_TEXT_H
