/*
 * Answers processor queries in Win32 terms from the platform's processor facts and the Linux
 * scheduler calls. Both system-information calls share one filler, and the logical-processor query
 * builds a fresh record list each time before checking the caller's buffer. Affinity and priority
 * calls work by comparing handles with two fixed pseudo-handle values, so no handle is looked up
 * or dereferenced. The only state kept here is a per-thread priority number. The cpuid and
 * time-stamp readers check at run time that the instructions may be used before issuing them.
 */
#include "platform/win32/win32_processor.h"

#include "platform/scheduling.h"
#include "platform/win32/system_facts.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Each thread has its own copy, which is why priorities can be set and read for the calling thread
// only.
thread_local int t_priority = THREAD_PRIORITY_NORMAL;

constexpr WORD kArchitecture =
#if defined(__x86_64__)
    PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__aarch64__)
    PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__arm__)
    PROCESSOR_ARCHITECTURE_ARM;
#elif defined(__i386__)
    PROCESSOR_ARCHITECTURE_INTEL;
#else
    PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif

// Mask of the lowest n bits: 4 gives 0xF. From 64 up the answer is all ones, because shifting a
// 64-bit value by 64 is undefined.
uint64_t low_bits(unsigned n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Core records come first, then package records.
std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> processor_records() {
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> out;
    auto add = [&](LOGICAL_PROCESSOR_RELATIONSHIP relation, uint64_t mask, BYTE flags) {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION r{};
        r.ProcessorMask = static_cast<ULONG_PTR>(mask);
        r.Relationship = relation;
        r.ProcessorCore.Flags = flags;
        out.push_back(r);
    };
    const auto cores = platform::facts::read_cpu_topology();
    if (cores.empty()) {
        const unsigned n = platform::facts::processor_count();
        // Processors from index 64 up still get a record, but with an empty mask, as the mask has
        // no bit for them.
        for (unsigned i = 0; i < n; ++i) add(RelationProcessorCore, i < 64 ? uint64_t{1} << i : 0, 0);
        add(RelationProcessorPackage, low_bits(n), 0);
        return out;
    }
    for (const auto& c : cores) add(RelationProcessorCore, c.mask, c.threads > 1 ? 1 : 0);
    size_t i = 0;
    while (i < cores.size()) {
        uint64_t mask = 0;
        const int package = cores[i].package;
        // Merges a run of neighbouring cores with the same package number, so cores of one package
        // must be adjacent in the list to share one record. Cores with masks 0x3 and 0xC in
        // package 0 give a package mask of 0xF.
        for (; i < cores.size() && cores[i].package == package; ++i) mask |= cores[i].mask;
        add(RelationProcessorPackage, mask, 0);
    }
    return out;
}

void fill_system_info(SYSTEM_INFO* info) {
    if (!info) return;
    // Fields not assigned below, such as processor type, level and revision, stay zero.
    std::memset(info, 0, sizeof *info);
    const unsigned n = platform::facts::processor_count();
    const long page = sysconf(_SC_PAGESIZE);
    info->wProcessorArchitecture = kArchitecture;
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(uintptr_t{0x10000});
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(uintptr_t{0x7FFFFFFEFFFF});
    info->dwActiveProcessorMask = static_cast<DWORD_PTR>(low_bits(n));
    info->dwNumberOfProcessors = n;
    info->dwAllocationGranularity = 0x10000;
}

bool is_current_thread(HANDLE thread) { return thread == kCurrentThread; }

}  // namespace

void GetSystemInfo(SYSTEM_INFO* info) { fill_system_info(info); }
void GetNativeSystemInfo(SYSTEM_INFO* info) { fill_system_info(info); }

BOOL GetLogicalProcessorInformation(SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, DWORD* length) {
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto records = processor_records();
    const DWORD needed = static_cast<DWORD>(records.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    // A null buffer takes this path too, so callers can ask for the size first, then allocate and
    // call again.
    if (!buffer || *length < needed) {
        *length = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, records.data(), needed);
    *length = needed;
    return TRUE;
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }
HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask) {
    const uint64_t mask = platform::facts::process_affinity();
    // An affinity mask of zero counts as failure, and neither output is written.
    if (process != kCurrentProcess || !processMask || !systemMask || mask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *processMask = static_cast<DWORD_PTR>(mask);
    *systemMask = static_cast<DWORD_PTR>(low_bits(platform::facts::processor_count()));
    return TRUE;
}

// Only bits 0 to 63 are translated between the Win32 mask and the scheduler's set, in both
// directions.
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask) {
    cpu_set_t old, wanted;
    CPU_ZERO(&old);
    CPU_ZERO(&wanted);
    for (int i = 0; i < 64; ++i) {
        if (mask & (DWORD_PTR{1} << i)) CPU_SET(i, &wanted);
    }
    // The order matters: the old set must be read before the new one replaces it, since it becomes
    // the return value. Process id 0 means the calling thread to both scheduler calls.
    if (!is_current_thread(thread) || mask == 0 || sched_getaffinity(0, sizeof old, &old) != 0 ||
        sched_setaffinity(0, sizeof wanted, &wanted) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD_PTR previous = 0;
    for (int i = 0; i < 64; ++i) {
        if (CPU_ISSET(i, &old)) previous |= DWORD_PTR{1} << i;
    }
    return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (!is_current_thread(thread)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Any value is stored unchecked and never reaches the scheduler.
    t_priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    if (!is_current_thread(thread)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return t_priority;
}

BOOL SwitchToThread() { return sched_yield() == 0 ? TRUE : FALSE; }

namespace platform::cpu {

bool has_cpuid() { return platform::facts::processor_instructions(); }

void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
    // Cleared first so that every path without the instruction returns zeros.
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    if (!has_cpuid()) return;
#if defined(__x86_64__)
    uint32_t a, b, c, d;
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(subleaf));
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
#else
    (void)leaf, (void)subleaf;
#endif
}

uint64_t read_time_stamp() {
    if (!has_cpuid()) return 0;
#if defined(__x86_64__)
    uint32_t lo, hi;
    __asm__ volatile("rdtsc" : "=a"(lo), "=d"(hi));
    // The instruction delivers the counter in two 32-bit halves; the high one is widened before
    // the shift so no bits are lost.
    return (uint64_t{hi} << 32) | lo;
#else
    return 0;
#endif
}

}  // namespace platform::cpu

namespace platform {

// Counts the processors the calling thread may run on, which can be fewer than are online. The
// result is at least 1, even when the query fails.
unsigned runnable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

}  // namespace platform
