// The judgement of a frame against its closest painting by
// squared error: with --lossy for every frame, and without it for a frame
// that no painting reproduces. The frame is judged per plane (planes.h);
// one far below any codec's loss is tried swapped and flipped, and else not
// identified; one whose neighbouring counter fits within the margin is
// ambiguous; one below the threshold has its colours fitted, so that a
// conversion mistake is named rather than taken for coding loss.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "verify/lossy_verdict.h"

#include "verify/colour_fit.h"
#include "verify/frame_diff.h"
#include "verify/psnr.h"

namespace tcap_host {

namespace {

// A frame whose closest painting scores below this (dB, RGB over the search
// strip) is tried swapped and flipped too.
constexpr double kTryTransformsDb = 22;
// Each transform's search has this share of a search's budget, so that a
// frame nothing explains costs about two searches in all.
constexpr double kTransformShare = 1.0 / 3;
// A frame's tick counts wider than this (ms) are sampled at this many
// steps across, on the whole frame, before damage is named.
constexpr int64_t kSpanSampledMs = 64;
constexpr int64_t kSpanSamples = 8;

double StripPsnr(const PlasmaSearch::LossyMatch& m) {
    if (!m.best.bValid) return -std::numeric_limits<double>::infinity();
    return FinitePsnr(m.bestSse, m.regionBytes);
}

}  // namespace

FrameVerdict LossyJudge::Check(const uint8_t* pFrame, const SearchHint& hint, double threshold) {
    FrameVerdict v;
    // The transform that undid the frame before comes first, with a whole
    // search's budget (a swapped or flipped recording stays so), then the
    // others until one fits; a later one is taken when it fits better.
    std::vector<uint32_t> order = {*pLastTransform_};
    for (const uint32_t t : {0u, kFaultSwapped, kFaultFlipped, kFaultSwapped | kFaultFlipped}) {
        if (t != *pLastTransform_) order.push_back(t);
    }
    uint32_t faults = 0;
    PlasmaSearch::LossyMatch match;
    for (size_t i = 0; i < order.size(); ++i) {
        const uint32_t t = order[i];
        const PlasmaSearch::LossyMatch m = search_.IdentifyLossy(t ? UndoFaults(pFrame, t, search_, &transformed_) : pFrame, hint, i == 0 ? 1 : kTransformShare);
        if (m.best.bValid && (!match.best.bValid || m.bestSse < match.bestSse)) match = m, faults = t;
        if (StripPsnr(m) >= kTryTransformsDb) break;
    }
    *pLastTransform_ = faults;
    if (!match.best.bValid) return v;
    const uint8_t* p = faults ? UndoFaults(pFrame, faults, search_, &transformed_) : pFrame;
    if (StripPsnr(match) >= kTryTransformsDb) PreferCloser(p, &match);  // else nothing fits: no margin to settle
    const std::vector<uint8_t>& painted = search_.Paint(match.best.d, match.best.t1);
    const size_t nFrameBytes = search_.FrameBytes();
    v.d = match.best.d;
    v.t1 = match.best.t1;
    const bool bSpanned = match.ticks.lo <= v.t1 && v.t1 <= match.ticks.hi;  // else the rival was closer
    v.t1Lo = static_cast<int32_t>(bSpanned ? match.ticks.lo : v.t1);
    v.t1Hi = static_cast<int32_t>(bSpanned ? match.ticks.hi : v.t1);
    v.faults = faults;
    v.bPlanes = true;
    v.planes = comparer_.Compare(p, painted.data(), &blocks_);
    v.nDiffBytes = v.planes.nDiffBytes;
    v.sse = faults ? Compare(pFrame, painted.data(), 0, nFrameBytes).sse : v.planes.rgbSse;
    v.psnr = Psnr(v.sse, static_cast<double>(nFrameBytes));
    if (v.planes.LowestPsnr() < kIdentifiedDb) {
        v.bClosestOnly = true;  // kind stays kUnknown; nor was any transform the explanation
        v.faults = 0;
        *pLastTransform_ = 0;
        return v;
    }
    v.kind = FrameKind::kPlasma;
    v.damage = comparer_.FindDamage(blocks_, threshold);
    if (v.damage.nBlocks > 0) RefineAgainstDamage(p, &v, threshold);
    if (match.rival.bValid) {
        v.rivalD = match.rival.d;
        v.marginDb = match.bestSse > 0 ? fabs(10 * log10(match.rivalSse / match.bestSse)) : 99;
    }
    JudgeColours(p, match, &v);
    // Placing a frame where tracking expects it invents nothing; placing it
    // elsewhere claims a lost, repeated or reordered frame, and needs the
    // full margin.
    const bool bExpected = hint.bTracking && v.d == hint.dExpected;
    v.bAmbiguous = match.rival.bValid && v.marginDb < (bExpected ? kExpectedMarginDb : kMarginDb);
    if (hint.ticksOf) {
        const TickWindow w = hint.ticksOf(v.d);
        v.bOffTrack = v.t1 < w.lo || v.t1 > w.hi;
    }
    return v;
}

// Within the margin the strip cannot tell the best candidate from its
// rival: the whole frame says which painting is closer, and the frame is
// judged against that one. (A neighbouring counter's painting differs most
// where the palettes wrap, and would show as damage and loss that the
// frame does not have.)
void LossyJudge::PreferCloser(const uint8_t* p, PlasmaSearch::LossyMatch* pMatch) {
    PlasmaSearch::LossyMatch& m = *pMatch;
    if (!m.rival.bValid || m.bestSse <= 0 || 10 * log10(m.rivalSse / m.bestSse) >= kMarginDb) return;
    const double best = comparer_.Compare(p, search_.Paint(m.best.d, m.best.t1).data()).LowestPsnr();
    const double rival = comparer_.Compare(p, search_.Paint(m.rival.d, m.rival.t1).data()).LowestPsnr();
    if (rival > best) {
        std::swap(m.best, m.rival);
        std::swap(m.bestSse, m.rivalSse);
    }
}

// Sharp features of the plasma (where the palettes wrap) move with the tick
// count more than the rest: a tick count found on a strip, a few
// milliseconds off, can leave one block far off. Damage is named only if
// no tick count nearby, judged on the whole frame, clears it.
void LossyJudge::RefineAgainstDamage(const uint8_t* p, FrameVerdict* pVerdict, double threshold) {
    const double floor = pVerdict->planes.LowestPsnr();
    // Tick count t judged on the whole frame: taken when it leaves fewer
    // damaged blocks and fits no worse, or as many and a closer fit.
    auto tryTicks = [&](int64_t t) {
        if (t < 0 || t > INT32_MAX || t == pVerdict->t1) return;
        std::vector<double> blocks;
        const PlaneErrors planes = comparer_.Compare(p, search_.Paint(pVerdict->d, static_cast<int32_t>(t)).data(), &blocks);
        const Damage damage = comparer_.FindDamage(blocks, threshold);
        const bool bFewer = damage.nBlocks < pVerdict->damage.nBlocks;
        const bool bCloser = damage.nBlocks == pVerdict->damage.nBlocks && planes.LowestPsnr() > pVerdict->planes.LowestPsnr();
        if (planes.LowestPsnr() >= floor && (bFewer || bCloser)) {
            pVerdict->t1 = static_cast<int32_t>(t);
            pVerdict->planes = planes;
            pVerdict->damage = damage;
        }
    };
    // Across the tick counts the strip could not tell apart (it sees only
    // the frame's first columns), then steps from 64 ms down to 1 around
    // the best so far (a lossless frame is reproduced only at its own
    // millisecond).
    const int64_t lo = pVerdict->t1Lo, width = static_cast<int64_t>(pVerdict->t1Hi) - lo;
    for (int64_t i = 0; i <= kSpanSamples && width > kSpanSampledMs && pVerdict->damage.nBlocks > 0; ++i) {
        tryTicks(lo + width * i / kSpanSamples);
    }
    for (int32_t step = 64; step >= 1 && pVerdict->damage.nBlocks > 0; step /= 2) {
        for (const int32_t sign : {1, -1}) tryTicks(static_cast<int64_t>(pVerdict->t1) + static_cast<int64_t>(sign) * step);
    }
    pVerdict->t1Lo = std::min(pVerdict->t1Lo, pVerdict->t1);
    pVerdict->t1Hi = std::max(pVerdict->t1Hi, pVerdict->t1);
}

// Colours fitted over the frame, and a mistake named.
void LossyJudge::JudgeColours(const uint8_t* p, const PlasmaSearch::LossyMatch& match, FrameVerdict* pVerdict) {
    ColourFit fit;
    const std::vector<uint8_t>& painted = search_.Paint(match.best.d, match.best.t1);
    fit.Add(p, painted.data(), search_.Width(), search_.Height());
    const ColourDiagnosis diagnosis = fit.Diagnose();
    if (!diagnosis.bFitted || diagnosis.mistake.empty()) return;
    pVerdict->colourMistake = diagnosis.mistake;
    pVerdict->colourFixedPsnr = diagnosis.psnrMistake;
}

// pFrame with red and blue exchanged and/or its rows reversed, in *pOut.
const uint8_t* UndoFaults(const uint8_t* pFrame, uint32_t faults, const PlasmaSearch& search, std::vector<uint8_t>* pOut) {
    const size_t nRowBytes = search.RowBytes();
    const int32_t nHeight = search.Height();
    pOut->resize(search.FrameBytes());
    for (int32_t y = 0; y < nHeight; ++y) {
        const int32_t from = (faults & kFaultFlipped) ? nHeight - 1 - y : y;
        const uint8_t* src = pFrame + static_cast<size_t>(from) * nRowBytes;
        uint8_t* dst = pOut->data() + static_cast<size_t>(y) * nRowBytes;
        if (faults & kFaultSwapped) {
            for (size_t i = 0; i < nRowBytes; i += 3) dst[i] = src[i + 2], dst[i + 1] = src[i + 1], dst[i + 2] = src[i];
        } else {
            memcpy(dst, src, nRowBytes);
        }
    }
    return pOut->data();
}

}  // namespace tcap_host
