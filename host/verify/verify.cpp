#include "verify/verify.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>

#include "common/exit_status.h"
#include "common/text.h"
#include "verify/colour_fit.h"
#include "verify/geometry.h"
#include "verify/recording.h"
#include "verify/sequence.h"
#include "verify/size_guess.h"
#include "verify/tracking.h"

namespace tcap_host {

namespace {


// One run of verify: the recording, the verifier, and what the frames so far
// have shown.
class VerifyRun {
public:
    explicit VerifyRun(const VerifyOptions& options)
        : options_(options), nWidth_(options.size.nWidth), nHeight_(options.size.nHeight),
          rowBytes_(static_cast<size_t>(nWidth_) * 3), dataRowBytes_(rowBytes_),
          bLossy_(options.mode == VerifyOptions::Mode::kLossy), bAuto_(options.mode == VerifyOptions::Mode::kAuto) {}
    ~VerifyRun() {
        if (pInput_ && pInput_ != stdin) fclose(pInput_);
    }
    VerifyRun(const VerifyRun&) = delete;
    VerifyRun& operator=(const VerifyRun&) = delete;

    int Run();

private:
    // What one frame goes through, in this order.
    using Step = void (VerifyRun::*)();
    struct NamedStep {
        // cppcheck-suppress unusedStructMember ; it names the step in the table, for its reader
        const char* pszName;
        Step step;
    };
    static const NamedStep kSteps[];

    bool Open(int* pStatus);
    bool ReadFrame();
    void HintFromTimestamps();
    void Identify();
    void WidenSearch();
    bool GoodFit(const FrameVerdict& v) const;
    static std::pair<bool, double> Fits(const FrameVerdict& v);
    void RecoverStride();
    void JudgeTopRowsOnly();
    void JudgePerPlane();
    static int Accounted(const FrameVerdict& v);
    double Threshold() const;
    void Describe();
    void TrackSequence();
    void CountFaults();
    void MeasureGeometry();
    void GuessSize() const;
    int Finish();
    const char* InputName() const { return options_.inputPath == "-" ? "standard input" : options_.inputPath.c_str(); }

    const VerifyOptions& options_;
    const int32_t nWidth_, nHeight_;
    const size_t rowBytes_;
    size_t dataRowBytes_;  // changes when a wrong stride is found
    const bool bLossy_;  // every frame judged per plane
    const bool bAuto_;   // byte-exact frames exactly, the others per plane
    FILE* pInput_ = nullptr;
    std::unique_ptr<Reader> reader_;
    std::unique_ptr<FrameVerifier> verifier_;
    TimestampList stamps_;
    VerifyTally tally_;
    size_t trailing_ = 0;  // bytes at the end that are not a whole frame
    bool bEnded_ = false;  // the input ended within a frame, found by a step

    // The frame in hand.
    std::vector<uint8_t> data_, frame_;
    SearchHint hint_;
    FrameVerdict verdict_;
    std::string line_;

    // Where each frame is expected, from the frames placed before it.
    std::unique_ptr<TickTracker> tracker_;
    bool bRetaken_ = false;  // the frame in hand was found only without tracking's bounds
    CounterSequence sequence_{&tally_};  // the counters' sequence, judged a few frames late
    CounterSequence::Frame held_;        // the frame in hand, for it
    std::vector<std::string> lines_;     // lines the sequence has released
    ColourFit colours_;      // with --lossy: frames below the threshold against their paintings
    GeometryOverRun geometry_;  // the first few frames not identified: resampled, or inside bars?
};

const VerifyRun::NamedStep VerifyRun::kSteps[] = {
    {"the search's bounds, from the timestamps", &VerifyRun::HintFromTimestamps},
    {"the search", &VerifyRun::Identify},
    {"the search without the timestamps' bounds", &VerifyRun::WidenSearch},
    {"a wrong stride, found and undone", &VerifyRun::RecoverStride},
    {"a frame whose top rows alone fit, judged as a whole", &VerifyRun::JudgeTopRowsOnly},
    {"a frame that is not byte-exact, judged per plane", &VerifyRun::JudgePerPlane},
    {"the frame's line", &VerifyRun::Describe},
    {"the counters' sequence and the tick count's step", &VerifyRun::TrackSequence},
    {"the count of each fault", &VerifyRun::CountFaults},
    {"the geometry of the first few frames not identified", &VerifyRun::MeasureGeometry},
};

bool VerifyRun::Open(int* pStatus) {
    const bool bStdin = options_.inputPath == "-";
    *pStatus = kExitFailure;
    if (bStdin && isatty(STDIN_FILENO) == 1) {
        fprintf(stderr, "tcap-host: verify reads frames from standard input, which is a terminal: pipe a recording in or name a file\n");
        *pStatus = kExitUsage;
        return false;
    }
    std::string error;
    if (!options_.timestampsPath.empty() && !ReadTimestamps(options_.timestampsPath, static_cast<size_t>(nWidth_) * 3 * static_cast<size_t>(nHeight_), &stamps_, &error)) {
        fprintf(stderr, "tcap-host: %s\n", error.c_str());
        return false;
    }
    pInput_ = bStdin ? stdin : fopen(options_.inputPath.c_str(), "rb");
    if (!pInput_) {
        fprintf(stderr, "tcap-host: cannot read %s: %s\n", options_.inputPath.c_str(), strerror(errno));
        return false;
    }
    try {
        verifier_.reset(new FrameVerifier(nWidth_, nHeight_, bLossy_));
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "tcap-host: no memory for %dx%d frames\n", nWidth_, nHeight_);
        return false;
    }
    reader_.reset(new Reader(pInput_, kSizeGuessHeadBytes));
    tally_.bMixed = bAuto_;
    TickTracker::Bounds bounds;
    bounds.nMaxCounter = options_.nMaxCounter;
    bounds.nMaxTicks = options_.nMaxTicks;
    bounds.bTimeOffset = options_.bTimeOffset;
    bounds.nTimeOffset = options_.nTimeOffset;
    bounds.fps = options_.fps;
    tracker_.reset(new TickTracker(stamps_, bounds));
    return true;
}

// The next frame's bytes, in the stride found so far; false at the end.
bool VerifyRun::ReadFrame() {
    data_.clear();
    const size_t want = dataRowBytes_ * static_cast<size_t>(nHeight_);
    const size_t got = reader_->Read(want, &data_);
    if (got < want) {
        trailing_ = got;
        return false;
    }
    Unstride(data_, dataRowBytes_, nWidth_, nHeight_, &frame_);
    return true;
}

void VerifyRun::HintFromTimestamps() {
    hint_ = tracker_->Hint(tally_.nFrames);
    bRetaken_ = false;
}

void VerifyRun::Identify() { verdict_ = verifier_->Check(frame_.data(), hint_, options_.threshold); }

// Whether a lossy frame was placed at or above the threshold.
bool VerifyRun::GoodFit(const FrameVerdict& v) const {
    return v.kind == FrameKind::kPlasma && v.Placed() && v.planes.LowestPsnr() >= options_.threshold;
}

// How well a lossy frame fits its painting: placed first, then its lowest plane.
std::pair<bool, double> VerifyRun::Fits(const FrameVerdict& v) { return {v.Placed(), v.planes.LowestPsnr()}; }

// Not where tracking expects it: the timestamps may come with another time
// offset than assumed, or frames were lost. Look everywhere too. A frame
// found only there is not compared with the frames before it.
void VerifyRun::WidenSearch() {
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
        const FrameVerdict w = verifier_->Check(frame_.data(), tracker_->WideHint(tally_.nFrames, !bFirstPoor), options_.threshold);
        if (w.kind == FrameKind::kPlasma && (verdict_.kind != FrameKind::kPlasma || Fits(w) > Fits(verdict_))) {
            verdict_ = w, bRetaken_ = tracker_->Anchored();
        }
        return;
    }
    if (verdict_.Exact() || (!tracker_->StampBounded() && !tracker_->Anchored())) return;
    const FrameVerdict w = verifier_->Check(frame_.data(), tracker_->WideHint(tally_.nFrames), options_.threshold);
    if (Accounted(w) > Accounted(verdict_) || (verdict_.kind == FrameKind::kUnknown && w.kind != FrameKind::kUnknown)) verdict_ = w;
}

// How much of a frame a byte-for-byte verdict accounts for: every byte as
// painted (2), every byte by a tear between two paintings (1), or not all
// of them (0). Where the waves are flat, the tick count a search settles on
// can reproduce fewer rows above a tear than another one does.
int VerifyRun::Accounted(const FrameVerdict& v) {
    if (v.Exact()) return 2;
    return v.kind == FrameKind::kPlasma && (v.faults & kFaultTorn) ? 1 : 0;
}

void VerifyRun::RecoverStride() {
    if (!verdict_.Exact() && verdict_.kind == FrameKind::kPlasma && dataRowBytes_ == rowBytes_ && !bLossy_) {
        // Against the frame found and the one expected: with most rows out
        // of place, the closest painting need not be the right one.
        int32_t found = verifier_->FindRowBytes(data_.data(), data_.size(), verdict_.d, verdict_.t1);
        if (found == 0 && hint_.dExpected <= INT32_MAX) {
            found = verifier_->FindRowBytes(data_.data(), data_.size(), static_cast<int32_t>(hint_.dExpected),
                                            static_cast<int32_t>(std::min(std::max(hint_.tExpected, hint_.tLo), hint_.tHi)));
        }
        if (found > 0) {
            dataRowBytes_ = static_cast<size_t>(found);
            const size_t need = dataRowBytes_ * static_cast<size_t>(nHeight_);
            const size_t missing = need > data_.size() ? need - data_.size() : 0;
            if (missing > 0 && reader_->Read(missing, &data_) < missing) {
                // The input ended within this frame: bytes that are not a
                // whole frame, not a corrupted one.
                trailing_ = data_.size();
                bEnded_ = true;
                return;
            }
            if (need < data_.size()) {
                reader_->Unread(&data_, data_.size() - need);
            }
            Unstride(data_, dataRowBytes_, nWidth_, nHeight_, &frame_);
            verdict_ = verifier_->Check(frame_.data(), hint_, options_.threshold);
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
void VerifyRun::JudgeTopRowsOnly() {
    if (verdict_.bTopRowsOnly && !(verdict_.faults & kFaultStride)) verdict_ = verifier_->Closest(frame_.data(), hint_, options_.threshold);
}

// Without --exact, a frame that no painting reproduces byte for byte is
// judged per plane against its closest painting, and placed as a lossy
// frame is.
void VerifyRun::JudgePerPlane() {
    if (bAuto_ && verdict_.kind == FrameKind::kPlasma && verdict_.bClosestOnly) verdict_.bClosestOnly = false;
}

// The threshold a frame's line and count use: 0 for a frame judged byte for byte.
double VerifyRun::Threshold() const { return bLossy_ || (bAuto_ && verdict_.bPlanes) ? options_.threshold : 0; }

void VerifyRun::Describe() { line_ = FormatVerdict(tally_.nFrames, verdict_, nWidth_, Threshold()); }

// The frame's counter for the sequence (which judges it once the frames
// after it are in), and where tracking expects the next frame.
void VerifyRun::TrackSequence() {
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

void VerifyRun::CountFaults() {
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
        if (bJudged && v.faults == 0 && v.nDiffBytes == 0) ++tally_.nGood;
        return;
    }
    const bool bBelow = v.bPlanes && v.planes.LowestPsnr() < threshold;
    tally_.nBelow += bJudged && bBelow;
    tally_.nDamaged += v.damage.nBlocks > 0;
    tally_.nColour += !v.colourMistake.empty();
    if (v.kind == FrameKind::kPlasma && v.faults == 0) {
        colours_.Add(frame_.data(), verifier_->Paint(v.d, v.t1).data(), nWidth_, nHeight_, 1024);
    }
    // An ambiguous frame is good or bad by its pixels like any other: only
    // its place in the sequence is unknown, and the summary says so apart.
    const bool bGood = v.kind == FrameKind::kSolid ? v.psnr >= threshold
                                                    : v.kind == FrameKind::kPlasma && !v.bClosestOnly && v.faults == 0 && !bBelow &&
                                                          v.damage.nBlocks == 0 && v.colourMistake.empty();
    tally_.nGood += bGood;
}

void VerifyRun::MeasureGeometry() {
    if (verdict_.kind == FrameKind::kUnknown && geometry_.Wants()) geometry_.Add(frame_.data(), nWidth_, nHeight_);
}

// When the size given looks wrong (the bytes do not divide into its frames,
// most frames are not identified at it, or its rows are another size's),
// the size the first frame proves, if any.
void VerifyRun::GuessSize() const {
    const bool bUnidentified = 2 * tally_.nUnidentified > tally_.nFrames;
    const bool bOtherRows = dataRowBytes_ != rowBytes_ && dataRowBytes_ % 3 == 0;
    // Frames that read as the plasma resampled or inside bars have the size given.
    Geometry geometry;
    if ((trailing_ == 0 && !bUnidentified && !bOtherRows) || geometry_.Agreed(&geometry)) return;
    SizeClues clues;
    clues.given = options_.size;
    clues.nTotalBytes = reader_->BytesRead();
    clues.rowBytes = bOtherRows ? static_cast<int32_t>(dataRowBytes_) : 0;
    clues.bLossy = bLossy_;
    clues.threshold = options_.threshold;
    SizeProof proof;
    if (ProveFrameSize(reader_->Head(), clues, &proof)) fprintf(stderr, "tcap-host: %s\n", FormatSizeProof(proof).c_str());
}

int VerifyRun::Finish() {
    const bool bReadFailed = reader_->Failed();
    puts(FormatSummary(tally_, nWidth_, nHeight_, bLossy_ || (bAuto_ && tally_.nPerPlane > 0)).c_str());
    const std::string faults = FormatFaultCounts(tally_);
    if (!faults.empty()) puts(faults.c_str());
    if (colours_.Samples() > 0 && tally_.nBelow + tally_.nColour > 0) puts(FormatColourLine(colours_.Diagnose()).c_str());
    Geometry geometry;
    if (2 * tally_.nUnidentified > tally_.nFrames && geometry_.Agreed(&geometry) && geometry.Notable()) {
        puts(FormatGeometryLine(geometry, nWidth_, nHeight_).c_str());
    }
    const uint32_t nFrames = tally_.nFrames;
    // Good frames none of which could be placed prove no sequence.
    const bool bPlacedAny = tally_.nPlaced > 0 || tally_.nAmbiguous == 0;
    bool bOk = nFrames > 0 && tally_.nGood == nFrames && bPlacedAny && tally_.Skipped() == 0 && tally_.nRepeated == 0 &&
               tally_.nOutOfOrder == 0;
    if (!FlushedOk(stdout)) bOk = false;
    if (bReadFailed) {
        fprintf(stderr, "tcap-host: reading %s: %s\n", InputName(), strerror(reader_->ErrorNumber()));
        return kExitFailure;
    }
    if (trailing_ > 0) {
        fprintf(stderr, "tcap-host: %zu bytes at the end are not a whole %dx%d frame (%zu bytes)\n", trailing_, nWidth_, nHeight_,
                dataRowBytes_ * static_cast<size_t>(nHeight_));
        bOk = false;
    }
    if (nFrames == 0 && trailing_ == 0) fprintf(stderr, "tcap-host: no frames in %s\n", InputName());
    GuessSize();
    if (!stamps_.stamps.empty() && stamps_.stamps.size() != nFrames) {
        fprintf(stderr, "tcap-host: %s lists %zu frames, the recording has %u\n", options_.timestampsPath.c_str(), stamps_.stamps.size(),
                nFrames);
    }
    return bOk ? kExitOk : kExitFailure;
}

int VerifyRun::Run() {
    int status = kExitFailure;
    if (!Open(&status)) return status;
    for (; ReadFrame(); ++tally_.nFrames) {
        for (size_t i = 0; i < std::size(kSteps) && !bEnded_; ++i) {
            // Through a local: gcc 12's -m32 bounds sanitizer miscompiles a
            // member-pointer call made straight from an array element.
            const Step step = kSteps[i].step;
            (this->*step)();
        }
        if (bEnded_) break;
        held_.line = line_;
        lines_.clear();
        sequence_.Add(held_, &lines_);
        for (const std::string& line : lines_) puts(line.c_str());
    }
    lines_.clear();
    sequence_.Flush(&lines_);
    for (const std::string& line : lines_) puts(line.c_str());
    return Finish();
}

}  // namespace

int RunVerify(const VerifyOptions& options) {
    VerifyRun run(options);
    return run.Run();
}

}  // namespace tcap_host
