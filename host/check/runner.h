// The parent's side of tcap-host check: runs each piece of work (in a child
// process unless --in-process), files what it reports under its checks, and
// prints the report, one line per check, and the count.
#ifndef TCAP_HOST_CHECK_RUNNER_H
#define TCAP_HOST_CHECK_RUNNER_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/check_list.h"
#include "check/check_work.h"

namespace tcap_host {

// One piece of work: the checks it reports on, and what it does.
struct Job {
    std::vector<CheckId> checks;
    std::function<void(Probe&)> work;
};

class Runner {
public:
    explicit Runner(const CheckOptions& options) : options_(options) {}

    // Whether --only and --skip leave the check in.
    bool Selected(CheckId check) const;

    // Runs one piece of work and files what it reported. With pInputs, the
    // inputs it names are collected there, and it runs whatever is selected.
    void Run(const Job& job, std::vector<std::string>* pInputs = nullptr);

    bool Failed(CheckId check) const;

    // Files one result: 'P'ass, 'W'arning, 'F'ailure, 'I'nformation or
    // 'S'kipped, with its detail.
    void File(char kind, CheckId check, const std::string& detail);

    // Prints one line per selected check and the count; answers the exit
    // status.
    int Report(bool bLoaded);

private:
    // The results of one check, from every piece of work that reported on it.
    struct Tally {
        int nPassed = 0;
        std::string passScope;
        std::vector<std::string> failures, warnings, infos;
        std::string skipped;
        bool Empty() const { return nPassed == 0 && failures.empty() && warnings.empty() && infos.empty(); }
    };
    // What the report counts.
    struct Counts {
        int nPassed = 0, nWarned = 0, nFailed = 0, nNotRun = 0;
    };

    void FileLines(const std::string& output, std::vector<std::string>* pInputs, bool* pbDone);
    void ReportCheck(CheckId check, const Tally& tally, Counts* pCounts) const;
    static std::string Join(const std::vector<std::string>& first, const std::vector<std::string>& then);
    static void Line(const char* pszStatus, CheckId check, const std::string& detail, bool bWhat = true);

    const CheckOptions& options_;
    std::map<CheckId, Tally> tallies_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_CHECK_RUNNER_H
