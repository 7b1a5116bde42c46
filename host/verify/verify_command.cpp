// The command line of tcap-host verify: each option beside its help.
#include <stdio.h>

#include <iterator>

#include "common/text.h"
#include "verify/verify.h"

namespace tcap_host {

namespace {

// Checked in FinishVerify; a 32768x32768 bgr24 frame is 3,221,225,472 bytes.
constexpr int32_t kMaxSide = 32768;  // pixels each way of the largest frame verify takes

// A default as the help shows it: 28, 4, 29.97.
std::string NumberText(double value) {
    // "%g" gives at most six significant digits, well inside 32 bytes: 4 prints as "4", 29.97 as
    // "29.97".
    char sz[32];
    snprintf(sz, sizeof sz, "%g", value);
    return sz;
}

// --exact and --lossy: one of them at most.
bool SetMode(VerifyOptions::Mode mode, VerifyOptions* pOptions, std::string* pError) {
    // kAuto means neither option was given yet, and repeating the same option is accepted: --exact
    // --exact passes, while --exact --lossy fails.
    if (pOptions->mode != VerifyOptions::Mode::kAuto && pOptions->mode != mode) {
        return Fail(pError, "--exact and --lossy exclude each other");
    }
    pOptions->mode = mode;
    return true;
}

using Option = OptionDef<VerifyOptions>;

// Each entry holds the option's name, its argument's placeholder (nullptr for a flag), its help
// text, a parser that writes into VerifyOptions, and optionally a function giving the default the
// help shows.
const Option kVerifyOptions[] = {
    {"size", "WxH", "frame size in pixels (required)",
     [](const std::string& v, VerifyOptions* o, std::string* e) { return ParseSizeOption(v, &o->size, e); }},
    {"timestamps", "FILE",
     "capture's list of timestamps: bounds each T1 to a few\n"
     "hundred ms below timestamp - offset - 15",
     [](const std::string& v, VerifyOptions* o, std::string* e) {
         // Rejected because an empty timestampsPath means no list at all.
         if (v.empty()) return Fail(e, "--timestamps needs a file name");
         o->timestampsPath = v;
         return true;
     }},
    {"time-offset", "MS",
     "the plug-in's time offset (default: taken as the tick\n"
     "count at Start_Source, from the first timestamp)",
     [](const std::string& v, VerifyOptions* o, std::string* e) {
         int64_t n = 0;
         // Negative offsets are accepted; bTimeOffset records that one was given, so an explicit 0
         // differs from none.
         if (!ParseInteger(v, INT32_MIN, INT32_MAX, &n)) {
             return Fail(e, "--time-offset wants milliseconds as a 32-bit whole number, not '" + v + "'");
         }
         o->bTimeOffset = true;
         o->nTimeOffset = static_cast<int32_t>(n);
         return true;
     }},
    {"exact", nullptr, "demand byte-exact frames (a lossless pipeline's test): a frame\nthat is not is corrupted, not judged per plane",
     [](const std::string&, VerifyOptions* o, std::string* e) { return SetMode(VerifyOptions::Mode::kExact, o, e); }},
    {"lossy", nullptr,
     "judge every frame by PSNR per plane (Y', and Cb, Cr over 2x2\n"
     "pixels), found from its coarse structure; name colour mistakes\nand damage (without either option: byte-exact frames exactly,\nthe others so)",
     [](const std::string&, VerifyOptions* o, std::string* e) { return SetMode(VerifyOptions::Mode::kLossy, o, e); }},
    {"threshold", "DB", "the PSNR a frame judged per plane needs on its lowest plane",
     [](const std::string& v, VerifyOptions* o, std::string* e) {
         // --threshold and --fps share ParseRate; their messages promise a value above 0.
         if (ParseRate(v, &o->threshold)) return true;
         return Fail(e, "--threshold wants a PSNR in dB above 0, such as 30, not '" + v + "'");
     },
     [](const VerifyOptions& o) { return NumberText(o.threshold); }},
    {"fps", "R", "the capture's frame rate, for the tick count between frames\n(default: from the timestamps or the frames)",
     [](const std::string& v, VerifyOptions* o, std::string* e) {
         if (ParseRate(v, &o->fps)) return true;
         return Fail(e, "--fps wants frames per second above 0, such as 30 or 29.97, not '" + v + "'");
     }},
    {"max-counter", "N", "counters searched: 1 to N",
     [](const std::string& v, VerifyOptions* o, std::string* e) {
         int64_t n = 0;
         // The lower limit is 1, since counters are searched from 1 upwards.
         if (!ParseInteger(v, 1, INT32_MAX, &n)) {
             return Fail(e, "--max-counter wants a frame counter from 1 to 2147483647, not '" + v + "'");
         }
         o->nMaxCounter = static_cast<int32_t>(n);
         return true;
     },
     [](const VerifyOptions& o) { return std::to_string(o.nMaxCounter); }},
    {"max-ticks", "MS", "tick counts searched: 0 to MS",
     [](const std::string& v, VerifyOptions* o, std::string* e) {
         int64_t n = 0;
         // Unlike counters, a limit of 0 ticks is accepted.
         if (!ParseInteger(v, 0, INT32_MAX, &n)) {
             return Fail(e, "--max-ticks wants milliseconds from 0 to 2147483647, not '" + v + "'");
         }
         o->nMaxTicks = static_cast<int32_t>(n);
         return true;
     },
     [](const VerifyOptions& o) { return std::to_string(o.nMaxTicks) + ", " + NumberText(o.nMaxTicks / 3.6e6) + " h"; }},
};

bool FinishVerify(const std::vector<std::string>& positional, VerifyOptions* pOptions, std::string* pError) {
    // A width of 0 is taken to mean --size was never given.
    if (pOptions->size.nWidth == 0) return Fail(pError, "verify needs the frame size: --size WxH");
    // Only one positional argument is allowed, and the error names the second one.
    if (positional.size() > 1) return Fail(pError, "verify reads one recording, not also '" + positional[1] + "'");
    // With no positional argument, inputPath keeps "-", meaning standard input.
    if (!positional.empty()) pOptions->inputPath = positional[0];
    // Checked after the size parses; either side above 32768 is refused.
    if (pOptions->size.nWidth > kMaxSide || pOptions->size.nHeight > kMaxSide) {
        return Fail(pError, "--size: verify takes frames of up to " + std::to_string(kMaxSide) + " pixels each way");
    }
    return true;
}

}  // namespace

bool ParseVerifyArguments(const std::vector<std::string>& args, VerifyOptions* pOptions, std::string* pError) {
    // Uses the same option table and FinishVerify as VerifyCommand, so both accept the same
    // command lines.
    return ParseArguments("verify", args, kVerifyOptions, FinishVerify, pOptions, pError);
}

std::string VerifyHelp() {
    return "reads packed bgr24 frames of the plasma or a solid input (a file, or\n"
           "         standard input: ffmpeg -i REC -f rawvideo -pix_fmt bgr24 -), finds\n"
           "         the frame counter d and tick count T1 of each, checks every byte\n"
           "         against the plug-in's painting of it and names red/blue swaps,\n"
           "         wrong strides, torn and flipped frames; one line per frame and a\n"
           "         summary on standard output. Options:\n" +
           FormatOptions(kVerifyOptions) +
           "         verify's exit status is 0 only when every frame is exact (or at the\n"
           "         threshold) and no counter is skipped, repeated or out of order.\n";
}

// Parses with the table and FinishVerify, then calls RunVerify; a command line that does not parse
// goes into pRefusal instead of running.
int VerifyCommand(const std::vector<std::string>& args, CommandLineRefusal* pRefusal) {
    return ParseThenRun("verify", args, kVerifyOptions, FinishVerify, RunVerify, pRefusal);
}

}  // namespace tcap_host
