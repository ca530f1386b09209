// The system report: what the machine is (processor, operating system,
// language, memory, drives), written once into the log at start-up under
// "[Information]" and kept in one process-wide record that the
// configuration dialog's system page reads.
//
// Promises:
//   - The first GetSystemReport builds the record and logs it; every later
//     call returns the same record and logs nothing.
//   - Nothing missing makes the report fail: without the identification
//     instruction, the time-stamp counter, processor records, the management
//     service or the DirectX setup library, lines are left out or fall back.
//   - Texts in the record are cut at their fields and always end in a zero.
//   - The frequency is the time-stamp counter's rate over the time the
//     measurement really took; a measurement that cannot finish (a counter
//     that does not move) leaves it 0.
//
// The facts come through one probe (system_probe_i); the default asks the
// platform. Tests set their own and reset the report. Main thread only.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SystemReport {
    uint32_t size;  // 600
    // Standard leaf 1 EDX, ECX; leaf 7 EBX; extended leaf 0x80000001 EDX, ECX.
    uint32_t features[5];
    uint32_t reserved[3];
    uint32_t frequency;    // in 10 kHz units; 0 when not measured
    uint32_t brand_index;  // the low byte of standard leaf 1 EBX
    char vendor[16];
    char name[64];
    uint32_t affinity_processors;
    uint32_t physical_cores;
    uint32_t logical_threads;
    // Bit 0 Vista or later, 1 Windows 7, 2 Windows 8, 3 Windows 8.1, 4 Windows 10.
    uint32_t os_flags;
    char os_text[256];
    char language[36];
    MEMORYSTATUSEX memory;
    // Drives A to Z: bit 16 present, 0 fixed or RAM drive, 1 holds the Windows
    // folder, 2 holds the temporary folder, 3 holds "pagefile.sys".
    uint32_t drives[26];
};
static_assert(sizeof(SystemReport) == 600);
static_assert(offsetof(SystemReport, frequency) == 36);
static_assert(offsetof(SystemReport, vendor) == 44);
static_assert(offsetof(SystemReport, name) == 60);
static_assert(offsetof(SystemReport, affinity_processors) == 124);
static_assert(offsetof(SystemReport, os_flags) == 136);
static_assert(offsetof(SystemReport, os_text) == 140);
static_assert(offsetof(SystemReport, language) == 396);
static_assert(offsetof(SystemReport, memory) == 432);
static_assert(offsetof(SystemReport, drives) == 496);

constexpr uint32_t kDrivePresent = 1u << 16;
constexpr uint32_t kDriveFixed = 1u << 0;
constexpr uint32_t kDriveSystem = 1u << 1;
constexpr uint32_t kDriveTemporary = 1u << 2;
constexpr uint32_t kDrivePagefile = 1u << 3;

struct DriveReport {
    UINT type = DRIVE_UNKNOWN;
    uint64_t total_bytes = 0;
    uint64_t free_bytes = 0;
    std::string label;        // up to 1024 characters
    std::string file_system;  // up to 1024 characters
};

struct cpuid_regs {
    uint32_t eax, ebx, ecx, edx;
};

// The facts the report asks for, one call each.
class system_probe_i {
public:
    virtual bool has_cpuid() = 0;
    virtual cpuid_regs cpuid(uint32_t leaf, uint32_t subleaf) = 0;
    // The frequency measurement: pin the thread to the lowest processor of
    // the process's affinity, yield and raise its priority; then read the
    // performance counter and, after a serialising instruction, the
    // time-stamp counter, as often as asked; then undo the pinning.
    virtual void begin_measurement() = 0;
    virtual void read_counters(int64_t& performance, uint64_t& time_stamp) = 0;
    virtual int64_t performance_frequency() = 0;
    virtual void end_measurement() = 0;
    // False when the mask cannot be read.
    virtual bool system_affinity_mask(uint64_t& mask) = 0;
    // Processor-core records of the system's processor information; 0 when
    // it is not offered or its size is out of bounds.
    virtual uint32_t processor_cores() = 0;
    virtual uint32_t native_processor_count() = 0;
    virtual WORD native_architecture() = 0;

    struct os_version {
        DWORD platform = 0, major = 0, minor = 0, build = 0;
        std::string service_pack;
    };
    virtual os_version version() = 0;
    // Each row's requested properties, in the order asked; an empty or null
    // value is an empty text.
    virtual std::vector<std::vector<std::string>> wmi_rows(const char16_t* query,
                                                           const std::vector<std::u16string>& properties) = 0;
    virtual std::string user_language() = 0;
    virtual bool memory_status(MEMORYSTATUSEX& status) = 0;
    virtual bool memory_status_32(MEMORYSTATUS& status) = 0;

    virtual DWORD logical_drives() = 0;
    virtual DriveReport drive(int index) = 0;
    // Where the drive's file system is mounted ("/" for the root file
    // system); empty for a drive known only by its letter.
    virtual std::string mount_point(int index) = 0;
    virtual std::string windows_folder() = 0;
    virtual std::string temp_folder() = 0;
    virtual bool file_exists(const std::string& path) = 0;
    // The DirectX setup library's version and revision words.
    virtual bool directx_version(DWORD& version, DWORD& revision) = 0;

protected:
    ~system_probe_i() = default;
};

// The probe of this machine.
system_probe_i& default_system_probe();
// Null gives the default probe back. Returns the previous one.
system_probe_i* set_system_probe(system_probe_i* probe);

const SystemReport& GetSystemReport();
// Forgets the built record: the next GetSystemReport builds and logs again.
void ResetSystemReport();

DriveReport GetDriveReport(int index);

// Runs `query` (WQL) on "\\.\ROOT\CIMV2" and calls `row` with each result
// row's properties in the order asked (in the thread code page; an empty or null value, or one
// that is not text, is an empty text). Any failure gives no rows.
void QueryWmi(const char16_t* query, const std::vector<std::u16string>& properties,
              const std::function<void(const std::vector<std::string>& values)>& row);
