// Thin wrappers over the critical-section calls, used program-wide, and a
// scope guard that holds one section from its construction to its end.
#pragma once

#include "platform/win32/win32_thread.h"

void EnterLock(CRITICAL_SECTION* section);
void LeaveLock(CRITICAL_SECTION* section);
void DeleteLock(CRITICAL_SECTION* section);

class LockGuard;
// Leaves the section the guard holds; a second call does nothing.
void LeaveLockGuard(LockGuard& guard);

class LockGuard {
public:
    explicit LockGuard(CRITICAL_SECTION* section) : section_(section) { EnterLock(section_); }
    ~LockGuard() { LeaveLockGuard(*this); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    friend void LeaveLockGuard(LockGuard& guard);
    CRITICAL_SECTION* section_;
};
