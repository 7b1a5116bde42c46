// The least-squares fit of recorded samples a by painted ones p through a
// gain and an offset, as verify's searches score a line or a strip: a
// level shift or a range mistake moves every candidate alike and costs
// nothing, so it cannot outweigh the palette steps that tell candidates
// apart. The gain is kept between kMinGain and kMaxGain.
#ifndef TCAP_HOST_VERIFY_GAIN_FIT_H
#define TCAP_HOST_VERIFY_GAIN_FIT_H

#include <algorithm>

namespace tcap_host {

struct GainFit {
    static constexpr double kMinGain = 0.75;
    static constexpr double kMaxGain = 1.33;

    double sa = 0, sp = 0, saa = 0, spp = 0, sap = 0, n = 0;  // sums of a, p, a^2, p^2, a p; samples

    void Add(double a, double p) { sa += a, sp += p, saa += a * a, spp += p * p, sap += a * p, n += 1; }

    // The sum of squared residuals after the best gain and offset;
    // bFreeGain false: after the best offset alone.
    double Residual(bool bFreeGain = true) const {
        if (n == 0) return 0;
        const double caa = saa - sa * sa / n, cpp = spp - sp * sp / n, cap = sap - sa * sp / n;
        const double gain = !bFreeGain ? 1 : cpp > 0 ? std::min(kMaxGain, std::max(kMinGain, cap / cpp)) : 0;
        return std::max(0.0, caa - 2 * gain * cap + gain * gain * cpp);
    }
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_GAIN_FIT_H
