// Modules and version resources of the Win32 stand-in.
//
// Promises:
//   - No library can be loaded: LoadLibraryW/LoadLibraryExW return null with
//     ERROR_MOD_NOT_FOUND for every name (ERROR_INVALID_PARAMETER for a null
//     one), so callers take their fallback for a missing system library.
//     GetProcAddress and FreeLibrary therefore only ever see foreign handles
//     and fail with ERROR_INVALID_HANDLE.
//   - GetModuleFileNameW(null) is the running executable's full path, with the
//     backslash separators Windows callers split on ("\home\...\trelvash"); the
//     file layer accepts such paths. The system folder is "\usr\lib".
//   - Only the running executable has a version resource: a built-in record
//     describing this program (fixed version record, translation 0411/04b0,
//     the strings "FileDescription", "ProductName", "CompanyName",
//     "LegalCopyright", "InternalName", "FileVersion", "ProductVersion").
//     GetFileVersionInfoW copies it into the caller's block in a layout of the
//     layer's own; VerQueryValueW answers "\", "\VarFileInfo\Translation" and
//     "\StringFileInfo\<language><code page>\<name>" from such a block, with
//     pointers into it. String lengths count characters with the terminating
//     zero; the root and the translation list report bytes. Names compare
//     without regard to case.
#pragma once

#include "platform/win32/win32_base.h"

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

using FARPROC = INT_PTR (*)();

constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;

HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// Module null is the executable. A path longer than the buffer is cut, ended
// with a zero, and the call returns `size` with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// Returns the length without the zero, or the size needed (with the zero) when
// the buffer is too small.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// `data` must be aligned for a DWORD (any allocation is).
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
