#include "verify/frame_diff.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <limits>

namespace tcap_host {

Diff Compare(const uint8_t* a, const uint8_t* b, size_t begin, size_t end) {
    constexpr size_t kChunk = 4096;
    Diff diff;
    uint64_t n = 0, sse = 0;
    for (size_t at = begin; at < end; at += kChunk) {
        const size_t len = std::min(kChunk, end - at);
        if (memcmp(a + at, b + at, len) == 0) continue;
        uint32_t chunkN = 0, chunkSse = 0;  // at most 4096 * 255^2: fits
        for (size_t i = at; i < at + len; ++i) {
            const int e = static_cast<int>(a[i]) - static_cast<int>(b[i]);
            chunkN += e != 0;
            chunkSse += static_cast<uint32_t>(e * e);
        }
        if (diff.first < 0) {
            size_t i = at;
            while (a[i] == b[i]) ++i;
            diff.first = static_cast<int64_t>(i);
        }
        n += chunkN;
        sse += chunkSse;
    }
    diff.nBytes = n;
    diff.sse = static_cast<double>(sse);
    return diff;
}

double Psnr(double sse, double nBytes) {
    if (sse <= 0) return std::numeric_limits<double>::infinity();
    return 10 * log10(255.0 * 255.0 * nBytes / sse);
}

}  // namespace tcap_host
