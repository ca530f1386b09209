/*
 * Hands out global memory blocks whose handle is the address of a small record, not of the data,
 * so the data can move in GlobalReAlloc while the handle stays valid. GlobalAlloc enters the
 * record in a live set, the other calls look it up there first, and GlobalFree takes it out. One
 * mutex guards both the set and the records.
 */
#include "platform/win32/win32_global.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace {

struct global_block {
    void* data = nullptr;
    SIZE_T size = 0;
    LONG locks = 0;
    bool movable = false;
};

// Handles are checked against the live set, so a stale or foreign handle
// fails instead of being trusted.
struct global_table {
    std::mutex lock;
    std::set<global_block*> live;
};

global_table& table() {
    static auto* t = new global_table;
    return *t;
}

// The caller must hold the table's lock. Only the pointer's value is compared, so a handle already
// freed is not read through.
global_block* find(HGLOBAL handle) {
    auto* block = static_cast<global_block*>(handle);
    return table().live.count(block) ? block : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // malloc(0) may return null, which would look like a lack of memory; the recorded size stays
    // 0.
    void* data = std::malloc(bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT) std::memset(data, 0, bytes ? bytes : 1);
    auto* block = new global_block{data, bytes, 0, (flags & GMEM_MOVEABLE) != 0};
    std::lock_guard guard(table().lock);
    table().live.insert(block);
    return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
    std::lock_guard guard(table().lock);
    global_block* block = find(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // On failure realloc leaves the old data alone, and the record is not changed either, so the
    // block remains usable. On success, pointers from an earlier GlobalLock may be stale.
    void* data = std::realloc(block->data, bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Growing from 10 to 16 bytes clears bytes 10 to 15 only.
    if ((flags & GMEM_ZEROINIT) && bytes > block->size)
        std::memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
    block->data = data;
    block->size = bytes;
    return block;
}

LPVOID GlobalLock(HGLOBAL handle) {
    std::lock_guard guard(table().lock);
    global_block* block = find(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    std::lock_guard guard(table().lock);
    global_block* block = find(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->locks > 0) return TRUE;
    // Releasing the last lock also returns FALSE; the error code tells it from a failure. After
    // two locks, three unlocks give TRUE, FALSE with ERROR_SUCCESS and FALSE with
    // ERROR_NOT_LOCKED.
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    std::lock_guard guard(table().lock);
    global_block* block = find(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    std::lock_guard guard(table().lock);
    global_block* block = find(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        // Success is the null return; the handle coming back means nothing was freed.
        return handle;
    }
    table().live.erase(block);
    std::free(block->data);
    delete block;
    return nullptr;
}
