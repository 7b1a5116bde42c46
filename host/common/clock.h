// The clocks tcap-host measures and paces with.
#ifndef TCAP_HOST_COMMON_CLOCK_H
#define TCAP_HOST_COMMON_CLOCK_H

#include <time.h>

namespace tcap_host {

// Seconds on `clock` (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID, ...).
double Now(clockid_t clock);

// Sleeps until `when`, in seconds on CLOCK_MONOTONIC.
void SleepUntil(double when);

// Sleeps nMs milliseconds.
void SleepMs(long nMs);

}  // namespace tcap_host

#endif  // TCAP_HOST_COMMON_CLOCK_H
