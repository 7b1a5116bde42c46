/*
 * Reports a plug-in's identity (RunInfo) or runs one capture session of it (RunCapture), each
 * answering the process's exit status. RunCapture loads the library, resolves the input against
 * the plug-in's input names, opens the outputs, begins a session, runs the frame loop and prints a
 * one-line summary on standard error. In the frame loop, CaptureFrames starts the FrameWriter,
 * ReadFrames takes each buffer from it, lets Read_Packet paint into it and submits it when its
 * size is right, and the writer is finished afterwards. Error and Progress share g_bProgressShown,
 * so a message first erases any progress line on the terminal.
 */
#include "capture/capture.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "capture/frame_writer.h"
#include "capture/outputs.h"
#include "capture/session.h"
#include "common/clock.h"
#include "common/plugin_contract.h"
#include "common/plugin_library.h"
#include "common/text.h"

namespace tcap_host {

namespace {

// Only the first this-many wrong-size packets get a message each; the rest are only counted, and
// the summary line gives the total.
constexpr uint32_t kMaxReportedBadFrames = 10;

// Whether a progress line is on the terminal, to be cleared before any message.
bool g_bProgressShown = false;

void ClearProgress() {
    // A carriage return and ESC [K erase the progress text, so the next message starts on a clean
    // line instead of after it.
    if (g_bProgressShown) fputs("\r\033[K", stderr);
    g_bProgressShown = false;
}

void Error(const std::string& message) {
    ClearProgress();
    fprintf(stderr, "tcap-host: %s\n", message.c_str());
}

// "frame 120 of 1000" on a terminal, for runs that last more than a moment.
class Progress {
public:
    // Progress lines rely on carriage returns and erase codes, so they are drawn only when
    // standard error is a terminal, not when it is redirected to a file or pipe.
    Progress() : bTerminal_(isatty(STDERR_FILENO) == 1) {}

    void Update(uint32_t nDone, uint32_t nTotal, double elapsed) {
        // Nothing is drawn in the first second, then at most one line per 0.25 s: updates at 1.0,
        // 1.1 and 1.3 s draw at 1.0 and 1.3 only.
        if (!bTerminal_ || elapsed < 1.0 || elapsed - lastShown_ < 0.25) return;
        lastShown_ = elapsed;
        fprintf(stderr, "\rtcap-host: frame %u of %u, %.1f frames/s\033[K", nDone, nTotal, nDone / elapsed);
        g_bProgressShown = true;
    }

private:
    bool bTerminal_;
    double lastShown_ = 0;
};

// The names of the plug-in's inputs, by index.
std::vector<std::string> InputNames(const PluginApi& api) {
    // A negative count from the plug-in becomes zero, and the list stops at kMaxListedInputs, so
    // the plug-in's answer cannot make the loop run without bound.
    const int32_t nInputs = std::min(std::max(api.Query_Num_Inputs(), 0), kMaxListedInputs);
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(nInputs));
    for (int32_t i = 0; i < nInputs; ++i) names.push_back(Text(api.Input_Description(i)));
    return names;
}

std::string InputList(const std::vector<std::string>& names) {
    if (names.empty()) return "(it has none)";
    std::string list;
    // Names {"a", "b"} give "0 a, 1 b".
    for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + std::to_string(i) + " " + names[i];
    return list;
}

// What the frame loop counted and timed.
struct CaptureStats {
    uint32_t nRead = 0, nBadSize = 0;
    // Measured on the calling thread's CPU clock, so work the plug-in does on other threads is not
    // counted here.
    double readCpu = 0;  // seconds spent inside Read_Packet
};

// Reads options.nFrames frames and hands them to the writer; false, with
// the message given, when a frame cannot be read.
bool ReadFrames(const PluginApi& api, const CaptureOptions& options, FrameWriter* pWriter, double start,
                CaptureStats* pStats) {
    const FrameSize& size = options.size;
    // FinishCapture refused sizes above kMaxFrameBytes, so this cast cannot wrap on a 32-bit host.
    const size_t nFrameBytes = static_cast<size_t>(FrameBytes(size.nWidth, size.nHeight));  // at most kMaxFrameBytes
    Progress progress;
    for (uint32_t i = 0; i < options.nFrames; ++i) {
        // The plug-in paints straight into the writer's buffer; a null buffer ends the loop.
        uint8_t* pFrame = pWriter->Next();
        // Returning true lets CaptureFrames reach writer.Finish, which reports the failure and
        // makes the run fail.
        if (!pFrame) return true;  // a write failed: the writer has the message
        // Frame i is due i / fps seconds after start: at 25 frames/s, frame 50 waits until start +
        // 2 s.
        if (options.fps > 0) SleepUntil(start + i / options.fps);
        VideoPacket packet = {};
        packet.pData = pFrame;
        const double readStart = Now(CLOCK_THREAD_CPUTIME_ID);
        // Any nonzero answer ends the loop and fails the run, though the writer is still finished.
        const int32_t nResult = api.Read_Packet(&packet);
        pStats->readCpu += Now(CLOCK_THREAD_CPUTIME_ID) - readStart;
        if (nResult != 0) {
            Error("frame " + std::to_string(i) + ": Read_Packet answered " + std::to_string(nResult));
            return false;
        }
        ++pStats->nRead;
        // A wrong-size packet is counted but not submitted, leaving a hole at its index; the loop
        // still reads every requested frame.
        if (packet.ulDataSize != nFrameBytes) {
            // The post-increment compares the old count, so counts 0 to 9 print: ten messages.
            if (pStats->nBadSize++ < kMaxReportedBadFrames) {
                Error("frame " + std::to_string(i) + ": the packet says " + std::to_string(packet.ulDataSize) + " bytes, a " +
                      SizeText(size.nWidth, size.nHeight) + " frame has " + std::to_string(nFrameBytes) + "; not written");
            }
            continue;
        }
        // The read index i is passed, not nRead, so frames after a wrong-size one keep their
        // position in the run.
        pWriter->Submit(i, packet);
        progress.Update(i + 1, options.nFrames, Now(CLOCK_MONOTONIC) - start);
    }
    return true;
}

// The frames read and written, or false with the message printed.
bool CaptureFrames(const PluginApi& api, const CaptureOptions& options, Outputs* pOutputs, double start,
                   CaptureStats* pStats) {
    FrameWriter writer(pOutputs);
    std::string error;
    if (!writer.Start(static_cast<size_t>(FrameBytes(options.size.nWidth, options.size.nHeight)), &error)) {
        Error(error);
        return false;
    }
    const bool bRead = ReadFrames(api, options, &writer, start, pStats);
    // Finish runs even after a failed read, so the writer is always stopped; the read's result is
    // returned only when finishing succeeds.
    if (!writer.Finish(&error)) {
        Error(error);
        return false;
    }
    return bRead;
}

}  // namespace

int RunInfo(const std::string& pluginPath) {
    std::string error;
    const std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(pluginPath, &error);
    if (!library) {
        Error(error);
        return kExitFailure;
    }
    const PluginApi& api = library->Api();
    const std::vector<std::string> names = InputNames(api);
    std::string text = "plug-in       " + pluginPath + "\n";
    text += "vendor        " + Text(api.Get_Vendor()) + "\n";
    text += "description   " + Text(api.Get_Description()) + "\n";
    text += "media type    " + std::to_string(api.Get_Media_Type()) + "\n";
    text += "media source  " + std::to_string(api.Get_Media_Source()) + "\n";
    char szVersion[16];
    // Eight zero-padded hex digits: 258 prints as 0x00000102.
    snprintf(szVersion, sizeof szVersion, "0x%08x", static_cast<unsigned>(api.Get_Version()));
    text += "version       " + std::string(szVersion) + "\n";
    text += "inputs        " + std::to_string(api.Query_Num_Inputs()) + "\n";
    for (size_t i = 0; i < names.size(); ++i) {
        char szIndex[32];
        snprintf(szIndex, sizeof szIndex, "  %-3zu ", i);
        text += szIndex + names[i] + "\n";
    }
    const bool bWritten = fputs(text.c_str(), stdout) != EOF;
    // Both the write and the flush must succeed, so a full disk or a closed pipe on standard
    // output fails the command.
    return bWritten && FlushedOk(stdout) ? kExitOk : kExitFailure;
}

int RunCapture(const CaptureOptions& options) {
    // Refused before the plug-in is loaded: binary frames would garble the terminal.
    if (options.rawPath == "-" && isatty(STDOUT_FILENO) == 1) {
        Error("--raw - writes frames to standard output, which is a terminal: pipe it into a program or name a file");
        return kExitUsage;
    }
    std::string error;
    const std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(options.pluginPath, &error);
    if (!library) {
        Error(error);
        return kExitFailure;
    }
    const PluginApi& api = library->Api();
    const std::vector<std::string> names = InputNames(api);
    // A negative answer means no input matched by index or name.
    const int nInput = ResolveInput(options.input, names);
    if (nInput < 0) {
        Error("unknown input '" + options.input + "'; the plug-in's inputs are " + InputList(names));
        return kExitUsage;
    }

    // Outputs open before the session begins, so a bad path fails before the plug-in is started.
    Outputs outputs;
    if (!outputs.Open(options, &error)) {
        Error(error);
        return kExitFailure;
    }
    Session session(api);
    if (!session.Begin({options.size, options.bStartTime, options.nStartTime}, nInput, &error)) {
        Error(error);
        return kExitFailure;
    }
    // The process CPU clock covers every thread, the writer's and the plug-in's included, unlike
    // readCpu.
    const double cpuStart = Now(CLOCK_PROCESS_CPUTIME_ID);
    const double start = Now(CLOCK_MONOTONIC);
    CaptureStats stats;
    if (!CaptureFrames(api, options, &outputs, start, &stats)) return kExitFailure;
    // A paced capture lasts its frames' periods, the last one included, as a
    // device's would; the achieved rate then reads as the rate asked for.
    if (options.fps > 0) SleepUntil(start + options.nFrames / options.fps);
    // Elapsed time is read after this, so the summary's rate includes closing the outputs and
    // ending the session.
    if (!outputs.Close(&error) || !session.End(&error)) {
        Error(error);
        return kExitFailure;
    }
    const double elapsed = Now(CLOCK_MONOTONIC) - start;
    const double cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;

    ClearProgress();
    const FrameSize& size = options.size;
    const uint32_t nRead = stats.nRead;
    // Per-frame CPU divides the whole process CPU time by frames read: 0.5 s over 100 frames
    // prints 5.00 ms.
    fprintf(stderr, "tcap-host: %u frames %s of input %d \"%s\" in %.2f s: %.1f frames/s, CPU %.2f ms per frame (%.2f in Read_Packet)",
            nRead, SizeText(size.nWidth, size.nHeight).c_str(), nInput, names[static_cast<size_t>(nInput)].c_str(), elapsed,
            elapsed > 0 ? nRead / elapsed : 0.0, cpu * 1e3 / nRead, stats.readCpu * 1e3 / nRead);
    if (stats.nBadSize > 0) fprintf(stderr, "; %u with a wrong data size, not written", stats.nBadSize);
    fputc('\n', stderr);
    // Wrong-size packets fail the run even though every other frame was written.
    return stats.nBadSize > 0 ? kExitFailure : kExitOk;
}

}  // namespace tcap_host
