// How tcap-host check survives a plug-in that misbehaves: each piece of
// work runs in a child process whose death by signal or time limit is
// reported instead of shared, with what it was doing when it died.
#ifndef TCAP_HOST_CHECK_ISOLATION_H
#define TCAP_HOST_CHECK_ISOLATION_H

#include <stdint.h>

#include <functional>
#include <string>

namespace tcap_host {

// What the current piece of work is doing, kept where the parent can read it
// after the child died: the check it belongs to and the call in progress.
// Guard pages can be registered, so that a fault in one is put down to the
// check that placed it there.
void NoteStep(const char* pszCheck, const std::string& call);
void NoteFence(int nSlot, uintptr_t start, uintptr_t end, const char* pszCheck, const char* pszWhat);
void ClearFences();

struct ChildOutcome {
    std::string output;       // everything the work wrote through its writer
    bool bFinished = false;   // the work returned and the child exited 0
    int nSignal = 0;          // the signal that ended the child, or 0
    int nExitStatus = 0;      // its exit status when it exited
    bool bTimedOut = false;   // ended by the time limit
    std::string check;        // the last NoteStep, and the call in progress
    std::string call;
    bool bFault = false;      // a memory fault, at faultAddress
    uintptr_t faultAddress = 0;
    std::string fenceCheck;   // set when the fault lies in a registered guard page
    std::string fenceWhat;
};

// Runs work(write) in a child process: write() sends text to the parent.
// The child has nSeconds before it is ended. With bInProcess the work runs
// in this process instead, and a crash ends it.
ChildOutcome RunIsolated(const std::function<void(const std::function<void(const std::string&)>&)>& work,
                         unsigned nSeconds, bool bInProcess);

}  // namespace tcap_host

#endif  // TCAP_HOST_CHECK_ISOLATION_H
