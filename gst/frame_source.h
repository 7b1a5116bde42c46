// Where tcapsrc's frames come from: a plug-in loaded into the pipeline's own
// process, or one that a tcap-host child loads and streams over a socket
// (host/stream/stream_protocol.h). The element sees the same calls either way.
#ifndef TCAP_GST_FRAME_SOURCE_H
#define TCAP_GST_FRAME_SOURCE_H

#include <stdint.h>

#include <memory>
#include <string>

#include "stream/stream_protocol.h"

namespace tcap_gst {

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The plug-in's identity, read when it was loaded.
    const tcap_stream::Identity& Identity() const { return identity_; }

    // Begins a session at this size on this input, ending any earlier one.
    // False with a message on failure ("the size WxH" in it when it is about
    // the size).
    virtual bool Begin(int32_t nWidth, int32_t nHeight, int32_t nInput, std::string* pError) = 0;

    // One frame, packed BGR, width * height * 3 bytes into pFrame, and the
    // packet's timestamp. False with a message when the plug-in fails.
    virtual bool Read(uint8_t* pFrame, uint32_t* pTimestamp, std::string* pError) = 0;

    // Called from another thread to make a Read that waits return at once
    // (failing); the source is of no further use. A plug-in in this process
    // cannot be interrupted: this does nothing for it.
    virtual void Interrupt() {}

protected:
    tcap_stream::Identity identity_;
};

struct SourceSettings {
    std::string pluginPath;
    bool bIsolate = false;  // run the plug-in in a child even when this process could load it
    std::string hostPath;   // the tcap-host to run as that child; empty: found beside this module
};

// The ELF class of the file at `path` (1: 32-bit, 2: 64-bit), 0 when it is
// not an ELF file or cannot be read.
int ElfClass(const std::string& path);

// Whether this process can load a plug-in of that ELF class itself.
bool LoadsInProcess(int nElfClass);

// Loads the plug-in, in this process or in a tcap-host child as the settings
// and its ELF class require. Null with a message naming the file on failure.
// Every source has a session of its own: in this process, a library that is
// already loaded is loaded again apart (*pApart set).
std::unique_ptr<FrameSource> OpenInProcess(const std::string& pluginPath, bool* pApart, std::string* pError);
std::unique_ptr<FrameSource> OpenInChild(const SourceSettings& settings, int nElfClass, std::string* pError);
std::unique_ptr<FrameSource> OpenFrameSource(const SourceSettings& settings, std::string* pError);

}  // namespace tcap_gst

#endif  // TCAP_GST_FRAME_SOURCE_H
