// tcap-host stream PLUGIN: the child side of GStreamer's tcapsrc bridge.
#ifndef TCAP_HOST_STREAM_STREAM_COMMAND_H
#define TCAP_HOST_STREAM_STREAM_COMMAND_H

#include <string>
#include <vector>

#include "common/command_line.h"

namespace tcap_host {

// Loads the plug-in and serves requests arriving on standard input with
// replies on standard output, as stream_protocol.h describes, until the
// parent closes its end. Anything else that writes to standard output
// (the plug-in, say) is sent to standard error.
int RunStream(const std::string& pluginPath);

// The command as main.cpp's table runs it.
std::string StreamHelp();
int StreamCommand(const std::vector<std::string>& args, CommandLineRefusal* pRefusal);

}  // namespace tcap_host

#endif  // TCAP_HOST_STREAM_STREAM_COMMAND_H
