// The checks of a plug-in's life (lifecycle.*) and its speed.
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>

#include "check/check_work.h"
#include "common/clock.h"
#include "common/text.h"

namespace tcap_host {

namespace {

constexpr FrameSize kCycleSize = {32, 16};  // the frame of each open/close cycle
constexpr double kSpeedSeconds = 0.3;       // how long each speed measurement reads frames, at least
constexpr int kSpeedFrames = 3;             // and how many, at least

// One short session with a frame; what went wrong, or "".
std::string OneFrame(Probe& probe, const PluginApi& api, CheckId check, int32_t nInput) {
    const FrameSize size = kCycleSize;
    probe.Step(check, "a session of " + SizeText(size));
    if (api.Open_Plugin() != 0) return "Open_Plugin does not answer 0";
    const VideoFormatInfo format = {kFormatBgr24, size.nWidth, size.nHeight, kBitDepth};
    std::string seen;
    GuardedMemory frame(static_cast<size_t>(FrameBytes(size.nWidth, size.nHeight)));
    VideoPacket packet = {};
    packet.pData = frame.Data();
    if (!frame.Ok()) {
        // No memory for a frame: this process's shortage, not the plug-in's.
    } else if (api.Set_Video_Format(&format) != 1) {
        seen = "Set_Video_Format(" + SizeText(size) + ") does not answer 1";
    } else if (api.Open_Source(nullptr, nInput) != 0 || api.Start_Source() != 0) {
        seen = "Open_Source or Start_Source does not answer 0";
    } else if (api.Read_Packet(&packet) != 0 || packet.ulDataSize != frame.Size()) {
        seen = "Read_Packet fails or reports " + std::to_string(packet.ulDataSize) + " bytes";
    }
    api.Stop_Source();
    api.Close_Plugin();
    return seen;
}

// Frames read back to back in a started session: the line of the report,
// or "" when there was nothing to measure (a failure or warning filed).
std::string MeasureSpeed(Probe& probe, const PluginApi& api, FrameSize size, const std::string& scope, const std::string& cpu) {
    GuardedMemory frame(static_cast<size_t>(FrameBytes(size.nWidth, size.nHeight)));
    if (!frame.Ok()) {
        probe.Warn(CheckId::kSpeed, scope + ": no memory for the frame; not measured");
        return "";
    }
    VideoPacket packet = {};
    packet.pData = frame.Data();
    probe.Step(CheckId::kSpeed, "Read_Packet, " + scope);
    int32_t nResult = api.Read_Packet(&packet);  // the first frame may set up tables
    int nFrames = 0;
    const double start = Now(CLOCK_MONOTONIC);
    double elapsed = 0;
    while (nResult == 0 && (elapsed < kSpeedSeconds || nFrames < kSpeedFrames)) {
        nResult = api.Read_Packet(&packet);
        ++nFrames;
        elapsed = Now(CLOCK_MONOTONIC) - start;
    }
    // A refused frame costs nothing to paint: no rate to report.
    if (nResult != 0) {
        probe.Fail(CheckId::kSpeed, scope + ": Read_Packet answers " + std::to_string(nResult) + ", no speed measured");
        return "";
    }
    char sz[200];
    snprintf(sz, sizeof sz, "%-34s %8.1f frames/s %7.3f ns/px (%s)", scope.c_str(), nFrames / elapsed,
             elapsed * 1e9 / nFrames / (double{1} * size.nWidth * size.nHeight), cpu.c_str());
    return sz;
}

// Opening an open plug-in keeps it as it is; kCycles sessions of a frame
// each leave its answers as they were.
void Cycles(Probe& probe, const Context& context, const PluginApi& api, const IdentityList& identity) {
    const CheckId check = CheckId::kLifecycleCycles;
    const int32_t nInputs = std::max(static_cast<int32_t>(context.inputs.size()), 1);
    std::string seen, twice;
    probe.Step(check, "Open_Plugin twice");
    const VideoFormatInfo format = {kFormatBgr24, kSessionSize.nWidth, kSessionSize.nHeight, kBitDepth};
    if (api.Open_Plugin() == 0 && api.Set_Video_Format(&format) == 1) {
        const int32_t nAgain = api.Open_Plugin();
        const VideoFormatInfo* pFormat = api.Get_Video_Format();
        // cppcheck-suppress oppositeInnerCondition ; the second Open_Plugin's answer, not the first's
        if (nAgain != 0) {
            twice = "a second Open_Plugin answers " + std::to_string(nAgain);
        } else if (!pFormat || pFormat->nWidth != kSessionSize.nWidth || pFormat->nHeight != kSessionSize.nHeight) {
            twice = "a second Open_Plugin forgets the size set";
        }
    }
    api.Close_Plugin();
    for (int nCycle = 1; nCycle <= kCycles && seen.empty(); ++nCycle) {
        const std::string problem = OneFrame(probe, api, check, nCycle % nInputs);
        if (!problem.empty()) seen = "cycle " + std::to_string(nCycle) + ": " + problem;
        if (seen.empty() && nCycle % kCyclesPerIdentity == 0) {
            const std::string after = "after " + std::to_string(nCycle) + " cycles";
            seen = IdentityChange(identity, Identity(probe, api, check), "at first", after.c_str());
        }
    }
    probe.Ladder(check, seen, twice);
}

// kReloads unloads and loads of the library, its answers as they were.
void Reloads(Probe& probe, const Context& context, std::unique_ptr<PluginLibrary>* pLibrary, const IdentityList& identity) {
    const CheckId check = CheckId::kLifecycleReload;
    std::string seen, mapped;
    for (int nLoad = 1; nLoad <= kReloads && seen.empty(); ++nLoad) {
        probe.Step(check, "dlclose");
        pLibrary->reset();
        if (PluginLibrary::IsMapped(context.path) && mapped.empty()) {
            mapped = "the library stays mapped after dlclose: a host cannot unload it";
        }
        *pLibrary = LoadFor(probe, check, context.path);
        if (!*pLibrary) return;
        const std::string after = "after reload " + std::to_string(nLoad);
        seen = IdentityChange(identity, Identity(probe, (*pLibrary)->Api(), check), "at first", after.c_str());
        if (seen.empty()) {
            const std::string problem = OneFrame(probe, (*pLibrary)->Api(), check, 0);
            if (!problem.empty()) seen = after + ": " + problem;
        }
    }
    const std::string scope = std::to_string(kReloads) + " reloads";
    probe.Ladder(check, seen.empty() ? "" : scope + ": " + seen, mapped, scope);
}

}  // namespace

void CheckLifecycle(Probe& probe, const Context& context, const JobArgs&) {
    std::unique_ptr<PluginLibrary> library = LoadFor(probe, CheckId::kLifecycleCycles, context.path);
    if (!library) return;
    const IdentityList identity = Identity(probe, library->Api(), CheckId::kLifecycleCycles);
    if (context.selected(CheckId::kLifecycleCycles)) Cycles(probe, context, library->Api(), identity);
    if (context.selected(CheckId::kLifecycleReload)) Reloads(probe, context, &library, identity);
}

void CheckSpeed(Probe& probe, const Context& context, const JobArgs& args) {
    const int32_t nInput = args.nInput;
    const std::unique_ptr<PluginLibrary> library = LoadFor(probe, CheckId::kSpeed, context.path);
    if (!library) return;
    const PluginApi& api = library->Api();
    for (const FrameSize size : kSpeedSizes) {
        const std::string scope = InputText(nInput, context.inputs) + " " + SizeText(size);
        if (!StartSession(probe, api, CheckId::kSpeed, nInput, size, scope, true)) continue;
        const std::string measured = MeasureSpeed(probe, api, size, scope, context.cpu);
        if (!measured.empty()) probe.Info(CheckId::kSpeed, measured);
        EndSession(probe, api, CheckId::kSpeed);
    }
}

}  // namespace tcap_host

