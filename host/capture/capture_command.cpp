// The command lines of tcap-host info and capture: each option beside its help.
#include "capture/capture.h"

#include <iterator>

#include "common/plugin_contract.h"
#include "common/text.h"

namespace tcap_host {

namespace {

// A count given to `option`: a whole number from 1 to 2^32 - 1.
bool ParseCount(const char* option, const std::string& value, uint32_t* pCount, std::string* pError) {
    int64_t n = 0;
    // The bounds refuse 0, negatives and 4294967296, so the cast below cannot wrap.
    if (!ParseInteger(value, 1, UINT32_MAX, &n)) {
        return Fail(pError, std::string(option) + " wants a whole number of at least 1, not '" + value + "'");
    }
    *pCount = static_cast<uint32_t>(n);
    return true;
}

using Option = OptionDef<CaptureOptions>;

// Each entry holds the option's name, its argument's placeholder, its help text, a parser into
// CaptureOptions and, for some options, a function that renders the current value; fps,
// start-time, png, raw and timestamps have none.
const Option kCaptureOptions[] = {
    {"input", "N|NAME", "input by index or name, any case",
     [](const std::string& v, CaptureOptions* o, std::string* e) {
         // Only emptiness is checked here; matching against the plug-in's inputs waits until
         // RunCapture has loaded it.
         if (v.empty()) return Fail(e, "--input needs an index or a name");
         o->input = v;
         return true;
     },
     [](const CaptureOptions& o) { return o.input; }},
    {"size", "WxH", "frame size in pixels",
     [](const std::string& v, CaptureOptions* o, std::string* e) { return ParseSizeOption(v, &o->size, e); },
     [](const CaptureOptions& o) { return SizeText(o.size); }},
    {"frames", "N", "frames to read",
     [](const std::string& v, CaptureOptions* o, std::string* e) { return ParseCount("--frames", v, &o->nFrames, e); },
     [](const CaptureOptions& o) { return std::to_string(o.nFrames); }},
    {"fps", "R",
     "read R frames per second in real time (default: as fast\n"
     "as the plug-in paints them; the plug-in paces nothing)",
     [](const std::string& v, CaptureOptions* o, std::string* e) {
         // ParseRate alone decides what is accepted; the message gives fractional rates such as
         // 29.97 as examples.
         if (ParseRate(v, &o->fps)) return true;
         return Fail(e, "--fps wants frames per second above 0, such as 25 or 29.97, not '" + v + "'");
     }},
    {"start-time", "MS",
     "set the plug-in's clock to MS after starting it\n"
     "(Set_Current_Time); timestamps then count from there",
     [](const std::string& v, CaptureOptions* o, std::string* e) {
         int64_t n = 0;
         // The whole signed 32-bit range is accepted, negatives included, as milliseconds for
         // Set_Current_Time.
         if (!ParseInteger(v, INT32_MIN, INT32_MAX, &n)) {
             return Fail(e, "--start-time wants milliseconds as a 32-bit whole number, not '" + v + "'");
         }
         // A separate flag lets an explicit --start-time 0 still call Set_Current_Time, unlike
         // leaving the option out.
         o->bStartTime = true;
         o->nStartTime = static_cast<int32_t>(n);
         return true;
     }},
    {"png", "DIR", "one PNG per frame: DIR/frame-0000.png, ... (DIR is created)",
     [](const std::string& v, CaptureOptions* o, std::string* e) {
         // An empty folder name is refused; an empty pngDir means no PNGs at all.
         if (v.empty()) return Fail(e, "--png needs a folder");
         o->pngDir = v;
         return true;
     }},
    {"png-every", "K", "a PNG of every K-th frame only",
     [](const std::string& v, CaptureOptions* o, std::string* e) { return ParseCount("--png-every", v, &o->nPngEvery, e); },
     [](const CaptureOptions& o) { return std::to_string(o.nPngEvery); }},
    {"raw", "FILE|-",
     "packed bgr24 frames, back to back, for example into\n"
     "ffmpeg -f rawvideo -pixel_format bgr24 -video_size WxH\n"
     "-framerate R -i - out.mp4",
     [](const std::string& v, CaptureOptions* o, std::string* e) {
         // An empty value would mean no raw stream, so it is refused; "-" selects standard output.
         if (v.empty()) return Fail(e, "--raw needs a file name, or - for standard output");
         o->rawPath = v;
         return true;
     }},
    {"timestamps", "FILE|-",
     "one line per frame: index, timestamp (ms), data size,\n"
     "MD5 of the frame's bytes (as md5sum and ffmpeg's\n"
     "framemd5 print it)",
     [](const std::string& v, CaptureOptions* o, std::string* e) {
         // As with --raw, an empty name is refused and "-" means standard output.
         if (v.empty()) return Fail(e, "--timestamps needs a file name, or - for standard output");
         o->timestampsPath = v;
         return true;
     }},
};

bool FinishCapture(const std::vector<std::string>& positional, CaptureOptions* pOptions, std::string* pError) {
    // Exactly one positional argument, the plug-in, is accepted.
    if (positional.empty()) return Fail(pError, "capture needs the plug-in's file name");
    if (positional.size() > 1) return Fail(pError, "capture takes one plug-in, not also '" + positional[1] + "'");
    // Refused here, before the session starts: the packet's data size is a
    // 32-bit word, and a 32-bit host's size_t would wrap.
    const uint64_t nFrameBytes = FrameBytes(pOptions->size.nWidth, pOptions->size.nHeight);
    // Checked after every option is parsed, so --size is judged at its final value whatever order
    // the options came in.
    if (nFrameBytes > kMaxFrameBytes) {
        return Fail(pError, "--size " + SizeText(pOptions->size) + ": a frame of " + std::to_string(nFrameBytes) +
                                " bytes is more than a packet's data size can hold (" + std::to_string(kMaxFrameBytes) + ")");
    }
    // Frames and timestamp lines would interleave on one stream, so only one of them may use
    // standard output.
    if (pOptions->rawPath == "-" && pOptions->timestampsPath == "-") {
        return Fail(pError, "--raw and --timestamps cannot both go to standard output");
    }
    // The plug-in path is stored only after every check has passed.
    pOptions->pluginPath = positional[0];
    return true;
}

}  // namespace

bool ParseCaptureArguments(const std::vector<std::string>& args, CaptureOptions* pOptions, std::string* pError) {
    // ParseArguments applies each option through the table, then hands the positional arguments to
    // FinishCapture.
    return ParseArguments("capture", args, kCaptureOptions, FinishCapture, pOptions, pError);
}

std::string InfoHelp() {
    return "prints the plug-in's vendor, description, media type and source,\n"
           "         version and inputs.\n";
}

int InfoCommand(const std::vector<std::string>& args, CommandLineRefusal* pRefusal) {
    std::string pluginPath;
    // A bad command line answers kExitUsage, with the details left in pRefusal.
    if (!ParsePluginOnly("info", args, &pluginPath, pRefusal)) return kExitUsage;
    return RunInfo(pluginPath);
}

std::string CaptureHelp() {
    // The option list comes from the same table as the parsers, so the help cannot drift from what
    // is accepted.
    return "opens the plug-in, sets the size, opens the input, starts it, reads\n"
           "         frames, stops and closes it. Options:\n" +
           FormatOptions(kCaptureOptions) +
           "A progress line shows on a terminal during long runs; a summary line ends\n"
           "every capture. Messages go to standard error.\n";
}

int CaptureCommand(const std::vector<std::string>& args, CommandLineRefusal* pRefusal) {
    // The options reach RunCapture only after FinishCapture accepts them; its exit status is
    // returned unchanged.
    return ParseThenRun("capture", args, kCaptureOptions, FinishCapture, RunCapture, pRefusal);
}

}  // namespace tcap_host
