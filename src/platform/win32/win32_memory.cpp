#include "platform/win32/win32_memory.h"

#include <cstdlib>
#include <cstring>

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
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
