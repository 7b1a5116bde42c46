// What one plug-in session is begun with, whichever host runs it (tcap-host
// capture, tcap-host stream, GStreamer's tcapsrc): the size, and the time
// the plug-in's clock starts from, if one is given.
#ifndef TCAP_HOST_COMMON_SESSION_PARAMETERS_H
#define TCAP_HOST_COMMON_SESSION_PARAMETERS_H

#include <stdint.h>

#include "common/command_line.h"

namespace tcap_host {

struct SessionParameters {
    FrameSize size = {640, 480};
    bool bStartTime = false;  // whether to call Set_Current_Time
    int32_t nStartTime = 0;   // ms
};

}  // namespace tcap_host

#endif  // TCAP_HOST_COMMON_SESSION_PARAMETERS_H
