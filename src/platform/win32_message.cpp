/*
 * Gives each thread a queue that stores no messages: it has a quit flag and the timers the thread
 * owns, and WM_QUIT or WM_TIMER is made up at the moment the thread asks. PeekMessageW looks once,
 * while GetMessageW repeats the same look and in between sleeps or moves a virtual clock on.
 * DispatchMessageW then runs the timer's procedure, if it has one. One lock guards all queues and
 * timers, and a queue's condition variable wakes its thread when something changes.
 */
#include "platform/win32_message.h"

#include "platform/hooks_internal.h"
#include "platform/win32_time.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace {

struct thread_queue;

struct thread_timer {
    // Stays valid because a queue erases its own timers when it ends.
    thread_queue* owner;
    int64_t periodNs;
    // A point on the hooks clock, not a time left. It moves on only when the WM_TIMER is removed.
    int64_t dueNs;
    TIMERPROC proc;
};

// Timers and queues share one lock: a timer is looked at by its owner's
// queue, and may be killed from any thread.
struct message_system {
    std::mutex lock;
    std::map<UINT_PTR, thread_timer> timers;
    UINT_PTR lastId = 0;
};

// Never destroyed: thread queues may end after the static objects of the process.
message_system& messages() {
    static auto* s = new message_system;
    return *s;
}

struct thread_queue {
    std::condition_variable wake;
    bool quitPosted = false;
    int exitCode = 0;

    ~thread_queue() {
        message_system& s = messages();
        // KillTimer wakes the owner under this same lock, so it cannot reach a queue whose timers
        // are already gone.
        std::lock_guard lock(s.lock);
        for (auto it = s.timers.begin(); it != s.timers.end();)
            it = it->second.owner == this ? s.timers.erase(it) : std::next(it);
    }
};

thread_queue& this_queue() {
    // Made on the thread's first use of a timer or message call and destroyed when the thread
    // ends.
    thread_local thread_queue queue;
    return queue;
}

const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

bool in_filter(UINT message, UINT filterMin, UINT filterMax) {
    // Two zeros mean no filter; otherwise both ends are included. A filter of 0x0100 to 0x0108
    // leaves out WM_TIMER, 0x0113.
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

int64_t period_ns(UINT elapse) {
    if (elapse < USER_TIMER_MINIMUM) elapse = USER_TIMER_MINIMUM;
    if (elapse > USER_TIMER_MAXIMUM) elapse = USER_TIMER_MAXIMUM;
    // Widened before multiplying, as long periods in nanoseconds do not fit 32 bits. An elapse of
    // 0 is first raised to 10 ms and gives 10,000,000.
    return static_cast<int64_t>(elapse) * 1'000'000;
}

MSG make_message(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    return m;
}

// The earliest timer of `queue` (the lowest id among equals); due or not.
std::map<UINT_PTR, thread_timer>::iterator next_timer(message_system& s, thread_queue& queue) {
    auto best = s.timers.end();
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
        if (it->second.owner == &queue && (best == s.timers.end() || it->second.dueNs < best->second.dueNs))
            best = it;
    return best;
}

// Called with the lock held.
bool take_message(message_system& s, thread_queue& queue, MSG* msg, UINT filterMin, UINT filterMax, bool remove) {
    // Quit goes ahead of timers that are due and ignores the filter, so a loop that asks for a
    // narrow range still ends.
    if (queue.quitPosted) {
        *msg = make_message(WM_QUIT, static_cast<WPARAM>(queue.exitCode), 0);
        if (remove) queue.quitPosted = false;
        return true;
    }
    if (in_filter(WM_TIMER, filterMin, filterMax)) {
        const int64_t now = platform::hooks::clock_ns();
        auto it = next_timer(s, queue);
        if (it != s.timers.end() && it->second.dueNs <= now) {
            *msg = make_message(WM_TIMER, it->first, reinterpret_cast<LPARAM>(it->second.proc));
            // Counts from now, not from the missed due time, so a late reader gets one message and
            // no burst: with a 10 ms period, due at 100 and taken at 135, it is next due at 145.
            if (remove) it->second.dueNs = now + it->second.periodNs;
            return true;
        }
    }
    return false;
}

bool window_filter_ok(HWND window) {
    if (window == nullptr || window == kThreadOnly) return true;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    thread_queue& queue = this_queue();
    message_system& s = messages();
    std::lock_guard lock(s.lock);
    const int64_t period = period_ns(elapse);
    const int64_t due = platform::hooks::clock_ns() + period;
    auto existing = s.timers.find(id);
    // An id is reused only if this thread already has that timer; then its period and procedure
    // are replaced. Otherwise the id asked for is ignored: asking for 7 when lastId is 2 and 3 is
    // free returns 3, so callers must keep the result.
    if (id != 0 && existing != s.timers.end() && existing->second.owner == &queue) {
        existing->second = {&queue, period, due, proc};
        return id;
    }
    UINT_PTR newId = s.lastId;
    do {
        // Zero is skipped because it reports failure. After a wrap-around the loop also passes
        // over ids still in use.
        if (++newId == 0) newId = 1;
    } while (s.timers.count(newId));
    s.lastId = newId;
    s.timers.emplace(newId, thread_timer{&queue, period, due, proc});
    return newId;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    if (window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    message_system& s = messages();
    std::lock_guard lock(s.lock);
    auto it = s.timers.find(id);
    if (it == s.timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    thread_queue* owner = it->second.owner;
    s.timers.erase(it);
    // The owner may be asleep until this timer's due time; waking it makes it work out a new one.
    owner->wake.notify_all();
    return TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg || !window_filter_ok(window)) return FALSE;
    thread_queue& queue = this_queue();
    message_system& s = messages();
    std::lock_guard lock(s.lock);
    return take_message(s, queue, msg, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!window_filter_ok(window)) return -1;
    thread_queue& queue = this_queue();
    message_system& s = messages();
    std::unique_lock lock(s.lock);
    for (;;) {
        if (take_message(s, queue, msg, filterMin, filterMax, true)) return msg->message == WM_QUIT ? 0 : 1;
        std::optional<int64_t> due;
        // A timer the filter shuts out must not set the wake-up time: once due, it would end every
        // wait at once without being taken, and the loop would spin.
        if (in_filter(WM_TIMER, filterMin, filterMax)) {
            auto it = next_timer(s, queue);
            if (it != s.timers.end()) due = it->second.dueNs;
        }
        const int64_t now = platform::hooks::clock_ns();
        if (due && platform::hooks::clock_is_virtual()) {
            // Nobody sleeps on a virtual clock. With a timer due at 50 ms and the clock at 20 it
            // steps 30, and the next pass takes the message.
            if (*due > now) platform::hooks::step_virtual_clock(*due - now);
        } else if (due) {
            // Waiting releases the lock so that other threads can change timers. An early wake-up
            // does no harm, as the loop looks again.
            queue.wake.wait_for(lock, std::chrono::nanoseconds(*due - now));
        } else {
            queue.wake.wait(lock);
        }
    }
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        // Runs without the lock, which is not recursive, so the procedure may itself call SetTimer
        // or KillTimer. It gets the current tick count, not the message's time.
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    }
    return 0;
}

void PostQuitMessage(int exitCode) {
    thread_queue& queue = this_queue();
    message_system& s = messages();
    std::lock_guard lock(s.lock);
    // A flag, not a queued entry: a second call before the first is taken only replaces the exit
    // code.
    queue.quitPosted = true;
    queue.exitCode = exitCode;
    queue.wake.notify_all();
}
