// PSNR, the measure verify's verdicts are in: 8-bit samples against a peak
// of 255. Exact is infinite where a verdict prints it ("inf", "PSNR
// infinite"); where a search compares it with a bound, a finite 99 dB
// stands in for it.
#ifndef TCAP_HOST_VERIFY_PSNR_H
#define TCAP_HOST_VERIFY_PSNR_H

#include <math.h>

#include <limits>

namespace tcap_host {

// The stand-in for an exact fit where a finite number is needed.
constexpr double kExactPsnrDb = 99;

// The PSNR in dB of a sum of squared errors over `count` samples (count 1:
// of a mean squared error); infinite when nothing differs.
inline double Psnr(double sse, double count) {
    if (count <= 0 || sse <= 0) return std::numeric_limits<double>::infinity();
    return 10 * log10(255.0 * 255.0 * count / sse);
}

// The same, with kExactPsnrDb for an exact fit.
inline double FinitePsnr(double sse, double count) { return sse <= 0 ? kExactPsnrDb : Psnr(sse, count); }

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_PSNR_H
