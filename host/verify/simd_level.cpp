#include "verify/simd_level.h"

namespace tcap_host {

bool RunsSimdLevel(SimdLevel level) {
#if defined(__x86_64__)
    constexpr bool kSse2Built = true;
#else
    constexpr bool kSse2Built = false;
#endif
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check includes the operating system's saving of the
    // AVX registers. Initialised here too: a module's constructors may run
    // before the one that would do it.
    __builtin_cpu_init();
    const bool bAvx2 = __builtin_cpu_supports("avx2") != 0;
#else
    const bool bAvx2 = false;
#endif
    return level == SimdLevel::kPlain || (level == SimdLevel::kSse2 && kSse2Built) || (level == SimdLevel::kAvx2 && bAvx2);
}

SimdLevel BestSimdLevel() {
    static const SimdLevel best = RunsSimdLevel(SimdLevel::kAvx2)   ? SimdLevel::kAvx2
                                  : RunsSimdLevel(SimdLevel::kSse2) ? SimdLevel::kSse2
                                                                    : SimdLevel::kPlain;
    return best;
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
