// The plasma's coarse structure read from a lossy frame: the amplitudes of
// the column and row waves and the frame counter modulo 256, fitted to row 0
// and column 0 in least squares. Row 0 holds the column wave alone,
// s = x + A sin(x / 20), column 0 the row wave alone, s = y + B sin(y / 20);
// blue reads the palette at s for every counter, so it gives A and B on its
// own, and then green (at s + d) and red (at s + 2d) give d modulo 256.
#ifndef TCAP_HOST_VERIFY_WAVE_FIT_H
#define TCAP_HOST_VERIFY_WAVE_FIT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "verify/plasma_waves.h"

namespace tcap_host {

struct WaveFit {
    bool bValid = false;        // false: the lines fit no wave (not a plasma frame)
    Interval column = {0, 0};   // amplitudes A that fit row 0
    Interval row = {0, 0};      // amplitudes B that fit column 0
    double a = 0, b = 0;        // the best fits of A and B, with the best residue
    std::vector<int> residues;  // d modulo 256, best first
};

// pFrame: packed bgr24, nWidth x nHeight; the palettes of the painter.
WaveFit FitWaves(const uint8_t* pFrame, int32_t nWidth, int32_t nHeight, const uint8_t* blue, const uint8_t* green,
                 const uint8_t* red);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_WAVE_FIT_H
