// The size guess: the likeliest widths first, by how smoothly the first
// rows follow on when read at each (rows of the plasma change little from
// one to the next, rows of a wrong width are another part of the picture),
// then at each the tallest heights, since the top rows of a frame are a
// painting of any smaller height too. verify runs it only when the size
// given failed, so its few full checks cost nothing on a good run.
#include "verify/size_guess.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>
#include <new>

#include "verify/tracking.h"

namespace tcap_host {

namespace {

// The usual frame sizes of capture pipelines.
const FrameSize kUsualSizes[] = {
    {160, 120},  {176, 144},  {320, 240},   {352, 288},   {640, 360},   {640, 480},   {720, 480},   {720, 576},   {768, 576},
    {800, 600},  {1024, 576}, {1024, 768},  {1280, 720},  {1280, 960},  {1280, 1024}, {1366, 768},  {1600, 900},  {1600, 1200},
    {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160},
};

constexpr size_t kWidthsTried = 2;     // the smoothest widths
constexpr size_t kHeightsTried = 3;    // at each width, tallest first
constexpr int32_t kRowsCompared = 32;  // rows that measure smoothness, at most
constexpr int32_t kMinRows = 4;        // rows a width needs in the bytes kept
constexpr size_t kBytesCompared = 1536;  // bytes of a row compared, at most

uint64_t Bytes(int32_t w, int32_t h) { return static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 3; }

// The mean change of a byte from one row to the next, reading the bytes
// as rows w pixels wide.
double RowChange(const std::vector<uint8_t>& head, int32_t w) {
    const size_t row = static_cast<size_t>(w) * 3;
    const size_t rows = std::min(static_cast<size_t>(kRowsCompared), head.size() / row);
    const size_t step = std::max<size_t>(1, row / kBytesCompared);
    uint64_t sum = 0, n = 0;
    for (size_t y = 0; y + 1 < rows; ++y) {
        for (size_t i = 0; i < row; i += step, ++n) sum += static_cast<uint64_t>(abs(head[(y + 1) * row + i] - head[y * row + i]));
    }
    return n ? static_cast<double>(sum) / static_cast<double>(n) : 1e9;
}

std::vector<int32_t> CandidateWidths(const std::vector<uint8_t>& head, const SizeClues& clues) {
    std::vector<int32_t> widths = {clues.given.nWidth};
    for (const FrameSize& size : kUsualSizes) widths.push_back(size.nWidth);
    if (clues.rowBytes > 0 && clues.rowBytes % 3 == 0) widths.push_back(clues.rowBytes / 3);
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    widths.erase(std::remove_if(widths.begin(), widths.end(),
                                [&](int32_t w) { return w <= 0 || head.size() / (static_cast<size_t>(w) * 3) < kMinRows; }),
                 widths.end());
    std::vector<std::pair<double, int32_t>> ranked;
    ranked.reserve(widths.size());
    for (const int32_t w : widths) ranked.emplace_back(RowChange(head, w), w);
    std::sort(ranked.begin(), ranked.end());
    widths.clear();
    for (size_t i = 0; i < std::min(kWidthsTried, ranked.size()); ++i) widths.push_back(ranked[i].second);
    return widths;
}

// Heights for width w: the usual ones, the one given, and those from a
// quarter of w to w whose frames divide the recording (capture is
// landscape); only those that divide it when some do; the usual ones
// first, then the tallest.
std::vector<int32_t> CandidateHeights(int32_t w, const std::vector<uint8_t>& head, const SizeClues& clues) {
    std::vector<int32_t> heights = {clues.given.nHeight};
    for (const FrameSize& size : kUsualSizes) {
        if (size.nWidth == w) heights.push_back(size.nHeight);
    }
    const uint64_t row = Bytes(w, 1);
    if (clues.nTotalBytes % row == 0) {
        const uint64_t rows = clues.nTotalBytes / row;
        for (int32_t h = std::max(1, w / 4); h <= w && static_cast<uint64_t>(h) <= rows; ++h) {
            if (rows % static_cast<uint64_t>(h) == 0) heights.push_back(h);
        }
    }
    const auto divides = [&](int32_t h) { return clues.nTotalBytes > 0 && clues.nTotalBytes % Bytes(w, h) == 0; };
    heights.erase(std::remove_if(heights.begin(), heights.end(),
                                 [&](int32_t h) {
                                     return h <= 0 || Bytes(w, h) > head.size() ||
                                            (w == clues.given.nWidth && h == clues.given.nHeight);
                                 }),
                  heights.end());
    if (std::any_of(heights.begin(), heights.end(), divides)) {
        heights.erase(std::remove_if(heights.begin(), heights.end(), [&](int32_t h) { return !divides(h); }), heights.end());
    }
    std::sort(heights.rbegin(), heights.rend());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    // The usual sizes first: a long recording's bytes divide at many heights.
    const auto usual = [w](int32_t h) {
        return std::any_of(std::begin(kUsualSizes), std::end(kUsualSizes), [&](const FrameSize& s) { return s.nWidth == w && s.nHeight == h; });
    };
    std::stable_partition(heights.begin(), heights.end(), usual);
    if (heights.size() > kHeightsTried) heights.resize(kHeightsTried);
    return heights;
}

// Whether the first bytes kept are one pixel over and over: a flat frame
// reads the same at every size.
bool Flat(const std::vector<uint8_t>& head) {
    for (size_t i = 3; i < head.size(); ++i) {
        if (head[i] != head[i % 3]) return false;
    }
    return true;
}

// A plasma frame found in order, without a fault: byte for byte, or above
// the threshold with --lossy. A solid frame reads the same at every size
// and proves none.
bool Proves(const FrameVerdict& v, const SizeClues& clues) {
    if (!v.Placed() || v.faults != 0) return false;
    return clues.bLossy ? v.bPlanes && v.planes.LowestPsnr() >= clues.threshold : v.Exact();
}

}  // namespace

bool ProveFrameSize(const std::vector<uint8_t>& head, const SizeClues& clues, SizeProof* pProof) {
    const TickTracker tracker({}, TickTracker::Bounds());
    if (Flat(head)) return false;
    for (const int32_t w : CandidateWidths(head, clues)) {
        for (const int32_t h : CandidateHeights(w, head, clues)) {
            try {
                FrameVerifier verifier(w, h, clues.bLossy);
                const FrameVerdict v = verifier.Check(head.data(), tracker.Hint(0), clues.threshold);
                if (!Proves(v, clues)) continue;
                pProof->size = {w, h};
                pProof->verdict = v;
                return true;
            } catch (const std::bad_alloc&) {
                continue;
            }
        }
    }
    return false;
}

std::string FormatSizeProof(const SizeProof& proof) {
    const std::string size = SizeText(proof.size);
    char sz[160];
    snprintf(sz, sizeof sz, "the plasma's d %d T1 %d, %s", proof.verdict.d, proof.verdict.t1,
             proof.verdict.Exact() ? "byte for byte" : "above the threshold");
    return "the frames are probably " + size + " (--size " + size + "): read so, the first frame is " + sz;
}

}  // namespace tcap_host
