// The latencies of a run's frames and what the summary says of them: the
// median, the 99th percentile, the largest and the jitter, taken as the
// standard deviation of the latency (how far a frame's latency strays from
// the run's mean).
#ifndef TCAP_GST_LATENCY_STATS_H
#define TCAP_GST_LATENCY_STATS_H

#include <stdint.h>

#include <vector>

namespace tcap_gst {

struct LatencySummary {
    uint32_t nFrames = 0;  // frames with a latency; the rest are 0 without any
    double medianMs = 0, p99Ms = 0, maxMs = 0, jitterMs = 0;
};

class LatencyStats {
public:
    void Add(double ms) { samples_.push_back(ms); }
    // Percentiles by nearest rank.
    LatencySummary Summarize() const;

private:
    std::vector<double> samples_;
};

}  // namespace tcap_gst

#endif  // TCAP_GST_LATENCY_STATS_H
