// The host's side of one plug-in session, as capture runs it.
#ifndef TCAP_HOST_CAPTURE_SESSION_H
#define TCAP_HOST_CAPTURE_SESSION_H

#include <stdint.h>

#include <string>

#include "common/plugin_library.h"
#include "common/session_parameters.h"

namespace tcap_host {

// Open, format, source, start; the destructor stops and closes whatever was
// begun.
class Session {
public:
    explicit Session(const PluginApi& api) : api_(api) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { End(nullptr); }

    // False, with a message, at the first call the plug-in refuses.
    bool Begin(const SessionParameters& parameters, int32_t nInput, std::string* pError);

    // Stops and closes. False, with a message, when Stop_Source complains.
    bool End(std::string* pError);

private:
    const PluginApi& api_;
    bool bOpen_ = false;
    bool bStarted_ = false;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_CAPTURE_SESSION_H
