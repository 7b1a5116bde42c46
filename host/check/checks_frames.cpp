// The checks of frames and timestamps: frames.*.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check/check_work.h"
#include "common/clock.h"
#include "common/text.h"

namespace tcap_host {

namespace {

// Asks the guarded memory how many bytes before its start were changed and how near the nearest
// lies. It returns "" when none changed, so the result can go straight to `first`. For example, 2
// bytes changed with the nearest 1 byte away gives "changes 2 bytes before the buffer, the nearest
// 1 before its start".
std::string GuardDamage(const GuardedMemory& memory, const char* pszWhere) {
    size_t nNearest = 0;
    const size_t nChanged = memory.GuardChanged(&nNearest);
    if (nChanged == 0) return "";
    return "changes " + std::to_string(nChanged) + " byte" + (nChanged == 1 ? "" : "s") + " before " + pszWhere +
           ", the nearest " + std::to_string(nNearest) + " before its start";
}

}  // namespace

// kFramesPerSize frames of one input at one size into a guarded buffer and record.
void CheckFrames(Probe& probe, const Context& context, const JobArgs& args) {
    const int32_t nInput = args.nInput;
    const FrameSize size = args.size;
    const std::string scope = InputText(nInput, context.inputs) + " " + SizeText(size);
    const std::unique_ptr<PluginLibrary> library = LoadFor(probe, CheckId::kFramesRead, context.path);
    if (!library) return;
    const PluginApi& api = library->Api();
    // bSizeMayFail is true, so a --size the plug-in refuses is a warning, and StartSession's false
    // ends this piece of work before any buffer is made.
    if (!StartSession(probe, api, CheckId::kFramesRead, nInput, size, scope, true)) return;

    // The size is compared in 64 bits before it is narrowed. Frames above 2^30 bytes never reach
    // the cast below, so it cannot truncate even with a 32-bit size_t. The session is still ended
    // because it was started.
    if (FrameBytes(size.nWidth, size.nHeight) > kMaxCheckedFrame) {
        probe.Warn(CheckId::kFramesRead, scope + ": a frame of " + std::to_string(FrameBytes(size.nWidth, size.nHeight)) +
                                      " bytes is more than the checker puts into a buffer");
        EndSession(probe, api, CheckId::kFramesRead);
        return;
    }
    const size_t nBytes = static_cast<size_t>(FrameBytes(size.nWidth, size.nHeight));
    // One guard is made for the frame the plug-in paints and one for the packet record itself, so
    // writes past either one are caught separately.
    GuardedMemory frame(nBytes), record(sizeof(VideoPacket));
    if (!frame.Ok() || !record.Ok()) {
        // This process's shortage, not the plug-in's: a warning, and the
        // session ended as any other.
        probe.Warn(CheckId::kFramesRead, scope + ": no memory for the frame (" + std::to_string(nBytes) + " bytes)");
        EndSession(probe, api, CheckId::kFramesRead);
        return;
    }
    // Notes each fence's range (slots 0 and 1) with the check name and text that a fault there is
    // reported under. ClearFences drops them once the reads are over.
    NoteFence(0, frame.FenceStart(), frame.FenceEnd(), CheckName(CheckId::kFramesBounds),
              "the inaccessible page after the buffer: past the frame's end");
    NoteFence(1, record.FenceStart(), record.FenceEnd(), CheckName(CheckId::kFramesHostWords),
              "the inaccessible page after the packet record: past its end");
    uint8_t colour[3] = {0, 0, 0};
    // Whether an input is a solid colour is decided from its name alone. Only then is the pixel
    // scan run and frames.solid reported.
    const bool bSolid = SolidColour(context.inputs[static_cast<size_t>(nInput)], colour);

    std::string read, bytes, header, host, bounds, solid;
    // `first` keeps only the earliest problem of each kind, so each verdict names the first frame
    // that went wrong and later frames never overwrite it.
    auto first = [](std::string* pSeen, const std::string& text) {
        if (pSeen->empty()) *pSeen = text;
    };
    for (int k = 1; k <= kFramesPerSize; ++k) {
        const std::string frameText = "frame " + std::to_string(k);
        // Each frame fills the buffer with its own byte (0x11, 0x22, 0x33), so the pixels left
        // over from an earlier frame cannot pass as this frame's.
        memset(frame.Data(), 0x11 * k, nBytes);
        // The record is prepared afresh for every frame, putting kUnset back in the words the
        // plug-in should set, so a value left from the last read is not taken as set now.
        VideoPacket* pPacket = PreparePacket(&record, frame.Data());
        probe.Step(CheckId::kFramesRead, "Read_Packet, " + scope + ", " + frameText);
        const int32_t nResult = api.Read_Packet(pPacket);

        // The guards and host words are checked even when Read_Packet fails, since a refused call
        // may still have written where it must not.
        first(&bounds, GuardDamage(frame, "the buffer"));
        first(&host, GuardDamage(record, "the packet record"));
        if (pPacket->ulHostWord3 != kHostWord3) first(&host, "ulHostWord3 changed to " + Hex(pPacket->ulHostWord3));
        if (pPacket->ulHostWord5 != kHostWord5) first(&host, "ulHostWord5 changed to " + Hex(pPacket->ulHostWord5));
        if (pPacket->pData != frame.Data()) first(&host, "pData changed");
        // After a refused read, the size, header and colour are not judged, and the next frame is
        // still tried.
        if (nResult != 0) {
            first(&read, "Read_Packet answers " + std::to_string(nResult) + " at " + frameText);
            continue;
        }
        if (pPacket->ulDataSize != nBytes) {
            first(&bytes, "ulDataSize " + std::to_string(pPacket->ulDataSize) + " at " + frameText + ", the frame has " +
                              std::to_string(nBytes) + " bytes");
        }
        // Both header words must read 1. kUnset means the plug-in never wrote the word, and it is
        // shown as "not set".
        if (pPacket->ulHeadWord0 != 1 || pPacket->ulHeadWord1 != 1) {
            auto word = [](uint32_t n) { return n == kUnset ? std::string("not set") : std::to_string(n); };
            first(&header, "the header words are " + word(pPacket->ulHeadWord0) + " and " + word(pPacket->ulHeadWord1));
        }
        // Only the first differing pixel across all frames is reported. The scan steps 3 bytes per
        // BGR pixel, and pixel index i/3 gives x = index % width and y = index / width: at width
        // 64, i = 195 is pixel 65, which is (1, 1).
        if (bSolid && solid.empty()) {
            const uint8_t* p = frame.Data();
            for (size_t i = 0; i < nBytes; i += 3) {
                if (p[i] != colour[0] || p[i + 1] != colour[1] || p[i + 2] != colour[2]) {
                    const size_t nPixel = i / 3, w = static_cast<size_t>(size.nWidth);
                    solid = "pixel (" + std::to_string(nPixel % w) + ", " + std::to_string(nPixel / w) + ") of " +
                            frameText + " is " + std::to_string(p[i]) + "," + std::to_string(p[i + 1]) + "," +
                            std::to_string(p[i + 2]) + " (blue, green, red), not " + std::to_string(colour[0]) + "," +
                            std::to_string(colour[1]) + "," + std::to_string(colour[2]);
                    break;
                }
            }
        }
    }
    // The fences are dropped before the verdicts and EndSession, so a fault after this point is
    // not charged to the bounds or host-word checks.
    ClearFences();
    probe.Verdict(CheckId::kFramesRead, scope, read);
    // With a refused read, size and header were judged only on the frames that succeeded. So they
    // get no pass, but a problem found on one of those frames is still reported.
    if (read.empty() || !bytes.empty()) probe.Verdict(CheckId::kFramesSize, scope, bytes);
    if (read.empty() || !header.empty()) probe.Verdict(CheckId::kFramesHeader, scope, header);
    probe.Verdict(CheckId::kFramesHostWords, scope, host);
    probe.Verdict(CheckId::kFramesBounds, scope, bounds);
    if (bSolid) probe.Verdict(CheckId::kFramesSolid, scope, solid);
    EndSession(probe, api, CheckId::kFramesRead);
}

void CheckTimestamps(Probe& probe, const Context& context, const JobArgs&) {
    const std::unique_ptr<PluginLibrary> library = LoadFor(probe, CheckId::kFramesTimestamps, context.path);
    if (!library) return;
    const PluginApi& api = library->Api();
    const FrameSize size = kSessionSize;
    const std::string scope = SizeText(size);
    // Input 0 at kSessionSize, without bSizeMayFail, so a refusal of this small size counts
    // against frames.timestamps rather than as a warning.
    if (!StartSession(probe, api, CheckId::kFramesTimestamps, 0, size, scope)) return;
    GuardedMemory frame(static_cast<size_t>(FrameBytes(size.nWidth, size.nHeight)));
    if (!frame.Ok()) {
        probe.Warn(CheckId::kFramesTimestamps, scope + ": no memory for the frame; not checked");
        EndSession(probe, api, CheckId::kFramesTimestamps);
        return;
    }

    // One frame, bracketed by readings of the wall clock.
    struct Reading {
        double before, after;
        uint32_t nTimestamp;
        int32_t nResult;
    };
    // The wall clock is read just before and just after Read_Packet, bracketing the moment the
    // plug-in could have stamped the packet.
    auto read = [&](CheckId check, int32_t nInput) {
        VideoPacket packet = {};
        packet.pData = frame.Data();
        Reading reading = {};
        probe.Step(check, "Read_Packet, " + InputText(nInput, context.inputs) + " " + scope);
        reading.before = WallMs();
        reading.nResult = api.Read_Packet(&packet);
        reading.after = WallMs();
        reading.nTimestamp = packet.ulTimestamp;
        return reading;
    };

    // Frames kTimestampGapMs apart, switching inputs: each rise of the timestamp lies
    // within what the wall clock could have advanced between the two packets.
    const int32_t nInputs = static_cast<int32_t>(context.inputs.size());
    std::string seen;
    Reading previous = read(CheckId::kFramesTimestamps, 0);
    // The loop stops at the first problem. Each later frame switches input with Open_Source(k mod
    // count), where the count is at least 1 so no input list still gives input 0. With 3 inputs,
    // frames 2 to 7 use inputs 1, 2, 0, 1, 2, 0.
    for (int k = 1; k < kTimestampFrames && seen.empty(); ++k) {
        SleepMs(kTimestampGapMs);
        const int32_t nInput = k % std::max(nInputs, 1);
        probe.Step(CheckId::kFramesTimestamps, "Open_Source(" + std::to_string(nInput) + ")");
        api.Open_Source(nullptr, nInput);
        const Reading now = read(CheckId::kFramesTimestamps, nInput);
        if (previous.nResult != 0 || now.nResult != 0) {
            seen = "Read_Packet answers " + std::to_string(previous.nResult != 0 ? previous.nResult : now.nResult);
            break;
        }
        // The difference is taken in unsigned 32 bits and read as signed, so a stamp that wraps
        // from 4294967295 to 5 rises by 6, while a real step back shows as negative.
        const int64_t nRise = static_cast<int32_t>(now.nTimestamp - previous.nTimestamp);  // wraps like the clock
        // The smallest possible rise runs from the end of the previous read to the start of this
        // one, and the largest from the start of the previous to the end of this one, each widened
        // by 2 ms. For example, previous 100 to 101 and now 121 to 123 gives 18 to 25. The message
        // takes the 2 ms back off.
        const double lowest = now.before - previous.after - 2, highest = now.after - previous.before + 2;
        if (nRise < 0) {
            seen = "frame " + std::to_string(k + 1) + " is stamped " + std::to_string(-nRise) + " ms before frame " +
                   std::to_string(k) + " (" + std::to_string(previous.nTimestamp) + ", then " +
                   std::to_string(now.nTimestamp) + ")";
        } else if (static_cast<double>(nRise) < lowest || static_cast<double>(nRise) > highest) {
            char sz[160];
            snprintf(sz, sizeof sz, "from frame %d to %d the timestamp rises %lld ms, the wall clock %.0f to %.0f ms", k,
                     k + 1, static_cast<long long>(nRise), lowest + 2, highest - 2);
            seen = sz;
        }
        previous = now;
    }
    probe.Verdict(CheckId::kFramesTimestamps,
                  std::to_string(kTimestampFrames) + " frames " + std::to_string(kTimestampGapMs) + " ms apart", seen);

    // Set_Current_Time: the host's clock, advanced by the time elapsed.
    const std::string setTime = "Set_Current_Time(" + std::to_string(kSetTimeMs) + ")";
    probe.Step(CheckId::kFramesSetTime, setTime);
    // The next stamp should be kSetTimeMs plus the time since this call. That elapsed time lies
    // between reading.before minus setAfter and reading.after minus setBefore.
    const double setBefore = WallMs();
    api.Set_Current_Time(kSetTimeMs);
    const double setAfter = WallMs();
    const Reading reading = read(CheckId::kFramesSetTime, 0);
    if (reading.nResult != 0) {
        probe.Fail(CheckId::kFramesSetTime, "Read_Packet answers " + std::to_string(reading.nResult));
    } else {
        // The same wrap-safe difference as above, taken from the value the host set.
        const int64_t nSince = static_cast<int32_t>(reading.nTimestamp - static_cast<uint32_t>(kSetTimeMs));
        const double lowest = reading.before - setAfter, highest = reading.after - setBefore;
        char sz[200];
        // The stamp is accepted from 2 ms below the window up to 1000 ms above it. For a window of
        // 0.5 to 1.5 ms, that is stamps 4999 to 6001.
        if (static_cast<double>(nSince) < lowest - 2 || static_cast<double>(nSince) > highest + 1000) {
            snprintf(sz, sizeof sz, "the next packet, %.0f to %.0f ms after %s, is stamped %u", lowest, highest, setTime.c_str(),
                     reading.nTimestamp);
            probe.Fail(CheckId::kFramesSetTime, sz);
        } else {
            // The pass reports how far the stamp lies from the window's middle: nSince 3 with a
            // window of 0.5 to 1.5 gives "+ 2 ms".
            snprintf(sz, sizeof sz, "stamped %d + the elapsed time + %.0f ms", kSetTimeMs,
                     static_cast<double>(nSince) - (lowest + highest) / 2);
            probe.Pass(CheckId::kFramesSetTime, sz);
        }
    }
    // The session is ended under frames.timestamps for the set-time part too.
    EndSession(probe, api, CheckId::kFramesTimestamps);
}

}  // namespace tcap_host
