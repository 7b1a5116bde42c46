// tcapverify's judge, on a thread of its own so that the pipeline never
// waits for it. The streaming thread hands it copies of frames; a few at
// most (2 by default) wait while one is judged, and a frame that finds the queue
// full is not judged: it counts as not checked (the judge's own words), and
// its counter as unknown, so that judging late never looks like a fault of
// the pipeline. A bounded queue and no waiting are the simplest design that
// cannot block: the streaming thread only copies a frame or counts it, and
// frames are judged in their order, with the frames not checked between
// them in their places.
#ifndef TCAP_GST_JUDGE_WORKER_H
#define TCAP_GST_JUDGE_WORKER_H

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "latency_stats.h"
#include "paint_log.h"
#include "verify/run_judge.h"

namespace tcap_gst {

// One frame's line, once the sequence has judged it.
struct FrameReport {
    uint32_t nFrame = 0;     // buffers since the start, 0 first
    std::string line;        // tcap-host verify's words
    bool bChecked = false;   // false: not judged
    bool bCounter = false;   // identified: its counter is known
    int64_t counter = 0;
    bool bLatency = false;   // its paint time was in the paint log
    double latencyMs = 0;    // arrival minus paint time
};

// What the run added up to, at its end.
struct RunSummary {
    uint32_t nFrames = 0, nExact = 0, nAboveThreshold = 0, nCorrupted = 0;
    uint64_t nSkipped = 0;
    uint32_t nRepeated = 0, nOutOfOrder = 0, nNotIdentified = 0, nNotChecked = 0;
    LatencySummary latency;
    double cpuMsPerFrame = 0;        // the judge's thread's CPU time per frame judged
    std::vector<std::string> lines;  // summary, faults, ... in tcap-host verify's words
    bool bPassed = false;
    std::string fault;               // when not passed: what is wrong, named
};

class JudgeWorker {
public:
    using Reporter = std::function<void(const FrameReport&)>;

    // Starts the thread. nQueued: the frames that may wait. paintLog: "" for
    // no latency. Reporter: called on the worker's thread for every frame's
    // line (null: none). Throws std::bad_alloc when frames of that size do
    // not fit in memory, std::system_error when no thread can be started.
    JudgeWorker(const tcap_host::JudgeSettings& settings, size_t nQueued, const std::string& paintLog, Reporter reporter);
    ~JudgeWorker();
    JudgeWorker(const JudgeWorker&) = delete;
    JudgeWorker& operator=(const JudgeWorker&) = delete;

    // Streaming thread: a frame's buffer (width * height * 3 bytes) to fill
    // and hand back with Give, or an empty vector when the queue is full (or
    // memory for another copy is short): then call Skip for the frame.
    std::vector<uint8_t> Take();
    void Give(std::vector<uint8_t> frame, int64_t arrivalUs);
    void Skip();

    // Waits for the frames queued, ends the run and the thread.
    RunSummary Finish();

private:
    struct Item {
        std::vector<uint8_t> frame;
        int64_t arrivalUs = 0;
        uint32_t nSkippedBefore = 0;  // frames not checked just before it
    };
    struct Pending {  // a frame whose line the sequence still holds
        bool bChecked = false, bCounter = false, bLatency = false;
        int64_t counter = 0;
        double latencyMs = 0;
    };

    void Loop();
    void JudgeItem(Item* pItem);
    void NotChecked();
    void Report();
    RunSummary Summarize() const;

    const size_t nFrameBytes_;
    const size_t nQueued_;
    tcap_host::RunJudge judge_;
    PaintLogReader paintLog_;
    bool bPaintLog_;
    Reporter reporter_;
    LatencyStats latency_;
    std::vector<std::string> lines_;
    std::deque<Pending> pending_;
    uint32_t nReported_ = 0;
    double cpuMs_ = 0;      // the judge's CPU time over the frames judged
    uint32_t nJudged_ = 0;

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_, done_;
    std::deque<Item> queue_;
    std::vector<std::vector<uint8_t>> free_;
    uint32_t nSkipped_ = 0;  // frames not checked since the last one queued
    bool bFinish_ = false, bFinished_ = false;
    RunSummary summary_;
    std::thread thread_;
};

}  // namespace tcap_gst

#endif  // TCAP_GST_JUDGE_WORKER_H
