/*
 * Describes the machine once per run in a SystemReport and writes each finding to the log as it is
 * found. The first GetSystemReport call runs build, which goes through processor, operating
 * system, language, memory and drives, and later calls return the same global record. Facts about
 * the machine come through a system_probe_i, either an installed one or the default that asks
 * Windows, so a test can supply its own machine. A fact that cannot be had leaves a zero, an empty
 * text or a fallback name and does not stop the rest. A changed probe shows in the report only
 * after ResetSystemReport.
 */
#include "engine/system_report.h"

#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/wbem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>

namespace {

// ---- tables ----------------------------------------------------------------

struct vendor_row {
    // Compared with strcmp against the whole 12-character cpuid vendor text, so the padding spaces
    // in rows such as "UMC UMC UMC " must stay.
    const char* id;
    // Ends in a space because the processor name is appended to it directly.
    const char* display;
};
constexpr vendor_row kVendors[] = {
    {"GenuineIntel", "Intel "},      {"AuthenticAMD", "AMD "},        {"CyrixInstead", "Cyrix "},
    {"CentaurHauls", "IDT/Centaur "}, {"RiseRiseRise", "Rise "},       {"NexGenDriven", "NexGen "},
    {"GenuineTMx86", "Transmeta "},  {"UMC UMC UMC ", "UMC "},        {"SiS SiS SiS ", "SiS "},
    {"Geode by NSC", "National Semiconductor "}, {"VIA VIA VIA ", "VIA Technologies "},
};
// These are row positions in kVendors, and the vendor column of kNames uses the same numbers.
// Reordering the vendor table means changing all of them.
constexpr int kIntel = 0;
constexpr int kAmd = 1;
// One past the last kVendors row (the eleven rows are 0 to 10), so comparing with the table's size
// also detects an unknown vendor. A new vendor row has to move this value and the last kNames row
// along.
constexpr int kUnknownVendor = 11;

struct name_row {
    int vendor;
    uint32_t family;
    // Inclusive upper bound. Rows of one vendor and family must stand in ascending order, since
    // the first match wins: Intel family 6 model 4 passes over the rows for 1 and 3 and takes the
    // one for 5.
    uint32_t highest_model;
    const char* name;
};
// Only for processors without a brand string: the first row of the vendor
// and family whose highest model reaches the processor's model.
constexpr name_row kNames[] = {
    {0, 4, 1, "Intel486(tm) DX"},
    {0, 4, 2, "Intel486 SX"},
    {0, 4, 3, "IntelDX2"},
    {0, 4, 4, "Intel486SL"},
    {0, 4, 5, "IntelSX2"},
    {0, 4, 7, "Write-Back Enhanced IntelDX2"},
    {0, 4, 8, "IntelDX4"},
    {0, 5, 3, "Pentium"},
    {0, 5, 8, "Pentium with MMX technology"},
    {0, 6, 1, "Pentium Pro"},
    {0, 6, 3, "PentiumII"},
    {0, 6, 5, "PentiumII or Celeron or Xeon"},
    {0, 6, 6, "Celeron w/128KB L2"},
    {0, 6, 7, "PentiumIII or Xeon"},
    {0, 6, 8, "PentiumIII or Xeon or Celeron"},
    {0, 6, 10, "PentiumIII Xeon"},
    {0, 6, 11, "PentiumIII"},
    {0, 15, 2, "Pentium4"},
    {1, 4, 15, "Am486 or Am5x86"},
    {1, 5, 3, "K5"},
    {1, 5, 7, "K6"},
    {1, 5, 8, "K6-2"},
    {1, 5, 13, "K6-III"},
    {1, 6, 0, "K7 ES"},
    {1, 6, 2, "Athlon"},
    {1, 6, 3, "Dulon"},
    {1, 6, 6, "Athlon"},
    {1, 6, 7, "Dulon"},
    {2, 4, 4, "MediaGX"},
    {2, 5, 2, "6x86"},
    {2, 5, 4, "GXm"},
    {2, 6, 0, "6x86MX or MII"},
    {2, 6, 5, "III"},
    {3, 5, 4, "WinChip C6"},
    {3, 5, 8, "WinChip 2"},
    {3, 5, 9, "WinChip 3"},
    {4, 5, 2, "mP6"},
    {4, 5, 9, "mP6-II"},
    {5, 5, 0, "Nx586"},
    {6, 5, 4, "Crusoe"},
    {6, 15, 2, "Efficeon"},
    {6, 15, 3, "Efficeon"},
    {11, 0, 0, "Unknown"},
};
static_assert(std::size(kNames) == 43);

// Indexed by the brand index, the low byte of EBX from cpuid leaf 1. An empty entry means that the
// name found in kNames stays.
constexpr const char* kBrandNames[16] = {
    "",           "Celeron",  "PentiumIII", "PentiumIII Xeon or Celeron", "PentiumIII", "", "PentiumIII mobile",
    "Celeron mobile", "Pentium4", "Pentium4", "Pentium4", "Pentium4 Xeon", "", "", "Pentium4 Xeon", "",
};

// Indexed by the two-bit processor type, so four entries cover each possible value.
constexpr const char* kTypeSuffixes[4] = {"", " OverDrive", " Dual", " ???"};

// ---- helpers ---------------------------------------------------------------

// Copies at most size - 1 characters and always ends in a zero.
void copy_text(char* field, size_t size, const std::string& text) {
    // The field needs room for at least the closing zero: a size of 0 would wrap around in size -
    // 1.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    // Clears the whole tail and not just one byte, so nothing of a longer earlier text stays in
    // the record. r.name relies on this, as it can be written twice.
    std::memset(field + n, 0, size - n);
}

// The index must be 0 to 31; a larger shift of a 32-bit word is undefined.
bool bit(uint32_t word, int index) { return (word >> index) & 1u; }

// The attribute lets the compiler check the arguments against the format text.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Longer results are cut at 511 characters plus the zero, which is what vsnprintf guarantees.
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

std::string clean_brand(const std::string& brand) {
    try {
        // Drops leading and trailing white space and shortens each inner run to its last
        // character, because the lookahead leaves one standing: "  Intel(R) CPU   X " becomes
        // "Intel(R) CPU X". Being static, the pattern is compiled once; if that throws, the next
        // call tries again.
        static const std::regex spaces(R"((^\s+)|(\s+$)|(\s+(?=\s)))");
        return std::regex_replace(brand, spaces, "");
    } catch (const std::exception&) {
        // Fallback when the regular expression cannot be built or run: only the leading padding
        // goes, inner and trailing spaces stay.
        size_t start = 0;
        while (start < brand.size() && std::isspace(static_cast<unsigned char>(brand[start]))) ++start;
        return brand.substr(start);
    }
}

std::string trim(const std::string& text) {
    // The range a to b shrinks from both ends and never crosses, so a text of white space only
    // gives an empty one. The casts to unsigned char are needed because isspace is undefined for
    // negative values.
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

// ---- the default probe -----------------------------------------------------

class machine_probe final : public system_probe_i {
public:
    bool has_cpuid() override { return platform::cpu::has_cpuid(); }
    cpuid_regs cpuid(uint32_t leaf, uint32_t subleaf) override {
        uint32_t r[4];
        platform::cpu::cpuid(leaf, subleaf, r);
        return {r[0], r[1], r[2], r[3]};
    }
    void begin_measurement() override {
        DWORD_PTR process = 0, system = 0;
        // Zero means "nothing to restore". It stays so when the mask cannot be read or the thread
        // cannot be moved, and end_measurement then leaves the affinity alone.
        previous_affinity_ = 0;
        // process & (~process + 1) keeps only the lowest set bit, for example 1100 gives 0100. The
        // thread is thus held on one processor the process may use, and both readings come from
        // the same time-stamp counter.
        if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process)
            previous_affinity_ = SetThreadAffinityMask(GetCurrentThread(), process & (~process + 1));
        SwitchToThread();
        previous_priority_ = GetThreadPriority(GetCurrentThread());
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    }
    void read_counters(int64_t& performance, uint64_t& time_stamp) override {
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        // The performance counter is read before the time stamp each time, so the delay between
        // the two reads falls into both the start and the end reading and largely cancels out in
        // the difference.
        performance = counter.QuadPart;
        uint32_t r[4];
        platform::cpu::cpuid(0, 0, r);  // serialises: earlier instructions finish first
        time_stamp = platform::cpu::read_time_stamp();
    }
    int64_t performance_frequency() override {
        LARGE_INTEGER f{};
        return QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    }
    void end_measurement() override {
        // Needs a begin_measurement before it, since it puts back the values saved there. Without
        // this call the thread would go on at time-critical priority, tied to one processor.
        SetThreadPriority(GetCurrentThread(), previous_priority_);
        if (previous_affinity_) SetThreadAffinityMask(GetCurrentThread(), previous_affinity_);
    }
    bool system_affinity_mask(uint64_t& mask) override {
        DWORD_PTR process = 0, system = 0;
        if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
        // The mask of the whole system, not of the process, so a process limited to a few
        // processors still reports them all.
        mask = system;
        return true;
    }
    uint32_t processor_cores() override {
        DWORD length = 0;
        // With no buffer the call fails on purpose and only stores the size it needs in length.
        GetLogicalProcessorInformation(nullptr, &length);
        // A size outside this range counts as a failure. The 0 returned here becomes one physical
        // core in processor_block.
        if (length < 24 || length > 49152) return 0;
        std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
        DWORD size = static_cast<DWORD>(records.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
        if (records.empty() || !GetLogicalProcessorInformation(records.data(), &size)) return 0;
        uint32_t cores = 0;
        // The second call stores the bytes it really wrote in size, so only those records are
        // counted. The list also holds caches, NUMA nodes and packages, hence the test of the
        // relationship.
        for (size_t i = 0; i < size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION); ++i)
            cores += records[i].Relationship == RelationProcessorCore ? 1 : 0;
        return cores;
    }
    uint32_t native_processor_count() override {
        SYSTEM_INFO info{};
        GetNativeSystemInfo(&info);
        return info.dwNumberOfProcessors;
    }
    WORD native_architecture() override {
        SYSTEM_INFO info{};
        // The native variant describes the real machine even when a 32-bit process runs on a
        // 64-bit system, where GetSystemInfo would describe the emulated one.
        GetNativeSystemInfo(&info);
        return info.wProcessorArchitecture;
    }
    os_version version() override {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        os_version v;
        if (!GetVersionExW(&info)) return v;
        v.platform = info.dwPlatformId;
        v.major = info.dwMajorVersion;
        v.minor = info.dwMinorVersion;
        v.build = info.dwBuildNumber;
        v.service_pack = WStringToMultiByte(CP_ACP, info.szCSDVersion, -1);
        return v;
    }
    std::vector<std::vector<std::string>> wmi_rows(const char16_t* query,
                                                   const std::vector<std::u16string>& properties) override {
        std::vector<std::vector<std::string>> rows;
        // QueryWmi calls the lambda before it returns, so capturing the local rows by reference is
        // fine. A failed query simply leaves the list empty.
        QueryWmi(query, properties, [&](const std::vector<std::string>& values) { rows.push_back(values); });
        return rows;
    }
    std::string user_language() override {
        char16_t name[LOCALE_NAME_MAX_LENGTH];
        if (!GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH)) return {};
        return WStringToMultiByte(CP_ACP, name, -1);
    }
    bool memory_status(MEMORYSTATUSEX& status) override {
        // Windows rejects the call unless the structure's own size is filled in first.
        status.dwLength = sizeof status;
        return GlobalMemoryStatusEx(&status) != FALSE;
    }
    bool memory_status_32(MEMORYSTATUS& status) override {
        status.dwLength = sizeof status;
        GlobalMemoryStatus(&status);
        return true;
    }
    DWORD logical_drives() override { return GetLogicalDrives(); }
    DriveReport drive(int index) override {
        DriveReport r;
        const char root[4] = {static_cast<char>('A' + index), ':', '\\', '\0'};
        r.type = GetDriveTypeA(root);
        // For other drive types only the type is returned, so no removable medium or network share
        // is accessed for its size and label.
        if (r.type != DRIVE_FIXED && r.type != DRIVE_RAMDISK) return r;
        ULARGE_INTEGER available{}, total{}, free{};
        if (GetDiskFreeSpaceExA(root, &available, &total, &free)) {
            r.total_bytes = total.QuadPart;
            // The free space of the whole volume. What the caller's quota leaves, in available, is
            // not used.
            r.free_bytes = free.QuadPart;
        }
        std::vector<char> label(1025), fs(1025);
        DWORD serial = 0, length = 0, flags = 0;
        // Asked separately from the space: if one of the two calls fails, the values of the other
        // are kept.
        if (GetVolumeInformationA(root, label.data(), 1025, &serial, &length, &flags, fs.data(), 1025)) {
            r.label = label.data();
            r.file_system = fs.data();
        }
        return r;
    }
    std::string mount_point(int index) override { return platform::drive_mount_point(index); }
    std::string windows_folder() override {
        char folder[MAX_PATH] = {};
        const UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
        // When the buffer is too small the function returns the size it needs, so a value of
        // MAX_PATH or more is no text length.
        return n > 0 && n < MAX_PATH ? std::string(folder, n) : std::string();
    }
    // The drive the folder is on: the layer's folders are rooted paths
    // without a drive letter.
    std::string temp_folder() override {
        char16_t folder[MAX_PATH + 1] = {};
        const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
        if (n == 0 || n > MAX_PATH) return {};
        char16_t volume[MAX_PATH] = {};
        // If the volume cannot be found the bare folder is returned. When that has no drive letter
        // in front, drive_block marks no drive as the temporary one.
        if (!GetVolumePathNameW(folder, volume, MAX_PATH)) return WStringToMultiByte(CP_ACP, folder, -1);
        // The volume comes first because drive_block looks only at the first character. The joined
        // text serves to find the drive and is not a tidy path.
        return WStringToMultiByte(CP_ACP, volume, -1) + WStringToMultiByte(CP_ACP, folder, -1);
    }
    bool file_exists(const std::string& path) override {
        const std::u16string wide = MultiByteToWString(path.c_str(), -1, MultiByteToWideChar, CP_ACP);
        // Succeeds for a folder of that name as well, not just for a file.
        return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // No DirectX setup library exists here.
    bool directx_version(DWORD&, DWORD&) override { return false; }

private:
    DWORD_PTR previous_affinity_ = 0;
    int previous_priority_ = THREAD_PRIORITY_NORMAL;
};

dunvel::hook_slot<system_probe_i*> g_probe{"engine/system_report.system_probe"};
SystemReport g_report;
// Kept apart from the report so that an all-zero report can be told from one not built yet.
bool g_built = false;

system_probe_i& probe() {
    // Looked up on each call, so a probe installed later takes effect at once for GetDriveReport,
    // while an already built report keeps its values.
    system_probe_i* const installed = g_probe.get();
    return installed ? *installed : default_system_probe();
}

// ---- the report ------------------------------------------------------------

struct cpu_facts {
    // Row of kVendors, or kUnknownVendor when the vendor text matched none.
    int vendor = kUnknownVendor;
    uint32_t version = 0;
    // Raw feature words of cpuid leaves 1, 7, and 0x80000001. They stay 0 when the processor lacks
    // the leaf, which reads as "feature absent".
    uint32_t edx = 0, ecx = 0, leaf7_ebx = 0, ext_edx = 0, ext_ecx = 0;
};

std::string feature_line(const cpu_facts& c) {
    const bool amd = c.vendor == kAmd;
    std::string line = "CPU Feature:     ";
    if (bit(c.edx, 0)) line += "FPU ";
    if (bit(c.edx, 4)) line += "TimeStamp ";
    if (amd && bit(c.ext_edx, 22)) line += "MMX(AMD) ";
    else if (bit(c.edx, 23)) line += "MMX ";
    // Newest first: the else chain names only the highest level found, so a processor with SSE4.2
    // is not also listed with SSSE3 or SSE2. Changing the order would report a lower level. The
    // AVX and BMI chains work the same way.
    if (bit(c.ecx, 20)) line += "SSE4.2 ";
    else if (bit(c.ecx, 19)) line += "SSE4.1 ";
    else if (amd && bit(c.ext_ecx, 6)) line += "SSE4A ";
    else if (bit(c.ecx, 9)) line += "SSSE3 ";
    else if (bit(c.ecx, 0)) line += "SSE3 ";
    else if (bit(c.edx, 26)) line += "SSE2 ";
    else if (bit(c.edx, 25)) line += "SSE ";
    if (bit(c.leaf7_ebx, 16)) line += "AVX-512 ";
    else if (bit(c.leaf7_ebx, 5)) line += "AVX2 ";
    else if (bit(c.ecx, 28)) line += "AVX ";
    if (bit(c.leaf7_ebx, 8)) line += "BMI2 ";
    else if (bit(c.leaf7_ebx, 3)) line += "BMI1 ";
    if (bit(c.ecx, 12)) line += "FMA ";
    if (amd && bit(c.ext_ecx, 16)) line += "FMA4 ";
    // The same 64-bit flag, bit 29 of the extended EDX, is printed under the vendor's own name for
    // it, and as x86-64 for the other vendors.
    if (c.vendor == kIntel) {
        if (bit(c.ext_edx, 29)) line += "Intel64 ";
    } else if (amd) {
        if (bit(c.ext_edx, 30)) line += "3DNow!(Ex) ";
        else if (bit(c.ext_edx, 31)) line += "3DNow! ";
        if (bit(c.ext_ecx, 8)) line += "3DNowPrefetch ";
        if (bit(c.ext_edx, 29)) line += "AMD64 ";
    } else if (bit(c.ext_edx, 29)) {
        line += "x86-64 ";
    }
    return line;
}

// The time-stamp counter's rate in 10 kHz units over at least 500 us of
// performance-counter time; 0 when the counters do not get there.
uint32_t measure_frequency(system_probe_i& p) {
    const int64_t frequency = p.performance_frequency();
    if (frequency <= 0) return 0;
    // A counter that stands still (or a frozen test clock) must not hold the
    // start-up for ever: the reads stop after a million, or once the
    // time-stamp counter has run 50 million ticks (at least ten milliseconds,
    // twenty times the wanted span even at 5 GHz), whichever comes first. A
    // read serialises the processor, which under a hypervisor may take
    // microseconds: a million of them held every start-up for a second.
    constexpr int kMaxReads = 1000000;
    constexpr uint64_t kMaxTicks = 50'000'000;
    p.begin_measurement();
    int64_t start = 0, now = 0;
    uint64_t tsc_start = 0, tsc_now = 0;
    p.read_counters(start, tsc_start);
    // 500 us in performance-counter ticks, rounded up so that the span is never shorter: at
    // 3,579,545 Hz it is 1789.77, so 1790 ticks.
    const int64_t wanted = (frequency * 500 + 999999) / 1000000;
    int reads = 0;
    do {
        // Ends normally once the wanted span has passed; the other two conditions are the
        // emergency exits.
        p.read_counters(now, tsc_now);
    } while (now - start < wanted && ++reads < kMaxReads && tsc_now - tsc_start < kMaxTicks);
    p.end_measurement();
    const int64_t elapsed = now - start;
    // An emergency exit before the span was reached ends here, and the caller then logs no
    // frequency line.
    if (elapsed < wanted || elapsed <= 0) return 0;
    // ticks / (elapsed / frequency) / 10000, in 128 bits so that nothing overflows.
    const unsigned __int128 ticks = tsc_now - tsc_start;
    // Example: 1,500,000 time-stamp ticks in 5000 ticks of a 10 MHz counter give 1,500,000 *
    // 10,000,000 / (5000 * 10,000) = 300,000, which is 3.00 GHz.
    const unsigned __int128 value = ticks * static_cast<uint64_t>(frequency) / (static_cast<uint64_t>(elapsed) * 10000u);
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

void processor_block(system_probe_i& p, SystemReport& r) {
    cpu_facts c;
    const cpuid_regs leaf0 = p.cpuid(0, 0);
    // One byte more than the 12 characters, so the text always ends in a zero.
    char vendor[13] = {};
    // The vendor text lies in EBX, EDX, ECX, in that order: "Genu", "ineI", "ntel".
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    const cpuid_regs leaf1 = p.cpuid(1, 0);
    c.version = leaf1.eax;
    c.edx = leaf1.edx;
    c.ecx = leaf1.ecx;
    r.brand_index = leaf1.ebx & 0xFF;
    // EAX of leaf 0 is the highest basic leaf. Asking for a leaf beyond it can return data of
    // another leaf, which would show up as features the processor does not have.
    if (leaf0.eax >= 7) c.leaf7_ebx = p.cpuid(7, 0).ebx;
    std::string brand;
    const uint32_t highest_extended = p.cpuid(0x80000000u, 0).eax;
    // EAX of 0x80000000 is the highest extended leaf, so a larger value means that 0x80000001
    // exists.
    if (highest_extended > 0x80000000u) {
        const cpuid_regs ext = p.cpuid(0x80000001u, 0);
        c.ext_edx = ext.edx;
        c.ext_ecx = ext.ecx;
    }
    // The brand string needs all of the leaves 0x80000002 to 0x80000004, so the highest one must
    // be at least 0x80000004.
    if (highest_extended > 0x80000003u) {
        char text[49] = {};
        for (uint32_t i = 0; i < 3; ++i) {
            const cpuid_regs part = p.cpuid(0x80000002u + i, 0);
            // Each leaf holds 16 characters in the order EAX, EBX, ECX, EDX. The copy relies on
            // cpuid_regs having its members in that order without gaps.
            std::memcpy(text + i * 16, &part, 16);
        }
        brand = clean_brand(text);  // the 48 bytes need not end in a zero
    }
    r.features[0] = c.edx;
    r.features[1] = c.ecx;
    r.features[2] = c.leaf7_ebx;
    r.features[3] = c.ext_edx;
    r.features[4] = c.ext_ecx;
    // Empty when there is no brand string; the block further down then writes a composed name
    // instead.
    copy_text(r.name, sizeof r.name, brand);

    for (int i = 0; i < static_cast<int>(std::size(kVendors)); ++i) {
        if (std::strcmp(vendor, kVendors[i].id) == 0) {
            c.vendor = i;
            break;
        }
    }
    copy_text(r.vendor, sizeof r.vendor, vendor);
    DebugPrintA("CPU Vendor:      %s", vendor);
    DebugPrintA("%s", feature_line(c).c_str());

    // Only the base fields are taken, without extended family and model: 0x000306A9 gives type 0,
    // family 6, model 10 (logged as 0a) and stepping 9.
    const uint32_t type = (c.version >> 12) & 3, family = (c.version >> 8) & 15;
    const uint32_t model = (c.version >> 4) & 15, stepping = c.version & 15;
    DebugPrintA("CPU ID:          Type:%02x Family:%02x Model:%02x Stepping:%02x", type, family, model, stepping);

    if (brand.empty()) {
        const char* display = c.vendor < static_cast<int>(std::size(kVendors)) ? kVendors[c.vendor].display : "Unknown ";
        const char* name = nullptr;
        for (const name_row& row : kNames) {
            if (row.vendor == c.vendor && row.family == family && row.highest_model >= model) {
                name = row.name;
                break;
            }
        }
        // A usable brand index overrides the name from the table. The range test must come first,
        // as the index can be as large as 255 and kBrandNames has 16 entries.
        if (r.brand_index >= 1 && r.brand_index <= 15 && kBrandNames[r.brand_index][0]) name = kBrandNames[r.brand_index];
        // The parts bring their own spaces: "Intel " + "Pentium" + " OverDrive" gives "Intel
        // Pentium OverDrive Processor".
        const std::string composed =
            name ? format("%s%s%s Processor", display, name, kTypeSuffixes[type])
                 : format("%s Unknown Processor (Type:%02d Family:%d, Model:%d)", display, type, family, model);
        copy_text(r.name, sizeof r.name, composed);
    }
    DebugPrintA("CPU Detected:    %s", r.name);

    const uint32_t cores = p.processor_cores();
    r.physical_cores = cores ? cores : 1;
    r.logical_threads = p.native_processor_count();

    // EDX bit 4 says that the time-stamp counter exists; reading it on a processor without one
    // would raise an illegal-instruction fault.
    if (bit(c.edx, 4)) {
        r.frequency = measure_frequency(p);
        if (r.frequency) {
            // The unit is 10 kHz, so 100,000 is 1 GHz. 66,666 prints as 666.66MHz and 359,000 as
            // 3.59GHz; further digits are cut off, not rounded.
            if (r.frequency < 100000)
                DebugPrintA("CPU Frequency:   %d.%02dMHz", r.frequency / 100, r.frequency % 100);
            else
                DebugPrintA("CPU Frequency:   %d.%02dGHz", r.frequency / 100000, (r.frequency / 1000) % 100);
        }
    }

    // affinity_processors was counted by build before this function ran. On a machine with one of
    // each the section is left out.
    if (r.physical_cores > 1 || r.logical_threads > 1 || r.affinity_processors > 1) {
        LogTextIfEnabled("CPU Number of    ");
        // Empty for whichever count is printed first, since that one continues the heading; the
        // later ones are indented below it.
        const char* prefix = "";
        constexpr const char* kAligned = "                 ";  // under the first count
        if (r.physical_cores > 1) {
            DebugPrintA("%sPhysical cores:     %d", prefix, r.physical_cores);
            prefix = kAligned;
        }
        if (r.logical_threads > 1) {
            DebugPrintA("%sLogical threads:    %d", prefix, r.logical_threads);
            prefix = kAligned;
        }
        if (r.affinity_processors > 1) DebugPrintA("%sLogical processors: %d", prefix, r.affinity_processors);
    }
}

std::string version_name(DWORD major, DWORD minor) {
    switch (major) {
    // 5.1 and 5.2 both count as XP.
    case 5: return minor == 0 ? "2000" : minor <= 2 ? "XP" : "NT";
    case 6: return minor == 0 ? "Vista" : minor == 1 ? "7" : minor == 2 ? "8" : minor == 3 ? "8.1" : "NT";
    // Windows 11 also reports version 10.0 and is therefore named "10" here. os_block uses this
    // name only when WMI gave no text.
    case 10: return minor == 0 ? "10" : "NT";
    default: return major <= 4 ? "NT" : "???";
    }
}

std::string architecture_name(WORD architecture) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_ARM: return " (ARM)";
    case PROCESSOR_ARCHITECTURE_IA64: return " (IA64)";
    case PROCESSOR_ARCHITECTURE_AMD64: return " (x64)";
    case 10: return " (WOW64)";  // 32-bit on 64-bit
    default: return "";
    }
}

void os_block(system_probe_i& p, SystemReport& r) {
    const system_probe_i::os_version v = p.version();
    std::string text;
    if (v.platform == VER_PLATFORM_WIN32s) {
        text = format("Microsoft Windows %d.%d with Win32s", v.major, v.minor);
    } else if (v.platform == VER_PLATFORM_WIN32_WINDOWS) {
        // Told apart by minor version, and 98 from 98SE by build: 4.0 is 95, 4.10 with build 1998
        // is 98, 4.10 with build 2222 is 98SE, and 4.90 is Me.
        const char* name = v.minor < 10 ? "95" : v.minor < 90 ? (v.build < 2222 ? "98" : "98SE") : "Me";
        text = format("Microsoft Windows%s %d.%d.%d %s", name, v.major, v.minor, v.build, v.service_pack.c_str());
    } else if (v.platform == VER_PLATFORM_WIN32_NT) {
        const auto at_least = [&](DWORD major, DWORD minor) {
            return v.major > major || (v.major == major && v.minor >= minor);
        };
        // The bits add up, each meaning "this version or later": 6.1 gives 1 + 2 = 3, and 10.0
        // gives 31.
        r.os_flags = (at_least(6, 0) ? 1u : 0u) | (at_least(6, 1) ? 2u : 0u) | (at_least(6, 2) ? 4u : 0u) |
                     (at_least(6, 3) ? 8u : 0u) | (at_least(10, 0) ? 16u : 0u);
        const auto rows = p.wmi_rows(u"SELECT * FROM Win32_OperatingSystem",
                                     {u"Caption", u"OSArchitecture", u"Version", u"CSDVersion"});
        for (const auto& row : rows) {
            // The index follows the property order of the query, so position 1 is the architecture
            // and goes into parentheses. Empty values, such as the service pack on systems without
            // one, are skipped and leave no double space.
            for (size_t i = 0; i < row.size() && i < 4; ++i) {
                const std::string value = trim(row[i]);
                if (value.empty()) continue;
                if (!text.empty()) text += ' ';
                text += i == 1 ? "(" + value + ")" : value;
            }
        }
        // Reached when WMI is unavailable or returned nothing, so that the version numbers alone
        // still give a readable line.
        if (text.empty())
            text = format("Microsoft Windows %s%s %d.%d.%d %s", version_name(v.major, v.minor).c_str(),
                          architecture_name(p.native_architecture()).c_str(), v.major, v.minor, v.build,
                          v.service_pack.c_str());
    }
    // Still empty only for a platform number that none of the branches above knows.
    if (text.empty()) text = format("Unknown OS Version %d.%d.%d %s", v.major, v.minor, v.build, v.service_pack.c_str());
    copy_text(r.os_text, sizeof r.os_text, text);
    DebugPrintA("OS:              %s", r.os_text);
}

void memory_block(system_probe_i& p, SystemReport& r) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!p.memory_status(status)) {
        // The older structure starts at zero and its call's result is not tested, so a probe that
        // fills nothing yields a report of zeros. The fields are widened one by one because the
        // two layouts differ; the extended virtual size has no counterpart and stays 0.
        MEMORYSTATUS old{};
        old.dwLength = sizeof old;
        p.memory_status_32(old);
        status = MEMORYSTATUSEX{};
        status.dwLength = sizeof status;
        status.dwMemoryLoad = old.dwMemoryLoad;
        status.ullTotalPhys = old.dwTotalPhys;
        status.ullAvailPhys = old.dwAvailPhys;
        status.ullTotalPageFile = old.dwTotalPageFile;
        status.ullAvailPageFile = old.dwAvailPageFile;
        status.ullTotalVirtual = old.dwTotalVirtual;
        status.ullAvailVirtual = old.dwAvailVirtual;
    }
    r.memory = status;
    DebugPrintA("Memory:          %s", FormatByteSize(status.ullTotalPhys));
}

char upper_letter(const std::string& path) {
    // The zero returned for an empty path equals no letter from A to Z, so an unknown folder marks
    // no drive.
    return path.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

void drive_block(system_probe_i& p, SystemReport& r) {
    LogTextIfEnabled("Drive List:     ");
    const char windows = upper_letter(p.windows_folder());
    const char temporary = upper_letter(p.temp_folder());
    const DWORD mask = p.logical_drives();
    const char* prefix = "";
    bool any = false;
    for (int i = 0; i < 26; ++i) {
        r.drives[i] = 0;
        // Bit i stands for the letter 'A' + i: a mask of 0x0C means C and D.
        if (!(mask & (1u << i))) continue;
        const char letter = static_cast<char>('A' + i);
        uint32_t& entry = r.drives[i];
        entry = kDrivePresent;
        // Goes through GetDriveReport for its clean-up of the probe's answer. That function asks
        // probe() and not p, which is the same object as long as build is called with probe().
        const DriveReport d = GetDriveReport(i);
        const bool fixed = d.type == DRIVE_FIXED || d.type == DRIVE_RAMDISK;
        std::string flags;
        if (fixed) entry |= kDriveFixed;
        if (letter == windows) {
            entry |= kDriveSystem;
            flags += ", system";
        }
        if (letter == temporary) {
            entry |= kDriveTemporary;
            flags += ", temporary";
        }
        // Tested on fixed and RAM drives only; the short circuit keeps the file lookup away from
        // removable and network drives.
        if (fixed && p.file_exists(format("%c:\\pagefile.sys", letter))) {
            entry |= kDrivePagefile;
            flags += ", pagefile";
        }
        // A drive is named as its users know it: by where it is mounted,
        // else by its letter.
        std::string name = p.mount_point(i);
        if (name.empty()) name = format("%c:", letter);
        switch (d.type) {
        case DRIVE_REMOVABLE:
            DebugPrintA("%s %s %s%s", prefix, name.c_str(), i <= 2 ? "FDD" : "Removable", flags.c_str());
            break;
        case DRIVE_FIXED:
        case DRIVE_RAMDISK: {
            // FormatByteSize keeps four texts per thread: both are used at once.
            const std::string total = FormatByteSize(d.total_bytes);
            const std::string free = FormatByteSize(d.free_bytes);
            DebugPrintA("%s %s %s %s [%s] %s(free: %s)%s", prefix, name.c_str(),
                        d.type == DRIVE_FIXED ? "HDD" : "RAM Drive", d.file_system.c_str(), d.label.c_str(),
                        total.c_str(), free.c_str(), flags.c_str());
            break;
        }
        case DRIVE_CDROM: DebugPrintA("%s %s ODD%s", prefix, name.c_str(), flags.c_str()); break;
        case DRIVE_REMOTE: DebugPrintA("%s %s Remote Drive%s", prefix, name.c_str(), flags.c_str()); break;
        default: DebugPrintA("%s %s Unknown Drive%s", prefix, name.c_str(), flags.c_str()); break;
        }
        // As wide as the heading, so each later drive lines up below the first.
        prefix = "                ";
        any = true;
    }
    if (!any) DebugPrintA("");
}

void build(system_probe_i& p, SystemReport& r) {
    SetSafeDllDirectory("");
    GetKernel32Module();
    // A plain byte fill, so SystemReport must hold only simple data: a std::string member would be
    // destroyed by it.
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    uint64_t mask = 0;
    r.affinity_processors = 1;
    if (p.system_affinity_mask(mask)) {
        // Counts the unbroken run of set bits from bit 1 on; bit 0 is taken for granted. A mask of
        // 0x0F gives 4, 0x0D gives 1 because bit 1 is clear, and 32 is the most it can reach.
        for (int i = 1; i < 32 && (mask >> i) & 1u; ++i) ++r.affinity_processors;
    }

    DebugPrintA("\r\n[Information]");
    // Without cpuid the vendor, name, core and thread fields stay as cleared, so a reader of the
    // report must accept a core count of 0.
    if (p.has_cpuid()) processor_block(p, r);
    os_block(p, r);
    copy_text(r.language, sizeof r.language, p.user_language());
    DebugPrintA("User Language:   %s", r.language);
    memory_block(p, r);
    drive_block(p, r);
    DWORD version = 0, revision = 0;
    if (p.directx_version(version, revision))
        DebugPrintA("DirectX:         %d.%d.%d.%d", HIWORD(version), LOWORD(version), HIWORD(revision), LOWORD(revision));
}

}  // namespace

system_probe_i& default_system_probe() {
    // Created on the first call and kept until the program ends, so the reference stays valid.
    static machine_probe probe;
    return probe;
}

// Does not rebuild a finished report; call ResetSystemReport as well. The probe is not deleted
// here, so it must outlive its use. Installing null brings back the default.
system_probe_i* set_system_probe(system_probe_i* probe) { return g_probe.set(probe); }

const SystemReport& GetSystemReport() {
    if (!g_built) {
        // Set before the work starts: a nested call made while building returns the partly filled
        // record and does not start a second build. There is no lock, so the first call must not
        // overlap another one.
        g_built = true;
        build(probe(), g_report);
    }
    return g_report;
}

void ResetSystemReport() {
    g_built = false;
    // A reference obtained from GetSystemReport stays valid but shows zeros until the next build.
    std::memset(&g_report, 0, sizeof g_report);
}

DriveReport GetDriveReport(int index) {
    if (index < 0 || index >= 26) return {};
    DriveReport r = probe().drive(index);
    // Holds for an installed probe too: sizes and texts it gives for other drive types are
    // dropped, so callers can rely on them being empty.
    if (r.type != DRIVE_FIXED && r.type != DRIVE_RAMDISK) {
        const UINT type = r.type;
        r = DriveReport{};
        r.type = type;
    }
    // Matches the default probe's buffers of 1025 bytes, which hold 1024 characters and the zero,
    // and applies the same bound to an installed probe.
    if (r.label.size() > 1024) r.label.resize(1024);
    if (r.file_system.size() > 1024) r.file_system.resize(1024);
    return r;
}

void QueryWmi(const char16_t* query, const std::vector<std::u16string>& properties,
              const std::function<void(const std::vector<std::string>& values)>& row) {
    // A second call in the process is told it is too late; that is no failure.
    const HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // COM must already be initialised on the calling thread; if it is not, this call fails and the
    // query silently gives no rows.
    if (FAILED(security) && security != RPC_E_TOO_LATE) return;
    IWbemLocator* locator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator))))
        return;
    BSTR resource = SysAllocString(u"\\\\.\\ROOT\\CIMV2");
    IWbemServices* services = nullptr;
    const HRESULT connected = locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    // The path is needed only during the connect call, so it is freed before the result is looked
    // at and no exit can leak it.
    SysFreeString(resource);
    locator->Release();
    if (FAILED(connected)) return;
    IEnumWbemClassObject* rows = nullptr;
    BSTR language = SysAllocString(u"WQL");
    BSTR text = SysAllocString(query);
    // Lets the WMI service act with the caller's identity; it has to be set on this proxy before
    // the query is sent through it.
    HRESULT hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (SUCCEEDED(hr))
        hr = services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &rows);
    SysFreeString(language);
    SysFreeString(text);
    // The enumerator holds what it needs on its own, so the connection can be released before the
    // rows are read.
    services->Release();
    if (FAILED(hr) || !rows) return;
    for (;;) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        // The query returns at once, so errors in its text may surface only here. The end of the
        // rows is a success code with a count of 0, which is why the count is tested as well.
        if (FAILED(rows->Next(WBEM_INFINITE, 1, &object, &returned)) || returned == 0 || !object) break;
        std::vector<std::string> values;
        for (const std::u16string& name : properties) {
            VARIANT value;
            // Makes the VariantClear below valid even when Get fails and leaves the variant
            // untouched.
            VariantInit(&value);
            std::string out;
            if (SUCCEEDED(object->Get(name.c_str(), 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
                value.bstrVal && value.bstrVal[0])
                out = WStringToMultiByte(CP_ACP, value.bstrVal, -1);
            VariantClear(&value);
            // One entry per property even when it is missing, empty or no string: a number or null
            // gives an empty text. Positions thus always match the requested names, which os_block
            // depends on.
            values.push_back(std::move(out));
        }
        object->Release();
        // Called once per row on the calling thread, after the row's COM object is released; the
        // values are plain copies that the callback may keep.
        row(values);
    }
    rows->Release();
}
