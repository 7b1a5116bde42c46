/*
 * Runs the frame judge on a thread of its own, fed by the streaming thread through a queue guarded
 * by one mutex. Take hands out a buffer, reused from the free list when one is there, but only
 * while fewer than nQueued_ copies wait. Give queues the filled copy together with the count of
 * frames skipped since the last one, and Skip adds to that count. Loop judges the queued items in
 * order with the lock released, replaying the skipped frames as not checked just before each item.
 * Report pairs each line the judge releases with that frame's facts, and Finish waits for the
 * queue to drain and the summary to be built before joining the thread.
 */
#include "judge_worker.h"

#include <time.h>

#include <new>
#include <utility>

namespace tcap_gst {

namespace {

// "counters skipped: 2, 4 to 6, ... (7 in all)": the first runs of counters
// counted as dropped, and how many were.
std::string SkippedCounters(const std::vector<std::pair<int64_t, int64_t>>& runs, uint64_t nSkipped) {
    std::string text;
    uint64_t nNamed = 0;
    for (const auto& [lo, hi] : runs) {
        // Runs {2,2} and {4,6} with 7 skipped name 1 + 3 = 4 counters, fewer than 7, so the text
        // ends in "..." for the counters not listed.
        text += (text.empty() ? "" : ", ") + std::to_string(lo) + (hi > lo ? " to " + std::to_string(hi) : "");
        nNamed += static_cast<uint64_t>(hi - lo + 1);
    }
    if (nSkipped > nNamed) text += text.empty() ? "..." : ", ...";
    return "counters skipped: " + text + " (" + std::to_string(nSkipped) + " in all)";
}

// CPU time of the calling thread, in milliseconds.
double ThreadCpuMs() {
    timespec t{};
    // Only this thread's CPU time is read, so time spent waiting for frames is not counted.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

// thread_ is declared last, so every other member is constructed before Loop starts running on the
// new thread.
JudgeWorker::JudgeWorker(const tcap_host::JudgeSettings& settings, size_t nQueued, const std::string& paintLog, Reporter reporter)
    : nFrameBytes_(static_cast<size_t>(settings.nWidth) * 3 * static_cast<size_t>(settings.nHeight)), nQueued_(nQueued),
      judge_(settings, tcap_host::TimestampList()), paintLog_(paintLog), bPaintLog_(!paintLog.empty()),
      reporter_(std::move(reporter)), thread_(&JudgeWorker::Loop, this) {}

JudgeWorker::~JudgeWorker() {
    // Finish joins the thread, so deleting a worker that was already finished does not finish it a
    // second time.
    if (thread_.joinable()) Finish();
}

std::vector<uint8_t> JudgeWorker::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // At most nQueued_ copies wait, and the one being judged has already left the queue, so at
    // most nQueued_ + 1 buffers are in use at a time.
    if (queue_.size() >= nQueued_) return {};
    if (!free_.empty()) {
        std::vector<uint8_t> frame = std::move(free_.back());
        free_.pop_back();
        return frame;
    }
    try {
        return std::vector<uint8_t>(nFrameBytes_);
    } catch (const std::bad_alloc&) {
        return {};  // no room for another copy: the frame is not checked
    }
}

void JudgeWorker::Give(std::vector<uint8_t> frame, int64_t arrivalUs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The item carries the skips counted since the previous item, so the worker can put those
        // frames back in their place before judging it.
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
        // The thread may still be judging; waiting on done_ ensures the queue is drained and
        // summary_ is written before it is read.
        done_.wait(lock, [this] { return bFinished_; });
    }
    thread_.join();
    return summary_;
}

void JudgeWorker::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The loop stops only when asked and the queue is empty, so frames queued before Finish
        // are still judged.
        wake_.wait(lock, [this] { return !queue_.empty() || bFinish_; });
        if (queue_.empty()) break;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        // The lock is released while judging, so Take, Give and Skip on the streaming thread never
        // wait for a judgement.
        lock.unlock();
        const double startMs = ThreadCpuMs();
        JudgeItem(&item);
        cpuMs_ += ThreadCpuMs() - startMs;
        ++nJudged_;
        lock.lock();
        free_.push_back(std::move(item.frame));
    }
    // Frames skipped after the last queued one are placed last; Flush then releases the lines the
    // judge still held.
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
    // Latency is only measured for a placed frame whose counter is in the paint log. Both times
    // are wall-clock microseconds, so an arrival of 1,000,500 and a paint of 1,000,000 give 0.5
    // ms.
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
    // The judge may hold lines back; pending_ keeps each frame's facts in the same order, so its
    // front entry belongs to the next line released.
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
    // Frames that are neither good nor not checked count as corrupted: 100 frames, 90 good and 5
    // not checked give 5 corrupted.
    s.nCorrupted = t.nFrames - t.nGood - t.nNotChecked;
    s.nSkipped = t.Skipped();
    s.nRepeated = t.nRepeated;
    s.nOutOfOrder = t.nOutOfOrder;
    s.nNotIdentified = t.nUnidentified;
    s.nNotChecked = t.nNotChecked;
    s.latency = latency_.Summarize();
    s.cpuMsPerFrame = nJudged_ > 0 ? cpuMs_ / nJudged_ : 0;
    s.lines = judge_.SummaryLines();
    s.bPassed = judge_.Passed();
    if (s.bPassed) return s;
    std::vector<std::string> parts;
    if (t.nFrames == t.nNotChecked) parts.push_back("no frame checked");
    if (s.nCorrupted > 0) parts.push_back(std::to_string(s.nCorrupted) + (s.nCorrupted > 1 ? " frames" : " frame") + " corrupted");
    if (s.nSkipped > 0) parts.push_back(SkippedCounters(t.skippedRuns, s.nSkipped));
    if (t.nRepeated > 0) parts.push_back(std::to_string(t.nRepeated) + (t.nRepeated > 1 ? " counters" : " counter") + " repeated");
    if (t.nOutOfOrder > 0) parts.push_back(std::to_string(t.nOutOfOrder) + (t.nOutOfOrder > 1 ? " counters" : " counter") + " out of order");
    // The run failed without any of the counts above, and the fault still gets a name.
    if (parts.empty()) parts.push_back("no frame placed in the sequence");
    for (const std::string& part : parts) s.fault += (s.fault.empty() ? "" : "; ") + part;
    return s;
}

}  // namespace tcap_gst
