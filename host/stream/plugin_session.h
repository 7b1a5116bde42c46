// One plug-in session as a streaming host runs it: the identity read, the
// input resolved, then capture's session (Open_Plugin, Set_Video_Format,
// Open_Source, Get_Video_Format, Start_Source); frames; Stop_Source and
// Close_Plugin. `tcap-host stream` and GStreamer's tcapsrc (in its own
// process) use it.
#ifndef TCAP_HOST_PLUGIN_SESSION_H
#define TCAP_HOST_PLUGIN_SESSION_H

#include <stdint.h>

#include <string>

#include "capture/session.h"
#include "common/plugin_library.h"
#include "stream/stream_protocol.h"

namespace tcap_host {

// The identity queries' answers; at most 256 inputs are believed.
tcap_stream::Identity ReadIdentity(const PluginApi& api);

// The index of the input `text` names (a decimal index or a name in any
// case). -1, with a message listing the plug-in's inputs, when it names none.
int32_t FindInput(const tcap_stream::Identity& identity, const std::string& text, std::string* pError);

class PluginSession {
public:
    explicit PluginSession(const PluginApi& api) : api_(api), session_(api) {}
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Ends any session, then begins one at this size on this input. False,
    // with a message naming the call and its answer, when the plug-in
    // refuses; "refuses the size" in the message marks a refused size.
    bool Begin(int32_t nWidth, int32_t nHeight, int32_t nInput, std::string* pError);

    // One Read_Packet into pFrame (width * height * 3 bytes). False, with a
    // message, when it answers non-zero or reports another data size.
    bool Read(uint8_t* pFrame, uint32_t* pTimestamp, std::string* pError);

    // Stop_Source and Close_Plugin, for what was begun.
    void End() { session_.End(nullptr); }

    uint32_t FrameBytes() const { return nFrameBytes_; }

private:
    const PluginApi& api_;
    Session session_;
    uint32_t nFrameBytes_ = 0;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_PLUGIN_SESSION_H
