// What the checks of tcap-host check share: the Probe through which a piece
// of work reports, the Context it works in, the helpers every group of
// checks uses, and the work functions the list (checks.def) names. Each
// group's work is in a file of its own: checks_load_identity.cpp,
// checks_format.cpp, checks_frames.cpp, checks_misuse.cpp,
// checks_lifecycle_speed.cpp.
#ifndef TCAP_HOST_CHECK_CHECK_WORK_H
#define TCAP_HOST_CHECK_CHECK_WORK_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check/check_list.h"
#include "check/guarded_memory.h"
#include "check/isolation.h"
#include "common/command_line.h"
#include "common/plugin_contract.h"
#include "common/plugin_library.h"

namespace tcap_host {

constexpr size_t kMaxString = 4096;           // identity strings longer than this count as unterminated
constexpr uint32_t kUnset = 0xBAD0BAD0u;      // what the host puts in the words the plug-in should set
constexpr uint32_t kHostWord3 = 0x486F5333u;  // the host's own words
constexpr uint32_t kHostWord5 = 0x486F5335u;
constexpr uint64_t kMaxCheckedFrame = uint64_t{1} << 30;  // the largest frame put into a guarded buffer
constexpr FrameSize kSessionSize = {64, 48};  // the size of sessions that only need one
constexpr int kFramesPerSize = 3;             // frames read per input and size
constexpr int kTimestampFrames = 7;           // frames whose timestamps are compared
constexpr long kTimestampGapMs = 20;          // ms between them
constexpr int32_t kSetTimeMs = 5000;          // what Set_Current_Time is given
constexpr int kCycles = 100;                  // open/close cycles
constexpr int kCyclesPerIdentity = 10;        // cycles between comparisons of the identity
constexpr int kReloads = 3;                   // unloads and reloads of the library
constexpr FrameSize kSpeedSizes[] = {{640, 480}, {1920, 1080}};

using Writer = std::function<void(const std::string&)>;

// The child's side: one text line per result, to the parent.
//   P|W|F|I <tab> check <tab> detail     pass, warning, failure, information
//   N <tab> index <tab> name             an input of the plug-in
//   D                                    the work is done
class Probe {
public:
    explicit Probe(const Writer& write) : write_(write) {}

    // What the work is about to do, for the report should it crash there.
    void Step(CheckId check, const std::string& call);
    void Pass(CheckId check, const std::string& scope = "") { Emit('P', CheckName(check), scope); }
    void Warn(CheckId check, const std::string& seen) { Emit('W', CheckName(check), seen); }
    void Fail(CheckId check, const std::string& seen) { Emit('F', CheckName(check), seen); }
    void Info(CheckId check, const std::string& text) { Emit('I', CheckName(check), text); }
    void Input(int32_t nIndex, const std::string& name) { Emit('N', std::to_string(nIndex).c_str(), name); }
    void Done() { write_("D\n"); }

    // The verdict ladder: fails with `failure` if there is one, else warns
    // with `warning` if there is one, else passes with `scope`.
    void Ladder(CheckId check, const std::string& failure, const std::string& warning, const std::string& scope = "");

    // Passes, or fails with "scope: seen", as `seen` is empty or not.
    void Verdict(CheckId check, const std::string& scope, const std::string& seen) {
        Ladder(check, seen.empty() || scope.empty() ? seen : scope + ": " + seen, "", scope);
    }

private:
    void Emit(char kind, const char* pszCheck, std::string detail);

    const Writer& write_;
};

// What a check works with: the plug-in, the sizes asked for, the inputs the
// plug-in named, and which checks were asked for.
struct Context {
    std::string path;
    std::vector<FrameSize> sizes;
    std::vector<std::string> inputs;
    std::string cpu;
    std::function<bool(CheckId)> selected;
};

// Which copy of a work this piece is (JobCopies).
struct JobArgs {
    int32_t nInput = 0;
    FrameSize size;
    size_t nCall = 0;
};

// ---- Helpers ----

std::string Hex(uint32_t n);
std::string Quoted(const std::string& text);
std::string InputText(int32_t nInput, const std::vector<std::string>& names);
double WallMs();

// Loads the plug-in for a piece of work; a failure is `check`'s.
std::unique_ptr<PluginLibrary> LoadFor(Probe& probe, CheckId check, const std::string& path);

// Opens the plug-in, sets the size, opens the input and starts it; reports
// a refusal against `check`. A refused size is a warning when bSizeMayFail.
bool StartSession(Probe& probe, const PluginApi& api, CheckId check, int32_t nInput, FrameSize size, const std::string& scope,
                  bool bSizeMayFail = false);
void EndSession(Probe& probe, const PluginApi& api, CheckId check);

// A packet record as a careful host hands it over: the words the plug-in
// should set hold kUnset, the host's words their own values.
VideoPacket* PreparePacket(GuardedMemory* pRecord, uint8_t* pData);

// Everything a plug-in answers without being opened, as one comparable list.
using IdentityList = std::vector<std::pair<std::string, std::string>>;
IdentityList Identity(Probe& probe, const PluginApi& api, CheckId check);
// The first answer that differs between two lists, or "".
std::string IdentityChange(const IdentityList& before, const IdentityList& after, const char* pszBefore, const char* pszAfter);

// ---- The work functions of checks.def ----

void CheckLoad(Probe& probe, const Context& context, const JobArgs& args);
void CheckIdentity(Probe& probe, const Context& context, const JobArgs& args);
void CheckFormat(Probe& probe, const Context& context, const JobArgs& args);
void CheckFrames(Probe& probe, const Context& context, const JobArgs& args);
void CheckTimestamps(Probe& probe, const Context& context, const JobArgs& args);
void CheckClosedCall(Probe& probe, const Context& context, const JobArgs& args);
void CheckNullPacket(Probe& probe, const Context& context, const JobArgs& args);
void CheckNullData(Probe& probe, const Context& context, const JobArgs& args);
void CheckNullFormat(Probe& probe, const Context& context, const JobArgs& args);
void CheckReadBeforeFormat(Probe& probe, const Context& context, const JobArgs& args);
void CheckLifecycle(Probe& probe, const Context& context, const JobArgs& args);
void CheckSpeed(Probe& probe, const Context& context, const JobArgs& args);

// The calls misuse.closed makes while the plug-in is closed, one piece of
// work each.
size_t ClosedCallCount();

// Whether an input's name is one of the solid colours; its pixel in *bgr.
bool SolidColour(std::string name, uint8_t bgr[3]);

}  // namespace tcap_host

#endif  // TCAP_HOST_CHECK_CHECK_WORK_H
