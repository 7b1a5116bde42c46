// The judgement of a run of frames, one frame at a time, with no input or
// output of its own: tcap-host verify feeds it the frames of a recording,
// GStreamer's tcapverify the buffers of a pipeline, and both print its words.
// Each frame goes through the same steps (identified, widened, restrided,
// judged per plane, described, placed in the counters' sequence, counted);
// its line comes out once the sequence has seen the frames after it.
#ifndef TCAP_HOST_VERIFY_RUN_JUDGE_H
#define TCAP_HOST_VERIFY_RUN_JUDGE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "verify/colour_fit.h"
#include "verify/frame_verifier.h"
#include "verify/geometry.h"
#include "verify/recording.h"
#include "verify/sequence.h"
#include "verify/tracking.h"
#include "verify/verdict_text.h"

namespace tcap_host {

// How frames are judged: byte-exact frames exactly and the others per
// plane (kAuto), byte-exactness demanded (kExact), or every frame per
// plane, found from coarse structure (kLossy).
enum class JudgeMode { kAuto, kExact, kLossy };

struct JudgeSettings {
    int32_t nWidth = 0, nHeight = 0;
    JudgeMode mode = JudgeMode::kAuto;
    double threshold = kDefaultThresholdDb;  // dB on the lowest plane, for frames judged per plane
    TickTracker::Bounds bounds;              // counters and tick counts searched, the rate, the time offset
};

// Where the frame in hand came from, for a judge that finds its rows to be
// of another length than the width's: makes *pData exactly nBytes long,
// reading what is missing or giving back what is over. False when the
// input ends first (what was read is left in *pData).
class FrameRefill {
public:
    virtual ~FrameRefill() = default;
    virtual bool Resize(std::vector<uint8_t>* pData, size_t nBytes) = 0;
};

class RunJudge {
public:
    // Throws std::bad_alloc when frames of that size do not fit in memory.
    RunJudge(const JudgeSettings& settings, const TimestampList& stamps);
    RunJudge(const RunJudge&) = delete;
    RunJudge& operator=(const RunJudge&) = delete;

    // The bytes per row the next frame is read with: width * 3 until a
    // wrong stride is found.
    size_t RowBytes() const { return dataRowBytes_; }

    // Judges the next frame: *pData holds its rows, RowBytes() apart.
    // pRefill (null: none) lets a stride found take more bytes or fewer.
    // Appends the lines now final. False when the input ended within the
    // frame: nothing was judged.
    bool Judge(std::vector<uint8_t>* pData, FrameRefill* pRefill, std::vector<std::string>* pLines);
    // The next frame was not judged (whoever feeds the frames fell behind):
    // counted apart, never as a fault, and its counter taken as unknown.
    void NotChecked(std::vector<std::string>* pLines);
    // At the end: every line the sequence still holds.
    void Flush(std::vector<std::string>* pLines);

    // Whole frames painted to judge the frames so far: what the judgement
    // cost, apart from reading them.
    int64_t FramesPainted() const;

    // What the frame last judged was found to be.
    const FrameVerdict& Verdict() const { return verdict_; }

    // The summary and, when there is something to say, the faults'
    // counts, the colours and the geometry, without newlines.
    std::vector<std::string> SummaryLines() const;
    // Whether the run proves the pipeline right: frames, every one good
    // (or not checked), none skipped, repeated or out of order.
    bool Passed() const;

    const VerifyTally& Tally() const { return tally_; }
    uint32_t ExactFrames() const { return nExact_; }
    // Frames no painting explains, at or after the first frames measured: the geometry they agree on.
    bool AgreedGeometry(Geometry* pGeometry) const { return geometry_.Agreed(pGeometry); }

private:
    // What one frame goes through, in this order.
    using Step = void (RunJudge::*)();
    struct NamedStep {
        // cppcheck-suppress unusedStructMember ; it names the step in the table, for its reader
        const char* pszName;
        Step step;
    };
    static const NamedStep kSteps[];

    void HintFromTimestamps();
    void Identify();
    void WidenSearch();
    bool GoodFit(const FrameVerdict& v) const;
    static std::pair<bool, double> Fits(const FrameVerdict& v);
    void RecoverStride();
    void JudgeTopRowsOnly();
    void JudgePerPlane();
    bool Located(const FrameVerdict& v) const;
    static int Accounted(const FrameVerdict& v);
    double Threshold() const;
    void Describe();
    void TrackSequence();
    void CountFaults();
    void MeasureGeometry();

    const JudgeSettings settings_;
    const int32_t nWidth_, nHeight_;
    const size_t rowBytes_;
    size_t dataRowBytes_;  // changes when a wrong stride is found
    const bool bLossy_;    // every frame judged per plane
    const bool bAuto_;     // byte-exact frames exactly, the others per plane
    std::unique_ptr<FrameVerifier> verifier_;
    VerifyTally tally_;
    uint32_t nExact_ = 0;  // good frames equal to their painting byte for byte

    // The frame in hand.
    std::vector<uint8_t>* pData_ = nullptr;
    FrameRefill* pRefill_ = nullptr;
    bool bEnded_ = false;  // the input ended within it, found by a step
    const uint8_t* pFrame_ = nullptr;  // its rows packed: *pData_'s bytes or unstrided_'s
    std::vector<uint8_t> unstrided_;
    SearchHint hint_;
    FrameVerdict verdict_;
    std::string line_;

    // Where each frame is expected, from the frames placed before it.
    std::unique_ptr<TickTracker> tracker_;
    bool bRetaken_ = false;  // the frame in hand was found only without tracking's bounds
    CounterSequence sequence_{&tally_};  // the counters' sequence, judged a few frames late
    CounterSequence::Frame held_;        // the frame in hand, for it
    ColourFit colours_;                  // with --lossy: frames below the threshold against their paintings
    GeometryOverRun geometry_;           // the first few frames not identified: resampled, or inside bars?
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_RUN_JUDGE_H
