// Threads, events, waits and critical sections of the Win32 stand-in.
//
// Promises:
//   - A thread handle is signalled when its start routine returns; closing
//     the handle does not stop the thread.
//   - Events are manual-reset (stay signalled until ResetEvent) or auto-reset
//     (a satisfied wait resets them).
//   - WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS handles; with
//     waitAll FALSE it reports the lowest signalled index, with waitAll TRUE
//     it takes every object at once or none.
//   - A blocked wait wakes only when one of its own objects is signalled;
//     each object has its own lock, so waits on different objects never meet.
//   - Critical sections are re-entrant: the owning thread may enter again and
//     leaves as often as it entered.
#pragma once

#include "platform/win32/win32_base.h"
#include "platform/win32/win32_handle.h"

struct SECURITY_ATTRIBUTES;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// `flags` must be 0 (threads start at once).
HANDLE CreateThread(SECURITY_ATTRIBUTES* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId);

// Named events are not supported: `name` must be null.
HANDLE CreateEventW(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

struct CRITICAL_SECTION {
    void* impl = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
