/*
 * Tests the counter, the millisecond ticks, sleeping and the system time, on the real clock and on
 * a virtual one that tests move by hand. Counter values are in units of 100 ns, ticks in
 * milliseconds, and the virtual clock is set and stepped in nanoseconds, so most expected values
 * are conversions between the three. The virtual clock is a process-wide switch: whoever turns it
 * on has to turn it off again before the next test.
 */
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// TearDown also runs when a test's assertion fails, so the real clock comes back in either case.
class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::use_virtual_clock(true); }
    void TearDown() override { platform::testing::use_virtual_clock(false); }
};

LONGLONG counter() {
    LARGE_INTEGER c{};
    EXPECT_TRUE(QueryPerformanceCounter(&c));
    return c.QuadPart;
}

TEST(Clock, CounterAndTickAgreeAndNeverRunBackwards) {
    LARGE_INTEGER f{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // Ten million counts a second make one count 100 ns and 10'000 counts a millisecond.
    EXPECT_EQ(f.QuadPart, 10'000'000);
    LONGLONG previous = counter();
    for (int i = 0; i < 10000; ++i) {
        const LONGLONG now = counter();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const ULONGLONG tick = GetTickCount64();
    // The tick is read before the counter, so the difference is 0, or 1 if a millisecond boundary
    // passed between them. It is unsigned: a counter behind the tick would wrap to a huge value
    // and fail.
    EXPECT_LE(static_cast<ULONGLONG>(counter() / 10'000) - tick, 1u);
    EXPECT_EQ(GetTickCount(), static_cast<DWORD>(GetTickCount64()));
    EXPECT_EQ(timeGetTime(), GetTickCount());
}

TEST(Clock, SleepBlocksForAboutItsTime) {
    const LONGLONG before = counter();
    Sleep(20);
    const LONGLONG slept = counter() - before;
    EXPECT_GE(slept, 20 * 10'000);
    // The upper limit of two seconds is wide so that a busy machine does not fail the test.
    EXPECT_LT(slept, 2'000 * 10'000);
}

TEST_F(VirtualClock, MovesOnlyWhenStepped) {
    const LONGLONG c0 = counter();
    const ULONGLONG t0 = GetTickCount64();
    Sleep(0);
    EXPECT_EQ(counter(), c0);
    platform::testing::step_clock(1'500'000);  // 1.5 ms
    EXPECT_EQ(counter(), c0 + 15'000);
    Sleep(250);  // steps instead of blocking
    EXPECT_EQ(counter(), c0 + 15'000 + 2'500'000);
    // The two steps add up to 15'000 + 2'500'000 counts. Milliseconds come from the total, so the
    // half millisecond of the first step is not lost.
    EXPECT_EQ(GetTickCount64(), (static_cast<ULONGLONG>(c0) + 2'515'000) / 10'000);
    EXPECT_GE(GetTickCount64(), t0 + 251);
}

TEST_F(VirtualClock, SetToAReadingEveryClockReadsIt) {
    platform::testing::set_clock(INT64_C(86'400'123'456'789));
    // Nanoseconds are cut, not rounded: dividing by 100 drops the final 89, and dividing by a
    // million leaves 86'400'123 ms.
    EXPECT_EQ(counter(), INT64_C(864'001'234'567));
    EXPECT_EQ(GetTickCount64(), 86'400'123u);
    EXPECT_EQ(timeGetTime(), 86'400'123u);
}

// A worker's wait falls wherever the scheduler puts it: it must not move the
// time the run reads, or two runs of the same input would differ.
TEST_F(VirtualClock, OnlyTheThreadThatSwitchedItOnMovesItBySleeping) {
    const LONGLONG c0 = counter();
    // Joined at once, so the other thread's sleep is over before the counter is read.
    std::thread([] { Sleep(16); }).join();
    EXPECT_EQ(counter(), c0) << "another thread sleeps in real time";
    Sleep(16);
    EXPECT_EQ(counter(), c0 + 160'000);
}

TEST(Clock, LeavingTheVirtualClockDoesNotJumpBack) {
    platform::testing::use_virtual_clock(true);
    const LONGLONG before = counter();
    platform::testing::step_clock(INT64_C(3'600'000'000'000));  // an hour ahead
    platform::testing::use_virtual_clock(false);
    // An hour is 36'000'000'000 counts, and the real clock has to carry on from there.
    EXPECT_GE(counter(), before + INT64_C(36'000'000'000));
    platform::testing::step_clock(-INT64_C(3'600'000'000'000));  // ignored on the real clock
    EXPECT_GE(counter(), before + INT64_C(36'000'000'000));
}

TEST(Clock, TimerPeriodNeedsAtLeastOneMillisecond) {
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

}  // namespace

TEST(Clock, SystemTimeIsTheWallClockAsFileTime) {
    FILETIME t{};
    GetSystemTimeAsFileTime(&t);
    // The two 32-bit halves are joined by shifting; the high half is widened first, or the shift
    // would lose it.
    const uint64_t ticks = (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    // 100-ns units since 1601: the Unix epoch is 116444736000000000 of them.
    const uint64_t unix_ticks =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count()) * 10 + 116444736000000000ULL;
    // The smaller value is taken from the larger because the subtraction is unsigned and either
    // clock may be read as ahead.
    EXPECT_LT(unix_ticks > ticks ? unix_ticks - ticks : ticks - unix_ticks, 50'000'000u);  // 5 s
}
