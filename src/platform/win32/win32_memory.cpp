/*
 * Serves the Local and the Heap calls alike from the C library's allocator.
 */
#include "platform/win32/win32_memory.h"

#include <cstdlib>
#include <cstring>

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // malloc may answer null for 0 bytes, which would look like running out of memory, so one byte
    // is asked for instead.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & LMEM_ZEROINIT) std::memset(p, 0, bytes);
    return p;
}

HLOCAL LocalFree(HLOCAL block) {
    std::free(block);
    return nullptr;
}

namespace {
// Any distinct address serves as the heap's handle.
int g_process_heap_tag;
}  // namespace

HANDLE GetProcessHeap() { return &g_process_heap_tag; }

void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap != GetProcessHeap()) return nullptr;
    void* p = (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

BOOL HeapFree(HANDLE heap, DWORD, void* block) {
    if (heap != GetProcessHeap()) return FALSE;
    // The C library ignores a null block, so freeing null succeeds.
    std::free(block);
    return TRUE;
}
