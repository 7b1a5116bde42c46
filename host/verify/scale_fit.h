// The scale of the plasma along lines of a recorded picture: each pixel's
// palette index (the nearest of the 256 colours of one counter d modulo
// 256), unwrapped along the line, fitted by least squares to
//   u(X) = X / f + c + p sin(X / (20 f)) + q cos(X / (20 f))
// for each f of a grid (see geometry.h for what the terms are).
#ifndef TCAP_HOST_VERIFY_SCALE_FIT_H
#define TCAP_HOST_VERIFY_SCALE_FIT_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <limits>
#include <vector>

#include "tcap_internal.h"
#include "verify/plasma_waves.h"

namespace tcap_host {

// The plug-in's three palettes.
struct Palettes {
    uint8_t blue[256] = {}, green[256] = {}, red[256] = {};
    Palettes() { tcap::BuildPalettes(blue, green, red); }
};

// The colour of each palette index s for one counter d modulo 256.
struct Curve {
    uint8_t bgr[256][3] = {};
    Curve(const Palettes& p, int dm) {
        for (int k = 0; k < 256; ++k) {
            bgr[k][0] = p.blue[k];
            bgr[k][1] = p.green[(k + dm) & 255];
            bgr[k][2] = p.red[(k + 2 * dm) & 255];
        }
    }
};

// The index whose colour lies nearest the pixel; *pDistance2 its squared distance.
int Nearest(const Curve& curve, const uint8_t* pPixel, int* pDistance2);

// n pixels from pFirst, step bytes apart.
struct Line {
    const uint8_t* pFirst;
    ptrdiff_t step;
    int32_t n;
    const uint8_t* At(int32_t i) const { return pFirst + step * i; }
};

// The fit of one scale f over a set of lines: u = X / f + c + p sin(X / (20 f)) + q cos(X / (20 f)).
struct Fit {
    double f = 0, rms = std::numeric_limits<double>::infinity(), p = 0, q = 0;
    std::vector<double> c;  // per line
    double At(size_t line, double x) const {
        const double w = x / (kWavelength * f);
        return x / f + c[line] + p * sin(w) + q * cos(w);
    }
};

// The scale along a set of lines, if the plasma's indices fit it within
// coding noise and no scale nearby fits nearly as well. `firstPosition`:
// where the lines' first pixels lie from the picture's edge.
bool FitLines(const Curve& curve, const std::vector<Line>& lines, double firstPosition, Fit* pFit);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_SCALE_FIT_H
