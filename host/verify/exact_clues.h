// What a byte-exact plasma frame's first pixel and edges say of its
// counter and tick count before anything is painted. Pixel (0, 0) reads
// blue entry 0 with green and red at the counter's offsets d and 2d, so it
// gives the few values of d modulo 256 that fit. Row 0 holds the column
// wave alone, s = x + A sin(x / 20), and column 0 the row wave alone,
// s = y + B sin(y / 20): for each residue, a scan over A and B counts the
// pixels each amplitude misses and keeps the intervals that miss fewest.
// CounterTickRanges (plasma_waves.h) turns them into tick counts per
// counter; the lossy search reads the same amplitudes by least squares
// (wave_fit.h), since a lossy frame's bytes cannot be matched.
#ifndef TCAP_HOST_VERIFY_EXACT_CLUES_H
#define TCAP_HOST_VERIFY_EXACT_CLUES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "verify/painter.h"
#include "verify/plasma_waves.h"

namespace tcap_host {

// The amplitudes that reproduce row 0 (the column wave) and column 0 (the
// row wave); everything where a line is too short or fits none well.
struct EdgeAmplitudes {
    Interval column, row;
};

class ExactClues {
public:
    explicit ExactClues(const Painter& painter);

    // Values of d modulo 256 that the first pixel allows.
    std::vector<int> CounterResidues(const uint8_t* pFrame) const;

    // The edges' amplitudes for d = k modulo 256.
    EdgeAmplitudes Amplitudes(const uint8_t* pFrame, int k) const;

private:
    Interval Amplitude(const uint8_t* p, size_t stride, int32_t n, int k) const;

    int32_t nWidth_, nHeight_;
    size_t nRowBytes_;
    const uint8_t *blue_, *green_, *red_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_EXACT_CLUES_H
