// D3DResourceLock: the one lock over every graphics resource list, the
// texture file cache, the imaging factory and the current effect. It is
// re-entrant, because a device reset and the manager's destruction hold it
// while they call operations that take it again.
#pragma once

#include "platform/win32/win32_thread.h"

// The lock itself, made on first use and kept for the life of the process.
[[nodiscard]] CRITICAL_SECTION* D3DResourceLock();

inline void EnterLock(CRITICAL_SECTION* section) { EnterCriticalSection(section); }
inline void LeaveLock(CRITICAL_SECTION* section) { LeaveCriticalSection(section); }

namespace dunvel::device {

// Holds D3DResourceLock for a scope.
class resource_lock {
public:
    resource_lock() { EnterLock(D3DResourceLock()); }
    ~resource_lock() { LeaveLock(D3DResourceLock()); }
    resource_lock(const resource_lock&) = delete;
    resource_lock& operator=(const resource_lock&) = delete;
};

}  // namespace dunvel::device
