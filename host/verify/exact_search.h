// The search for the frame counter d and tick count T1 that reproduce a
// recorded plasma frame byte for byte, with the plug-in's own painter.
//
// How a plasma frame is identified. Pixel (0, 0) always reads blue entry 0
// with green and red at the counter's offsets d and 2d, so it gives the few
// values of d modulo 256 that fit. The frame expected next (the counter after
// the last one found, the tick count one usual step on) is painted first,
// which settles most frames at the cost of one painting. Otherwise the
// frame's edges give the intervals of both waves' amplitudes (exact_clues.h),
// with A = 150 cos(d / 23) sin^2(T1 / 71000) across and
// B = 150 sin(d / 10) sin^2(T1 / 60000) down. For each counter d that fits,
// nearest the expected one first, the two intervals turn into the tick
// counts that give such amplitudes (two ranges per period of each sine,
// intersected). Within a range, the pixels
// that differ from a painting say which way and how far to move the tick
// count (tick_moves.h); a scan of tick counts around settles it, on a narrow strip of the
// frame before a whole painting. A frame painted with the plug-in's own
// painter that equals the recording byte for byte is the proof; a frame that
// no candidate reproduces is judged against the closest one.
#ifndef TCAP_HOST_VERIFY_EXACT_SEARCH_H
#define TCAP_HOST_VERIFY_EXACT_SEARCH_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "verify/exact_clues.h"
#include "verify/painter.h"
#include "verify/plasma_waves.h"
#include "verify/search_types.h"
#include "verify/tick_moves.h"

namespace tcap_host {

class ExactSearch {
public:
    // How far either way of the expected tick count a first scan looks (ms).
    static constexpr int64_t kNearMs = 64;

    explicit ExactSearch(Painter& painter);

    // The (d, T1) whose painting equals the frame (in the painter's layout),
    // or the closest found; bValid false when the first pixel fits no counter.
    Candidate Identify(const uint8_t* pFrame, const SearchHint& hint);

    // The tick count in [lo, hi] that reproduces rows [firstRow, height)
    // for counter d, nearest `from`.
    Candidate Scan(const uint8_t* pFrame, int32_t d, int64_t from, int64_t lo, int64_t hi, int32_t firstRow, int64_t reach);

    // The tick counts in [lo, hi] around t1 whose painting of counter d
    // equals the frame in its top `rows` rows (all: -1), as the painting of
    // (d, t1) does: where the waves are flat, many do, and the frame tells
    // its tick count only as that range.
    Range TickSpan(const uint8_t* pFrame, int32_t d, int32_t t1, int64_t lo, int64_t hi, int32_t rows = -1);

    // Rows from the top that equal the painting of c.
    int32_t LeadingRows(const uint8_t* pFrame, const Candidate& c);

    // Whether the bytes that differ from c's painting are the frame's own
    // (damage, an overlay) rather than the waves' (another tick count).
    bool OwnBytes(const uint8_t* pFrame, const Candidate& c) { return moves_.OwnBytes(pFrame, c); }

    // Whether a is the better explanation of a frame than b.
    static bool Better(const Candidate& a, const Candidate& b);

private:
    Candidate Try(const uint8_t* pFrame, int32_t d, int64_t t1, size_t begin, size_t end);
    bool Reproduces(const uint8_t* pFrame, int32_t d, int64_t t1, int32_t rows);
    uint64_t RegionDiff(const uint8_t* pFrame, int32_t d, int64_t t1, int32_t firstRow);
    Candidate Reach(const uint8_t* pFrame, int32_t d, int64_t from, int64_t lo, int64_t hi);
    bool NearExpected(const uint8_t* pFrame, const SearchHint& hint, Candidate* pBest);
    void SearchCounters(const uint8_t* pFrame, const SearchHint& hint, const std::vector<int>& ks, Candidate* pBest);

    Painter& painter_;
    int32_t nWidth_, nHeight_;
    size_t nRowBytes_, nFrameBytes_;
    const ExactClues clues_;
    TickMoves moves_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_EXACT_SEARCH_H
