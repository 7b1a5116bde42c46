// tcap-host info and capture: the plug-in's identity, and one session of it
// with its frames written to PNG files, a raw stream and a list of
// timestamps. Each prints its own messages and answers the process's exit
// status.
#ifndef TCAP_HOST_CAPTURE_CAPTURE_H
#define TCAP_HOST_CAPTURE_CAPTURE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "common/command_line.h"

namespace tcap_host {

struct CaptureOptions {
    std::string pluginPath;
    std::string input = "0";         // index or name, resolved once the plug-in is loaded
    FrameSize size = {640, 480};
    uint32_t nFrames = 10;
    double fps = 0;                  // 0: read frames as fast as the plug-in paints them
    bool bStartTime = false;         // whether to call Set_Current_Time
    int32_t nStartTime = 0;          // ms
    std::string pngDir;              // empty: no PNGs
    uint32_t nPngEvery = 1;          // a PNG of every n-th frame
    std::string rawPath;             // empty: no raw stream; "-": standard output
    std::string timestampsPath;      // empty: no timestamps
};

// Parses the arguments that follow "capture" (args[0] is the first of them).
// Answers false with a one-line message for anything it does not accept.
bool ParseCaptureArguments(const std::vector<std::string>& args, CaptureOptions* pOptions, std::string* pError);

// tcap-host info PLUGIN: the plug-in's identity and inputs, on standard output.
int RunInfo(const std::string& pluginPath);

// tcap-host capture PLUGIN ...: one session of the plug-in, frames to the outputs.
int RunCapture(const CaptureOptions& options);

// The commands as main.cpp's table runs them: help, and parse-then-run.
std::string InfoHelp();
int InfoCommand(const std::vector<std::string>& args, CommandLineRefusal* pRefusal);
std::string CaptureHelp();
int CaptureCommand(const std::vector<std::string>& args, CommandLineRefusal* pRefusal);

}  // namespace tcap_host

#endif  // TCAP_HOST_CAPTURE_CAPTURE_H
