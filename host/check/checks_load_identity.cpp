// The checks of loading and identity: load.*, identity.*.
#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check/check_work.h"
#include "common/text.h"

namespace tcap_host {

// This loads with dlopen directly, not through LoadFor. With RTLD_NOW, every undefined symbol must
// resolve when the library loads.
void CheckLoad(Probe& probe, const Context& context, const JobArgs&) {
    const std::string path = OpenPath(context.path);
    probe.Step(CheckId::kLoadNow, "dlopen(RTLD_NOW)");
    // Clears any earlier error, so the dlerror after a failed dlopen gives this call's reason.
    dlerror();
    void* pHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle) {
        const char* pszReason = dlerror();
        const std::string reason = pszReason ? pszReason : "no reason given";
        // A lazy load is tried only to tell a library that loads with deferred binding from one
        // that does not load at all. The lazy handle is closed at once.
        void* pLazy = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        probe.Fail(CheckId::kLoadNow, pLazy ? "it loads lazily only, a host that binds at once fails: " + reason : reason);
        if (pLazy) dlclose(pLazy);
        return;
    }
    probe.Pass(CheckId::kLoadNow);
    // The RTLD_NOW handle stays open while LoadFor loads the same path again. It is closed last,
    // after the library is released.
    std::unique_ptr<PluginLibrary> library = LoadFor(probe, CheckId::kLoadEntryPoints, context.path);
    if (library) {
        int nEntryPoints = 0;
// Each TCAP_ENTRY_POINT in entry_points.def expands to one increment, so the count comes from the
// list, not from the library.
#define TCAP_ENTRY_POINT(name) ++nEntryPoints;
#include "entry_points.def"
        probe.Pass(CheckId::kLoadEntryPoints, std::to_string(nEntryPoints) + " entry points");
        const PluginApi& api = library->Api();
        // Without GetTickCount, a missing clock is only a warning.
        if (api.GetTickCount) {
            probe.Step(CheckId::kLoadClock, "GetTickCount");
            probe.Pass(CheckId::kLoadClock, "it answers " + std::to_string(api.GetTickCount()));
        } else {
            probe.Warn(CheckId::kLoadClock, "not exported: a host cannot read the clock the plug-in stamps its packets with");
        }
        // The inputs, for the frame checks: names as far as they can be read.
        probe.Step(CheckId::kIdentityInputs, "Query_Num_Inputs");
        // The count is capped at kMaxListedInputs, and a negative count runs the loop zero times.
        // Each name, read up to 64 bytes, goes to the parent as an N line for the frame checks.
        const int32_t nInputs = std::min(api.Query_Num_Inputs(), kMaxListedInputs);
        for (int32_t i = 0; i < nInputs; ++i) {
            probe.Step(CheckId::kIdentityInputs, "Input_Description(" + std::to_string(i) + ")");
            std::string name;
            SafeReadString(api.Input_Description(i), 64, &name);
            probe.Input(i, name);
        }
    }
    library.reset();
    dlclose(pHandle);
}

// Everything a plug-in answers without being opened, as one comparable list.
IdentityList Identity(Probe& probe, const PluginApi& api, CheckId check) {
    // Answers are recorded as (call, text) in a fixed order, so two lists compare position by
    // position. A null string records "null", and one without a NUL in kMaxString bytes records
    // "unterminated text".
    IdentityList answers;
    auto text = [&](const std::string& call, const char* psz) {
        std::string value;
        if (!psz) {
            value = "null";
        } else if (!SafeReadString(psz, kMaxString, &value)) {
            value = "unterminated text";
        }
        answers.emplace_back(call, value);
    };
    auto number = [&](const std::string& call, int32_t n) { answers.emplace_back(call, std::to_string(n)); };
    probe.Step(check, "the identity queries");
    text("Get_Vendor", api.Get_Vendor());
    text("Get_Description", api.Get_Description());
    number("Get_Media_Type", api.Get_Media_Type());
    number("Get_Media_Source", api.Get_Media_Source());
    answers.emplace_back("Get_Version", Hex(static_cast<uint32_t>(api.Get_Version())));
    number("Query_Device_Handles", api.Query_Device_Handles());
    number("Validate_Source(\"\")", api.Validate_Source(""));
    const int32_t nInputs = api.Query_Num_Inputs();
    number("Query_Num_Inputs", nInputs);
    // Names are listed only up to kMaxListedInputs. The count itself is an entry, so a changed
    // count shows as a differing Query_Num_Inputs entry before the lengths ever differ.
    for (int32_t i = 0; i < std::min(nInputs, kMaxListedInputs); ++i) {
        text("Input_Description(" + std::to_string(i) + ")", api.Input_Description(i));
    }
    return answers;
}

// The first answer that differs between two lists, or "".
std::string IdentityChange(const IdentityList& before, const IdentityList& after, const char* pszBefore, const char* pszAfter) {
    // All entries but the input names are fixed, so lists differ in length only when the number of
    // names does. For example, count "2" then "3" gives "Query_Num_Inputs answers 2 at first, 3
    // after reload 1".
    for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        if (i >= before.size() || i >= after.size()) return "the number of inputs changes " + std::string(pszAfter);
        if (before[i] != after[i]) {
            return before[i].first + " answers " + before[i].second + " " + pszBefore + ", " + after[i].second + " " + pszAfter;
        }
    }
    return "";
}

void CheckIdentity(Probe& probe, const Context& context, const JobArgs&) {
    const std::unique_ptr<PluginLibrary> library = LoadFor(probe, CheckId::kIdentityStrings, context.path);
    if (!library) return;
    const PluginApi& api = library->Api();

    // Strings: readable, terminated, the same text (and address) each call.
    std::string strings, moving;
    // A null input name is the business of the input count's check.
    auto checkString = [&](const std::string& call, const std::function<const char*()>& get, bool bNullNamesNone = false) {
        // Each string is fetched twice. A null, an unreadable or a changed text fails, keeping
        // only the first such problem. The same text at a new address is only a warning.
        // bNullNamesNone lets a null input name pass here.
        probe.Step(CheckId::kIdentityStrings, call);
        const char* psz1 = get();
        std::string text1, text2;
        if (!psz1) {
            if (strings.empty() && !bNullNamesNone) strings = call + " answers null";
            return;
        }
        if (!SafeReadString(psz1, kMaxString, &text1)) {
            if (strings.empty()) {
                // A read that collected kMaxString bytes is taken as text without a NUL. A shorter
                // failed read is taken as memory that stops being readable.
                strings = call + (text1.size() >= kMaxString ? " answers text without a NUL in its first " + std::to_string(kMaxString) + " bytes"
                                                             : " answers a pointer to memory that cannot be read in full");
            }
            return;
        }
        const char* psz2 = get();
        SafeReadString(psz2, kMaxString, &text2);
        if (text1 != text2) {
            if (strings.empty()) strings = call + " answers " + Quoted(text1) + ", then " + Quoted(text2);
        } else if (psz1 != psz2 && moving.empty()) {
            moving = call + " answers the same text at a new address on each call";
        }
    };
    checkString("Get_Vendor", [&] { return api.Get_Vendor(); });
    checkString("Get_Description", [&] { return api.Get_Description(); });
    probe.Step(CheckId::kIdentityInputs, "Query_Num_Inputs");
    const int32_t nInputs = api.Query_Num_Inputs();
    for (int32_t i = 0; i < std::min(nInputs, kMaxListedInputs); ++i) {
        checkString("Input_Description(" + std::to_string(i) + ")", [&] { return api.Input_Description(i); }, true);
    }
    probe.Ladder(CheckId::kIdentityStrings, strings, moving);

    // The count against the names.
    std::string inputs, oddities;
    // A count of 0 or less, or above kMaxListedInputs, fails. Otherwise each name must be
    // non-null, while duplicate names or a name beyond the count only warn.
    if (nInputs <= 0) {
        inputs = "Query_Num_Inputs answers " + std::to_string(nInputs) + ": there is no input to open";
    } else if (nInputs > kMaxListedInputs) {
        inputs = "Query_Num_Inputs answers " + std::to_string(nInputs) + ", more than any host lists";
    } else {
        std::vector<std::string> names;
        for (int32_t i = 0; i < nInputs && inputs.empty(); ++i) {
            probe.Step(CheckId::kIdentityInputs, "Input_Description(" + std::to_string(i) + ")");
            std::string name;
            // Input_Description is called twice per index: once to test for null, once to read the
            // name.
            if (!api.Input_Description(i)) {
                inputs = "Query_Num_Inputs answers " + std::to_string(nInputs) + ", but Input_Description(" +
                         std::to_string(i) + ") is null";
            } else if (SafeReadString(api.Input_Description(i), kMaxString, &name)) {
                if (std::find(names.begin(), names.end(), name) != names.end() && oddities.empty()) {
                    oddities = "two inputs are named " + Quoted(name) + ": a host that lists them by name cannot tell them apart";
                }
                names.push_back(name);
            }
        }
        // Tries the first index past the count and -1. A non-null answer to either is a warning.
        for (int32_t nBeyond : {nInputs, -1}) {
            probe.Step(CheckId::kIdentityInputs, "Input_Description(" + std::to_string(nBeyond) + ")");
            if (api.Input_Description(nBeyond) && oddities.empty()) {
                oddities = "Input_Description(" + std::to_string(nBeyond) + ") names an input beyond the " +
                           std::to_string(nInputs) + " that Query_Num_Inputs counts";
            }
        }
    }
    probe.Ladder(CheckId::kIdentityInputs, inputs, oddities, std::to_string(nInputs) + " inputs");

    // Closed, open, closed again.
    const auto closed = Identity(probe, api, CheckId::kIdentityOpenClosed);
    probe.Step(CheckId::kIdentityOpenClosed, "Open_Plugin");
    const int32_t nOpened = api.Open_Plugin();
    if (nOpened != 0) {
        probe.Fail(CheckId::kIdentityOpenClosed, "Open_Plugin answers " + std::to_string(nOpened));
        return;
    }
    const auto open = Identity(probe, api, CheckId::kIdentityOpenClosed);
    probe.Step(CheckId::kIdentityOpenClosed, "Close_Plugin");
    api.Close_Plugin();
    const auto after = Identity(probe, api, CheckId::kIdentityOpenClosed);
    std::string change = IdentityChange(closed, open, "closed", "open");
    if (change.empty()) change = IdentityChange(open, after, "open", "after Close_Plugin");
    probe.Verdict(CheckId::kIdentityOpenClosed, "", change);
}

}  // namespace tcap_host
