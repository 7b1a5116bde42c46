// A wall clock for capturing as a host that has run for a while, loaded in
// front of the C library (LD_PRELOAD). TCAP_TEST_CLOCK="SKIP_MS:STEP_MS":
// the first reading is the real time, taken down to its whole second; every
// later reading is that time plus SKIP_MS plus STEP_MS per reading since.
// The plug-in's tick count starts from its first reading's milliseconds, so
// the whole second makes every capture see the same tick counts, and the
// same pictures: a recording's verdict does not hang on when it was made. The plug-in counts its ticks from
// its first reading (Start_Source) and reads the clock twice a frame, so a
// capture then sees tick counts from about SKIP_MS on, 2 * STEP_MS apart:
// waves at strength and a steady frame rate, however fast the capture runs.
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

namespace {
bool bStarted = false;
long long firstUs = 0, skipUs = 0, stepUs = 0, nReadings = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) int gettimeofday(struct timeval* __restrict tv, void* __restrict /*tz*/) noexcept {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    if (!bStarted) {
        bStarted = true;
        firstUs = us - us % 1000000;
        us = firstUs;
        const char* pszSpec = getenv("TCAP_TEST_CLOCK");
        if (pszSpec) {
            char* pEnd = nullptr;
            skipUs = strtoll(pszSpec, &pEnd, 10) * 1000;
            if (*pEnd == ':') stepUs = strtoll(pEnd + 1, nullptr, 10) * 1000;
        }
    } else {
        us = firstUs + skipUs + ++nReadings * stepUs;
    }
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
    return 0;
}
