/*
 * Runs the verify command: VerifyRun opens the recording (a named file or standard input), builds
 * a RunJudge from the options and feeds it frames read through a Reader, one at a time, printing
 * each frame's lines as they come. When the judge finds a stride other than width × 3, it calls
 * back through Resize so the reader reads more bytes or gives some back before the next frame.
 * Open must succeed before ReadFrame, Judge and Finish, all of which use judge_ and reader_. After
 * the last whole frame, Flush and Finish print the summary and report read errors, leftover bytes,
 * a likely frame size and a timestamp list of the wrong length.
 */
#include "verify/verify.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "common/exit_status.h"
#include "common/text.h"
#include "verify/recording.h"
#include "verify/run_judge.h"
#include "verify/size_guess.h"

namespace tcap_host {

namespace {


// One run of verify: the recording read frame by frame into the judge,
// and its report printed.
class VerifyRun : public FrameRefill {
public:
    // options_ is a reference, so the options must outlive the run; RunVerify keeps them for the
    // whole call.
    explicit VerifyRun(const VerifyOptions& options) : options_(options), nWidth_(options.size.nWidth), nHeight_(options.size.nHeight) {}
    // Only a file this run opened is closed; standard input stays open.
    ~VerifyRun() override {
        if (pInput_ && pInput_ != stdin) fclose(pInput_);
    }
    // Copying is deleted because two copies would close the same FILE twice.
    VerifyRun(const VerifyRun&) = delete;
    VerifyRun& operator=(const VerifyRun&) = delete;

    int Run();

    // A stride found: the frame's bytes at its length, read on or given back.
    bool Resize(std::vector<uint8_t>* pData, size_t nBytes) override;

private:
    bool Open(int* pStatus);
    bool ReadFrame();
    void Print(std::vector<std::string>* pLines);
    void GuessSize() const;
    int Finish();
    const char* InputName() const { return options_.inputPath == "-" ? "standard input" : options_.inputPath.c_str(); }

    const VerifyOptions& options_;
    const int32_t nWidth_, nHeight_;
    FILE* pInput_ = nullptr;
    std::unique_ptr<Reader> reader_;
    std::unique_ptr<RunJudge> judge_;
    TimestampList stamps_;
    size_t trailing_ = 0;  // bytes at the end that are not a whole frame
    std::vector<uint8_t> data_;  // the frame in hand, as read
};

bool VerifyRun::Open(int* pStatus) {
    const bool bStdin = options_.inputPath == "-";
    *pStatus = kExitFailure;
    // Refused with the usage status rather than waiting for frames typed at a terminal.
    if (bStdin && isatty(STDIN_FILENO) == 1) {
        fprintf(stderr, "tcap-host: verify reads frames from standard input, which is a terminal: pipe a recording in or name a file\n");
        *pStatus = kExitUsage;
        return false;
    }
    std::string error;
    // The timestamp list is read before the input opens and is given one packed frame's byte
    // length, width × 3 × height in size_t (1920x1080 gives 6,220,800), so a 32768x32768 size does
    // not overflow int.
    if (!options_.timestampsPath.empty() && !ReadTimestamps(options_.timestampsPath, static_cast<size_t>(nWidth_) * 3 * static_cast<size_t>(nHeight_), &stamps_, &error)) {
        fprintf(stderr, "tcap-host: %s\n", error.c_str());
        return false;
    }
    pInput_ = bStdin ? stdin : fopen(options_.inputPath.c_str(), "rb");
    if (!pInput_) {
        fprintf(stderr, "tcap-host: cannot read %s: %s\n", options_.inputPath.c_str(), strerror(errno));
        return false;
    }
    JudgeSettings settings;
    settings.nWidth = nWidth_;
    settings.nHeight = nHeight_;
    settings.mode = options_.mode;
    settings.threshold = options_.threshold;
    settings.bounds.nMaxCounter = options_.nMaxCounter;
    settings.bounds.nMaxTicks = options_.nMaxTicks;
    settings.bounds.bTimeOffset = options_.bTimeOffset;
    settings.bounds.nTimeOffset = options_.nTimeOffset;
    settings.bounds.fps = options_.fps;
    // Allocation failure for a large frame size becomes a message and the failure status instead
    // of an exception.
    try {
        judge_.reset(new RunJudge(settings, stamps_));
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "tcap-host: no memory for %dx%d frames\n", nWidth_, nHeight_);
        return false;
    }
    reader_.reset(new Reader(pInput_, kSizeGuessHeadBytes));
    return true;
}

// The next frame's bytes, in the stride found so far; false at the end.
bool VerifyRun::ReadFrame() {
    // The length uses the judge's current row bytes, so once a stride is found each read follows
    // it. On a short read, the bytes that did arrive go to trailing_ and the read loop ends.
    const size_t want = judge_->RowBytes() * static_cast<size_t>(nHeight_);
    const size_t got = reader_->ReadAt(0, want, &data_);
    if (got < want) {
        trailing_ = got;
        return false;
    }
    return true;
}

bool VerifyRun::Resize(std::vector<uint8_t>* pData, size_t nBytes) {
    // Brings pData to nBytes: missing bytes are appended from the reader, and surplus bytes are
    // given back to start the next frame. For example, 6,220,800 bytes in hand and a stride asking
    // 6,224,040 reads 3,240 more. A short read records what is in hand as trailing and returns
    // false.
    const size_t missing = nBytes > pData->size() ? nBytes - pData->size() : 0;
    if (missing > 0 && reader_->Read(missing, pData) < missing) {
        trailing_ = pData->size();
        return false;
    }
    if (nBytes < pData->size()) reader_->Unread(pData, pData->size() - nBytes);
    return true;
}

void VerifyRun::Print(std::vector<std::string>* pLines) {
    // Clearing the vector leaves it empty for the judge's next call.
    for (const std::string& line : *pLines) puts(line.c_str());
    pLines->clear();
}

// When the size given looks wrong (the bytes do not divide into its frames,
// most frames are not identified at it, or its rows are another size's),
// the size the first frame proves, if any.
void VerifyRun::GuessSize() const {
    const VerifyTally& tally = judge_->Tally();
    const size_t rowBytes = static_cast<size_t>(nWidth_) * 3, dataRowBytes = judge_->RowBytes();
    // More than half unidentified: 6 of 10 gives 12 > 10, but 5 of 10 gives 10 > 10, which is
    // false.
    const bool bUnidentified = 2 * tally.nUnidentified > tally.nFrames;
    // The rows found differ from width × 3 yet still hold whole pixels.
    const bool bOtherRows = dataRowBytes != rowBytes && dataRowBytes % 3 == 0;
    // Frames that read as the plasma resampled or inside bars have the size given.
    Geometry geometry;
    // Nothing is guessed when all the bytes divide into frames, most frames were identified and
    // the rows match, or when the judge agrees on a geometry that explains the frames at the given
    // size.
    if ((trailing_ == 0 && !bUnidentified && !bOtherRows) || judge_->AgreedGeometry(&geometry)) return;
    SizeClues clues;
    clues.given = options_.size;
    clues.nTotalBytes = reader_->BytesRead();
    clues.rowBytes = bOtherRows ? static_cast<int32_t>(dataRowBytes) : 0;
    clues.bLossy = options_.mode == VerifyOptions::Mode::kLossy;
    clues.threshold = options_.threshold;
    SizeProof proof;
    // The proof only goes to stderr; it does not change the exit status.
    if (ProveFrameSize(reader_->Head(), clues, &proof)) fprintf(stderr, "tcap-host: %s\n", FormatSizeProof(proof).c_str());
}

int VerifyRun::Finish() {
    const bool bReadFailed = reader_->Failed();
    // The summary is printed even after a read error, so the tally of frames judged still reaches
    // stdout.
    for (const std::string& line : judge_->SummaryLines()) puts(line.c_str());
    const uint32_t nFrames = judge_->Tally().nFrames;
    bool bOk = judge_->Passed();
    // If stdout does not flush, the run fails even though every frame passed.
    if (!FlushedOk(stdout)) bOk = false;
    // A read error returns at once, skipping the trailing, size and timestamp checks.
    if (bReadFailed) {
        fprintf(stderr, "tcap-host: reading %s: %s\n", InputName(), strerror(reader_->ErrorNumber()));
        return kExitFailure;
    }
    if (trailing_ > 0) {
        fprintf(stderr, "tcap-host: %zu bytes at the end are not a whole %dx%d frame (%zu bytes)\n", trailing_, nWidth_, nHeight_,
                judge_->RowBytes() * static_cast<size_t>(nHeight_));
        bOk = false;
    }
    // Only when nothing at all arrived; a partial frame is reported by the trailing message above.
    if (nFrames == 0 && trailing_ == 0) fprintf(stderr, "tcap-host: no frames in %s\n", InputName());
    GuessSize();
    // A timestamp count that does not match only warns; it leaves bOk unchanged.
    if (!stamps_.stamps.empty() && stamps_.stamps.size() != nFrames) {
        fprintf(stderr, "tcap-host: %s lists %zu frames, the recording has %u\n", options_.timestampsPath.c_str(), stamps_.stamps.size(),
                nFrames);
    }
    return bOk ? kExitOk : kExitFailure;
}

int VerifyRun::Run() {
    int status = kExitFailure;
    if (!Open(&status)) return status;
    std::vector<std::string> lines;
    while (ReadFrame() && judge_->Judge(&data_, this, &lines)) Print(&lines);
    // Flush gives the judge the chance to report what it held back, such as the sequence findings
    // that come a few frames late.
    judge_->Flush(&lines);
    Print(&lines);
    return Finish();
}

}  // namespace

int RunVerify(const VerifyOptions& options) {
    VerifyRun run(options);
    return run.Run();
}

}  // namespace tcap_host
