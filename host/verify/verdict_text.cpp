#include "verify/verdict_text.h"

#include <math.h>
#include <stdio.h>

#include <vector>

#include "verify/frame_diff.h"

namespace tcap_host {

namespace {

const char* const kChannelNames[3] = {"blue", "green", "red"};
const char* const kSolidNames[4] = {"", "Red", "Green", "Blue"};

std::string StrideDetail(const FrameVerdict& v, int32_t nWidth) {
    char sz[160];
    const int32_t expected = nWidth * 3;
    snprintf(sz, sizeof sz, "rows %s to %d bytes, not %d (wrong stride)", v.rowBytes > expected ? "padded" : "cut", v.rowBytes,
             expected);
    return sz;
}

std::string TornDetail(const FrameVerdict& v, int32_t) {
    char sz[160];
    snprintf(sz, sizeof sz, "torn: rows 0-%d from counter %d, rows %d on from counter %d (T1 %d)", v.tornRow - 1, v.d, v.tornRow,
             v.tornD, v.tornT1);
    return sz;
}

// Every fault verify names, in the order a frame's line and the summary
// give them: its name in the summary, and on a frame's line the name or,
// where there is one, the detail.
const struct FaultName {
    uint32_t bit;
    const char* pszName;
    std::string (*Detail)(const FrameVerdict&, int32_t nWidth);
} kFaultNames[] = {
    {kFaultSwapped, "red and blue swapped", nullptr},
    {kFaultFlipped, "vertically flipped", nullptr},
    {kFaultStride, "wrong stride", StrideDetail},
    {kFaultTorn, "torn", TornDetail},
};

// The closing part of a frame's line: how it compares with its painting.
std::string Difference(const FrameVerdict& v, int32_t nWidth, double lossyThreshold, bool bFaults) {
    char sz[160];
    if (lossyThreshold > 0) {
        if (v.nDiffBytes == 0) return "exact";
        snprintf(sz, sizeof sz, "PSNR %.1f dB%s", v.psnr, v.psnr < lossyThreshold ? ", below the threshold" : "");
        return sz;
    }
    if (v.nDiffBytes == 0) {
        if (!bFaults) return "exact";
        if (isinf(v.psnr)) return "otherwise exact";
        snprintf(sz, sizeof sz, "otherwise exact (PSNR %.1f dB as recorded)", v.psnr);
        return sz;
    }
    const int64_t pixel = v.firstDiff / 3;
    snprintf(sz, sizeof sz, "%llu byte%s differ%s, first at pixel (%lld, %lld) %s; PSNR %.1f dB",
             static_cast<unsigned long long>(v.nDiffBytes), v.nDiffBytes == 1 ? "" : "s", v.nDiffBytes == 1 ? "s" : "",
             static_cast<long long>(pixel % nWidth), static_cast<long long>(pixel / nWidth), kChannelNames[v.firstDiff % 3],
             v.psnr);
    return sz;
}

}  // namespace

std::string FormatVerdict(uint32_t nIndex, const FrameVerdict& v, int32_t nWidth, double lossyThreshold) {
    char sz[160];
    snprintf(sz, sizeof sz, "frame %4u  ", nIndex);
    std::string line = sz;
    if (v.kind == FrameKind::kUnknown) {
        snprintf(sz, sizeof sz, "not identified: no plasma or solid frame starts with its first pixel (%d, %d, %d)",
                 v.firstPixel[0], v.firstPixel[1], v.firstPixel[2]);
        return line + sz;
    }
    if (v.kind == FrameKind::kSolid) {
        line += std::string("solid ") + kSolidNames[v.solidInput];
        if (v.nDiffBytes != 0 && lossyThreshold <= 0) line += " not uniform:";
    } else {
        snprintf(sz, sizeof sz, "d %-7d T1 %-9d", v.d, v.t1);
        line += sz;
    }
    std::vector<std::string> parts;
    for (const FaultName& fault : kFaultNames) {
        if (v.faults & fault.bit) parts.push_back(fault.Detail ? fault.Detail(v, nWidth) : fault.pszName);
    }
    parts.push_back(Difference(v, nWidth, lossyThreshold, !parts.empty()));
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : " ") + parts[i];
    return line;
}

uint64_t VerifyTally::Skipped() const {
    if (seen.empty()) return 0;
    return static_cast<uint64_t>(*seen.rbegin() - *seen.begin() + 1) - seen.size();
}

std::string SequenceNote(const VerifyTally& tally, int64_t d) {
    if (!tally.bAny) return "";
    if (d == tally.maxD) return "; repeats counter " + std::to_string(d) + " (duplicated frame)";
    if (d < tally.maxD) return "; out of order: counter " + std::to_string(d) + " after " + std::to_string(tally.maxD);
    if (d == tally.maxD + 1) return "";
    const int64_t n = d - tally.maxD - 1;
    return "; counter" + std::string(n > 1 ? "s " : " ") + std::to_string(tally.maxD + 1) +
           (n > 1 ? " to " + std::to_string(d - 1) : "") + " skipped (" + std::to_string(n) + (n > 1 ? " frames" : " frame") +
           " dropped)";
}

std::string FormatSummary(const VerifyTally& t, int32_t nWidth, int32_t nHeight, bool bLossy) {
    char sz[256];
    const uint32_t nBad = t.nFrames - t.nGood;
    snprintf(sz, sizeof sz, "summary: %u frame%s %dx%d: %u %s, %u corrupted", t.nFrames, t.nFrames == 1 ? "" : "s", nWidth,
             nHeight, t.nGood, bLossy ? "above the threshold" : "exact", nBad);
    std::string text = sz;
    if (t.nSolid > 0) text += " (" + std::to_string(t.nSolid) + " solid)";
    if (!t.seen.empty()) {
        snprintf(sz, sizeof sz, "; counters %lld to %lld: %llu skipped (dropped frames), %u repeated (duplicated), %u out of order",
                 static_cast<long long>(*t.seen.begin()), static_cast<long long>(*t.seen.rbegin()),
                 static_cast<unsigned long long>(t.Skipped()), t.nRepeated, t.nOutOfOrder);
        text += sz;
    }
    if (t.totalBytes > 0) {
        const double psnr = Psnr(t.totalSse, t.totalBytes);
        if (isinf(psnr)) {
            text += "; PSNR infinite";
        } else {
            snprintf(sz, sizeof sz, "; PSNR %.1f dB", psnr);
            text += sz;
        }
    }
    return text;
}

std::string FormatFaultCounts(const VerifyTally& t) {
    std::string text;
    for (const FaultName& fault : kFaultNames) {
        const auto it = t.faults.find(fault.bit);
        if (it == t.faults.end()) continue;
        const VerifyTally::FaultCount& count = it->second;
        text += (text.empty() ? "faults: " : "; ") + std::string(fault.pszName) + " in " + std::to_string(count.nFrames) +
                " frame" + (count.nFrames == 1 ? "" : "s") + " from frame " + std::to_string(count.nFirst);
    }
    return text;
}

}  // namespace tcap_host
