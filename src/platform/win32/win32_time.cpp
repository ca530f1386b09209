/*
 * Derives the performance counter, the tick counts and the multimedia time from one nanosecond
 * reading, clock_ns, and makes Sleep agree with it. That reading is either the monotonic clock
 * plus an offset or a virtual value that moves only through the step and set functions. Switching
 * between the two carries the current reading over, so callers see no jump. The wall clock is read
 * separately and ignores the virtual one.
 */
#include "platform/win32/win32_time.h"

#include "platform/hooks_internal.h"
#include "platform/win32/file_internal.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace {

constexpr int64_t kCounterFrequency = 10'000'000;
// 100 ns per count, so a reading of 250 ns gives a counter value of 2.
constexpr int64_t kNanosecondsPerCount = 1'000'000'000 / kCounterFrequency;

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct layer_clock {
    // Serialises switching on and off; readers take no lock and rely on the atomics.
    std::mutex toggle;
    std::atomic<bool> virtualOn{false};
    std::atomic<int64_t> virtualNs{0};
    // Added to the real clock, so that leaving the virtual clock does not jump back.
    std::atomic<int64_t> offsetNs{0};
    // The thread that switched the virtual clock on: only its sleeps move
    // the clock, so that worker threads' waits, which fall wherever the
    // scheduler puts them, never change the time the run reads.
    std::atomic<std::thread::id> owner{};
};

layer_clock& the_clock() {
    static layer_clock clock;
    return clock;
}

void block_for(int64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // When a signal interrupts it, nanosleep writes the time left back into ts, so the loop sleeps
    // only the remainder.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

}  // namespace

namespace platform::hooks {

int64_t clock_ns() {
    layer_clock& c = the_clock();
    if (c.virtualOn.load(std::memory_order_acquire)) return c.virtualNs.load(std::memory_order_acquire);
    return monotonic_ns() + c.offsetNs.load(std::memory_order_relaxed);
}

bool clock_is_virtual() { return the_clock().virtualOn.load(std::memory_order_acquire); }

bool clock_driven_here() { return clock_is_virtual() && the_clock().owner.load() == std::this_thread::get_id(); }

void set_virtual_clock(bool on) {
    layer_clock& c = the_clock();
    std::lock_guard lock(c.toggle);
    // Switching on twice changes nothing: the first thread stays the owner and the reading is
    // kept.
    if (on == c.virtualOn.load()) return;
    if (on) {
        c.owner.store(std::this_thread::get_id());
        c.virtualNs.store(monotonic_ns() + c.offsetNs.load());
        // Stored last, with release order, so that a thread that sees the virtual clock on also
        // sees its starting value.
        c.virtualOn.store(true, std::memory_order_release);
    } else {
        // If the virtual clock reads 8 s while the monotonic one reads 5 s, the offset becomes 3 s
        // and the real clock goes on from 8 s. It is negative when the virtual clock lags.
        c.offsetNs.store(c.virtualNs.load() - monotonic_ns());
        c.virtualOn.store(false, std::memory_order_release);
    }
}

void step_virtual_clock(int64_t nanoseconds) {
    layer_clock& c = the_clock();
    // An atomic add, so steps made by several threads at once all count. With the real clock on,
    // it does nothing.
    if (c.virtualOn.load(std::memory_order_acquire)) c.virtualNs.fetch_add(nanoseconds, std::memory_order_acq_rel);
}

void set_virtual_clock_reading(int64_t nanoseconds) {
    layer_clock& c = the_clock();
    if (c.virtualOn.load(std::memory_order_acquire)) c.virtualNs.store(nanoseconds, std::memory_order_release);
}

}  // namespace platform::hooks

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    count->QuadPart = platform::hooks::clock_ns() / kNanosecondsPerCount;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* time) {
    if (!time) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *time = platform::filetime_from(ts);
}

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(platform::hooks::clock_ns() / 1'000'000); }

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD timeGetTime() { return GetTickCount(); }

void Sleep(DWORD milliseconds) {
    // Widened before multiplying: from 4295 ms on, the nanoseconds would no longer fit in 32 bits.
    const int64_t ns = static_cast<int64_t>(milliseconds) * 1'000'000;
    // Only the owner's sleeps take this path; other threads really block even while the clock is
    // virtual.
    if (platform::hooks::clock_driven_here()) {
        platform::hooks::step_virtual_clock(ns);
        return;
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) block_for(INT64_C(3600) * 1'000'000'000);
    }
    block_for(ns);
}

MMRESULT timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
