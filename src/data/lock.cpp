/*
 * Forwards to the Win32 critical-section calls and lets a guard give up its section early.
 */
#include "data/lock.h"

void EnterLock(CRITICAL_SECTION* section) { EnterCriticalSection(section); }
void LeaveLock(CRITICAL_SECTION* section) { LeaveCriticalSection(section); }
void DeleteLock(CRITICAL_SECTION* section) { DeleteCriticalSection(section); }

void LeaveLockGuard(LockGuard& guard) {
    if (!guard.section_) return;
    LeaveLock(guard.section_);
    // Cleared so the guard's destructor does not leave the section again.
    guard.section_ = nullptr;
}
