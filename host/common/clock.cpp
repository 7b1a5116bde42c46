/*
 * Reads POSIX clocks as seconds in a double and sleeps to absolute deadlines on CLOCK_MONOTONIC;
 * SleepMs turns a relative delay into such a deadline.
 */
#include "common/clock.h"

#include <errno.h>

namespace tcap_host {

double Now(clockid_t clock) {
    timespec ts = {};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SleepUntil(double when) {
    timespec ts = {};
    ts.tv_sec = static_cast<time_t>(when);
    ts.tv_nsec = static_cast<long>((when - static_cast<double>(ts.tv_sec)) * 1e9);
    // Retrying on EINTR keeps the same absolute deadline, so signals never lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void SleepMs(long nMs) { SleepUntil(Now(CLOCK_MONOTONIC) + static_cast<double>(nMs) / 1000.0); }

}  // namespace tcap_host
