// The plasma's constants, in one place: the reference painter
// (reference_painters.cpp), the fast painter's set-up (plasma_fast.cpp) and
// tcap-host verify, which works the waves backwards from a recorded frame,
// all read them from here. Changing one changes every frame: tests/golden_test fails.
//
// For frame counter d and tick count T1, pixel (x, y) reads the palettes at
//   s = x + A sin(x / kWavelength) + y + B sin(y / kWavelength), with
//   A = kAmplitude cos(d / kColumnCounterDivisor) sin^2(T1 / kColumnSwellMs),
//   B = kAmplitude sin(d / kRowCounterDivisor) sin^2(T1 / kRowSwellMs).
#ifndef TCAP_PLASMA_CONSTANTS_H
#define TCAP_PLASMA_CONSTANTS_H

#include <stdint.h>

namespace tcap {
namespace plasma {

constexpr long double kAmplitude = 150.0L;            // pixels, at most, that a wave moves a palette index
constexpr long double kWavelength = 20.0L;            // the waves' divisor of x and y
constexpr long double kColumnCounterDivisor = 23.0L;  // A's divisor of the frame counter
constexpr long double kRowCounterDivisor = 10.0L;     // B's divisor of the frame counter
constexpr long double kColumnSwellMs = 71000.0L;      // A's divisor of the tick count
constexpr long double kRowSwellMs = 60000.0L;         // B's divisor of the tick count

}  // namespace plasma

// The solid inputs' pixels, as blue, green, red bytes.
constexpr uint8_t kSolidRed[3] = {0, 0, 255};
constexpr uint8_t kSolidGreen[3] = {0, 255, 0};
constexpr uint8_t kSolidBlue[3] = {255, 0, 0};

}  // namespace tcap

#endif  // TCAP_PLASMA_CONSTANTS_H
