// The debugger output and system message texts of the Win32 stand-in.
//
// Promises:
//   - OutputDebugStringW/A never fail and never block on a reader. The text
//     goes to standard error (as UTF-8, unchanged otherwise) when the
//     environment variable DV_DEBUG_OUTPUT is "1" at the first call or a test
//     asks for it; otherwise it goes nowhere. Tests can capture it.
//   - There is no parent console to attach to: AttachConsole answers FALSE
//     with ERROR_INVALID_HANDLE, so console text goes to the caller's other
//     channels; FreeConsole has nothing to release and answers TRUE.
//   - Linux has no system message tables: FormatMessageW finds no text for any
//     code, returns 0 and sets ERROR_MR_MID_NOT_FOUND, so callers take their
//     own fallback texts.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdarg>

constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

constexpr DWORD ATTACH_PARENT_PROCESS = static_cast<DWORD>(-1);

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

void OutputDebugStringW(LPCWSTR text);
// Narrow text is taken in the thread code page.
void OutputDebugStringA(LPCSTR text);

BOOL AttachConsole(DWORD processId);
BOOL FreeConsole();

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments);
