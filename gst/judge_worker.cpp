#include "judge_worker.h"

#include <set>
#include <utility>

namespace tcap_gst {

namespace {

constexpr size_t kNamedCounters = 10;  // skipped counters named in the fault, at most

// "counters skipped: 2, 4, 6 (3 in all)": the counters between the first
// and the last seen that never came.
std::string SkippedCounters(const std::set<int64_t>& seen, uint64_t nSkipped) {
    std::string text;
    size_t nNamed = 0;
    int64_t previous = seen.empty() ? 0 : *seen.begin();
    for (const int64_t d : seen) {
        for (int64_t c = previous + 1; c < d && nNamed < kNamedCounters; ++c, ++nNamed) text += (text.empty() ? "" : ", ") + std::to_string(c);
        previous = d;
    }
    if (nSkipped > nNamed) text += ", ...";
    return "counters skipped: " + text + " (" + std::to_string(nSkipped) + " in all)";
}

}  // namespace

JudgeWorker::JudgeWorker(const tcap_host::JudgeSettings& settings, size_t nQueued, const std::string& paintLog, Reporter reporter)
    : nFrameBytes_(static_cast<size_t>(settings.nWidth) * 3 * static_cast<size_t>(settings.nHeight)), nQueued_(nQueued),
      judge_(settings, tcap_host::TimestampList()), paintLog_(paintLog), bPaintLog_(!paintLog.empty()),
      reporter_(std::move(reporter)), thread_(&JudgeWorker::Loop, this) {}

JudgeWorker::~JudgeWorker() {
    if (thread_.joinable()) Finish();
}

std::vector<uint8_t> JudgeWorker::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() >= nQueued_) return {};
    if (free_.empty()) return std::vector<uint8_t>(nFrameBytes_);
    std::vector<uint8_t> frame = std::move(free_.back());
    free_.pop_back();
    return frame;
}

void JudgeWorker::Give(std::vector<uint8_t> frame, int64_t arrivalUs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({std::move(frame), arrivalUs, nSkipped_});
        nSkipped_ = 0;
    }
    wake_.notify_one();
}

void JudgeWorker::Skip() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++nSkipped_;
}

RunSummary JudgeWorker::Finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        bFinish_ = true;
        wake_.notify_one();
        done_.wait(lock, [this] { return bFinished_; });
    }
    thread_.join();
    return summary_;
}

void JudgeWorker::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || bFinish_; });
        if (queue_.empty()) break;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        JudgeItem(&item);
        lock.lock();
        free_.push_back(std::move(item.frame));
    }
    for (; nSkipped_ > 0; --nSkipped_) NotChecked();
    judge_.Flush(&lines_);
    Report();
    summary_ = Summarize();
    bFinished_ = true;
    done_.notify_all();
}

void JudgeWorker::JudgeItem(Item* pItem) {
    for (uint32_t i = 0; i < pItem->nSkippedBefore; ++i) NotChecked();
    judge_.Judge(&pItem->frame, nullptr, &lines_);
    const tcap_host::FrameVerdict& v = judge_.Verdict();
    Pending p;
    p.bChecked = true;
    p.bCounter = v.Placed();
    p.counter = v.d;
    int64_t paintedUs = 0;
    if (p.bCounter && bPaintLog_ && paintLog_.PaintTime(v.d, &paintedUs)) {
        p.bLatency = true;
        p.latencyMs = static_cast<double>(pItem->arrivalUs - paintedUs) / 1000.0;
        latency_.Add(p.latencyMs);
    }
    pending_.push_back(p);
    Report();
}

void JudgeWorker::NotChecked() {
    judge_.NotChecked(&lines_);
    pending_.push_back(Pending());
    Report();
}

// The lines the sequence released, each with its frame's facts: one line
// per frame, in the frames' order.
void JudgeWorker::Report() {
    for (std::string& line : lines_) {
        FrameReport report;
        report.nFrame = nReported_++;
        report.line = std::move(line);
        if (!pending_.empty()) {
            const Pending& p = pending_.front();
            report.bChecked = p.bChecked, report.bCounter = p.bCounter, report.counter = p.counter;
            report.bLatency = p.bLatency, report.latencyMs = p.latencyMs;
            pending_.pop_front();
        }
        if (reporter_) reporter_(report);
    }
    lines_.clear();
}

RunSummary JudgeWorker::Summarize() const {
    const tcap_host::VerifyTally& t = judge_.Tally();
    RunSummary s;
    s.nFrames = t.nFrames;
    s.nExact = judge_.ExactFrames();
    s.nAboveThreshold = t.nGood - s.nExact;
    s.nCorrupted = t.nFrames - t.nGood - t.nNotChecked;
    s.nSkipped = t.Skipped();
    s.nRepeated = t.nRepeated;
    s.nOutOfOrder = t.nOutOfOrder;
    s.nNotIdentified = t.nUnidentified;
    s.nNotChecked = t.nNotChecked;
    s.latency = latency_.Summarize();
    s.lines = judge_.SummaryLines();
    s.bPassed = judge_.Passed();
    if (s.bPassed) return s;
    std::vector<std::string> parts;
    if (t.nFrames == t.nNotChecked) parts.push_back("no frame checked");
    if (s.nCorrupted > 0) parts.push_back(std::to_string(s.nCorrupted) + (s.nCorrupted > 1 ? " frames" : " frame") + " corrupted");
    if (s.nSkipped > 0) parts.push_back(SkippedCounters(t.seen, s.nSkipped));
    if (t.nRepeated > 0) parts.push_back(std::to_string(t.nRepeated) + (t.nRepeated > 1 ? " counters" : " counter") + " repeated");
    if (t.nOutOfOrder > 0) parts.push_back(std::to_string(t.nOutOfOrder) + (t.nOutOfOrder > 1 ? " counters" : " counter") + " out of order");
    if (parts.empty()) parts.push_back("no frame placed in the sequence");
    for (const std::string& part : parts) s.fault += (s.fault.empty() ? "" : "; ") + part;
    return s;
}

}  // namespace tcap_gst
