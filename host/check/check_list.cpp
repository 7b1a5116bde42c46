/*
 * Expands checks.def into kChecks, a row of name, group, work function and copy count for each
 * check. check_list.h expands the same file into the CheckId enum, in the same order, so an id's
 * numeric value is the index of its row. Lookups by id index the table directly, while lookups by
 * name walk AllChecks from the start.
 */
#include "check/check_list.h"

#include "check/check_work.h"
#include "common/plugin_contract.h"

namespace tcap_host {

namespace {

struct CheckInfo {
    const char* pszName;
    const char* pszGroup;
    WorkFn work;
    JobCopies copies;
};

const CheckInfo kChecks[] = {
#define TCAP_CHECK(id, name, group, work, copies, description) {name, group, work, JobCopies::copies},
#include "check/checks.def"
#undef TCAP_CHECK
};
// Ties the table's length to kCheckCount, so a row missing from either expansion is caught at
// compile time.
static_assert(sizeof kChecks / sizeof kChecks[0] == kCheckCount, "one entry per check");

const CheckInfo& Info(CheckId id) { return kChecks[static_cast<size_t>(id)]; }

}  // namespace

std::vector<CheckId> AllChecks() {
    std::vector<CheckId> ids;
    for (size_t i = 0; i < kCheckCount; ++i) ids.push_back(static_cast<CheckId>(i));
    return ids;
}

const char* CheckName(CheckId id) { return Info(id).pszName; }
const char* CheckGroup(CheckId id) { return Info(id).pszGroup; }
WorkFn CheckWork(CheckId id) { return Info(id).work; }
JobCopies CheckCopies(CheckId id) { return Info(id).copies; }

// The descriptions are kept apart in a function-local static array, built on the first call and
// returned by reference.
const std::string& CheckDescription(CheckId id) {
    static const std::string kDescriptions[] = {
#define TCAP_CHECK(id, name, group, work, copies, description) description,
#include "check/checks.def"
#undef TCAP_CHECK
    };
    return kDescriptions[static_cast<size_t>(id)];
}

bool FindCheck(const std::string& name, CheckId* pId) {
    for (const CheckId id : AllChecks()) {
        if (name == CheckName(id)) {
            *pId = id;
            return true;
        }
    }
    return false;
}

// A pattern takes in the name itself, or any name that continues the pattern with a dot. "load"
// takes in "load" and "load.now" but not "loader".
bool Matches(const std::string& pattern, const std::string& name) {
    return name == pattern ||
           (name.size() > pattern.size() && name.compare(0, pattern.size(), pattern) == 0 && name[pattern.size()] == '.');
}

bool IsKnownName(const std::string& text) {
    for (const CheckId id : AllChecks()) {
        // Any row's name or group counts, so a group name is accepted without a separate list of
        // groups.
        if (text == CheckName(id) || text == CheckGroup(id)) return true;
    }
    return false;
}

}  // namespace tcap_host
