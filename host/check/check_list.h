// The list of checks (checks.def) as the rest of tcap-host check reads it:
// an identifier per check, and its name, group, description and work.
#ifndef TCAP_HOST_CHECK_CHECK_LIST_H
#define TCAP_HOST_CHECK_CHECK_LIST_H

#include <stddef.h>

#include <string>
#include <vector>

namespace tcap_host {

enum class CheckId {
#define TCAP_CHECK(id, name, group, work, copies, description) id,
#include "check/checks.def"
#undef TCAP_CHECK
};

constexpr size_t kCheckCount = 0
#define TCAP_CHECK(id, name, group, work, copies, description) +1  // NOLINT(bugprone-macro-parentheses): a term of the sum
#include "check/checks.def"
#undef TCAP_CHECK
    ;

// Every check, in the list's order.
std::vector<CheckId> AllChecks();

// How many pieces of work a work function is run as.
enum class JobCopies {
    kOnce,
    kOnceWithInputs,   // once, when the plug-in names an input
    kPerInputAndSize,  // for every input at every size asked for
    kPerInput,         // for every input
    kPerClosedCall,    // for every call of ClosedCalls()
};

class Probe;
struct Context;
struct JobArgs;
using WorkFn = void (*)(Probe& probe, const Context& context, const JobArgs& args);

const char* CheckName(CheckId id);
const char* CheckGroup(CheckId id);
const std::string& CheckDescription(CheckId id);
WorkFn CheckWork(CheckId id);
JobCopies CheckCopies(CheckId id);

// The check of this name; false when there is none.
bool FindCheck(const std::string& name, CheckId* pId);

// Whether a pattern of --only or --skip (a check's name or a group) takes in
// the check `name`.
bool Matches(const std::string& pattern, const std::string& name);

// Whether text names a check or a group.
bool IsKnownName(const std::string& text);

}  // namespace tcap_host

#endif  // TCAP_HOST_CHECK_CHECK_LIST_H
