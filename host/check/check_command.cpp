// tcap-host check's command line, and the plan of its work: which pieces
// of work run, in what order, from the list of checks (checks.def).
#include <stdio.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/runner.h"
#include "common/exit_status.h"
#include "common/text.h"

namespace tcap_host {

// FinishCheck puts these sizes in place only when no --size was given, and the help for --size
// shows them as its default through SizesText.
std::vector<FrameSize> DefaultCheckSizes() { return {{1, 1}, {1001, 3}, {640, 480}}; }

namespace {

// Check names or groups, comma-separated, each one the list knows.
bool ParseNames(const std::string& list, std::vector<std::string>* pNames, std::string* pError) {
    // Each pass takes the text from nStart up to the next comma, or to the end when none is left.
    // For "load,speed" the first pass finds the comma at 4 and takes "load", then nStart is 5 and
    // the second pass takes "speed" and returns true. An empty piece, as in "a,,b" or a trailing
    // comma, is checked like any other name. Names from earlier passes, and from repeated options,
    // stay appended to pNames even when a later name is refused.
    size_t nStart = 0;
    for (;;) {
        const size_t nComma = list.find(',', nStart);
        const std::string name = list.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart);
        if (!IsKnownName(name)) return Fail(pError, "unknown check '" + name + "' (tcap-host check --list names them)");
        pNames->push_back(name);
        if (nComma == std::string::npos) return true;
        nStart = nComma + 1;
    }
}

// The upper bound ParseInteger enforces for --timeout. It also keeps the later cast to unsigned
// within range.
constexpr int64_t kMaxTimeout = 86400;  // seconds: a day

// "1x1, 1001x3 and 640x480".
std::string SizesText(const std::vector<FrameSize>& sizes) {
    // The separator depends on the position: none before the first size, " and " before the last,
    // and ", " between the others. Three sizes give "1x1, 1001x3 and 640x480", two give "A and B",
    // and one gives the size alone.
    std::string text;
    for (size_t i = 0; i < sizes.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == sizes.size() ? " and " : ", ") + SizeText(sizes[i]);
    }
    return text;
}

using Option = OptionDef<CheckOptions>;

// Each entry gives an option name, a value placeholder (nullptr for a flag that takes none), the
// help text, the parser that stores the value into CheckOptions, and for some entries a lambda
// that formats the default for help. A flag's parser returns the assignment, which is always true.
const Option kCheckOptions[] = {
    {"size", "WxH", "a frame size for the frame checks, repeatable",
     [](const std::string& v, CheckOptions* o, std::string* e) {
         FrameSize size;
         if (!ParseSizeOption(v, &size, e)) return false;
         // Sizes are appended, so repeated --size options add up. Any --size leaves the list
         // non-empty, so the defaults are then not added at all.
         o->sizes.push_back(size);
         return true;
     },
     [](const CheckOptions&) { return SizesText(DefaultCheckSizes()); }},
    {"only", "NAME,...",
     "run only these checks or groups (load, identity, format,\n"
     "frames, misuse, lifecycle, speed); --list names them",
     [](const std::string& v, CheckOptions* o, std::string* e) { return ParseNames(v, &o->only, e); }},
    {"skip", "NAME,...", "leave these out, for example --skip speed",
     [](const std::string& v, CheckOptions* o, std::string* e) { return ParseNames(v, &o->skip, e); }},
    {"quiet", nullptr, "print warnings and failures only, and the count",
     [](const std::string&, CheckOptions* o, std::string*) { return o->bQuiet = true; }},
    {"in-process", nullptr,
     "no child processes, for running under a debugger; a\n"
     "crash then ends the run",
     [](const std::string&, CheckOptions* o, std::string*) { return o->bInProcess = true; }},
    {"list", nullptr, "name and describe every check, and run none",
     [](const std::string&, CheckOptions* o, std::string*) { return o->bList = true; }},
    {"timeout", "S", "seconds each piece of work may take",
     [](const std::string& v, CheckOptions* o, std::string* e) {
         int64_t n = 0;
         // Anything outside 1..kMaxTimeout is refused with the accepted range in the message.
         if (!ParseInteger(v, 1, kMaxTimeout, &n)) {
             return Fail(e, "--timeout wants seconds from 1 to " + std::to_string(kMaxTimeout) + ", not '" + v + "'");
         }
         o->nTimeout = static_cast<unsigned>(n);
         return true;
     },
     [](const CheckOptions& o) { return std::to_string(o.nTimeout); }},
};

// Runs after the options are parsed, on the words that are not options. --list may come without a
// plug-in; otherwise exactly one path is required, and a second one is named in the refusal.
bool FinishCheck(const std::vector<std::string>& positional, CheckOptions* pOptions, std::string* pError) {
    if (!pOptions->bList && positional.empty()) return Fail(pError, "check needs the plug-in's file name");
    if (positional.size() > 1) return Fail(pError, "check takes one plug-in, not also '" + positional[1] + "'");
    if (!positional.empty()) pOptions->pluginPath = positional[0];
    // Fills in the defaults after parsing, so that any --size replaces them rather than adding to
    // them.
    if (pOptions->sizes.empty()) pOptions->sizes = DefaultCheckSizes();
    return true;
}

}  // namespace

std::string CheckHelp() {
    return "a conformance run against any plug-in of this interface: one line\n"
           "         per check, PASS, WARN (allowed, but a host would not expect it) or\n"
           "         FAIL with what was seen, then a count. Exit status 1 when a check\n"
           "         failed. Each piece of work runs in a child process, so a crash is\n"
           "         reported as the failure of the call that crashed. Options:\n" +
           FormatOptions(kCheckOptions);
}

// Hands the option table, FinishCheck and RunCheck to the shared parse-then-run step. Refusals of
// the command line go out through pRefusal.
int CheckCommand(const std::vector<std::string>& args, CommandLineRefusal* pRefusal) {
    return ParseThenRun("check", args, kCheckOptions, FinishCheck, RunCheck, pRefusal);
}

namespace {

// Takes the first "model name" line of /proc/cpuinfo and keeps what follows its colon, trimmed of
// leading blanks and of trailing blanks and newline. The result stays "CPU unknown" when the file
// can't be opened, when no such line exists, or when that line has no colon.
std::string CpuName() {
    FILE* pFile = fopen("/proc/cpuinfo", "r");
    std::string name = "CPU unknown";
    if (!pFile) return name;
    char line[512];
    while (fgets(line, sizeof line, pFile)) {
        if (strncmp(line, "model name", 10) == 0) {
            const char* pColon = strchr(line, ':');
            if (pColon) {
                name = pColon + 1;
                name.erase(0, name.find_first_not_of(" \t"));
                name.erase(name.find_last_not_of(" \t\n") + 1);
            }
            break;
        }
    }
    fclose(pFile);
    return name;
}

// The pieces of work for every work function of the list, in the list's
// order, each copied as its JobCopies says; a piece reports on every check
// of its function.
std::vector<Job> PlanJobs(const Context& context) {
    std::vector<Job> jobs;
    // CheckLoad is listed as already planned because RunCheck runs it by itself before the plan.
    // Every other work function gets planned once, at the place of its first check in the list.
    std::vector<WorkFn> planned = {CheckLoad};  // loading runs first, on its own
    const int32_t nInputs = static_cast<int32_t>(context.inputs.size());
    for (const CheckId first : AllChecks()) {
        const WorkFn work = CheckWork(first);
        if (std::find(planned.begin(), planned.end(), work) != planned.end()) continue;
        planned.push_back(work);
        // Every check that shares this work function is gathered into one job, so a single run
        // reports on all of them.
        std::vector<CheckId> checks;
        for (const CheckId check : AllChecks()) {
            if (CheckWork(check) == work) checks.push_back(check);
        }
        auto add = [&](JobArgs args) {
            // The context is captured by reference, so it must outlive the running of the jobs;
            // RunCheck's local context does. The work function and args are copied into the
            // lambda.
            jobs.push_back({checks, [&context, work, args](Probe& probe) { work(probe, context, args); }});
        };
        // The number of copies comes from the first check of the function only. For example,
        // kPerInputAndSize with 2 inputs and the 3 default sizes gives 6 jobs, while
        // kOnceWithInputs gives none when the plug-in names no input.
        switch (CheckCopies(first)) {
            case JobCopies::kOnce: add({}); break;
            case JobCopies::kOnceWithInputs:
                if (nInputs > 0) add({});
                break;
            case JobCopies::kPerInputAndSize:
                for (int32_t nInput = 0; nInput < nInputs; ++nInput) {
                    for (const FrameSize& size : context.sizes) add({nInput, size, 0});
                }
                break;
            case JobCopies::kPerInput:
                for (int32_t nInput = 0; nInput < nInputs; ++nInput) add({nInput, {}, 0});
                break;
            case JobCopies::kPerClosedCall:
                // One job for each closed call, always with input 0 and no size.
                for (size_t nCall = 0; nCall < ClosedCallCount(); ++nCall) add({0, {}, nCall});
                break;
        }
    }
    return jobs;
}

}  // namespace

int RunCheck(const CheckOptions& options) {
    if (options.bList) {
        std::string list;
        for (const CheckId check : AllChecks()) {
            char sz[40];
            // Pads each name to 26 columns. A name longer than 38 characters would be cut by the
            // 40-byte buffer.
            snprintf(sz, sizeof sz, "%-26s ", CheckName(check));
            list += sz + CheckDescription(check) + "\n";
        }
        // Listing succeeds only when both the write and the flush succeed.
        return fputs(list.c_str(), stdout) != EOF && FlushedOk(stdout) ? kExitOk : kExitFailure;
    }
    Runner runner(options);
    Context context;
    context.path = options.pluginPath;
    context.sizes = options.sizes;
    context.cpu = CpuName();
    // Work functions ask the runner, through this, whether a check was picked by --only and
    // --skip.
    context.selected = [&runner](CheckId check) { return runner.Selected(check); };

    std::string sizes;
    for (const FrameSize& size : options.sizes) sizes += (sizes.empty() ? "" : ", ") + SizeText(size);
    printf("tcap-host check %s\nframe sizes %s; %s\n", options.pluginPath.c_str(), sizes.c_str(),
           options.bInProcess ? "all in this process" : "each piece of work in a child process");

    // Loading first, always: without a plug-in that loads nothing else runs.
    runner.Run({{CheckId::kLoadNow, CheckId::kLoadEntryPoints, CheckId::kLoadClock},
                [&](Probe& p) { CheckLoad(p, context, JobArgs()); }},
               &context.inputs);
    // Without a loaded library and its entry points, nothing else can run, so the report is made
    // at once. A failure of kLoadClock alone does not stop the run.
    if (runner.Failed(CheckId::kLoadNow) || runner.Failed(CheckId::kLoadEntryPoints)) return runner.Report(false);
    bool bSolidInput = false;
    uint8_t colour[3];
    // SolidColour compares names without regard to case. The colour it writes is not used here;
    // only whether any input matched.
    for (const std::string& name : context.inputs) bSolidInput = bSolidInput || SolidColour(name, colour);
    // Files an 'S' record for the solid-frame check, with the reason, when no input has a colour
    // name.
    if (!bSolidInput) runner.File('S', CheckId::kFramesSolid, "no input is named Red, Green or Blue");
    for (const Job& job : PlanJobs(context)) runner.Run(job);
    return runner.Report(true);
}

}  // namespace tcap_host
