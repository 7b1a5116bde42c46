// tcap-host verify: reads a recording of tcap's frames (packed bgr24), finds
// for each frame the frame counter d and tick count T1 that reproduce it, and
// checks every byte against the frame the plug-in's own painter makes for
// that (d, T1). Names the usual faults of capture pipelines when it sees them.
//
// Unlike the rest of tcap-host, which only ever reaches the plug-in through
// dlopen, verify links the plug-in's painter (the tcap_core objects):
// proving a recorded frame right means painting the very bytes the plug-in
// paints for a frame counter and tick count, and the painter is internal to
// the plug-in, not one of its entry points.
//
//   plasma_search   the searches for (d, T1) over one painter (painter: frames and
//                   strips painted, counted against the searches' budgets)
//   exact_search    the search byte for byte (exact_clues: the counter's residues and the
//                   waves' amplitudes that the frame's first pixel and edges allow)
//   lossy_search    the search by squared error over a strip (strip_scores: each
//                   candidate scored once per frame; strip_fit: the fit per plane);
//                   wide_search: that search from the picture alone; search_types.h:
//                   the hint, the candidate and the ends of a range of tick counts;
//                   gain_fit.h: the gain-and-offset fit of a line's or a strip's samples
//   wave_fit        the waves' amplitudes and d mod 256 read from a lossy frame's edges
//   tracking        where the next frame is expected: the tick count as an interval that
//                   never falls, stepped by timestamp, --fps or the frames' own intervals
//   sequence        drops, repeats and reorderings from the counters, a few frames late
//   run_judge       a run of frames judged one at a time, with no input or output
//                   of its own (tcap-host verify's and GStreamer's tcapverify's):
//                   the steps each frame goes through, the tally and the summary
//   frame_verifier  the judgement of one frame: exact, which fault, or what differs
//                   (frame_verdict.h: what it finds); lossy_verdict: the judgement
//                   against the closest painting, per plane
//   planes          per-plane comparison (Y', and Cb, Cr over 2x2) and block damage;
//                   ycbcr.h: the BT.601 weights, psnr.h: PSNR, for every measure of verify
//   colour_fit      the 3x4 colour fit and the mistake it names
//   geometry        the scale, bars and crop of frames that are the plasma resampled
//                   (scale_fit: the scale along lines of the picture, by least squares)
//   size_guess      the frame size the first frame proves when the size given fails
//   verdict_text    the report's lines, with the faults' bits and words from faults.def
//   recording       the recording, its strides and its timestamps
//   verify.cpp      the command: the recording read into the judge, its report printed
//   verify_command  its command line and help
#ifndef TCAP_HOST_VERIFY_VERIFY_H
#define TCAP_HOST_VERIFY_VERIFY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "common/command_line.h"
#include "verify/run_judge.h"

namespace tcap_host {

struct VerifyOptions {
    FrameSize size;
    std::string inputPath = "-";       // raw bgr24 frames; "-": standard input
    std::string timestampsPath;        // tcap-host's timestamp list; empty: none
    using Mode = JudgeMode;  // how frames are judged (run_judge.h)
    Mode mode = Mode::kAuto;
    double threshold = kDefaultThresholdDb;  // dB on the lowest plane, for frames judged per plane
    double fps = 0;                    // frames per second; 0: from the timestamps or the frames
    bool bTimeOffset = false;          // the plug-in's time offset, when known
    int32_t nTimeOffset = 0;           // ms
    int32_t nMaxCounter = 1 << 19;     // frame counters searched: 1 to this
    int32_t nMaxTicks = 4 * 3600000;   // tick counts searched: 0 to this (ms)
};

// Parses the arguments that follow "verify". False with a one-line message
// for anything it does not accept.
bool ParseVerifyArguments(const std::vector<std::string>& args, VerifyOptions* pOptions, std::string* pError);

// tcap-host verify ...: reads, checks, reports on standard output.
int RunVerify(const VerifyOptions& options);

// The command as main.cpp's table runs it: help, and parse-then-run.
std::string VerifyHelp();
int VerifyCommand(const std::vector<std::string>& args, CommandLineRefusal* pRefusal);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_VERIFY_H
