// Runs the command given on its command line if this CPU has AVX-512 F, BW
// and VBMI with the vector state enabled by the kernel; else says so and
// exits with 77, which ctest reports as a skipped test. It asks the CPU
// through the compiler's runtime, not through the plug-in's own detection,
// which is one of the things under test.
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_with_avx512 PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    __builtin_cpu_init();
    const struct {
        bool has;
        const char* name;
    } kFeatures[] = {{__builtin_cpu_supports("avx512f") != 0, "AVX-512 F"},
                     {__builtin_cpu_supports("avx512bw") != 0, "AVX-512 BW"},
                     {__builtin_cpu_supports("avx512vbmi") != 0, "AVX-512 VBMI"}};
    for (const auto& feature : kFeatures) {
        if (!feature.has) {
            std::printf("skipped: this CPU has no %s\n", feature.name);
            return 77;
        }
    }
    execv(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
