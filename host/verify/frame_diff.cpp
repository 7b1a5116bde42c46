#include "verify/frame_diff.h"

#include <string.h>

#include <algorithm>

#include "verify/sums_avx2.h"

namespace tcap_host {

namespace {

constexpr size_t kChunk = 4096;

// Bytes that differ and their squared differences over len bytes (at most
// kChunk: 4096 * 255^2 fits), 32 at a time with AVX2 when `level` is kAvx2.
// A whole chunk is a loop of known length, which compilers turn into vector
// code.
void ChunkSums(SimdLevel level, const uint8_t* a, const uint8_t* b, size_t len, uint32_t* pN, uint32_t* pSse) {
    uint32_t n = 0, sse = 0;
    const size_t done = level == SimdLevel::kAvx2 ? avx2::ByteSums(a, b, len, &n, &sse) : 0;
    auto add = [&](size_t i) {
        const int e = static_cast<int>(a[i]) - static_cast<int>(b[i]);
        n += e != 0;
        sse += static_cast<uint32_t>(e * e);
    };
    if (done == 0 && len == kChunk) {
        for (size_t i = 0; i < kChunk; ++i) add(i);
    } else {
        for (size_t i = done; i < len; ++i) add(i);
    }
    *pN = n;
    *pSse = sse;
}

}  // namespace

uint64_t CountDiffering(const uint8_t* a, const uint8_t* b, size_t n) {
    // In runs of a known length, which compilers turn into vector code.
    constexpr size_t kRun = 64;
    uint64_t count = 0;
    size_t i = 0;
    for (; i + kRun <= n; i += kRun) {
        uint32_t run = 0;
        for (size_t j = 0; j < kRun; ++j) run += a[i + j] != b[i + j];
        count += run;
    }
    for (; i < n; ++i) count += a[i] != b[i];
    return count;
}

Diff Compare(const uint8_t* a, const uint8_t* b, size_t begin, size_t end, SimdLevel level) {
    Diff diff;
    uint64_t n = 0, sse = 0;
    for (size_t at = begin; at < end; at += kChunk) {
        const size_t len = std::min(kChunk, end - at);
        if (memcmp(a + at, b + at, len) == 0) continue;
        uint32_t chunkN = 0, chunkSse = 0;
        ChunkSums(level, a + at, b + at, len, &chunkN, &chunkSse);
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

}  // namespace tcap_host
