/*
 * Answers version queries with fixed values and memory queries with figures from the kernel.
 * GlobalMemoryStatusEx() gathers the totals, lets the overrides in platform::facts replace them,
 * and caps the available and used amounts at those totals so that its subtractions cannot wrap.
 * GlobalMemoryStatus() calls it and narrows the result to 32 bits.
 */
#include "platform/win32/win32_sysinfo.h"

#include "platform/win32/system_facts.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The user address space of a 64-bit process.
constexpr ULONGLONG kUserAddressSpace = ULONGLONG{1} << 47;

// MemAvailable counts the page cache that can be reclaimed; free memory alone
// would understate what a program can have.
bool read_mem_available(ULONGLONG& bytes) {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        // The blank in the format matches the whole run of spaces in the file. The value is in kB:
        // 2048 gives 2097152 bytes. bytes is written only when the line is found.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
            bytes = kb * 1024;
            found = true;
            break;
        }
    }
    std::fclose(f);
    return found;
}

// The first number in statm is the process's virtual size in pages: 1000 pages of 4096 bytes give
// 4096000. A failure gives 0, so the whole space then counts as available.
ULONGLONG process_address_space_used() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long pages = 0;
    const int n = std::fscanf(f, "%llu", &pages);
    std::fclose(f);
    return n == 1 ? pages * static_cast<ULONGLONG>(sysconf(_SC_PAGESIZE)) : 0;
}

// Saturates where a plain cast would wrap: 5 GB would otherwise read as 1 GB.
DWORD clamp32(ULONGLONG v) { return static_cast<DWORD>(std::min<ULONGLONG>(v, 0xFFFFFFFFu)); }

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 0;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct sysinfo si{};
    if (sysinfo(&si) != 0) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // sysinfo counts memory in units of mem_unit bytes; a zero is taken as single bytes.
    const ULONGLONG unit = si.mem_unit ? si.mem_unit : 1;
    const ULONGLONG fixed = platform::facts::physical_memory_override();
    const ULONGLONG total = fixed ? fixed : static_cast<ULONGLONG>(si.totalram) * unit;
    ULONGLONG avail = 0;
    if (!read_mem_available(avail)) avail = (static_cast<ULONGLONG>(si.freeram) + si.bufferram) * unit;
    // An override may be smaller than what the machine really has available; uncapped, total -
    // avail would wrap.
    avail = std::min(avail, total);

    ULONGLONG virtualTotal = kUserAddressSpace;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        virtualTotal = std::min<ULONGLONG>(virtualTotal, limit.rlim_cur);
    // Applied last, so it replaces the process limit as well and may exceed kUserAddressSpace.
    if (const ULONGLONG space = platform::facts::address_space_override()) virtualTotal = space;
    const ULONGLONG used = std::min(process_address_space_used(), virtualTotal);

    // Percentage in use, rounded down: 8 GB in total with 3 GB available gives 500 / 8 = 62.
    // Multiplying first keeps the precision.
    status->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100 / total) : 0;
    status->ullTotalPhys = total;
    status->ullAvailPhys = avail;
    status->ullTotalPageFile = total + static_cast<ULONGLONG>(si.totalswap) * unit;
    status->ullAvailPageFile = avail + static_cast<ULONGLONG>(si.freeswap) * unit;
    status->ullTotalVirtual = virtualTotal;
    status->ullAvailVirtual = virtualTotal - used;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status) return;
    MEMORYSTATUSEX ex{};
    // The call below rejects a record without its size. If it fails, the caller's record stays
    // untouched.
    ex.dwLength = sizeof ex;
    if (!GlobalMemoryStatusEx(&ex)) return;
    status->dwLength = sizeof(MEMORYSTATUS);
    status->dwMemoryLoad = ex.dwMemoryLoad;
    status->dwTotalPhys = clamp32(ex.ullTotalPhys);
    status->dwAvailPhys = clamp32(ex.ullAvailPhys);
    status->dwTotalPageFile = clamp32(ex.ullTotalPageFile);
    status->dwAvailPageFile = clamp32(ex.ullAvailPageFile);
    status->dwTotalVirtual = clamp32(ex.ullTotalVirtual);
    status->dwAvailVirtual = clamp32(ex.ullAvailVirtual);
}
