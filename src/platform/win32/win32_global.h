// Global memory of the Win32 stand-in: movable blocks that hold encoded
// images between their users (the image cache, memory streams).
//
// Promises:
//   - A block is an opaque handle, movable or fixed alike; GlobalLock gives
//     its bytes (the same address for the block's whole life unless
//     GlobalReAlloc moves it) and counts locks.
//   - GlobalSize is the size asked for (or last set by GlobalReAlloc).
//   - GlobalFree returns null on success, the handle on failure.
//   - Thread-safe; a block must not be freed while another thread uses it.
#pragma once

#include "platform/win32/win32_base.h"

using HGLOBAL = void*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Null with ERROR_NOT_ENOUGH_MEMORY when memory runs out.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Keeps the contents up to the smaller size; new bytes are zero with
// GMEM_ZEROINIT. A locked movable block is still moved (callers relock).
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL block);
// FALSE once the lock count is back to 0 (with ERROR_SUCCESS), or for an
// unlocked block (ERROR_NOT_LOCKED).
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

constexpr DWORD ERROR_NOT_LOCKED = 158;
