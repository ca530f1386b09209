// The failures the file stand-in's tests inject (platform/win32/win32_file_faults.h,
// platform/testing.h); nothing is injected in a normal run.
#include "platform/win32/win32_file_faults.h"

#include "platform/testing.h"
#include "platform/win32/file_internal.h"
#include "platform/win32/win32_file.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> g_fail_writes{false};

// The failure fail_file_calls injects.
struct injected_failure {
    std::mutex mutex;
    DWORD error = 0;
    std::u16string part;  // upper case
};

// Allocated on first use and not deleted, so a file call made while the program shuts down still
// finds a live mutex.
injected_failure& injected() {
    static injected_failure* f = new injected_failure;
    return *f;
}

// The rules add_file_fault adds, each with the matching calls it has seen.
struct fault_rule {
    platform::testing::file_fault fault;
    std::u16string part;  // upper case
    int seen = 0;
};

struct fault_rules {
    std::mutex mutex;
    std::vector<fault_rule> rules;
    int injected = 0;
};

fault_rules& faults() {
    static fault_rules* f = new fault_rules;
    return *f;
}

// Expects `part` in upper case already; just the paths are folded here. An empty part is found at
// position 0 and so covers every call that has a path, but a call whose two paths are null is
// covered by no rule.
bool covers(const std::u16string& part, LPCWSTR first, LPCWSTR second) {
    for (LPCWSTR path : {first, second}) {
        if (!path) continue;
        std::u16string upper = path;
        platform::to_upper(upper);
        if (upper.find(part) != std::u16string::npos) return true;
    }
    return false;
}

}  // namespace

namespace platform {

// True (with the error set) when an injected failure covers one of the paths.
bool injected_file_failure(platform::testing::file_call call, LPCWSTR first, LPCWSTR second) {
    {
        fault_rules& r = faults();
        std::lock_guard lock(r.mutex);
        for (fault_rule& rule : r.rules) {
            if (rule.fault.call != platform::testing::file_call::any && rule.fault.call != call) continue;
            if (!covers(rule.part, first, second)) continue;
            // Counts the calls that go through as well as those that fail. With pass_first 2 and
            // times 3, calls 0 and 1 pass, 2 to 4 fail and 5 onwards pass again.
            const int index = rule.seen++;
            // A covering rule settles the call even when it lets it through: neither later rules
            // nor the fail_file_calls failure below are asked.
            if (index < rule.fault.pass_first) return false;
            if (rule.fault.times >= 0 && index >= rule.fault.pass_first + rule.fault.times) return false;
            ++r.injected;
            SetLastError(rule.fault.error);
            return true;
        }
    }
    // Reached when no rule covers the call; an error of 0 means this failure is switched off.
    injected_failure& f = injected();
    std::lock_guard lock(f.mutex);
    if (f.error == 0) return false;
    if (covers(f.part, first, second)) {
        SetLastError(f.error);
        return true;
    }
    return false;
}

bool file_writes_fail() { return g_fail_writes.load(); }

}  // namespace platform

namespace platform::testing {

void fail_file_writes(bool on) { g_fail_writes.store(on); }

void add_file_fault(const file_fault& fault) {
    fault_rules& r = faults();
    std::lock_guard lock(r.mutex);
    fault_rule rule{fault, std::u16string(fault.path_part)};
    platform::to_upper(rule.part);
    // The view points at the caller's text, which may be gone by the time a file call is tested,
    // so only the upper-case copy in `part` is kept.
    rule.fault.path_part = {};
    r.rules.push_back(std::move(rule));
}

void clear_file_faults() {
    fault_rules& r = faults();
    std::lock_guard lock(r.mutex);
    r.rules.clear();
    r.injected = 0;
}

int file_faults_injected() {
    fault_rules& r = faults();
    std::lock_guard lock(r.mutex);
    return r.injected;
}

// Replaces the earlier setting, since there is a single one; error 0 ends the injection.
void fail_file_calls(uint32_t error, std::u16string_view path_part) {
    injected_failure& f = injected();
    std::lock_guard lock(f.mutex);
    f.error = error;
    f.part.assign(path_part);
    platform::to_upper(f.part);
}

}  // namespace platform::testing
