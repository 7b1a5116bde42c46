// Which vector loops verify's sums run on this CPU: the plain loops, SSE2
// (every x86-64 CPU) or AVX2, chosen at run time. Every level gives the
// same sums to the last bit; tests ask for each in turn.
#ifndef TCAP_HOST_VERIFY_SIMD_LEVEL_H
#define TCAP_HOST_VERIFY_SIMD_LEVEL_H

namespace tcap_host {

enum class SimdLevel { kPlain, kSse2, kAvx2 };

// The fastest level this build and CPU run: AVX2 where an x86-64 CPU (and
// its operating system) has it, else SSE2 on x86-64; the plain loops in
// other builds (i386).
SimdLevel BestSimdLevel();

// "plain", "SSE2", "AVX2".
const char* SimdLevelName(SimdLevel level);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_SIMD_LEVEL_H
