// The plasma's two waves, worked backwards: which tick counts give a wave
// of a wanted amplitude. The constants are the plug-in's own
// (plasma_constants.h), as doubles.
#ifndef TCAP_HOST_VERIFY_PLASMA_WAVES_H
#define TCAP_HOST_VERIFY_PLASMA_WAVES_H

#include <stdint.h>

#include <vector>

#include "plasma_constants.h"

namespace tcap_host {

constexpr double kMaxAmplitude = static_cast<double>(tcap::plasma::kAmplitude);
constexpr double kWavelength = static_cast<double>(tcap::plasma::kWavelength);
constexpr double kColumnPeriod = static_cast<double>(tcap::plasma::kColumnSwellMs);  // ms
constexpr double kRowPeriod = static_cast<double>(tcap::plasma::kRowSwellMs);        // ms

// The largest amplitude of each wave for frame counter d (before the swell
// of the tick count).
double ColumnAmplitude(double d);
double RowAmplitude(double d);

struct Interval {
    double lo, hi;
};

struct Range {
    int64_t lo, hi;  // inclusive
};

// The painter's byte of a sum: truncated toward zero, low 8 bits.
inline uint8_t TruncByte(double v) { return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(v))); }

// Tick counts T in [lo, hi] with amp * sin^2(T / period) inside `want`,
// as sorted ranges widened by a millisecond on each side.
std::vector<Range> TickRanges(double amp, Interval want, double period, int64_t lo, int64_t hi);

// The tick counts in both sorted lists of ranges.
std::vector<Range> Intersect(const std::vector<Range>& a, const std::vector<Range>& b);

// The tick counts in [lo, hi] at which counter d's column and row waves
// have amplitudes inside `column` and `row`: what a frame's edges say of
// its tick count, once its counter is chosen.
std::vector<Range> CounterTickRanges(double d, Interval column, Interval row, int64_t lo, int64_t hi);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_PLASMA_WAVES_H
