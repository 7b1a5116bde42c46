// Frames for verify's tests: the plug-in's painting of a counter and tick
// count, and the same with every byte moved a little, as coding noise.
#ifndef TCAP_HOST_TESTS_TEST_FRAMES_H
#define TCAP_HOST_TESTS_TEST_FRAMES_H

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "fast_paths.h"

namespace tcap_host {

inline std::vector<uint8_t> Plasma(int32_t w, int32_t h, int32_t d, int32_t t1) {
    std::vector<uint8_t> frame(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    tcap::PaintPlasma(frame.data(), w, h, d, t1);
    return frame;
}

// Every byte moved by up to +-amplitude, from a fixed sequence of numbers
// that `start` picks (a linear congruential generator, the same on every run).
inline std::vector<uint8_t> Noisy(std::vector<uint8_t> frame, int amplitude, uint32_t start) {
    uint32_t state = start;
    for (uint8_t& b : frame) {
        state = state * 1103515245u + 12345u;
        const int v = b + static_cast<int>((state >> 24) % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
        b = static_cast<uint8_t>(std::min(255, std::max(0, v)));
    }
    return frame;
}

}  // namespace tcap_host

#endif  // TCAP_HOST_TESTS_TEST_FRAMES_H
