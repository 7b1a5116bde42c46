// The frame size a recording holds when verify was told another: the bytes
// do not divide into frames of the size given, no frame is identified at
// it, or rows of another length turn up. The candidates are the usual sizes
// of capture pipelines, the widths a stride found implies and the sizes
// whose frames divide the recording's bytes; the one proven is the one at
// which the first frame is the plug-in's painting (byte for byte, or above
// the threshold with --lossy).
#ifndef TCAP_HOST_VERIFY_SIZE_GUESS_H
#define TCAP_HOST_VERIFY_SIZE_GUESS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "common/command_line.h"
#include "verify/frame_verifier.h"

namespace tcap_host {

// What is known of the recording besides its first bytes.
struct SizeClues {
    FrameSize given;          // the size verify was told
    uint64_t nTotalBytes = 0;  // the recording's bytes, all read
    int32_t rowBytes = 0;     // a row length found in its frames (a wrong stride); 0 for none
    bool bLossy = false;
    double threshold = kDefaultThresholdDb;  // dB, with bLossy
};

// The first bytes verify keeps for this: one frame of the largest size tried.
constexpr size_t kSizeGuessHeadBytes = static_cast<size_t>(3840) * 2160 * 3;

struct SizeProof {
    FrameSize size;
    FrameVerdict verdict;  // the first frame's, read at that size
};

// The size proven by the first frame (head: the recording's first bytes),
// other than the one given; false when no size tried is.
bool ProveFrameSize(const std::vector<uint8_t>& head, const SizeClues& clues, SizeProof* pProof);

// "the frames are probably 640x480 (--size 640x480): ...", the proof said.
std::string FormatSizeProof(const SizeProof& proof);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_SIZE_GUESS_H
