/*
 * Runs each job's work through RunIsolated, parses the lines the child writes into per-check
 * tallies, and prints one report line per check plus a count line. Run turns a child that wrote no
 * "D" line, or did not exit 0, into a failure of the check it was last working on. A guard-page
 * fault is filed under the check that placed the fence. Report walks AllChecks over the
 * accumulated tallies_, so it must come after every Run. Selected governs both which jobs run and
 * which checks are reported.
 */
#include "check/runner.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "check/isolation.h"
#include "common/exit_status.h"
#include "common/text.h"

namespace tcap_host {

namespace {

std::string SignalText(int nSignal) {
    // sigabbrev_np gives the name without the "SIG" prefix, or null for an unknown number. For
    // example, SIGSEGV prints as "SIGSEGV", while an unknown 99 prints as "signal 99".
    const char* pszAbbrev = sigabbrev_np(nSignal);
    return pszAbbrev ? std::string("SIG") + pszAbbrev : "signal " + std::to_string(nSignal);
}

// Turns a child's death into the failure of the check it was working on.
std::string DeathText(const ChildOutcome& outcome, unsigned nTimeout) {
    // "the check" stands in when no step was noted before the death.
    const std::string call = outcome.call.empty() ? "the check" : outcome.call;
    // Time is tested first, because both the child's SIGALRM and the parent's SIGKILL set
    // bTimedOut.
    if (outcome.bTimedOut) return call + " did not return within " + std::to_string(nTimeout) + " s";
    if (outcome.nSignal != 0) {
        std::string text = call + " died of " + SignalText(outcome.nSignal);
        if (outcome.bFault) {
            char sz[40];
            snprintf(sz, sizeof sz, " at %#llx", static_cast<unsigned long long>(outcome.faultAddress));
            text += sz;
            // The guard-page description is added only when the fault address lay inside a
            // registered fence.
            if (!outcome.fenceWhat.empty()) text += ", in " + outcome.fenceWhat;
        }
        return text;
    }
    if (outcome.nExitStatus != 0) return call + " ended the process with exit status " + std::to_string(outcome.nExitStatus);
    // Reached when the child exited 0 but never wrote its "D" line, as when the process exits 0
    // mid-work.
    return call + " ended the process";
}

}  // namespace

bool Runner::Selected(CheckId check) const {
    const std::string name = CheckName(check);
    // With no "only" patterns every check starts selected. Any matching "only" pattern brings a
    // check in, then any matching "skip" pattern takes it out, so skip wins.
    bool bIn = options_.only.empty();
    for (const std::string& pattern : options_.only) bIn = bIn || Matches(pattern, name);
    for (const std::string& pattern : options_.skip) bIn = bIn && !Matches(pattern, name);
    return bIn;
}

void Runner::Run(const Job& job, std::vector<std::string>* pInputs) {
    const bool bAny = std::any_of(job.checks.begin(), job.checks.end(), [this](CheckId check) { return Selected(check); });
    // A job with no selected check still runs when the caller collects inputs, since "N" lines
    // come only from running the job.
    if (!bAny && !pInputs) return;
    const ChildOutcome outcome = RunIsolated(
        [&job](const Writer& write) {
            Probe probe(write);
            job.work(probe);
            probe.Done();
        },
        options_.nTimeout, options_.bInProcess);
    bool bDone = false;
    FileLines(outcome.output, pInputs, &bDone);
    if (!bDone || !outcome.bFinished) {
        // Defaults to the job's first check, so job.checks must not be empty. A name FindCheck
        // does not know keeps that default.
        CheckId check = job.checks.front();
        const std::string& name = !outcome.fenceCheck.empty() ? outcome.fenceCheck : outcome.check;
        if (!name.empty()) FindCheck(name, &check);
        File('F', check, DeathText(outcome, options_.nTimeout));
    }
}

// The child's lines (check_work.h), filed.
void Runner::FileLines(const std::string& output, std::vector<std::string>* pInputs, bool* pbDone) {
    // Each line is "K\tname\tdetail" with a one-character kind, and the last line may lack its
    // newline.
    size_t nStart = 0;
    while (nStart < output.size()) {
        size_t nEnd = output.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = output.size();
        const std::string line = output.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (line == "D") {
            *pbDone = true;
            continue;
        }
        const size_t nTab1 = line.find('\t'), nTab2 = line.find('\t', nTab1 + 1);
        // Lines whose first tab is not at index 1, or that have no second tab, are dropped.
        if (nTab1 != 1 || nTab2 == std::string::npos) continue;
        const std::string name = line.substr(2, nTab2 - 2), detail = line.substr(nTab2 + 1);
        // kLoadNow is only an initial value; FindCheck overwrites it or the line is dropped.
        CheckId check = CheckId::kLoadNow;
        if (line[0] == 'N') {
            // "N" lines become inputs without any check lookup, and are dropped when pInputs is
            // null.
            if (pInputs) pInputs->push_back(detail);
        } else if (FindCheck(name, &check)) {
            File(line[0], check, detail);
        }
    }
}

bool Runner::Failed(CheckId check) const {
    const auto found = tallies_.find(check);
    return found != tallies_.end() && !found->second.failures.empty();
}

void Runner::File(char kind, CheckId check, const std::string& detail) {
    Tally& tally = tallies_[check];
    switch (kind) {
        case 'P':
            // Only the first pass's detail is kept as its scope; later passes only count.
            if (tally.nPassed++ == 0) tally.passScope = detail;
            break;
        case 'W': tally.warnings.push_back(detail); break;
        case 'F': tally.failures.push_back(detail); break;
        case 'I': tally.infos.push_back(detail); break;
        // A later "S" replaces an earlier skip reason.
        case 'S': tally.skipped = detail; break;
        default: break;
    }
}

// The line (or lines, for INFO) of a check that reported, counted.
void Runner::ReportCheck(CheckId check, const Tally& tally, Counts* pCounts) const {
    // With infos present, each info and each failure gets its own line, and warnings are not
    // printed.
    if (!tally.infos.empty()) {
        for (const std::string& info : tally.infos) Line("INFO", check, info, false);
        for (const std::string& failure : tally.failures) Line("FAIL", check, failure);
        // The check is counted once as failed, however many failure lines it printed.
        if (!tally.failures.empty()) ++pCounts->nFailed;  // one check, however many lines
    } else if (!tally.failures.empty()) {
        ++pCounts->nFailed;
        // Failures come first and warnings follow in the same line.
        Line("FAIL", check, Join(tally.failures, tally.warnings));
    } else if (!tally.warnings.empty()) {
        ++pCounts->nWarned;
        Line("WARN", check, Join(tally.warnings, {}));
    } else {
        ++pCounts->nPassed;
        // More than one pass prints "N cases" in place of the scope.
        if (!options_.bQuiet) Line("PASS", check, tally.nPassed > 1 ? std::to_string(tally.nPassed) + " cases" : tally.passScope);
    }
}

int Runner::Report(bool bLoaded) {
    Counts counts;
    for (const CheckId check : AllChecks()) {
        const auto found = tallies_.find(check);
        const bool bLoadCheck = Matches("load", CheckName(check));
        // A failed load check is reported even when not selected.
        if (!Selected(check) && !(bLoadCheck && Failed(check))) continue;
        if (found == tallies_.end() || found->second.Empty()) {
            ++counts.nNotRun;
            // Without a loaded plug-in, unreached checks are only counted, and a single line after
            // the loop explains why.
            if (!bLoaded) continue;  // one line below says why
            const std::string why = found != tallies_.end() && !found->second.skipped.empty()
                                        ? found->second.skipped
                                        : "not reached: an earlier step of its work failed (see above)";
            Line("SKIP", check, why);
            continue;
        }
        ReportCheck(check, found->second, &counts);
    }
    std::string text;
    if (!bLoaded && counts.nNotRun > 0) text += "The other checks need a plug-in that loads.\n";
    text += std::to_string(counts.nPassed) + " passed, " + std::to_string(counts.nWarned) + " warning" +
            (counts.nWarned == 1 ? "" : "s") + ", " + std::to_string(counts.nFailed) + " failed";
    if (counts.nNotRun > 0) text += ", " + std::to_string(counts.nNotRun) + " not run";
    const bool bWritten = puts(text.c_str()) != EOF && FlushedOk(stdout);
    // The run fails when any check failed or the summary could not be written and flushed.
    return counts.nFailed > 0 || !bWritten ? kExitFailure : kExitOk;
}

std::string Runner::Join(const std::vector<std::string>& first, const std::vector<std::string>& then) {
    std::vector<std::string> all;
    for (const std::vector<std::string>* pList : {&first, &then}) {
        for (const std::string& text : *pList) {
            // Duplicates are dropped, keeping the first order. For example, five distinct texts a
            // to e give "a; b; c; and 2 more".
            if (std::find(all.begin(), all.end(), text) == all.end()) all.push_back(text);
        }
    }
    constexpr size_t kShown = 3;
    std::string text;
    for (size_t i = 0; i < std::min(all.size(), kShown); ++i) text += (i ? "; " : "") + all[i];
    if (all.size() > kShown) text += "; and " + std::to_string(all.size() - kShown) + " more";
    return text;
}

void Runner::Line(const char* pszStatus, CheckId check, const std::string& detail, bool bWhat) {
    std::string text = bWhat ? CheckDescription(check) : "";
    if (!detail.empty()) text += (text.empty() ? "" : ": ") + detail;
    // Status is padded to 4 columns and the check name to 26, so the details line up.
    printf("%-4s  %-26s %s\n", pszStatus, CheckName(check), text.c_str());
}

}  // namespace tcap_host
