// Local and heap memory of the Win32 stand-in: the blocks that file loaders
// hand to their callers, released with LocalFree, and the process heap.
#pragma once

#include "platform/win32/win32_base.h"

using HLOCAL = void*;

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Fixed blocks only (LMEM_MOVEABLE is not supported). A size of 0 still gives
// a block. Null with ERROR_NOT_ENOUGH_MEMORY when memory runs out.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success.
HLOCAL LocalFree(HLOCAL block);

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// The one process heap; its handle is never null.
HANDLE GetProcessHeap();
// A block of the process heap (HEAP_ZERO_MEMORY clears it); a size of 0
// still gives a block. Null when memory runs out or the heap is not the
// process heap.
void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// TRUE on success; freeing null succeeds.
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);
