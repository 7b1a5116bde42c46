#include "verify/run_judge.h"

#include <algorithm>
#include <iterator>

namespace tcap_host {

const RunJudge::NamedStep RunJudge::kSteps[] = {
    {"the search's bounds, from the timestamps", &RunJudge::HintFromTimestamps},
    {"the search", &RunJudge::Identify},
    {"the search without the timestamps' bounds", &RunJudge::WidenSearch},
    {"a wrong stride, found and undone", &RunJudge::RecoverStride},
    {"a frame whose top rows alone fit, judged as a whole", &RunJudge::JudgeTopRowsOnly},
    {"a frame that is not byte-exact, judged per plane", &RunJudge::JudgePerPlane},
    {"the frame's line", &RunJudge::Describe},
    {"the counters' sequence and the tick count's step", &RunJudge::TrackSequence},
    {"the count of each fault", &RunJudge::CountFaults},
    {"the geometry of the first few frames not identified", &RunJudge::MeasureGeometry},
};

RunJudge::RunJudge(const JudgeSettings& settings, const TimestampList& stamps)
    : settings_(settings), nWidth_(settings.nWidth), nHeight_(settings.nHeight),
      rowBytes_(static_cast<size_t>(nWidth_) * 3), dataRowBytes_(rowBytes_), bLossy_(settings.mode == JudgeMode::kLossy),
      bAuto_(settings.mode == JudgeMode::kAuto),
      verifier_(new FrameVerifier(nWidth_, nHeight_, bLossy_)), tracker_(new TickTracker(stamps, settings.bounds)) {
    tally_.bMixed = bAuto_;
}

bool RunJudge::Judge(std::vector<uint8_t>* pData, FrameRefill* pRefill, std::vector<std::string>* pLines) {
    pData_ = pData;
    pRefill_ = pRefill;
    pFrame_ = Unstride(*pData_, dataRowBytes_, nWidth_, nHeight_, &unstrided_);
    for (size_t i = 0; i < std::size(kSteps) && !bEnded_; ++i) {
        // Through a local: gcc 12's -m32 bounds sanitizer miscompiles a
        // member-pointer call made straight from an array element.
        const Step step = kSteps[i].step;
        (this->*step)();
    }
    pData_ = nullptr;
    pRefill_ = nullptr;
    pFrame_ = nullptr;
    if (bEnded_) return false;
    held_.line = line_;
    sequence_.Add(held_, pLines);
    ++tally_.nFrames;
    return true;
}

void RunJudge::NotChecked(std::vector<std::string>* pLines) {
    CounterSequence::Frame frame;
    frame.line = "frame " + std::to_string(tally_.nFrames) + ": not checked (judging fell behind the frames)";
    frame.unplaced = CounterSequence::Unplaced::kNotChecked;
    sequence_.Add(frame, pLines);
    tracker_->Passed();
    ++tally_.nFrames;
}

void RunJudge::Flush(std::vector<std::string>* pLines) { sequence_.Flush(pLines); }

void RunJudge::HintFromTimestamps() {
    hint_ = tracker_->Hint(tally_.nFrames);
    bRetaken_ = false;
}

void RunJudge::Identify() { verdict_ = verifier_->Check(pFrame_, hint_, settings_.threshold); }

// Whether a lossy frame was placed at or above the threshold.
bool RunJudge::GoodFit(const FrameVerdict& v) const {
    return v.kind == FrameKind::kPlasma && v.Placed() && v.planes.LowestPsnr() >= settings_.threshold;
}

// How well a lossy frame fits its painting: placed first, then its lowest plane.
std::pair<bool, double> RunJudge::Fits(const FrameVerdict& v) { return {v.Placed(), v.planes.LowestPsnr()}; }

// Not where tracking expects it: the timestamps may come with another time
// offset than assumed, or frames were lost. Look everywhere too. A frame
// found only there is not compared with the frames before it.
void RunJudge::WidenSearch() {
    // Without --exact, a frame that nothing explained is looked for as a
    // lossy one is: most such frames are.
    if (bLossy_ || verdict_.bPlanes || (bAuto_ && verdict_.kind == FrameKind::kUnknown)) {
        // Before any frame is placed, the timestamps' bounds rest on a guess
        // of the time offset: a frame that fits poorly within them is looked
        // for everywhere too, and the better fit taken.
        const bool bFirstPoor = !tracker_->Anchored() && tracker_->StampBounded() && !GoodFit(verdict_);
        if (!bFirstPoor && (verdict_.kind != FrameKind::kUnknown || !tracker_->StampBounded())) return;
        // The list's guess misled the first search: the wide one starts
        // where it would without the list, and may survey as far.
        if (bFirstPoor) verifier_->AllowSurvey();
        const FrameVerdict w = verifier_->Check(pFrame_, tracker_->WideHint(tally_.nFrames, !bFirstPoor), settings_.threshold);
        if (w.kind == FrameKind::kPlasma && (verdict_.kind != FrameKind::kPlasma || Fits(w) > Fits(verdict_))) {
            verdict_ = w, bRetaken_ = tracker_->Anchored();
        }
        return;
    }
    if (verdict_.Exact() || Located(verdict_) || (!tracker_->StampBounded() && !tracker_->Anchored())) return;
    const FrameVerdict w = verifier_->Check(pFrame_, tracker_->WideHint(tally_.nFrames), settings_.threshold);
    if (Accounted(w) > Accounted(verdict_) || (verdict_.kind == FrameKind::kUnknown && w.kind != FrameKind::kUnknown)) verdict_ = w;
}

// A frame found where tracking looked, whose painting leaves only a few
// bytes wrong (under 1 %) and those the frame's own (damage, not the
// waves'): the bytes were hit, the frame not mistaken, and no painting
// elsewhere accounts for more of it. A byte-for-byte search of every
// counter would only cost its second of CPU at 1920x1080.
bool RunJudge::Located(const FrameVerdict& v) const {
    const uint64_t frameBytes = static_cast<uint64_t>(rowBytes_) * static_cast<uint64_t>(nHeight_);
    return v.kind == FrameKind::kPlasma && v.faults == 0 && !v.bTopRowsOnly && v.bOwnBytes && v.nDiffBytes < frameBytes / 100;
}

int64_t RunJudge::FramesPainted() const { return verifier_->FramesPainted(); }

// How much of a frame a byte-for-byte verdict accounts for: every byte as
// painted (2), every byte by a tear between two paintings (1), or not all
// of them (0). Where the waves are flat, the tick count a search settles on
// can reproduce fewer rows above a tear than another one does.
int RunJudge::Accounted(const FrameVerdict& v) {
    if (v.Exact()) return 2;
    return v.kind == FrameKind::kPlasma && (v.faults & kFaultTorn) ? 1 : 0;
}

// Rows of another length than the width's: found against the frame found
// and the one expected (with most rows out of place, the closest painting
// need not be the right one), then the frame taken again at that length.
// Only where the frames come from a stream of bytes that can be taken again.
void RunJudge::RecoverStride() {
    if (pRefill_ && !verdict_.Exact() && verdict_.kind == FrameKind::kPlasma && dataRowBytes_ == rowBytes_ && !bLossy_) {
        std::vector<uint8_t>& data = *pData_;
        int32_t found = verifier_->FindRowBytes(data.data(), data.size(), verdict_.d, verdict_.t1);
        if (found == 0 && hint_.dExpected <= INT32_MAX) {
            found = verifier_->FindRowBytes(data.data(), data.size(), static_cast<int32_t>(hint_.dExpected),
                                            static_cast<int32_t>(std::min(std::max(hint_.tExpected, hint_.tLo), hint_.tHi)));
        }
        if (found > 0) {
            dataRowBytes_ = static_cast<size_t>(found);
            if (!pRefill_->Resize(&data, dataRowBytes_ * static_cast<size_t>(nHeight_))) {
                // The input ended within this frame: bytes that are not a
                // whole frame, not a corrupted one.
                bEnded_ = true;
                return;
            }
            pFrame_ = Unstride(data, dataRowBytes_, nWidth_, nHeight_, &unstrided_);
            verdict_ = verifier_->Check(pFrame_, hint_, settings_.threshold);
        }
    }
    if (dataRowBytes_ != rowBytes_) {
        verdict_.faults |= kFaultStride;
        verdict_.rowBytes = static_cast<int32_t>(dataRowBytes_);
    }
}

// Its top rows fit a painting, and neither a tear nor a stride explains
// the rest: the counter of that painting is no identification (a frame of
// another size fits row 0 of many).
void RunJudge::JudgeTopRowsOnly() {
    if (verdict_.bTopRowsOnly && !(verdict_.faults & kFaultStride)) verdict_ = verifier_->Closest(pFrame_, hint_, settings_.threshold);
}

// Without --exact, a frame that no painting reproduces byte for byte is
// judged per plane against its closest painting, and placed as a lossy
// frame is.
void RunJudge::JudgePerPlane() {
    if (bAuto_ && verdict_.kind == FrameKind::kPlasma && verdict_.bClosestOnly) verdict_.bClosestOnly = false;
}

// The threshold a frame's line and count use: 0 for a frame judged byte for byte.
double RunJudge::Threshold() const { return bLossy_ || (bAuto_ && verdict_.bPlanes) ? settings_.threshold : 0; }

void RunJudge::Describe() { line_ = FormatVerdict(tally_.nFrames, verdict_, nWidth_, Threshold()); }

// The frame's counter for the sequence (which judges it once the frames
// after it are in), and where tracking expects the next frame.
void RunJudge::TrackSequence() {
    const FrameVerdict& v = verdict_;
    using Unplaced = CounterSequence::Unplaced;
    held_ = CounterSequence::Frame();
    if (v.kind == FrameKind::kSolid) {
        held_.unplaced = Unplaced::kSolid;
        return;
    }
    if (!v.Placed()) {
        held_.unplaced = v.kind == FrameKind::kUnknown ? Unplaced::kUnidentified : v.bClosestOnly ? Unplaced::kNotExact : Unplaced::kAmbiguous;
        // Where to look next: the best guess when there is nothing to track
        // from yet, and a frame no painting reproduces (it is placed as well
        // as a lossy one).
        if (v.kind == FrameKind::kPlasma && (!tracker_->Anchored() || (v.bClosestOnly && !v.bAmbiguous))) {
            tracker_->Placed(v.d, std::min(v.t1, v.t1Lo), std::max(v.t1, v.t1Hi));
        }
        return;
    }
    held_.bExact = v.Exact();
    held_.d = std::max(v.d, (v.faults & kFaultTorn) ? v.tornD : v.d);
    held_.tornD = (v.faults & kFaultTorn) ? std::min(v.d, v.tornD) : 0;
    // Found far from where the frames before lead, or only without
    // tracking's bounds: said, and judged by its counter like any other.
    if (tracker_->Anchored() && (bRetaken_ || v.bOffTrack)) {
        line_ += "; tracking taken up again here";
        ++tally_.nRetaken;
    }
    tracker_->Placed(v.d, std::min(v.t1, v.t1Lo), std::max(v.t1, v.t1Hi));
}

void RunJudge::CountFaults() {
    const FrameVerdict& v = verdict_;
    const bool bJudged = v.kind != FrameKind::kUnknown;
    if (bJudged) tally_.totalSse += v.sse, tally_.totalBytes += static_cast<double>(rowBytes_ * static_cast<size_t>(nHeight_));
    if (bJudged && v.bPlanes) tally_.planes.Add(v.planes);
    if (v.kind == FrameKind::kSolid) ++tally_.nSolid;
    for (const uint32_t fault : kFrameFaults) {
        if (!(v.faults & fault)) continue;
        auto it = tally_.faults.find(fault);
        if (it == tally_.faults.end()) {
            tally_.faults[fault] = {1, tally_.nFrames};
        } else {
            ++it->second.nFrames;
        }
    }
    tally_.nPerPlane += v.bPlanes;
    const double threshold = Threshold();
    if (threshold <= 0) {
        const bool bGood = bJudged && v.faults == 0 && v.nDiffBytes == 0;
        tally_.nGood += bGood;
        nExact_ += bGood;
        return;
    }
    const bool bBelow = v.bPlanes && v.planes.LowestPsnr() < threshold;
    tally_.nBelow += bJudged && bBelow;
    tally_.nDamaged += v.damage.nBlocks > 0;
    tally_.nColour += !v.colourMistake.empty();
    if (v.kind == FrameKind::kPlasma && v.faults == 0) {
        colours_.Add(pFrame_, verifier_->Paint(v.d, v.t1).data(), nWidth_, nHeight_, 1024);
    }
    // An ambiguous frame is good or bad by its pixels like any other: only
    // its place in the sequence is unknown, and the summary says so apart.
    const bool bGood = v.kind == FrameKind::kSolid ? v.psnr >= threshold
                                                    : v.kind == FrameKind::kPlasma && !v.bClosestOnly && v.faults == 0 && !bBelow &&
                                                          v.damage.nBlocks == 0 && v.colourMistake.empty();
    tally_.nGood += bGood;
    nExact_ += bGood && v.Exact();
}

void RunJudge::MeasureGeometry() {
    if (verdict_.kind == FrameKind::kUnknown && geometry_.Wants()) geometry_.Add(pFrame_, nWidth_, nHeight_);
}

std::vector<std::string> RunJudge::SummaryLines() const {
    std::vector<std::string> lines{FormatSummary(tally_, nWidth_, nHeight_, bLossy_ || (bAuto_ && tally_.nPerPlane > 0))};
    std::string faults = FormatFaultCounts(tally_);
    if (!faults.empty()) lines.push_back(std::move(faults));
    if (colours_.Samples() > 0 && tally_.nBelow + tally_.nColour > 0) lines.push_back(FormatColourLine(colours_.Diagnose()));
    Geometry geometry;
    if (2 * tally_.nUnidentified > tally_.nFrames && geometry_.Agreed(&geometry) && geometry.Notable()) {
        lines.push_back(FormatGeometryLine(geometry, nWidth_, nHeight_));
    }
    return lines;
}

bool RunJudge::Passed() const {
    const VerifyTally& t = tally_;
    // Good frames none of which could be placed prove no sequence.
    const bool bPlacedAny = t.nPlaced > 0 || t.nAmbiguous == 0;
    return t.nFrames > t.nNotChecked && t.nGood + t.nNotChecked == t.nFrames && bPlacedAny && t.Skipped() == 0 && t.nRepeated == 0 &&
           t.nOutOfOrder == 0;
}

}  // namespace tcap_host
