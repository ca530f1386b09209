// Clocks of the Win32 stand-in. All of them read one monotonic clock
// (CLOCK_MONOTONIC), so they agree with each other and never run backwards:
//   - the performance counter ticks at 10 MHz;
//   - GetTickCount/GetTickCount64 count milliseconds from an arbitrary start
//     (GetTickCount wraps after 49.7 days, as on Windows);
//   - Sleep blocks the calling thread (Sleep(0) only yields).
// Tests can replace the clock with a virtual one that only moves when told
// (platform/testing.h); Sleep then steps it instead of blocking.
#pragma once

#include "platform/win32/win32_base.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);

// The wall clock (UTC) as a FILETIME: 100-ns units since 1601-01-01. It is
// not the monotonic clock above and does not follow the virtual one.
void GetSystemTimeAsFileTime(FILETIME* time);

// Multimedia timer period. Linux timers need no raising of the resolution, so
// these only check the period (1 ms or more) as the system does.
using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
// The multimedia clock in milliseconds: the same clock as GetTickCount.
DWORD timeGetTime();
