/*
 * Creates the shared critical section once, within a static local's thread-safe initialisation.
 */
#include "device/resource_lock.h"

CRITICAL_SECTION* D3DResourceLock() {
    static CRITICAL_SECTION* section = [] {
        auto* s = new CRITICAL_SECTION;
        InitializeCriticalSection(s);
        return s;
    }();
    return section;
}
