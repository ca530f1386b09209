// Processors of the Win32 stand-in: system information, the logical
// processor records, affinity and thread priority, and the processor's
// identification and time-stamp instructions.
//
// Promises:
//   - GetSystemInfo and GetNativeSystemInfo give the online processor count
//     (sysconf), the page size and the architecture this was built for; the
//     active processor mask holds the first min(count, 64) processors.
//   - GetLogicalProcessorInformation gives one RelationProcessorCore record
//     per core of the kernel's CPU topology (flag 1 when the core runs more
//     than one logical processor) and one RelationProcessorPackage record per
//     package; where the topology cannot be read, every processor is a core.
//     A buffer too small fails with ERROR_INSUFFICIENT_BUFFER and the length
//     needed.
//   - GetProcessAffinityMask gives the process's affinity (the first 64
//     processors) and the mask of all online processors. SetThreadAffinityMask
//     pins the calling thread (GetCurrentThread() only) and returns the mask
//     it had, or 0 on failure (ERROR_INVALID_PARAMETER).
//   - Thread priorities are accepted and change nothing: an unprivileged
//     process cannot raise them here. GetThreadPriority answers the last value
//     set on the calling thread (THREAD_PRIORITY_NORMAL at first).
//   - The identification (cpuid) and time-stamp (rdtsc) instructions exist on
//     x86-64 only; elsewhere, or while a test says so, they are absent.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
void GetSystemInfo(SYSTEM_INFO* info);
void GetNativeSystemInfo(SYSTEM_INFO* info);

enum LOGICAL_PROCESSOR_RELATIONSHIP : DWORD {
    RelationProcessorCore = 0,
    RelationNumaNode = 1,
    RelationCache = 2,
    RelationProcessorPackage = 3,
};

struct SYSTEM_LOGICAL_PROCESSOR_INFORMATION {
    ULONG_PTR ProcessorMask;
    LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
    union {
        struct {
            BYTE Flags;
        } ProcessorCore;
        ULONGLONG Reserved[2];
    };
};
// `length` is in bytes, in and out.
BOOL GetLogicalProcessorInformation(SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, DWORD* length);

// Pseudo-handles of the calling process and thread.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask);
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// Gives up the rest of the time slice; TRUE when another thread ran.
BOOL SwitchToThread();

namespace platform::cpu {
// Whether the identification instruction can be used.
bool has_cpuid();
// EAX, EBX, ECX, EDX of `leaf` / `subleaf`; zeros when the instruction is absent.
void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
// The time-stamp counter; 0 when the instruction is absent.
uint64_t read_time_stamp();
}  // namespace platform::cpu
