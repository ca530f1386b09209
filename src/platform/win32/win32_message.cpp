/*
 * Gives each thread a message queue and timers behind Win32 calls. The shared state is one
 * message_system, whose single mutex guards the timer map, the set of live queues and the fields
 * of the queues themselves. post, PostQuitMessage and SetTimer put work in; PeekMessageW and
 * GetMessageW draw it out through take_message, and DispatchMessageW hands a message to a timer
 * procedure or to the window layer's hook. The window hooks and the event pump are called with the
 * lock released.
 */
#include "platform/win32/win32_message.h"

#include "platform/hooks_internal.h"
#include "platform/win32/win32_time.h"

#include "platform/win32/message_internal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <mutex>
#include <atomic>
#include <optional>

namespace {

struct thread_queue;

// Stored under a process-wide id. The raw owner pointer stays valid because ~thread_queue erases
// the timers of its queue.
struct thread_timer {
    thread_queue* owner;
    int64_t periodNs;
    int64_t dueNs;
    TIMERPROC proc;
    HWND window = nullptr;    // a window timer: its window and the caller's id
    UINT_PTR windowId = 0;
};

// Timers and queues share one lock: a timer is looked at by its owner's
// queue, and may be killed from any thread.
struct message_system {
    std::mutex lock;
    std::map<UINT_PTR, thread_timer> timers;
    // The search for a new id starts after this one, so the id of a killed timer is not handed out
    // again at once.
    UINT_PTR lastId = 0;
    // Lets post check a queue pointer before it is dereferenced.
    std::set<thread_queue*> liveQueues;
};

// Installed by the window layer; null while there are no windows.
std::atomic<bool (*)(HWND)> g_windowExists{nullptr};
std::atomic<void (*)()> g_eventPump{nullptr};
std::atomic<LRESULT (*)(const MSG*)> g_windowDispatch{nullptr};

// Never destroyed: thread queues may end after the static objects of the process.
message_system& messages() {
    static auto* s = new message_system;
    return *s;
}

struct thread_queue {
    std::condition_variable wake;
    bool quitPosted = false;
    int exitCode = 0;
    std::deque<MSG> posted;

    thread_queue() {
        message_system& s = messages();
        std::lock_guard lock(s.lock);
        s.liveQueues.insert(this);
    }

    ~thread_queue() {
        message_system& s = messages();
        std::lock_guard lock(s.lock);
        s.liveQueues.erase(this);
        for (auto it = s.timers.begin(); it != s.timers.end();)
            it = it->second.owner == this ? s.timers.erase(it) : std::next(it);
    }
};

// Call this before taking the system lock: the first use on a thread constructs the queue, whose
// constructor takes the same non-recursive mutex.
thread_queue& this_queue() {
    thread_local thread_queue queue;
    return queue;
}

const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// 0, 0 means no filter; otherwise both ends are included, so 0 to 0x0112 leaves out WM_TIMER
// (0x0113).
bool in_filter(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// An elapse of 1 becomes 10 and gives 10,000,000 ns. The cast comes before the multiplication,
// which would overflow 32 bits for long periods.
int64_t period_ns(UINT elapse) {
    if (elapse < USER_TIMER_MINIMUM) elapse = USER_TIMER_MINIMUM;
    if (elapse > USER_TIMER_MAXIMUM) elapse = USER_TIMER_MAXIMUM;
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
    // The map is walked in rising id order and the comparison is strict, so a later timer with the
    // same due time does not replace the first.
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
        if (it->second.owner == &queue && (best == s.timers.end() || it->second.dueNs < best->second.dueNs))
            best = it;
    return best;
}

bool window_matches(HWND filter, HWND window) {
    if (filter == nullptr) return true;
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return window == nullptr;
    return filter == window;
}

// Called with the lock held. Posted messages come first, then the quit
// request, then due timers.
bool take_message(message_system& s, thread_queue& queue, MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                  bool remove) {
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        // Messages that fail the filter keep their place, so a later call with a wider filter
        // still sees them in posting order.
        if (!window_matches(window, it->hwnd) || !in_filter(it->message, filterMin, filterMax)) continue;
        *msg = *it;
        if (remove) queue.posted.erase(it);
        return true;
    }
    if (queue.quitPosted) {
        *msg = make_message(WM_QUIT, static_cast<WPARAM>(queue.exitCode), 0);
        if (remove) queue.quitPosted = false;
        return true;
    }
    if (in_filter(WM_TIMER, filterMin, filterMax)) {
        const int64_t now = platform::hooks::clock_ns();
        auto it = next_timer(s, queue);
        if (it != s.timers.end() && it->second.dueNs <= now) {
            // A window timer reports the id its caller chose; a thread timer reports its map key.
            const thread_timer& t = it->second;
            *msg = make_message(WM_TIMER, t.window ? t.windowId : it->first, reinterpret_cast<LPARAM>(t.proc));
            msg->hwnd = t.window;
            // Counted from the moment of removal, not from the old due time: a 10 ms timer due at
            // 100 ms and taken at 137 ms is next due at 147 ms, and the missed periods are not
            // made up.
            if (remove) it->second.dueNs = now + it->second.periodNs;
            return true;
        }
    }
    return false;
}

bool window_filter_ok(HWND window) {
    if (window == nullptr || window == kThreadOnly) return true;
    if (auto exists = g_windowExists.load(); exists && exists(window)) return true;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

}  // namespace

// Call with the lock held. Window timers need a scan because their ids are unique only within a
// window. With a null window the id is the map key, and a window timer found under that key does
// not count.
std::map<UINT_PTR, thread_timer>::iterator find_timer(message_system& s, HWND window, UINT_PTR id) {
    if (!window) {
        auto it = s.timers.find(id);
        return it != s.timers.end() && !it->second.window ? it : s.timers.end();
    }
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
        if (it->second.window == window && it->second.windowId == id) return it;
    return s.timers.end();
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (window) {
        auto exists = g_windowExists.load();
        if (!exists || !exists(window)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    thread_queue& queue = this_queue();
    message_system& s = messages();
    std::lock_guard lock(s.lock);
    const int64_t period = period_ns(elapse);
    const int64_t due = platform::hooks::clock_ns() + period;
    auto existing = find_timer(s, window, id);
    // A thread timer is restarted only by the thread that owns it; naming another thread's id
    // starts a new timer with a new id.
    if ((window || id != 0) && existing != s.timers.end() && existing->second.owner == &queue) {
        existing->second = {&queue, period, due, proc, window, id};
        // Zero would mean failure, so a window timer with id 0 reports 1, while the stored id
        // stays 0.
        return window ? (id ? id : 1) : id;
    }
    UINT_PTR newId = s.lastId;
    do {
        // Skips 0 when the counter wraps, since 0 is the failure result; the loop also passes over
        // ids still in use.
        if (++newId == 0) newId = 1;
    } while (s.timers.count(newId));
    s.lastId = newId;
    s.timers.emplace(newId, thread_timer{&queue, period, due, proc, window, id});
    return window ? (id ? id : 1) : newId;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    message_system& s = messages();
    std::lock_guard lock(s.lock);
    auto it = find_timer(s, window, id);
    if (it == s.timers.end()) {
        SetLastError(window ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    thread_queue* owner = it->second.owner;
    s.timers.erase(it);
    // The owner may be asleep in GetMessageW until this timer's due time; waking it makes it work
    // out its wait again.
    owner->wake.notify_all();
    return TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg || !window_filter_ok(window)) return FALSE;
    if (auto pump = g_eventPump.load()) pump();
    thread_queue& queue = this_queue();
    message_system& s = messages();
    std::lock_guard lock(s.lock);
    // Without PM_REMOVE a posted message stays queued and a due timer stays due, so the next look
    // finds it again.
    return take_message(s, queue, msg, window, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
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
        if (auto pump = g_eventPump.load()) {
            // Window-system events arrive outside the queue: look for them
            // every few milliseconds while waiting.
            lock.unlock();
            pump();
            lock.lock();
        }
        if (take_message(s, queue, msg, window, filterMin, filterMax, true)) return msg->message == WM_QUIT ? 0 : 1;
        std::optional<int64_t> due;
        // Timers the filter shuts out must not set the wait: one already due could never be taken,
        // and the loop would spin without sleeping.
        if (in_filter(WM_TIMER, filterMin, filterMax)) {
            auto it = next_timer(s, queue);
            if (it != s.timers.end()) due = it->second.dueNs;
        }
        const int64_t now = platform::hooks::clock_ns();
        // With a timer due at 25 ms and the clock at 10 ms, the clock is stepped by 15 ms and the
        // next round takes the timer without a real wait.
        if (due && platform::hooks::clock_driven_here()) {
            if (*due > now) platform::hooks::step_virtual_clock(*due - now);
        } else if (g_eventPump.load()) {
            // A timer due in 2 ms gives a 2 ms wait, one due in 40 ms is cut to 5 ms so the pump
            // runs again in time.
            const int64_t wait = due ? std::min<int64_t>(*due - now, 5'000'000) : 5'000'000;
            queue.wake.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(wait, 0)));
        } else if (due) {
            queue.wake.wait_for(lock, std::chrono::nanoseconds(*due - now));
        } else {
            // The lock is held from the look at the queue until the wait begins, so a post in
            // between cannot be missed.
            queue.wake.wait(lock);
        }
    }
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->hwnd && !(msg->message == WM_TIMER && msg->lParam != 0)) {
        auto dispatch = g_windowDispatch.load();
        return dispatch ? dispatch(msg) : 0;
    }
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        // The tick is read at dispatch, so it can be later than msg->time.
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    }
    return 0;
}

void PostQuitMessage(int exitCode) {
    thread_queue& queue = this_queue();
    message_system& s = messages();
    std::lock_guard lock(s.lock);
    // A flag, not a queued message: a second call before the quit is taken only replaces the exit
    // code.
    queue.quitPosted = true;
    queue.exitCode = exitCode;
    queue.wake.notify_all();
}

namespace platform::messages {

void* current_queue() { return &this_queue(); }

bool post(void* queue, const MSG& msg) {
    message_system& s = ::messages();
    std::lock_guard lock(s.lock);
    auto* q = static_cast<thread_queue*>(queue);
    // The destructor needs this lock to leave the set, so a queue found here cannot go away before
    // the push is done.
    if (!s.liveQueues.count(q)) return false;
    q->posted.push_back(msg);
    q->wake.notify_all();
    return true;
}

// The window must not be null: null would match the thread timers and the posted messages that
// name no window.
void drop_window_messages(HWND window) {
    message_system& s = ::messages();
    std::lock_guard lock(s.lock);
    for (thread_queue* q : s.liveQueues)
        std::erase_if(q->posted, [window](const MSG& m) { return m.hwnd == window; });
    std::erase_if(s.timers, [window](const auto& entry) { return entry.second.window == window; });
}

void install_window_hooks(bool (*exists)(HWND), LRESULT (*dispatch)(const MSG*)) {
    g_windowExists = exists;
    g_windowDispatch = dispatch;
}

// Null turns polling off: GetMessageW then sleeps until a notification or the next due timer.
void set_event_pump(void (*pump)()) { g_eventPump = pump; }

}  // namespace platform::messages
