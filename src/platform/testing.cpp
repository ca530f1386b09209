/*
 * Collects debugger output for tests and passes the virtual clock's controls on to the hooks. One
 * process-wide record holds the text, guarded by its mutex, and two atomic switches that are read
 * without it. The hooks functions feed and query that record, while the testing functions flip the
 * switches and take the text.
 */
#include "platform/testing.h"

#include "platform/hooks_internal.h"

#include <atomic>
#include <mutex>

namespace {

struct debug_capture {
    std::mutex lock;
    std::atomic<bool> on{false};
    std::atomic<bool> toStderr{false};
    std::u16string text;
};

// Never destroyed: a line flushed while the process exits may still pass here.
debug_capture& capture() {
    static auto* c = new debug_capture;
    return *c;
}

}  // namespace

namespace platform::hooks {

void keep_debug_output(std::u16string_view text) {
    debug_capture& c = capture();
    // Tested before the lock, so a line costs one atomic load while nothing is captured.
    if (!c.on.load(std::memory_order_acquire)) return;
    std::lock_guard lock(c.lock);
    c.text.append(text);
}

bool debug_output_to_stderr() { return capture().toStderr.load(std::memory_order_relaxed); }

bool debug_output_heard() {
    const debug_capture& c = capture();
    return c.on.load(std::memory_order_acquire) || c.toStderr.load(std::memory_order_relaxed);
}

}  // namespace platform::hooks

namespace platform::testing {

void use_virtual_clock(bool on) { hooks::set_virtual_clock(on); }
bool virtual_clock_on() { return hooks::clock_is_virtual(); }
void step_clock(int64_t nanoseconds) { hooks::step_virtual_clock(nanoseconds); }
void set_clock(int64_t nanoseconds) { hooks::set_virtual_clock_reading(nanoseconds); }

void capture_debug_output(bool on) {
    debug_capture& c = capture();
    std::lock_guard lock(c.lock);
    c.on.store(on, std::memory_order_release);
    // Text not taken by now is dropped, so take it before switching capture off.
    if (!on) c.text.clear();
}

std::u16string take_debug_output() {
    debug_capture& c = capture();
    std::lock_guard lock(c.lock);
    std::u16string out;
    // The swap leaves the record empty for the next take.
    out.swap(c.text);
    return out;
}

void send_debug_output_to_stderr(bool on) { capture().toStderr.store(on, std::memory_order_relaxed); }

}  // namespace platform::testing
