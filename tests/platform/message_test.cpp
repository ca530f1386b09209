/*
 * Checks timers without a window and the message loop around them. Tests on the MessageQueue
 * fixture use a virtual clock that the tests step themselves, so a timer comes due at an exact
 * millisecond. A due timer shows up as WM_TIMER when the queue is read, and dispatching that
 * message is what calls record, which appends to t_ticks. Timers made through start() are
 * remembered, so that TearDown can kill them before the real clock returns. One test outside the
 * fixture measures a real wait.
 */
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Tick {
    UINT_PTR id;
    DWORD tick;
};
// One list per thread: the callback runs on the thread that dispatches the message, so threads do
// not share entries or need a lock.
thread_local std::vector<Tick> t_ticks;

void record(HWND window, UINT message, UINT_PTR id, DWORD tick) {
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(message, WM_TIMER);
    t_ticks.push_back({id, tick});
}

class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::use_virtual_clock(true);
        t_ticks.clear();
    }
    void TearDown() override {
        // The timers are killed before the queue is emptied, so that no new message can come due.
        // The result is ignored because a test may have killed its timer already.
        for (UINT_PTR id : started_) KillTimer(nullptr, id);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        platform::testing::use_virtual_clock(false);
    }
    UINT_PTR start(UINT elapse) {
        const UINT_PTR id = SetTimer(nullptr, 0, elapse, record);
        EXPECT_NE(id, 0u);
        started_.push_back(id);
        return id;
    }
    // The clock is stepped in nanoseconds. The 64-bit constant keeps the product from overflowing
    // int, which would happen from 2148 ms on.
    static void step_ms(int ms) { platform::testing::step_clock(INT64_C(1'000'000) * ms); }

    std::vector<UINT_PTR> started_;
};

TEST_F(MessageQueue, ADueTimerGivesOneTimerMessageThatDispatchCallsBack) {
    const UINT_PTR id = start(100);
    MSG m{};
    step_ms(99);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    step_ms(1);
    // PM_NOREMOVE only looks, so the next call still finds the same message.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, id);
    EXPECT_EQ(m.time, GetTickCount());
    // Taken: the next one is a full period away.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    MSG taken = m;
    DispatchMessageW(&taken);
    ASSERT_EQ(t_ticks.size(), 1u);
    EXPECT_EQ(t_ticks[0].id, id);
    EXPECT_EQ(t_ticks[0].tick, GetTickCount());
}

TEST_F(MessageQueue, ALateTimerIsNotQueuedTwice) {
    start(10);
    // 100 periods of 10 ms have passed, but they merge into a single message.
    step_ms(1000);
    MSG m{};
    EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, PeriodsAreClampedAndFiltersApply) {
    start(0);  // 10 ms at least
    step_ms(9);
    MSG m{};
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    step_ms(1);
    // A filter that does not match leaves the timer message in place for the next call.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // A window handle of -1 asks for messages that belong to no window, which includes those of
    // thread timers.
    EXPECT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(MessageQueue, AnotherThreadsTimerNeverShowsHere) {
    UINT_PTR otherId = 0;
    bool otherSaw = false;
    std::thread other([&] {
        otherId = SetTimer(nullptr, 0, 10, record);
        // 20 ms in nanoseconds, twice the period of this thread's timer.
        platform::testing::step_clock(20'000'000);
        MSG m{};
        otherSaw = PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && m.wParam == otherId;
    });
    other.join();
    EXPECT_TRUE(otherSaw);
    MSG m{};
    step_ms(100);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    // The timer ended with its thread.
    EXPECT_FALSE(KillTimer(nullptr, otherId));
}

TEST_F(MessageQueue, KilledTimersStopAndUnknownIdsFail) {
    const UINT_PTR id = start(10);
    // A timer can be killed from a thread other than the one that set it. The join makes sure this
    // has happened before the clock moves.
    std::thread([id] { EXPECT_TRUE(KillTimer(nullptr, id)); }).join();
    step_ms(50);
    MSG m{};
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(KillTimer(nullptr, id));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(MessageQueue, SettingAnExistingIdRestartsThatTimer) {
    const UINT_PTR id = start(10);
    step_ms(5);
    // The restart at 5 ms drops the old due time of 10 and sets a new one of 5 + 100 = 105. Hence
    // nothing at 55 ms and a message at 105.
    EXPECT_EQ(SetTimer(nullptr, id, 100, record), id);
    step_ms(50);
    MSG m{};
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    step_ms(50);
    EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, id);
}

TEST_F(MessageQueue, GetMessageWaitsForTimersAndEndsOnQuit) {
    const UINT_PTR id = start(10);
    const ULONGLONG t0 = GetTickCount64();
    MSG m{};
    int ticks = 0;
    BOOL r;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error, so the loop has to test for more than
    // 0.
    while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) {
        DispatchMessageW(&m);
        if (++ticks == 3) PostQuitMessage(7);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(t_ticks.size(), 3u);
    EXPECT_EQ(GetTickCount64() - t0, 30u);  // the virtual clock was stepped to each tick
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST(MessageQueueReal, GetMessageBlocksUntilTheTimerIsDue) {
    const UINT_PTR id = SetTimer(nullptr, 0, 30, nullptr);
    LARGE_INTEGER before{}, after{};
    QueryPerformanceCounter(&before);
    MSG m{};
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    QueryPerformanceCounter(&after);
    EXPECT_EQ(m.wParam, id);
    // The counter runs at 10,000 units per millisecond. Asking for 29 ms instead of 30 leaves room
    // for rounding.
    EXPECT_GE(after.QuadPart - before.QuadPart, 29 * 10'000);
    EXPECT_EQ(DispatchMessageW(&m), 0);  // no procedure: nothing to call
    KillTimer(nullptr, id);
}

TEST(MessageQueueWindows, WindowsAreNotThereYet) {
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
    EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(KillTimer(window, 1));
    MSG m{};
    EXPECT_FALSE(PeekMessageW(&m, window, 0, 0, PM_REMOVE));
    // An unknown window gives -1, not 0, so a loop that only tests for nonzero would not end.
    EXPECT_EQ(GetMessageW(&m, window, 0, 0), -1);
}

}  // namespace
