// What the pixels of a frame that differ from a painting of counter d say
// of the tick count. Each pixel's sum s = x + A sin(x / 20) + y + B sin(y / 20)
// indexes the palettes; a recorded pixel that reads them a step or three
// from where the painting does wants its sum moved there, and since the
// amplitudes A and B follow the tick count, so does the sum: the moves that
// most such pixels agree on give the tick count worth painting next. Where
// fewer than half of the differing pixels read the palettes so, no tick
// count mends them: the bytes are the frame's own (damage, an overlay).
#ifndef TCAP_HOST_VERIFY_TICK_MOVES_H
#define TCAP_HOST_VERIFY_TICK_MOVES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "verify/painter.h"
#include "verify/search_types.h"

namespace tcap_host {

// A pixel that differs from a painting: its sum without the waves (x + y),
// the sines the waves' amplitudes multiply, and the whole part of the sum
// it reads, lo: its sum must lie in [lo, lo + 1).
struct SumTarget {
    double base, sx, sy, lo;
};

// Both waves' amplitudes at a tick count, and their rates of change.
struct WavesAt {
    double a, b, ga, gb;
};

class TickMoves {
public:
    explicit TickMoves(Painter& painter);

    // The tick count that the pixels of rows from byte `begin` on, where
    // they differ from the painting of (d, t1), call for; false when they
    // call for no move. The painting of (d, t1) must be the last one painted.
    bool Predict(const uint8_t* pFrame, int32_t d, int32_t t1, size_t begin, int64_t* pT);

    // Whether the bytes that differ from c's painting are the frame's own.
    bool OwnBytes(const uint8_t* pFrame, const Candidate& c);

private:
    bool Targets(const uint8_t* pFrame, int32_t d, int32_t t1, size_t begin, std::vector<SumTarget>* pTargets);

    Painter& painter_;
    int32_t nWidth_, nHeight_;
    size_t nRowBytes_;
    const uint8_t *blue_, *green_, *red_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_TICK_MOVES_H
