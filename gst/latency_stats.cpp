/*
 * Summarizes a run's latencies by sorting a copy of the samples, reading nearest-rank percentiles
 * from it and taking the population standard deviation as the jitter.
 */
#include "latency_stats.h"

#include <math.h>

#include <algorithm>
#include <numeric>

namespace tcap_gst {

namespace {

// The sample of rank ceil(p * n) in sorted order (1 the first).
double Percentile(const std::vector<double>& sorted, double p) {
    const size_t n = sorted.size();
    // With ten samples, p 0.5 gives rank 5 and p 0.99 gives ceil(9.9) = 10; the rank is kept
    // within 1 to n.
    const size_t rank = std::max<size_t>(1, static_cast<size_t>(ceil(p * static_cast<double>(n))));
    return sorted[std::min(rank, n) - 1];
}

}  // namespace

LatencySummary LatencyStats::Summarize() const {
    LatencySummary s;
    if (samples_.empty()) return s;
    std::vector<double> sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    s.nFrames = static_cast<uint32_t>(sorted.size());
    s.medianMs = Percentile(sorted, 0.5);
    s.p99Ms = Percentile(sorted, 0.99);
    s.maxMs = sorted.back();
    const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(sorted.size());
    const double squares =
        std::accumulate(sorted.begin(), sorted.end(), 0.0, [mean](double sum, double ms) { return sum + (ms - mean) * (ms - mean); });
    // The sum is divided by n, not n - 1: samples of 10 and 12 ms have a mean of 11 and a jitter
    // of 1 ms.
    s.jitterMs = sqrt(squares / static_cast<double>(sorted.size()));
    return s;
}

}  // namespace tcap_gst
