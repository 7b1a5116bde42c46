// The checks of calls a careful host does not make: misuse.*.
#include <iterator>
#include <memory>
#include <string>

#include "check/check_work.h"
#include "common/text.h"

namespace tcap_host {

namespace {

// The format the closed-call table passes to Set_Video_Format: kFormatBgr24 at kSessionSize and
// kBitDepth, with static storage, so the pointer stays valid after the call returns.
constexpr VideoFormatInfo kSessionFormat = {kFormatBgr24, kSessionSize.nWidth, kSessionSize.nHeight, kBitDepth};

// Read_Packet into a guarded buffer of the session's size; what a host
// would not expect of its answer, or "".
std::string ReadInto(const PluginApi& api, const char* pszWhat) {
    // The frame buffer is exactly FrameBytes of the session size, so a write one byte past it
    // lands on the inaccessible page. The packet record is guarded too.
    GuardedMemory frame(static_cast<size_t>(FrameBytes(kSessionSize.nWidth, kSessionSize.nHeight))), record(sizeof(VideoPacket));
    if (!frame.Ok() || !record.Ok()) return "";
    // Slot 0 is given an empty check name, so the runner files a fault here under the check named
    // by the last NoteStep. The fence description is still added to the death text.
    NoteFence(0, frame.FenceStart(), frame.FenceEnd(), "", "the inaccessible page after the buffer");
    VideoPacket* pPacket = PreparePacket(&record, frame.Data());
    const int32_t nResult = api.Read_Packet(pPacket);
    // The fence is cleared right after the call, so a later fault elsewhere is not put down to
    // this buffer.
    ClearFences();
    // Only an answer of 0 is odd; any nonzero code is what a host expects from a plug-in that has
    // no frame to give.
    return nResult == 0 ? std::string("Read_Packet answers 0 ") + pszWhat + ", as if it had delivered a frame" : "";
}

// A call made while the plug-in is closed: it answers what a host would
// not expect, and whether that is a failure (else a warning).
struct ClosedCall {
    const char* pszCall;
    // Returns the odd answer or "". It sets *pbFail only when the oddity should fail the check, so
    // the caller must preset the flag to false.
    std::string (*Call)(const PluginApi& api, bool* pbFail);
};

// Indexed by JobArgs::nCall in CheckClosedCall, and ClosedCallCount reports its length, so the
// number of closed-call jobs follows this table.
const ClosedCall kClosedCalls[] = {
    {"Set_Video_Format",
     [](const PluginApi& api, bool* pbFail) {
         const int32_t n = api.Set_Video_Format(&kSessionFormat);
         *pbFail = true;
         // A nonzero answer here is a failure. For example, an answer of -1 gives
         // "Set_Video_Format answers -1: a host takes the size as set".
         return n != 0 ? "Set_Video_Format answers " + std::to_string(n) + ": a host takes the size as set" : "";
     }},
    {"Get_Video_Format",
     [](const PluginApi& api, bool* pbFail) {
         *pbFail = true;
         // Any non-null record from a closed plug-in is a failure.
         return api.Get_Video_Format() ? std::string("Get_Video_Format answers a record, not null") : "";
     }},
    {"Open_Source",
     [](const PluginApi& api, bool*) { return api.Open_Source(nullptr, 0) == 0 ? std::string("Open_Source answers 0") : ""; }},
    {"Start_Source",
     [](const PluginApi& api, bool*) { return api.Start_Source() == 0 ? std::string("Start_Source answers 0") : ""; }},
    {"Set_Current_Time",
     [](const PluginApi& api, bool*) {
         // Calls with no answer to judge yield "", so they pass unless the child dies or hangs.
         // The runner then files that as a failure of the noted call.
         api.Set_Current_Time(kSetTimeMs);
         return std::string();
     }},
    {"Read_Packet", [](const PluginApi& api, bool*) { return ReadInto(api, "while closed"); }},
    {"Close_Plugin",
     [](const PluginApi& api, bool*) {
         api.Close_Plugin();
         return std::string();
     }},
    {"Stop_Source, Pause_Source, Resume_Source, Set_Video_Frame_Rate",
     [](const PluginApi& api, bool*) {
         api.Stop_Source();
         api.Pause_Source();
         api.Resume_Source();
         api.Set_Video_Frame_Rate();
         return std::string();
     }},
};

// What a misuse in an open session found: a failure or a warning, or "".
struct Finding {
    std::string seen;
    // True puts seen in the failure slot; false makes a nonempty seen a warning.
    bool bFail = false;
};

// One misuse in a session of its own at kSessionSize, and its verdict.
void InSession(Probe& probe, const Context& context, CheckId check, Finding (*misuse)(Probe&, const PluginApi&, CheckId)) {
    // Each misuse loads its own library and session. A failed load or session start returns here
    // without a verdict.
    const std::unique_ptr<PluginLibrary> library = LoadFor(probe, check, context.path);
    if (!library) return;
    const PluginApi& api = library->Api();
    if (!StartSession(probe, api, check, 0, kSessionSize, SizeText(kSessionSize))) return;
    const Finding finding = misuse(probe, api, check);
    // The session is ended before the verdict is written, so a crash while closing ends the child
    // before Ladder runs.
    EndSession(probe, api, check);
    // Ladder takes the failure text first and the warning text second; an empty seen leaves both
    // empty.
    probe.Ladder(check, finding.bFail ? finding.seen : "", finding.bFail ? "" : finding.seen);
}

}  // namespace

size_t ClosedCallCount() { return std::size(kClosedCalls); }

// Runs one table entry twice on the same loaded library: first before any Open_Plugin, then after
// a session has been started and ended.
void CheckClosedCall(Probe& probe, const Context& context, const JobArgs& args) {
    const ClosedCall& misuse = kClosedCalls[args.nCall];
    const CheckId check = CheckId::kMisuseClosed;
    const std::unique_ptr<PluginLibrary> library = LoadFor(probe, check, context.path);
    if (!library) return;
    const PluginApi& api = library->Api();
    std::string seen;
    bool bFail = false;
    for (const char* pszPhase : {"before the first Open_Plugin", "after Close_Plugin"}) {
        // The phases must run in this order, because the first needs a library no session has
        // touched. The leading 'a' picks out "after Close_Plugin".
        if (pszPhase[0] == 'a') {
            if (!StartSession(probe, api, check, 0, kSessionSize, "a session before the closed calls")) return;
            EndSession(probe, api, check);
        }
        probe.Step(check, std::string(misuse.pszCall) + " " + pszPhase);
        bool bThisFails = false;
        const std::string odd = misuse.Call(api, &bThisFails);
        // Only the first odd answer is kept, with its phase and its fail flag. For example, if
        // Open_Source answers 0 in both phases, the report gives only the "before the first
        // Open_Plugin" case.
        if (!odd.empty() && seen.empty()) {
            seen = odd + " " + pszPhase;
            bFail = bThisFails;
        }
    }
    if (seen.empty()) {
        probe.Pass(check, misuse.pszCall);
    } else {
        probe.Ladder(check, bFail ? seen : "", bFail ? "" : seen);
    }
}

void CheckNullPacket(Probe& probe, const Context& context, const JobArgs&) {
    // An answer of 0 is a warning. A crash on the null pointer becomes a failure through the
    // runner.
    InSession(probe, context, CheckId::kMisuseNullPacket, [](Probe& p, const PluginApi& api, CheckId check) {
        p.Step(check, "Read_Packet(null)");
        const int32_t n = api.Read_Packet(nullptr);
        return Finding{n == 0 ? "Read_Packet(null) answers 0, as if it had delivered a frame" : "", false};
    });
}

void CheckNullData(Probe& probe, const Context& context, const JobArgs&) {
    InSession(probe, context, CheckId::kMisuseNullData, [](Probe& p, const PluginApi& api, CheckId check) {
        // Only the record is guarded here; pData is null, so there is no frame buffer for a fence.
        GuardedMemory record(sizeof(VideoPacket));
        // A failed allocation becomes a warning that says the case was not checked, not a pass.
        if (!record.Ok()) return Finding{"no memory for the packet record: not checked", false};
        VideoPacket* pPacket = PreparePacket(&record, nullptr);
        p.Step(check, "Read_Packet with pData null");
        const int32_t n = api.Read_Packet(pPacket);
        return Finding{n == 0 ? "Read_Packet answers 0 for a packet without a buffer" : "", false};
    });
}

void CheckNullFormat(Probe& probe, const Context& context, const JobArgs&) {
    InSession(probe, context, CheckId::kMisuseNullFormat, [](Probe& p, const PluginApi& api, CheckId check) {
        p.Step(check, "Set_Video_Format(null)");
        const int32_t n = api.Set_Video_Format(nullptr);
        p.Step(check, "Get_Video_Format after Set_Video_Format(null)");
        const VideoFormatInfo* pFormat = api.Get_Video_Format();
        // Set_Video_Format(null) must leave the session size in place. A null record or any other
        // size is a failure, checked before the answer code is judged.
        if (!pFormat || pFormat->nWidth != kSessionSize.nWidth || pFormat->nHeight != kSessionSize.nHeight) {
            return Finding{"after Set_Video_Format(null) Get_Video_Format reads " +
                               (pFormat ? SizeText(pFormat->nWidth, pFormat->nHeight) : std::string("null")) + ", not " +
                               SizeText(kSessionSize),
                           true};
        }
        // Only when the size survived does the answer matter, and a nonzero answer there is a
        // warning.
        return Finding{n != 0 ? "Set_Video_Format(null) answers " + std::to_string(n) + ", as if it had taken a size" : "", false};
    });
}

// Skips StartSession, so Set_Video_Format is never called, and the plug-in's own default format
// decides the buffer.
void CheckReadBeforeFormat(Probe& probe, const Context& context, const JobArgs&) {
    const CheckId check = CheckId::kMisuseReadBeforeFormat;
    const std::unique_ptr<PluginLibrary> library = LoadFor(probe, check, context.path);
    if (!library) return;
    const PluginApi& api = library->Api();
    probe.Step(check, "Open_Plugin");
    // A nonzero Open_Plugin fails the check and returns before Close_Plugin is called.
    if (api.Open_Plugin() != 0) return probe.Fail(check, "Open_Plugin does not answer 0");
    probe.Step(check, "Open_Source(0), Start_Source");
    // The answers of Open_Source and Start_Source are not judged.
    api.Open_Source(nullptr, 0);
    api.Start_Source();
    probe.Step(check, "Get_Video_Format before Set_Video_Format");
    const VideoFormatInfo* pFormat = api.Get_Video_Format();
    FrameSize size = {0, 0};
    // The reported size is used only if both sides are positive and its frame fits
    // kMaxCheckedFrame. Otherwise size stays 0x0, the buffer has 0 bytes, and any write hits the
    // fence at once.
    if (pFormat && pFormat->nWidth > 0 && pFormat->nHeight > 0 &&
        FrameBytes(pFormat->nWidth, pFormat->nHeight) <= kMaxCheckedFrame) {
        size = {pFormat->nWidth, pFormat->nHeight};
    }
    // A buffer as large as the size the plug-in reports: a host that reads
    // the format first gives no more.
    const size_t nBytes = static_cast<size_t>(FrameBytes(size.nWidth, size.nHeight));
    GuardedMemory frame(nBytes), record(sizeof(VideoPacket));
    std::string seen, warning;
    if (!frame.Ok() || !record.Ok()) {
        warning = "no memory for a buffer of " + std::to_string(nBytes) + " bytes: not checked";
    } else {
        // Unlike ReadInto, the fence carries this check's name, so a fault in it is filed here
        // with the buffer description.
        NoteFence(0, frame.FenceStart(), frame.FenceEnd(), CheckName(check),
                  "the inaccessible page after a buffer of the size Get_Video_Format reports");
        VideoPacket* pPacket = PreparePacket(&record, frame.Data());
        probe.Step(check, "Read_Packet before Set_Video_Format, into a buffer of " + std::to_string(nBytes) + " bytes");
        const int32_t nResult = api.Read_Packet(pPacket);
        ClearFences();
        // Judged only when Read_Packet answers 0. The reported data size must equal the buffer
        // sized from Get_Video_Format.
        if (nResult == 0 && pPacket->ulDataSize != nBytes) {
            seen = "Read_Packet reports " + std::to_string(pPacket->ulDataSize) + " bytes while Get_Video_Format reports " +
                   SizeText(size) + " (" + std::to_string(nBytes) + " bytes)";
        }
    }
    probe.Step(check, "Close_Plugin");
    api.Close_Plugin();
    // A size mismatch is a failure; a missing buffer is only a warning.
    probe.Ladder(check, seen, warning);
}

}  // namespace tcap_host
