/*
 * Builds the system report from a fake machine and checks the logged lines together with the
 * SystemReport fields. GetSystemReport gathers its facts once through the probe in place, writes
 * the text to the debug output and returns the same object from then on, so a change of facts
 * shows only after ResetSystemReport. Tests on fake facts alter the fields of fake_probe, call
 * build() and pick lines out of the text. The last two use the default probe and QueryWmi, with
 * the platform's facts pointed at a temporary folder.
 */
#include "engine/system_report.h"

#include "engine/log.h"
#include "platform/testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace system_report_test {

constexpr uint64_t GiB = uint64_t{1} << 30;

// Facts as a test sets them; every call answers from here.
struct fake_probe final : system_probe_i {
    bool cpuid_present = true;
    std::map<uint32_t, cpuid_regs> leaves;
    int64_t counter_frequency = 1000000;  // the performance counter in microseconds
    int64_t counter_step = 100;           // per read
    uint64_t tsc_step = 0;                // per read
    int64_t counter = 0;
    uint64_t tsc = 0;
    int measurements = 0;
    bool affinity_readable = true;
    uint64_t affinity = 1;
    uint32_t cores = 1;
    uint32_t threads = 1;
    WORD architecture = PROCESSOR_ARCHITECTURE_AMD64;
    os_version os{VER_PLATFORM_WIN32_NT, 10, 0, 0, ""};
    std::vector<std::vector<std::string>> rows;
    std::string language = "ja-JP";
    bool memory_ex = true;
    MEMORYSTATUSEX memory{sizeof(MEMORYSTATUSEX), 40, 16 * GiB, 8 * GiB, 0, 0, 0, 0, 0};
    DWORD drive_mask = 0;
    std::map<int, DriveReport> drives;
    std::map<int, std::string> mounts;
    std::string windows = "C:\\Windows";
    std::string temporary = "C:\\Users\\me\\AppData\\Local\\Temp\\";
    std::vector<std::string> files;
    bool directx = false;

    void vendor(const char* id) {
        // Leaf 0 spreads the vendor's twelve characters over ebx, edx and ecx, in that order and
        // not in register order, so id needs at least twelve. eax holds the highest basic leaf: a
        // value already set is kept, otherwise 7 announces leaf 7.
        cpuid_regs& r = leaves[0];
        if (r.eax == 0) r.eax = 7;
        std::memcpy(&r.ebx, id, 4);
        std::memcpy(&r.edx, id + 4, 4);
        std::memcpy(&r.ecx, id + 8, 4);
    }
    // 48 bytes, padded with spaces and never ended by a zero.
    void brand(const std::string& text) {
        std::string bytes = text;
        bytes.resize(48, ' ');
        // The highest extended leaf has to reach 0x80000004, since the text lies in leaves
        // 0x80000002 to 0x80000004, 16 bytes in each. The copies rely on cpuid_regs being its four
        // registers in a row without gaps.
        leaves[0x80000000u].eax = 0x80000004u;
        for (uint32_t i = 0; i < 3; ++i) std::memcpy(&leaves[0x80000002u + i], bytes.data() + 16 * i, 16);
    }

    bool has_cpuid() override { return cpuid_present; }
    cpuid_regs cpuid(uint32_t leaf, uint32_t) override {
        // The subleaf is not looked at, and a leaf the test has not set answers with zeros.
        const auto it = leaves.find(leaf);
        return it == leaves.end() ? cpuid_regs{0, 0, 0, 0} : it->second;
    }
    void begin_measurement() override { ++measurements; }
    void read_counters(int64_t& performance, uint64_t& time_stamp) override {
        // The values are handed out before they advance: the first read gives the start and each
        // later one is a step further, so the elapsed time depends on the number of reads alone.
        performance = counter;
        time_stamp = tsc;
        counter += counter_step;
        tsc += tsc_step;
    }
    int64_t performance_frequency() override { return counter_frequency; }
    void end_measurement() override {}
    bool system_affinity_mask(uint64_t& mask) override {
        // The mask is written even when the call reports failure, so a report that ignored the
        // result would show up in the count.
        mask = affinity;
        return affinity_readable;
    }
    uint32_t processor_cores() override { return cores; }
    uint32_t native_processor_count() override { return threads; }
    WORD native_architecture() override { return architecture; }
    os_version version() override { return os; }
    std::vector<std::vector<std::string>> wmi_rows(const char16_t*, const std::vector<std::u16string>&) override {
        // The query and the column names are ignored; a test has to give its values in the order
        // the report asks for them.
        return rows;
    }
    std::string user_language() override { return language; }
    bool memory_status(MEMORYSTATUSEX& status) override {
        // Filled in even when the answer is false, so only the result tells the report to turn to
        // memory_status_32.
        status = memory;
        return memory_ex;
    }
    bool memory_status_32(MEMORYSTATUS& status) override {
        // The physical total of 0x7FFF0000 bytes is 64 KiB short of 2 GiB; the report cuts and
        // does not round, which makes it 1.99GB.
        status = {sizeof(MEMORYSTATUS), 50, 0x7FFF0000u, 0x10000000u, 0, 0, 0x7FFE0000u, 0x70000000u};
        return true;
    }
    DWORD logical_drives() override { return drive_mask; }
    DriveReport drive(int index) override {
        const auto it = drives.find(index);
        return it == drives.end() ? DriveReport{} : it->second;
    }
    std::string mount_point(int index) override {
        const auto it = mounts.find(index);
        return it == mounts.end() ? std::string() : it->second;
    }
    std::string windows_folder() override { return windows; }
    std::string temp_folder() override { return temporary; }
    bool file_exists(const std::string& path) override {
        for (const auto& f : files) {
            if (f == path) return true;
        }
        return false;
    }
    bool directx_version(DWORD& version, DWORD& revision) override {
        // The four 16-bit halves are the four version numbers: 4, 9, 0 and 0x0904 = 2308.
        version = 0x00040009;
        revision = 0x00000904;
        return directx;
    }
};

class SystemReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogEnabled = 1;
        ResetSystemReport();
        set_system_probe(&probe_);
        platform::testing::capture_debug_output(true);
        platform::testing::take_debug_output();
    }
    void TearDown() override {
        platform::testing::capture_debug_output(false);
        // The probe is a member of the fixture, so the pointer to it must go before the fixture
        // does. Null puts the default probe back, and the reset keeps a report of fake facts from
        // reaching a later test.
        set_system_probe(nullptr);
        ResetSystemReport();
    }
    // The report's lines as written, built afresh.
    std::string build() {
        // The reset makes the call below build and log again; without it a report already made
        // would come back with no text.
        ResetSystemReport();
        platform::testing::take_debug_output();
        GetSystemReport();
        const std::u16string text = platform::testing::take_debug_output();
        return std::string(text.begin(), text.end());
    }
    static std::string line_of(const std::string& log, const std::string& start) {
        // Only a start right after a line break matches, so the same words inside a line are not
        // picked up. The 2 skips that break; if no break follows, the length runs past the end and
        // substr stops at the end of the text.
        const size_t at = log.find("\r\n" + start);
        if (at == std::string::npos) return "<missing " + start + ">";
        return log.substr(at + 2, log.find("\r\n", at + 2) - at - 2);
    }
    fake_probe probe_;
};

TEST_F(SystemReportTest, BuiltAndLoggedOnceWithItsFieldsWhereTheConfigurationPageReadsThem) {
    struct Offset {
        size_t at, expected;
    };
    // The reader goes by byte positions, so a moved field would be misread. The offsets also give
    // the room for text: name runs from 60 to 124 and holds 63 characters and the zero, os_text
    // has 256 bytes and language 36.
    const Offset offsets[] = {
        {offsetof(SystemReport, size), 0},          {offsetof(SystemReport, features), 4},
        {offsetof(SystemReport, reserved), 24},     {offsetof(SystemReport, frequency), 36},
        {offsetof(SystemReport, brand_index), 40},  {offsetof(SystemReport, vendor), 44},
        {offsetof(SystemReport, name), 60},         {offsetof(SystemReport, affinity_processors), 124},
        {offsetof(SystemReport, physical_cores), 128}, {offsetof(SystemReport, logical_threads), 132},
        {offsetof(SystemReport, os_flags), 136},    {offsetof(SystemReport, os_text), 140},
        {offsetof(SystemReport, language), 396},    {offsetof(SystemReport, memory), 432},
        {offsetof(SystemReport, drives), 496},      {sizeof(SystemReport), 600},
    };
    for (const Offset& o : offsets) EXPECT_EQ(o.at, o.expected);

    probe_.vendor("GenuineIntel");
    probe_.leaves[1] = {0x000906EA, 0x00100800, 0, 0};
    probe_.brand("Intel(R) Core(TM) i7");
    const SystemReport& first = GetSystemReport();
    const std::u16string log = platform::testing::take_debug_output();
    EXPECT_EQ(log.rfind(u"\r\n[Information]\r\nCPU Vendor:      GenuineIntel\r\n", 0), 0u);
    EXPECT_EQ(first.size, 600u);
    EXPECT_STREQ(first.vendor, "GenuineIntel");
    EXPECT_STREQ(first.name, "Intel(R) Core(TM) i7");
    EXPECT_EQ(first.brand_index, 0u);

    // The probe now names another vendor, yet the second call returns the first object unchanged
    // and logs nothing.
    probe_.vendor("AuthenticAMD");
    const SystemReport& second = GetSystemReport();
    EXPECT_EQ(&second, &first);
    EXPECT_STREQ(second.vendor, "GenuineIntel");
    EXPECT_EQ(platform::testing::take_debug_output(), u"");
}

TEST_F(SystemReportTest, FeatureLineNamesTheHighestOfEachFamily) {
    struct Case {
        const char* vendor;
        uint32_t edx, ecx, leaf7, ext_edx, ext_ecx;
        const char* line;
    };
    constexpr uint32_t kSseAll = (1u << 25) | (1u << 26), kEcxSse = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20);
    // Each row gives raw feature bits and the line they make. In the first, edx bits 25 and 26 and
    // ecx bits 0, 9, 19 and 20 run from SSE to SSE4.2, and only the last is named. Bit 29 of
    // ext_edx is the 64-bit mode, whose name depends on the vendor. A space follows each name, the
    // last one included.
    const Case cases[] = {
        {"GenuineIntel", (1u << 0) | (1u << 4) | (1u << 23) | kSseAll, kEcxSse, 0, 0, 0,
         "CPU Feature:     FPU TimeStamp MMX SSE4.2 "},
        {"GenuineIntel", kSseAll, 1u << 0, 0, 0, 0, "CPU Feature:     SSE3 "},
        {"GenuineIntel", 1u << 25, 0, 0, 0, 0, "CPU Feature:     SSE "},
        {"GenuineIntel", 0, (1u << 28) | (1u << 12), (1u << 16) | (1u << 5) | (1u << 8) | (1u << 3), 1u << 29, 0,
         "CPU Feature:     AVX-512 BMI2 FMA Intel64 "},
        {"GenuineIntel", 0, 1u << 28, (1u << 5) | (1u << 3), 0, 0, "CPU Feature:     AVX2 BMI1 "},
        // SSE4A, FMA4 and the 3DNow! names are the AMD vendor's only.
        {"GenuineIntel", 1u << 23, 0, 0, (1u << 22) | (1u << 30), (1u << 6) | (1u << 16), "CPU Feature:     MMX "},
        {"AuthenticAMD", 1u << 23, 1u << 9, 0, (1u << 22) | (1u << 30) | (1u << 31) | (1u << 29),
         (1u << 6) | (1u << 16) | (1u << 8), "CPU Feature:     MMX(AMD) SSE4A FMA4 3DNow!(Ex) 3DNowPrefetch AMD64 "},
        {"AuthenticAMD", 0, 0, 0, 1u << 31, 0, "CPU Feature:     3DNow! "},
        {"CentaurHauls", 0, 0, 0, 1u << 29, 0, "CPU Feature:     x86-64 "},
    };
    for (const Case& c : cases) {
        // vendor() keeps a highest leaf that is already set, and leaves of an earlier row would
        // linger, so each row starts from nothing.
        probe_.leaves.clear();
        probe_.vendor(c.vendor);
        probe_.leaves[1] = {0x600, 0, c.ecx, c.edx};
        probe_.leaves[7] = {0, c.leaf7, 0, 0};
        // Leaf 0x80000001 is announced as the last one: enough for the extended bits, too low for
        // a brand string.
        probe_.leaves[0x80000000u] = {0x80000001u, 0, 0, 0};
        probe_.leaves[0x80000001u] = {0, 0, c.ext_ecx, c.ext_edx};
        probe_.counter_step = 0;  // no frequency line in the way
        const std::string log = build();
        EXPECT_EQ(line_of(log, "CPU Feature:"), c.line) << c.vendor << " " << c.line;
        const SystemReport& r = GetSystemReport();
        EXPECT_EQ(r.features[0], c.edx);
        EXPECT_EQ(r.features[1], c.ecx);
        EXPECT_EQ(r.features[2], c.leaf7);
        EXPECT_EQ(r.features[3], c.ext_edx);
        EXPECT_EQ(r.features[4], c.ext_ecx);
    }
}

TEST_F(SystemReportTest, ProcessorNameFromTheBrandStringOrTheTables) {
    struct Case {
        const char* vendor;
        const char* brand;  // null: no brand string
        uint32_t version, ebx;
        const char* name;
    };
    // A brand string wins over the tables. Blanks at both ends go, and a run inside becomes one
    // character: space, tab, tab between a and b leaves a tab. Without a brand string the version
    // decides: 0x3FF0 is type 3, family 15, model 15, and 0x1F20 differs from 0xF20 only by its
    // type of 1. For 0x683, an ebx of 7 picks one processor, while 5 leaves the general name for
    // that version.
    const Case cases[] = {
        {"GenuineIntel", "  Intel(R)   Core(TM)  ", 0x906EA, 0, "Intel(R) Core(TM)"},
        {"GenuineIntel", "\t a \t\tb  c", 0x906EA, 0, "a\tb c"},
        {"GenuineIntel", "0123456789abcdef0123456789abcdef0123456789abcdef", 0x906EA, 0,
         "0123456789abcdef0123456789abcdef0123456789abcdef"},
        {"GenuineIntel", nullptr, 0xF20, 0, "Intel Pentium4 Processor"},
        {"GenuineIntel", nullptr, 0x1F20, 0, "Intel Pentium4 OverDrive Processor"},
        {"GenuineIntel", nullptr, 0x683, 7, "Intel Celeron mobile Processor"},
        {"GenuineIntel", nullptr, 0x683, 5, "Intel PentiumIII or Xeon or Celeron Processor"},  // 5 names nothing
        {"GenuineIntel", nullptr, 0x480, 0, "Intel IntelDX4 Processor"},
        {"AuthenticAMD", nullptr, 0x630, 0, "AMD Dulon Processor"},
        {"GenuineIntel", nullptr, 0x7F0, 0, "Intel  Unknown Processor (Type:00 Family:7, Model:15)"},
        {"Ha! Unknown!", nullptr, 0x000, 0, "Unknown Unknown Processor"},
        // Cut at the field: 63 characters and the zero.
        {"Geode by NSC", nullptr, 0x3FF0, 0, "National Semiconductor  Unknown Processor (Type:03 Family:15, M"},
    };
    for (const Case& c : cases) {
        probe_.leaves.clear();
        probe_.vendor(c.vendor);
        probe_.leaves[1] = {c.version, c.ebx, 0, 0};
        if (c.brand) probe_.brand(c.brand);
        const std::string log = build();
        const SystemReport& r = GetSystemReport();
        EXPECT_STREQ(r.name, c.name);
        EXPECT_EQ(line_of(log, "CPU Detected:"), std::string("CPU Detected:    ") + c.name);
        EXPECT_EQ(r.name[63], '\0');
    }
    // The last row's leaves are still set: the vendor line shows the twelve characters as they
    // came, while the processor name spelled the vendor out.
    const std::string unknown = build();
    EXPECT_EQ(line_of(unknown, "CPU Vendor:"), "CPU Vendor:      Geode by NSC");
    probe_.leaves.clear();
    probe_.vendor("Ha! Unknown!");
    // 0x3A51 read from the top is type 3, family 0xa, model 5, stepping 1. This line prints
    // hexadecimal, unlike the processor name, which gives family and model in decimal.
    probe_.leaves[1] = {0x3A51, 0, 0, 0};
    EXPECT_EQ(line_of(build(), "CPU ID:"), "CPU ID:          Type:03 Family:0a Model:05 Stepping:01");
}

TEST_F(SystemReportTest, CountsAboveOneAreListedUnderOneHeading) {
    struct Case {
        uint32_t cores, threads;
        uint64_t affinity;
        const char* lines;  // null: no heading at all
    };
    // A count of 1 gets no line, and the heading stands in front of whichever count is listed
    // first.
    const Case cases[] = {
        {1, 1, 0x1, nullptr},
        {2, 4, 0xF,
         "CPU Number of    Physical cores:     2\r\n"
         "                 Logical threads:    4\r\n"
         "                 Logical processors: 4\r\n"},
        {1, 4, 0x1, "CPU Number of    Logical threads:    4\r\n"},
        {1, 1, 0xB, "CPU Number of    Logical processors: 2\r\n"},  // consecutive bits from bit 1 only
        {0, 1, 0x1, nullptr},                                        // no core records: one core
    };
    probe_.vendor("GenuineIntel");
    for (const Case& c : cases) {
        probe_.cores = c.cores;
        probe_.threads = c.threads;
        probe_.affinity = c.affinity;
        const std::string log = build();
        const size_t at = log.find("CPU Number of");
        if (!c.lines) {
            EXPECT_EQ(at, std::string::npos) << log;
        } else {
            EXPECT_EQ(log.substr(at, std::strlen(c.lines)), c.lines) << log;
        }
        EXPECT_EQ(GetSystemReport().physical_cores, c.cores ? c.cores : 1);
    }
    struct Mask {
        bool readable;
        uint64_t mask;
        uint32_t count;
    };
    // Counting starts at 1 and adds the set bits from bit 1 up to the first gap, without a look at
    // bit 0: 0xF and 0xE both give 4, and 0xD, with bit 1 clear, gives 1. A full mask stops at 32,
    // and an unreadable one counts as 1 whatever it holds.
    const Mask masks[] = {{true, 0xF, 4}, {true, 0xD, 1}, {false, 0xF, 1}, {true, ~uint64_t{0}, 32}, {true, 0xE, 4}};
    for (const Mask& m : masks) {
        probe_.affinity_readable = m.readable;
        probe_.affinity = m.mask;
        build();
        EXPECT_EQ(GetSystemReport().affinity_processors, m.count) << m.mask;
    }
}

TEST_F(SystemReportTest, FrequencyOverTheTimeTheMeasurementReallyTook) {
    struct Case {
        int64_t counter_step;
        uint64_t tsc_step;
        uint32_t value;
        const char* line;  // null: no line
    };
    // The value is in units of 10 kHz: 99999 ticks in 100 us are 999.99 MHz. The text is cut and
    // not rounded: 25 * 2^30 ticks over 5 seconds are about 5.3687 GHz, shown as 5.36GHz.
    const Case cases[] = {
        {100, 99999, 99999, "CPU Frequency:   999.99MHz"},
        {100, 250000, 250000, "CPU Frequency:   2.50GHz"},
        {100, 100000, 100000, "CPU Frequency:   1.00GHz"},
        // 600 us of counter time, not 500: 1.5 million ticks are 2.5 GHz.
        {300, 750000, 250000, "CPU Frequency:   2.50GHz"},
        // Counts beyond 32 bits over the measurement.
        {5000000, uint64_t{25} << 30, 536870, "CPU Frequency:   5.36GHz"},
        {0, 1000, 0, nullptr},  // a counter that stands still
    };
    probe_.vendor("GenuineIntel");
    for (const Case& c : cases) {
        probe_.leaves[1] = {0x600, 0, 0, 1u << 4};
        probe_.counter_step = c.counter_step;
        probe_.tsc_step = c.tsc_step;
        const std::string log = build();
        EXPECT_EQ(GetSystemReport().frequency, c.value) << c.tsc_step;
        if (c.line) {
            EXPECT_EQ(line_of(log, "CPU Frequency:"), c.line);
        } else {
            EXPECT_EQ(log.find("CPU Frequency:"), std::string::npos);
        }
    }
    // A frozen counter under a running time stamp ends the reads once the
    // time stamp has run 50 million ticks, well before a million reads.
    probe_.counter_step = 0;
    // At 1000 ticks per read the limit comes after about 50000 reads. tsc stands one step past the
    // value last handed out, which is why the bound has 1000 more than 50 million.
    probe_.tsc_step = 1000;
    probe_.tsc = 0;
    build();
    EXPECT_EQ(GetSystemReport().frequency, 0u);
    EXPECT_LE(probe_.tsc, uint64_t{50'001'000});
    // Without the time-stamp counter nothing is measured.
    probe_.measurements = 0;
    // Bit 4 of edx, which announces the time-stamp counter, is clear now. The fake counters would
    // still advance, so a measurement made anyway would give a frequency.
    probe_.leaves[1] = {0x600, 0, 0, 0};
    probe_.counter_step = 100;
    build();
    EXPECT_EQ(probe_.measurements, 0);
    EXPECT_EQ(GetSystemReport().frequency, 0u);
}

TEST_F(SystemReportTest, WithoutTheIdentificationInstructionTheProcessorLinesAreLeftOut) {
    probe_.cpuid_present = false;
    // Eight threads would earn a line if the processor part were written at all. The core count
    // stays 0 here, where a processor that can be asked reports at least one.
    probe_.threads = 8;
    const std::string log = build();
    EXPECT_EQ(log.find("CPU"), std::string::npos) << log;
    EXPECT_EQ(log.rfind("\r\n[Information]\r\nOS:", 0), 0u) << log;
    EXPECT_EQ(GetSystemReport().physical_cores, 0u);
}

TEST_F(SystemReportTest, OperatingSystemFromTheServiceRowElseFromTheVersion) {
    struct Case {
        system_probe_i::os_version version;
        std::vector<std::vector<std::string>> rows;
        WORD architecture;
        const char* text;
        uint32_t flags;
    };
    const system_probe_i::os_version ten{VER_PLATFORM_WIN32_NT, 10, 0, 0, ""};
    // A row gives caption, architecture and version first, and wins if it has a caption. With no
    // row or an empty caption, the version structure and the architecture make the text, which
    // keeps its trailing space when the service pack is empty. The flags go by the version
    // structure in either case: 0x1F for 10 and 11, 0xF for 6.3, 0x3 for 6.1, and 0 for the older
    // and non-NT ones.
    const Case cases[] = {
        {ten, {{" Microsoft Windows 11 Pro ", "64-bit", "10.0.22631", ""}}, PROCESSOR_ARCHITECTURE_AMD64,
         "Microsoft Windows 11 Pro (64-bit) 10.0.22631", 0x1F},
        {ten, {{"Debian GNU/Linux 12", "", "6.1.0", "  "}}, PROCESSOR_ARCHITECTURE_AMD64, "Debian GNU/Linux 12 6.1.0",
         0x1F},
        {ten, {}, PROCESSOR_ARCHITECTURE_AMD64, "Microsoft Windows 10 (x64) 10.0.0 ", 0x1F},
        {ten, {{"", "", "", ""}}, PROCESSOR_ARCHITECTURE_ARM, "Microsoft Windows 10 (ARM) 10.0.0 ", 0x1F},
        {{VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Service Pack 1"}, {}, 10,
         "Microsoft Windows 7 (WOW64) 6.1.7601 Service Pack 1", 0x3},
        {{VER_PLATFORM_WIN32_NT, 6, 3, 9600, ""}, {}, PROCESSOR_ARCHITECTURE_IA64,
         "Microsoft Windows 8.1 (IA64) 6.3.9600 ", 0xF},
        {{VER_PLATFORM_WIN32_NT, 5, 1, 2600, ""}, {}, PROCESSOR_ARCHITECTURE_INTEL, "Microsoft Windows XP 5.1.2600 ", 0},
        {{VER_PLATFORM_WIN32_NT, 4, 0, 1381, ""}, {}, PROCESSOR_ARCHITECTURE_INTEL, "Microsoft Windows NT 4.0.1381 ", 0},
        {{VER_PLATFORM_WIN32_NT, 11, 0, 1, ""}, {}, PROCESSOR_ARCHITECTURE_INTEL, "Microsoft Windows ??? 11.0.1 ", 0x1F},
        {{VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, "A"}, {}, 0, "Microsoft Windows98SE 4.10.2222 A", 0},
        {{VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, ""}, {}, 0, "Microsoft WindowsMe 4.90.3000 ", 0},
        {{VER_PLATFORM_WIN32s, 3, 1, 0, ""}, {}, 0, "Microsoft Windows 3.1 with Win32s", 0},
        {{7, 1, 2, 3, "x"}, {}, 0, "Unknown OS Version 1.2.3 x", 0},
    };
    probe_.cpuid_present = false;
    for (const Case& c : cases) {
        probe_.os = c.version;
        probe_.rows = c.rows;
        probe_.architecture = c.architecture;
        const std::string log = build();
        EXPECT_EQ(line_of(log, "OS:"), std::string("OS:              ") + c.text);
        EXPECT_STREQ(GetSystemReport().os_text, c.text);
        EXPECT_EQ(GetSystemReport().os_flags, c.flags) << c.text;
    }
    // Kept at 255 characters.
    probe_.os = ten;
    // 255 characters and the zero fill the 256 bytes of os_text.
    probe_.rows = {{std::string(300, 'x'), "", "", ""}};
    build();
    EXPECT_EQ(std::strlen(GetSystemReport().os_text), 255u);
}

TEST_F(SystemReportTest, LanguageMemoryAndDirectX) {
    probe_.cpuid_present = false;
    probe_.language = "ja-JP";
    std::string log = build();
    EXPECT_EQ(line_of(log, "User Language:"), "User Language:   ja-JP");
    EXPECT_EQ(line_of(log, "Memory:"), "Memory:          16.00GB");
    EXPECT_EQ(GetSystemReport().memory.ullAvailPhys, 8 * GiB);
    // The fake hands out version numbers even when it answers false; the result alone decides
    // whether the line is written.
    EXPECT_EQ(log.find("DirectX"), std::string::npos);

    // The older query, converted, when the extended one fails; a language
    // name longer than its field is cut.
    probe_.memory_ex = false;
    probe_.directx = true;
    probe_.language = std::string(40, 'l');
    log = build();
    EXPECT_EQ(line_of(log, "Memory:"), "Memory:          1.99GB");
    EXPECT_EQ(GetSystemReport().memory.ullTotalVirtual, 0x7FFE0000u);
    EXPECT_EQ(GetSystemReport().memory.dwLength, sizeof(MEMORYSTATUSEX));
    EXPECT_EQ(std::strlen(GetSystemReport().language), 35u);
    EXPECT_EQ(line_of(log, "DirectX:"), "DirectX:         4.9.0.2308");
}

TEST_F(SystemReportTest, DriveLinesAndBits) {
    probe_.cpuid_present = false;
    // Bit n stands for the nth letter after A, so B to H are present and A is not.
    probe_.drive_mask = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7);
    probe_.drives[1] = {DRIVE_REMOVABLE, 0, 0, "", ""};
    probe_.drives[2] = {DRIVE_FIXED, 100 * GiB, 25 * GiB + GiB / 2, "root", "ext4"};
    probe_.drives[3] = {DRIVE_CDROM, 0, 0, "", ""};
    probe_.drives[4] = {DRIVE_REMOVABLE, 7, 7, "stick", "vfat"};
    probe_.drives[5] = {DRIVE_REMOTE, 0, 0, "", ""};
    probe_.drives[6] = {DRIVE_RAMDISK, 512 << 20, 0, "", "tmpfs"};
    probe_.drives[7] = {DRIVE_NO_ROOT_DIR, 0, 0, "", ""};
    // Mounted drives go by their mount points, the others by their letters.
    probe_.mounts[2] = "/";
    probe_.mounts[6] = "/dev/shm";
    // Matched to drive C in spite of the lower-case letter.
    probe_.windows = "c:\\Windows";
    probe_.temporary = "E:\\tmp\\";
    // E has a page file as well, but the line and the bits of this removable drive do not show it.
    probe_.files = {"C:\\pagefile.sys", "E:\\pagefile.sys"};
    const std::string log = build();
    const std::string expected =
        "Drive List:      B: FDD\r\n"
        "                 / HDD ext4 [root] 100.00GB(free: 25.50GB), system, pagefile\r\n"
        "                 D: ODD\r\n"
        "                 E: Removable, temporary\r\n"
        "                 F: Remote Drive\r\n"
        "                 /dev/shm RAM Drive tmpfs [] 512.00MB(free: 0byte)\r\n"
        "                 H: Unknown Drive\r\n";
    EXPECT_EQ(log.substr(log.find("Drive List:"), expected.size()), expected) << log;
    // 0x10000 marks a drive that is present and 4 the one with the temporary folder. The 1 is
    // shared by the fixed drive C and the RAM drive G; C adds 2 and 8 for its system and page file
    // marks, which makes 0x1000B. Letters after H are absent and stay 0.
    const uint32_t bits[26] = {0, 0x10000, 0x1000B, 0x10000, 0x10004, 0x10000, 0x10001, 0x10000};
    for (int i = 0; i < 26; ++i) EXPECT_EQ(GetSystemReport().drives[i], bits[i]) << char('A' + i);

    // Other types give no sizes or texts.
    const DriveReport removable = GetDriveReport(4);
    EXPECT_EQ(removable.type, UINT{DRIVE_REMOVABLE});
    EXPECT_EQ(removable.total_bytes, 0u);
    EXPECT_EQ(removable.label, "");
    // Indexes just outside 0 to 25, the letters A to Z, give an unknown drive.
    EXPECT_EQ(GetDriveReport(26).type, UINT{DRIVE_UNKNOWN});
    EXPECT_EQ(GetDriveReport(-1).type, UINT{DRIVE_UNKNOWN});

    // With no drives at all the heading is still written, on a line of its own.
    probe_.drive_mask = 0;
    const std::string none = build();
    EXPECT_NE(none.find("Drive List:     \r\n"), std::string::npos) << none;
}

// The machine's own probe on the stand-in layer, with its facts moved where
// the test sets them.
TEST_F(SystemReportTest, TheDefaultProbeReportsTheStandInMachine) {
    testsupport::temp_folder root;
    // PRETTY_NAME is taken before NAME; the QueryWmi test below writes only NAME and gets that.
    root.write("etc/os-release", "NAME=\"Test OS\"\nPRETTY_NAME=\"Test OS 1.0 (tiny)\"\n");
    // The first drive reported is the ext4 mount, at index 2 for the letter C, and not the sysfs
    // entry in front of it.
    root.write("proc/self/mounts", "sysfs /sys sysfs rw 0 0\n/dev/sda1 / ext4 rw,relatime 0 0\n");
    platform::testing::system_facts facts;
    facts.root = root.path().string();
    facts.processors = 4;
    facts.affinity = 0xF;
    facts.physical_memory = 8 * GiB;
    platform::testing::set_system_facts(facts);
    const char* lang = std::getenv("LANG");
    // Copied before setenv, which may invalidate the pointer from getenv; afterwards lang only
    // tells whether the variable was set.
    const std::string saved = lang ? lang : "";
    setenv("LANG", "ja_JP.UTF-8", 1);
    set_system_probe(nullptr);

    const std::string log = build();
    const SystemReport& r = GetSystemReport();
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(line_of(log, "OS:"), std::string("OS:              Test OS 1.0 (tiny) (64-bit) ") + u.release);
    EXPECT_EQ(line_of(log, "User Language:"), "User Language:   ja-JP");
    EXPECT_EQ(line_of(log, "Memory:"), "Memory:          8.00GB");
    EXPECT_EQ(line_of(log, "Drive List:").rfind("Drive List:      " + root.path().string() + " HDD ext4 [] ", 0), 0u)
        << log;
    EXPECT_NE(line_of(log, "Drive List:").find(", system, temporary"), std::string::npos) << log;
    EXPECT_EQ(r.drives[2], kDrivePresent | kDriveFixed | kDriveSystem | kDriveTemporary);
    EXPECT_EQ(r.logical_threads, platform::cpu::has_cpuid() ? 4u : 0u);
    EXPECT_EQ(r.affinity_processors, 4u);
    EXPECT_EQ(r.os_flags, 0x1Fu);
    EXPECT_EQ(log.find("DirectX"), std::string::npos);
#if defined(__x86_64__)
    EXPECT_NE(r.vendor[0], '\0');
    EXPECT_NE(log.find("CPU Detected:"), std::string::npos);
#endif

    if (lang) setenv("LANG", saved.c_str(), 1);
    else unsetenv("LANG");
    // The fixture does not reset these facts, and they name the folder of root, which is local to
    // this test.
    platform::testing::set_system_facts({});
}

TEST(QueryWmi, OnlyTheOperatingSystemClassAnswers) {
    testsupport::temp_folder root;
    root.write("etc/os-release", "NAME=Plain\n");
    platform::testing::system_facts facts;
    facts.root = root.path().string();
    platform::testing::set_system_facts(facts);
    std::vector<std::vector<std::string>> rows;
    const auto collect = [&](const std::vector<std::string>& values) { rows.push_back(values); };
    // Keywords and class name match in any case and with extra spaces between them. Each value
    // stands where its column was asked for, so the unknown NoSuchThing still takes its place, as
    // an empty text.
    QueryWmi(u"select  *  from WIN32_OperatingSystem", {u"Caption", u"CSDVersion", u"NoSuchThing", u"Version"},
             collect);
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Plain", "", "", u.release}));
    rows.clear();
    // Another class answers with no rows, so the callback is not called.
    QueryWmi(u"SELECT * FROM Win32_Processor", {u"Name"}, collect);
    EXPECT_TRUE(rows.empty());
    platform::testing::set_system_facts({});
}

}  // namespace
