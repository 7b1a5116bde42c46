#include "verify/simd_level.h"

namespace tcap_host {

SimdLevel BestSimdLevel() {
#if defined(__x86_64__)
    // The compiler's check includes the operating system's saving of the
    // AVX registers.
    static const SimdLevel best = __builtin_cpu_supports("avx2") ? SimdLevel::kAvx2 : SimdLevel::kSse2;
    return best;
#else
    return SimdLevel::kPlain;
#endif
}

const char* SimdLevelName(SimdLevel level) {
    switch (level) {
        case SimdLevel::kPlain: return "plain";
        case SimdLevel::kSse2: return "SSE2";
        case SimdLevel::kAvx2: return "AVX2";
    }
    return "plain";
}

}  // namespace tcap_host
