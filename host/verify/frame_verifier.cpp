#include "verify/frame_verifier.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "plasma_constants.h"

namespace tcap_host {

namespace {

constexpr int kMaxStrideChange = 64;  // bytes per row a wrong stride may add or cut
constexpr int kLossyColourSlack = 40;  // how far a lossy solid frame's first pixel may stray

// Indexed by solid input: 1 red, 2 green, 3 blue (0 is the plasma).
const uint8_t* const kSolidColours[4] = {nullptr, tcap::kSolidRed, tcap::kSolidGreen, tcap::kSolidBlue};

}  // namespace

FrameVerifier::FrameVerifier(int32_t nWidth, int32_t nHeight, bool bLossy)
    : search_(nWidth, nHeight), bLossy_(bLossy), lossy_(search_, &lastTransform_) {}

FrameVerdict FrameVerifier::Solid(const uint8_t* pFrame, int input) const {
    FrameVerdict v;
    v.kind = FrameKind::kSolid;
    v.solidInput = input;
    const uint8_t* c = kSolidColours[input];
    uint64_t sse = 0;
    const size_t nFrameBytes = search_.FrameBytes();
    for (size_t i = 0; i < nFrameBytes; ++i) {
        const int e = static_cast<int>(pFrame[i]) - c[i % 3];
        if (e != 0) {
            if (v.firstDiff < 0) v.firstDiff = static_cast<int64_t>(i);
            ++v.nDiffBytes;
            sse += static_cast<uint64_t>(e * e);
        }
    }
    v.sse = static_cast<double>(sse);
    v.psnr = Psnr(v.sse, static_cast<double>(nFrameBytes));
    return v;
}

// Which solid colour the frame starts with (exactly, or with --lossy
// nearly), 0 for none.
int FrameVerifier::SolidInput(const uint8_t* pFrame) const {
    for (int input = 1; input <= 3; ++input) {
        const uint8_t* c = kSolidColours[input];
        int far = 0;
        for (int i = 0; i < 3; ++i) far = std::max(far, std::abs(pFrame[i] - c[i]));
        if (far <= (bLossy_ ? kLossyColourSlack : 0)) return input;
    }
    return 0;
}

// The transform that last undid a fault comes first, then none, then each
// of the others; the first that gives an exact frame wins.
FrameVerifier::Candidate FrameVerifier::IdentifyExact(const uint8_t* pFrame, const SearchHint& hint, uint32_t* pFaults) {
    const size_t nFrameBytes = search_.FrameBytes();
    std::vector<uint32_t> order = {lastTransform_};
    for (const uint32_t t : {0u, kFaultSwapped, kFaultFlipped, kFaultSwapped | kFaultFlipped}) {
        if (t != lastTransform_) order.push_back(t);
    }
    Candidate found, plain;
    uint32_t faults = 0;
    for (const uint32_t t : order) {
        const uint8_t* p = t ? Transform(pFrame, t) : pFrame;
        const Candidate c = search_.Identify(p, hint);
        if (t == 0) plain = c;
        if (c.bValid && c.diff.nBytes == 0) {
            found = c;
            faults = t;
            lastTransform_ = t;
            break;
        }
        if (PlasmaSearch::Better(c, found)) found = c, faults = t;
        // As found, a frame with a few bytes wrong or with its top right is
        // no swapped or flipped one: stop looking.
        if (t == 0 && c.bValid && (c.diff.nBytes < nFrameBytes / 100 || search_.LeadingRows(pFrame, c) > 0)) break;
    }
    // No transform gave an exact frame: one that leaves only a few bytes
    // wrong is still the explanation, else the frame as found.
    if (found.bValid && found.diff.nBytes != 0 && plain.bValid && found.diff.nBytes >= nFrameBytes / 100) {
        found = plain;
        faults = 0;
    }
    *pFaults = faults;
    return found;
}

// Torn: the top rows are this frame's, the rest a neighbour's.
void FrameVerifier::FindTear(const uint8_t* pFrame, const SearchHint& hint, const Candidate& found, FrameVerdict* pVerdict) {
    const int32_t top = search_.LeadingRows(pFrame, found);
    if (top <= 0 || top >= search_.Height()) return;
    for (const int32_t delta : {1, -1, 2, -2}) {
        const int64_t d = static_cast<int64_t>(found.d) + delta;
        if (d < hint.dLo || d > hint.dHi) continue;
        search_.ResetBudget();
        const Candidate c = search_.Scan(pFrame, static_cast<int32_t>(d), found.t1, hint.tLo, hint.tHi, top,
                                             PlasmaSearch::kNearMs);
        if (c.diff.nBytes == 0) {
            pVerdict->faults |= kFaultTorn;
            pVerdict->tornRow = top;
            pVerdict->tornD = c.d;
            pVerdict->tornT1 = c.t1;
            return;
        }
    }
}

FrameVerdict FrameVerifier::Check(const uint8_t* pFrame, const SearchHint& hint, double threshold) {
    FrameVerdict v;
    const size_t nFrameBytes = search_.FrameBytes();
    if (nFrameBytes == 0) return v;
    if (const int input = SolidInput(pFrame)) return Solid(pFrame, input);
    if (bLossy_) return lossy_.Check(pFrame, hint, threshold);

    // After a frame that nothing reproduced, the next is most likely the
    // same: the closest painting first, at the cost of a lossy search, and
    // the exact search only if that is not byte for byte.
    if (bLastClosest_ && hint.bTracking) {
        FrameVerdict closest = lossy_.Check(pFrame, hint, threshold);
        if (closest.kind == FrameKind::kPlasma && closest.faults == 0 && closest.nDiffBytes == 0) {
            bLastClosest_ = false;
            closest.bPlanes = false;
            ExactTicks(pFrame, hint, &closest);
            return closest;
        }
        closest.bClosestOnly = closest.bPlanes;  // false: no painting came into question
        return closest;
    }
    uint32_t faults = 0;
    const Candidate found = IdentifyExact(pFrame, hint, &faults);
    // Nothing reproduces it, nor a few bytes off, nor its top rows: judged
    // against its closest painting by squared error, and not placed.
    const bool bNear = found.bValid && (faults != 0 || found.diff.nBytes < nFrameBytes / 100 || search_.LeadingRows(pFrame, found) > 0);
    if (!bNear) return Closest(pFrame, hint, threshold);
    bLastClosest_ = false;
    v.kind = FrameKind::kPlasma;
    v.d = found.d;
    v.t1 = v.t1Lo = v.t1Hi = found.t1;
    v.faults = faults;
    v.nDiffBytes = found.diff.nBytes;
    v.firstDiff = found.diff.first;
    // The squared error of the frame as recorded, swapped or flipped too.
    v.sse = faults ? Compare(pFrame, Paint(found.d, found.t1).data(), 0, nFrameBytes).sse : found.diff.sse;
    v.psnr = Psnr(v.sse, static_cast<double>(nFrameBytes));
    if (v.nDiffBytes == 0) ExactTicks(faults ? Transform(pFrame, faults) : pFrame, hint, &v);
    if (v.nDiffBytes == 0 || faults != 0) return v;
    FindTear(pFrame, hint, found, &v);
    if (v.faults & kFaultTorn) ExactTicks(pFrame, hint, &v);
    // Row 0 alone fits many a painting: with no tear, only a wrong stride
    // (which the caller looks for) can still explain the frame.
    v.bTopRowsOnly = !(v.faults & kFaultTorn) && v.nDiffBytes >= nFrameBytes / 100;
    v.bOwnBytes = search_.OwnBytes(pFrame, found);
    return v;
}

// The tick counts an exact frame allows (p as painted: undone if it was
// swapped or flipped), or a torn one's rows above the tear: within
// tracking's window when it was found there, else within the search's
// bounds.
void FrameVerifier::ExactTicks(const uint8_t* p, const SearchHint& hint, FrameVerdict* pVerdict) {
    TickWindow allowed = {hint.tLo, hint.tHi, pVerdict->t1};
    const TickWindow tracked = WindowOf(hint, pVerdict->d);
    if (hint.ticksOf && pVerdict->t1 >= tracked.lo && pVerdict->t1 <= tracked.hi) allowed = tracked;
    const int32_t rows = (pVerdict->faults & kFaultTorn) ? pVerdict->tornRow : -1;
    const Range r = search_.ExactTicks(p, pVerdict->d, pVerdict->t1, allowed.lo, allowed.hi, rows);
    pVerdict->t1Lo = static_cast<int32_t>(std::max<int64_t>(0, r.lo));
    pVerdict->t1Hi = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, r.hi));
}

FrameVerdict FrameVerifier::Closest(const uint8_t* pFrame, const SearchHint& hint, double threshold) {
    FrameVerdict closest = lossy_.Check(pFrame, hint, threshold);
    closest.bClosestOnly = closest.bPlanes;  // false: no painting came into question
    bLastClosest_ = true;
    return closest;
}

int32_t FrameVerifier::FindRowBytes(const uint8_t* pData, size_t nBytes, int32_t d, int32_t t1) {
    const std::vector<uint8_t>& e = Paint(d, t1);
    const int64_t rowBytes = static_cast<int64_t>(search_.RowBytes());
    for (int delta = 1; delta <= kMaxStrideChange; ++delta) {
        for (const int64_t stride : {rowBytes + delta, rowBytes - delta}) {
            if (stride < 3) continue;
            const size_t len = static_cast<size_t>(std::min(stride, rowBytes));
            int nRows = 0;
            bool bAll = true;
            for (int32_t y = 1; y < std::min(search_.Height(), 9) && bAll; ++y) {
                const size_t at = static_cast<size_t>(y) * static_cast<size_t>(stride);
                if (at + len > nBytes) break;
                bAll = memcmp(pData + at, e.data() + static_cast<size_t>(y) * search_.RowBytes(), len) == 0;
                ++nRows;
            }
            if (bAll && nRows >= 2) return static_cast<int32_t>(stride);
        }
    }
    return 0;
}

}  // namespace tcap_host
