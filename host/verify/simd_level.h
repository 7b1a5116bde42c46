// Which vector loops verify's sums run on this CPU: the plain loops, SSE2
// (x86-64 builds, where every CPU has it) or AVX2 (x86-64 and i386 builds,
// where the CPU has it), chosen at run time. Every level gives the same sums
// to the last bit; tests ask for each in turn.
#ifndef TCAP_HOST_VERIFY_SIMD_LEVEL_H
#define TCAP_HOST_VERIFY_SIMD_LEVEL_H

namespace tcap_host {

enum class SimdLevel { kPlain, kSse2, kAvx2 };

// Whether this build has loops of `level` and this CPU (and its operating
// system) runs them.
bool RunsSimdLevel(SimdLevel level);

// The widest level RunsSimdLevel allows.
SimdLevel BestSimdLevel();

// "plain", "SSE2", "AVX2".
const char* SimdLevelName(SimdLevel level);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_SIMD_LEVEL_H
