// What verify finds a recorded frame to be: which of the plug-in's frames
// (plasma or solid), whether it equals it byte for byte, the faults that
// explain it when not, and, judged per plane, how close it comes.
#ifndef TCAP_HOST_VERIFY_FRAME_VERDICT_H
#define TCAP_HOST_VERIFY_FRAME_VERDICT_H

#include <stdint.h>

#include <string>

#include "verify/planes.h"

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
    bool bOwnBytes = false;            // without --lossy: the bytes that differ are the frame's own, not the waves'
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

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_FRAME_VERDICT_H
