// System version and memory status of the Win32 stand-in.
//
// Promises:
//   - GetVersionExW describes an NT-family system of major version 10, minor
//     0, so callers take the paths they take on current systems; the build
//     number is 0 and the service-pack text empty, because no Windows build
//     underlies the layer.
//   - The memory status comes from the kernel (sysinfo, /proc/meminfo): total
//     and available physical memory, physical memory plus swap as the page
//     file, and the process's address space as the virtual memory. Tests
//     may fix the two totals (platform::testing::set_system_facts).
#pragma once

#include "platform/win32/win32_base.h"

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;  // must be sizeof(OSVERSIONINFOW)
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};

BOOL GetVersionExW(OSVERSIONINFOW* info);

struct MEMORYSTATUSEX {
    DWORD dwLength;  // must be sizeof(MEMORYSTATUSEX), 64
    DWORD dwMemoryLoad;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;
};

// The older record with the 32-bit fields of a 32-bit process: sizes above
// 4 GB read as 0xFFFFFFFF.
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};

// Fails with ERROR_INVALID_PARAMETER when dwLength is not the record's size.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
void GlobalMemoryStatus(MEMORYSTATUS* status);
