/*
 * Checks how the platform layer describes the machine: processors, drives, locales, screen size
 * and the management service's record of the operating system. Many of the tests swap the facts
 * through set_system_facts, some with a root in a temporary folder, where files laid out like
 * /proc, /sys and /usr/lib stand in for the machine's own. The fixture puts the facts, the screen
 * and $LANG back afterwards. Changes to a thread's affinity, priority or locale are made in
 * short-lived threads, so they end with the thread and do not reach later tests.
 */
#include "platform/scheduling.h"
#include "platform/testing.h"
#include "platform/wbem.h"
#include "platform/win32.h"
#include "platform/win32/system_facts.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::testing::system_facts;

// Restores the machine's facts and $LANG after each test.
class SystemFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* lang = std::getenv("LANG");
        // An unset variable and an empty one are different states, and the flag keeps them apart.
        // The text is copied because a later setenv may invalidate the pointer from getenv.
        had_lang_ = lang != nullptr;
        if (lang) lang_ = lang;
    }
    void TearDown() override {
        // Default-built facts drop whatever the test has set.
        platform::testing::set_system_facts({});
        platform::testing::set_screen_size(0, 0);
        platform::set_headless_windows(false);
        if (had_lang_) setenv("LANG", lang_.c_str(), 1);
        else unsetenv("LANG");
    }
    // Redirects file lookups only; the other facts keep their defaults. The files can be written
    // before or after this call.
    void use_root() {
        system_facts f;
        f.root = root_.path().string();
        platform::testing::set_system_facts(f);
    }
    testsupport::temp_folder root_;
    bool had_lang_ = false;
    std::string lang_;
};

TEST(SystemFactsReaders, OsReleaseFields) {
    struct Case {
        const char* text;
        const char* name;
        const char* pretty;
        const char* version;
    };
    // The second case shows that blanks around key and value and a carriage return are trimmed,
    // and that single quotes work like double ones. In the third the later assignment wins. In the
    // fourth an unclosed quote ends with its line, and lines without a key or an equals sign are
    // skipped.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux", "Debian GNU/Linux 12 (bookworm)", "12"},
        {"# comment\n  NAME = Plain \r\nVERSION_ID='3.1'\n", "Plain", "", "3.1"},
        {"PRETTY_NAME=\"a \\\"quoted\\\" name\"\nPRETTY_NAME=later", "", "later", ""},
        {"NAME=\"unterminated\nBROKEN LINE\n=nokey\nVERSION_ID", "unterminated", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const auto r = platform::facts::parse_os_release(c.text);
        EXPECT_EQ(r.name, c.name) << c.text;
        EXPECT_EQ(r.pretty_name, c.pretty) << c.text;
        EXPECT_EQ(r.version_id, c.version) << c.text;
    }
    // In the table above the escaped value is overwritten by a later one, so the unescaping itself
    // is tested here.
    EXPECT_EQ(platform::facts::parse_os_release("PRETTY_NAME=\"a \\\"q\\\"\"").pretty_name, "a \"q\"");
}

TEST(SystemFactsReaders, MountTableWithEscapesAndTheLastMountWinning) {
    const std::string text =
        "proc /proc proc rw 0 0\n"
        "/dev/sda1 / ext4 rw 0 0\n"
        "\n"
        "short line\n"
        "/dev/my\\040disk /media/a\\011b\\134c vfat rw 0 0\n"
        "overlay / overlay rw 0 0\n"
        "/dev/x /bad\\08 xfs";
    const auto table = platform::facts::parse_mount_table(text);
    // Of the seven lines the empty one and the one with two words are dropped. The last counts
    // although it has just three fields and no line end.
    ASSERT_EQ(table.size(), 5u);
    // The escapes are three octal digits: 040 is a space, 011 a tab and 134 a backslash. In \08
    // the 8 is no octal digit.
    EXPECT_EQ(table[2].device, "/dev/my disk");
    EXPECT_EQ(table[2].mount_point, "/media/a\tb\\c");
    EXPECT_EQ(table[4].mount_point, "/bad\\08");  // not an escape: kept
    const auto* root = platform::facts::find_mount(table, "/");
    ASSERT_NE(root, nullptr);
    // Two mounts share "/", and the later one covers the earlier.
    EXPECT_EQ(root->type, "overlay");
    EXPECT_EQ(platform::facts::find_mount(table, "/nowhere"), nullptr);
}

TEST_F(SystemFactsTest, ProcessorRecordsFromTheTopology) {
    // Two packages; cpu0/cpu1 share core 0 of package 0; cpu3 is offline.
    const char* cpus[][3] = {{"cpu0", "0", "0"}, {"cpu1", "0", "0"}, {"cpu2", "1", "0"},
                             {"cpu3", "2", "0"}, {"cpu4", "0", "1"}};
    // The columns are the folder's name, the core id and the package id. cpu4 has the same core id
    // as cpu0 but another package, so the id alone does not identify a core.
    for (const auto& c : cpus) {
        const std::string dir = std::string("sys/devices/system/cpu/") + c[0];
        root_.write(dir + "/topology/core_id", std::string(c[1]) + "\n");
        root_.write(dir + "/topology/physical_package_id", std::string(c[2]) + "\n");
    }
    // cpu3 keeps its topology files although it is offline, and must still be missing from the
    // records.
    root_.write("sys/devices/system/cpu/cpu3/online", "0\n");
    root_.write("sys/devices/system/cpu/cpu0/online", "1\n");
    root_.write("sys/devices/system/cpu/online", "0-2,4\n");
    system_facts f;
    f.root = root_.path().string();
    f.processors = 4;
    // 0x16 is binary 10110, that is processors 1, 2 and 4.
    f.affinity = 0x16;
    platform::testing::set_system_facts(f);

    // The usual two steps: a call without a buffer fails but reports the size, here three cores
    // and two packages.
    DWORD length = 0;
    EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(length, 5 * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(5);
    ASSERT_TRUE(GetLogicalProcessorInformation(records.data(), &length));
    struct Expected {
        LOGICAL_PROCESSOR_RELATIONSHIP relation;
        ULONG_PTR mask;
        BYTE flags;
    };
    // Bit n of a mask stands for cpu n. cpu0 and cpu1 share a core, giving 0x3 and the flag for a
    // shared core; cpu2 is 0x4 and cpu4 is 0x10. Package 0 covers processors 0 to 2, hence 0x7.
    // Bit 3, the offline processor, is set nowhere.
    const Expected expected[] = {{RelationProcessorCore, 0x3, 1},
                                 {RelationProcessorCore, 0x4, 0},
                                 {RelationProcessorCore, 0x10, 0},
                                 {RelationProcessorPackage, 0x7, 0},
                                 {RelationProcessorPackage, 0x10, 0}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].Relationship, expected[i].relation) << i;
        EXPECT_EQ(records[i].ProcessorMask, expected[i].mask) << i;
        // The flags are part of a union and have a meaning only in the records of cores.
        if (records[i].Relationship == RelationProcessorCore) {
            EXPECT_EQ(records[i].ProcessorCore.Flags, expected[i].flags) << i;
        }
    }

    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, 4u);
    // Four processors give the mask 0xF, counted up from bit 0 and independent of the numbering in
    // the topology. The process mask below is the affinity fact just as it was set.
    EXPECT_EQ(info.dwActiveProcessorMask, 0xFu);
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_EQ(process, 0x16u);
    EXPECT_EQ(system, 0xFu);
    // The handle of a thread is refused where a process is asked for.
    EXPECT_FALSE(GetProcessAffinityMask(GetCurrentThread(), &process, &system));

    // Without a topology every processor is a core.
    f.root = root_.path().string() + "/empty";
    platform::testing::set_system_facts(f);
    // The length is read as well as written, so the old value must not stand in for a buffer size.
    // The folder named above was never created, so there is no topology to read. The result is
    // again five records, the same size as with one.
    length = 0;
    GetLogicalProcessorInformation(nullptr, &length);
    EXPECT_EQ(length, 5 * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
}

TEST_F(SystemFactsTest, AffinityPinsTheCallingThreadAndPrioritiesAreOnlyRemembered) {
    // Run in its own thread so that the pinning ends with it.
    std::thread worker([] {
        DWORD_PTR process = 0, system = 0;
        ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
        // Isolates the lowest set bit: for 0x16 this gives 0x2. Taking the bit from the process
        // mask ensures that the thread may run there.
        const DWORD_PTR lowest = process & (~process + 1);
        const DWORD_PTR before = SetThreadAffinityMask(GetCurrentThread(), lowest);
        // The call returns the previous mask, which for a thread not yet pinned is that of the
        // process. The next call restores it and so reports the narrow one.
        EXPECT_EQ(before, process);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), before), lowest);
        // Zero is the error value here, both for an empty mask and for a handle that is no thread.
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentProcess(), lowest), 0u);

        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(GetThreadPriority(GetCurrentProcess()), THREAD_PRIORITY_ERROR_RETURN);
    });
    worker.join();
}

// The facts a test sets describe a machine; where threads can run stays the
// kernel's answer, and pinning the thread narrows it.
TEST_F(SystemFactsTest, RunnableProcessorsFollowTheThreadsAffinityNotTheFacts) {
    std::thread worker([] {
        const unsigned before = platform::runnable_processors();
        EXPECT_GE(before, 1u);
        system_facts f;
        // Facts that claim far more processors than before must not change the answer.
        f.processors = 64;
        f.affinity = ~uint64_t{0};
        platform::testing::set_system_facts(f);
        EXPECT_EQ(platform::runnable_processors(), before);
        // The facts have to be reset first, because GetProcessAffinityMask answers from them: with
        // every bit set, the lowest one might be a processor this thread may not use.
        platform::testing::set_system_facts({});
        DWORD_PTR process = 0, system = 0;
        ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
        const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), process & (~process + 1));
        ASSERT_NE(previous, 0u);
        EXPECT_EQ(platform::runnable_processors(), 1u);
        SetThreadAffinityMask(GetCurrentThread(), previous);
        EXPECT_EQ(platform::runnable_processors(), before);
    });
    worker.join();
}

TEST_F(SystemFactsTest, ProcessorInstructionsExistOnX8664UnlessATestRemovesThem) {
    uint32_t regs[4];
    platform::cpu::cpuid(0, 0, regs);
#if defined(__x86_64__)
    EXPECT_TRUE(platform::cpu::has_cpuid());
    EXPECT_GE(regs[0], 1u);  // the highest standard leaf
    const uint64_t a = platform::cpu::read_time_stamp();
    const uint64_t b = platform::cpu::read_time_stamp();
    EXPECT_GT(a, 0u);
    EXPECT_GE(b, a);
#else
    EXPECT_FALSE(platform::cpu::has_cpuid());
#endif
    system_facts f;
    f.processor_instructions = false;
    platform::testing::set_system_facts(f);
    EXPECT_FALSE(platform::cpu::has_cpuid());
    platform::cpu::cpuid(0, 0, regs);
    // The OR is zero only if all four registers are. They still hold the first call's values, so
    // this also shows that the call clears them and does not merely leave them alone.
    EXPECT_EQ(regs[0] | regs[1] | regs[2] | regs[3], 0u);
    EXPECT_EQ(platform::cpu::read_time_stamp(), 0u);
}

TEST_F(SystemFactsTest, OneFixedDriveForTheRootFileSystem) {
    root_.write("proc/self/mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /home xfs rw 0 0\n");
    use_root();
    // Bit 0 is drive A, so C alone is 1 << 2 = 4. The second mount, /home, gets no letter of its
    // own.
    EXPECT_EQ(GetLogicalDrives(), 4u);
    struct Case {
        const char* root;
        UINT type;
    };
    // Case, the kind of slash and a missing slash make no difference, but a path below the root is
    // not a root. Null asks about the current drive.
    const Case cases[] = {{"C:\\", DRIVE_FIXED}, {"c:", DRIVE_FIXED}, {"C:/", DRIVE_FIXED},
                          {"D:\\", DRIVE_NO_ROOT_DIR}, {"C:\\x", DRIVE_NO_ROOT_DIR}, {nullptr, DRIVE_FIXED}};
    for (const Case& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << (c.root ? c.root : "null");

    ULARGE_INTEGER caller{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &caller, &total, &free));
    struct statvfs fs{};
    // The size of the file system is fixed and can be compared exactly. Free space may change
    // between the calls, so it is only checked that the caller's share is not above the total free
    // space.
    ASSERT_EQ(statvfs(root_.path().c_str(), &fs), 0);
    EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(fs.f_blocks) * fs.f_frsize);
    EXPECT_LE(caller.QuadPart, free.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExA("D:\\", &caller, &total, &free));

    // The buffers and numbers start with values other than the expected ones, so an untouched
    // output would be noticed. The name buffer has room for three characters and the terminator,
    // which turns ext4 into ext.
    char label[8] = "x", name[4] = "x";
    DWORD serial = 1, length = 0, flags = 1;
    ASSERT_TRUE(GetVolumeInformationA("C:\\", label, sizeof label, &serial, &length, &flags, name, sizeof name));
    EXPECT_STREQ(label, "");
    EXPECT_STREQ(name, "ext");  // cut at the buffer
    EXPECT_FALSE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, name, sizeof name));
    // The facts are not set again, so this also shows that the table is read anew. A line with one
    // word is no mount, and without a mount for "/" the type is unknown.
    root_.write("proc/self/mounts", "garbage\n");
    char wide_name[32] = {};
    ASSERT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, wide_name, sizeof wide_name));
    EXPECT_STREQ(wide_name, "unknown");

    char folder[MAX_PATH] = {};
    // With too small a buffer the result is the size needed including the terminator, 11; on
    // success it is the length without it, 10.
    EXPECT_EQ(GetWindowsDirectoryA(folder, 4), 11u);
    EXPECT_EQ(GetWindowsDirectoryA(folder, MAX_PATH), 10u);
    EXPECT_STREQ(folder, "C:\\Windows");
    char16_t volume[8] = {};
    // A path without a drive letter belongs to C:. The result takes four units with its
    // terminator, so the capacity of 3 below is too small.
    EXPECT_TRUE(GetVolumePathNameW(u"\\tmp\\x", volume, 8));
    EXPECT_EQ(std::u16string(volume), u"C:\\");
    EXPECT_TRUE(GetVolumePathNameW(u"c:\\x", volume, 8));
    EXPECT_FALSE(GetVolumePathNameW(u"D:\\x", volume, 8));
    EXPECT_FALSE(GetVolumePathNameW(u"\\x", volume, 3));
}

TEST_F(SystemFactsTest, LocalesOfTheThreadAndTheRuntime) {
    setenv("LANG", "en_GB.UTF-8", 1);
    // Each check gets a new thread, because a locale once set stays with its thread and would hide
    // what $LANG gives. Joining before the next setenv keeps the environment from changing under a
    // running thread.
    std::thread([] {
        EXPECT_EQ(GetThreadLocale(), 1033u);
        EXPECT_TRUE(SetThreadLocale(1041));
        EXPECT_EQ(GetThreadLocale(), 1041u);
        EXPECT_FALSE(SetThreadLocale(0));
    }).join();
    setenv("LANG", "ja_JP.UTF-8", 1);
    std::thread([] { EXPECT_EQ(GetThreadLocale(), 1041u); }).join();

    std::thread([] {
        // The call returns the previous mode, and 0 only asks for it. An unknown value is refused
        // with -1.
        EXPECT_EQ(_configthreadlocale(0), _DISABLE_PER_THREAD_LOCALE);
        EXPECT_EQ(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE), _DISABLE_PER_THREAD_LOCALE);
        EXPECT_EQ(_configthreadlocale(0), _ENABLE_PER_THREAD_LOCALE);
        EXPECT_EQ(_configthreadlocale(7), -1);
    }).join();

    // Kept as a string because later setlocale calls may overwrite the text behind the returned
    // pointer.
    const std::string before = crt::setlocale(LC_ALL, nullptr);
    EXPECT_STREQ(crt::setlocale(LC_ALL, "JPN_JPN.932"), "JPN_JPN.932");
    // Takes the code page from the current locale, whose name ends in 932.
    EXPECT_EQ(_setmbcp(_MB_CP_LOCALE), 0);
    EXPECT_EQ(_getmbcp(), 932);
    // The host's C library keeps its own locale; the emulated runtime's changes do not reach it.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_STREQ(crt::setlocale(LC_TIME, "C"), "C");
    // Once the categories differ, the name for LC_ALL lists them one by one, and only the place of
    // LC_TIME shows C.
    EXPECT_STREQ(crt::setlocale(LC_ALL, nullptr), "JPN_JPN.932;JPN_JPN.932;C;JPN_JPN.932;JPN_JPN.932;JPN_JPN.932");
    // In order: no country, no code page, no language, an empty code page, one with a letter, one
    // that is too long, and a digit in the language.
    const char* refused[] = {"JPN", "JPN_JPN", "_JPN.932", "JPN_JPN.", "JPN_JPN.9x2", "JPN_JPN.9321234", "J1N_JPN.932"};
    for (const char* name : refused) EXPECT_EQ(crt::setlocale(LC_ALL, name), nullptr) << name;
    EXPECT_EQ(crt::setlocale(-99, "C"), nullptr);
    // $LANG is still ja_JP.UTF-8 from above, and the long name follows from it.
    EXPECT_STREQ(crt::setlocale(LC_ALL, ""), "Japanese_Japan.932");
    // A refused code page leaves the one in force unchanged.
    EXPECT_EQ(_setmbcp(-99), -1);
    EXPECT_EQ(_getmbcp(), 932);
    crt::setlocale(LC_ALL, "C");
    EXPECT_EQ(_setmbcp(_MB_CP_LOCALE), 0);
    EXPECT_EQ(_getmbcp(), 0);
    // The fixture does not restore the runtime's locale, so the test does it for those that
    // follow.
    crt::setlocale(LC_ALL, before.c_str());
}

TEST_F(SystemFactsTest, UserLanguageFromLang) {
    struct Case {
        const char* lang;  // null: unset
        const char* name;
    };
    // The part from the dot or the @ on is dropped and the underscore becomes a hyphen. C, POSIX,
    // an unset variable and names that do not fit the pattern give en-US, while a language without
    // a country stays as it is.
    const Case cases[] = {{"ja_JP.UTF-8", "ja-JP"}, {"en_US", "en-US"}, {"de_DE@euro", "de-DE"}, {"C", "en-US"},
                          {"POSIX", "en-US"},       {"", "en-US"},     {nullptr, "en-US"},    {"fr", "fr"},
                          {"C.UTF-8", "en-US"},     {"x1_y2", "en-US"}};
    for (const Case& c : cases) {
        if (c.lang) setenv("LANG", c.lang, 1);
        else unsetenv("LANG");
        char16_t name[LOCALE_NAME_MAX_LENGTH];
        const int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
        // Widens the text one character at a time, which is correct because the names are plain
        // ASCII.
        const std::u16string expected(c.name, c.name + std::char_traits<char>::length(c.name));
        // The returned length counts the terminator: ja-JP gives 6, which is why the five units
        // further down are one too few.
        EXPECT_EQ(n, static_cast<int>(expected.size()) + 1) << (c.lang ? c.lang : "unset");
        EXPECT_EQ(std::u16string(name), expected) << (c.lang ? c.lang : "unset");
    }
    setenv("LANG", "ja_JP", 1);
    char16_t small[5];
    EXPECT_EQ(GetUserDefaultLocaleName(small, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(SystemFactsTest, ScreenMetrics) {
    platform::set_headless_windows(true);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(42), 0);
    platform::testing::set_screen_size(1280, 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    // With a display (the dummy video driver here), its desktop mode.
    platform::testing::set_screen_size(0, 0);
    // The size of zero set just above removes the override, so the answer now comes from the video
    // driver. Its mode is not known here, so it is only checked that there is one.
    platform::set_headless_windows(false);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
}

TEST_F(SystemFactsTest, ManagementServiceAnswersTheOperatingSystemOnly) {
    // Only the copy under usr/lib is written, so the caption below can come from nowhere else.
    root_.write("usr/lib/os-release", "NAME=Fallback\n");
    use_root();
    IWbemLocator* locator = nullptr;
    // Locator, services, enumerator and object are obtained one from the other, and each holds a
    // reference that is released at the end.
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator)),
              S_OK);
    IWbemServices* services = nullptr;
    BSTR wrong = SysAllocString(u"ROOT\\DEFAULT");
    EXPECT_EQ(locator->ConnectServer(wrong, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
              WBEM_E_INVALID_NAMESPACE);
    EXPECT_EQ(services, nullptr);
    BSTR name = SysAllocString(u"ROOT\\CIMV2");
    EXPECT_EQ(SysStringLen(name), 10u);
    ASSERT_EQ(locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
    BSTR wql = SysAllocString(u"WQL");
    BSTR sql = SysAllocString(u"SQL");
    BSTR query = SysAllocString(u"SELECT * FROM Win32_OperatingSystem");
    BSTR other = SysAllocString(u"SELECT * FROM Win32_Processor");
    IEnumWbemClassObject* rows = nullptr;
    // The language is checked apart from the query: a valid query in an unknown language gives the
    // type error, an unsupported class in WQL the query error.
    EXPECT_EQ(services->ExecQuery(sql, query, 0, nullptr, &rows), WBEM_E_INVALID_QUERY_TYPE);
    EXPECT_EQ(services->ExecQuery(wql, other, 0, nullptr, &rows), WBEM_E_INVALID_QUERY);
    ASSERT_EQ(services->ExecQuery(wql, query, WBEM_FLAG_FORWARD_ONLY, nullptr, &rows), S_OK);
    IWbemClassObject* objects[2] = {};
    ULONG returned = 0;
    // Two rows are asked for and one exists. WBEM_S_FALSE only says that fewer came than
    // requested, so the count decides whether there is an object.
    EXPECT_EQ(rows->Next(WBEM_INFINITE, 2, objects, &returned), WBEM_S_FALSE);
    ASSERT_EQ(returned, 1u);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(objects[0]->Get(u"Caption", 0, &v, nullptr, nullptr), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(v.bstrVal), u"Fallback");  // from /usr/lib when /etc has none
    // Frees the string before v is used again, as Get would otherwise overwrite the only pointer
    // to it.
    VariantClear(&v);
    ASSERT_EQ(objects[0]->Get(u"CSDVersion", 0, &v, nullptr, nullptr), S_OK);
    // A property that exists without a value succeeds with VT_NULL, while an unknown name is an
    // error.
    EXPECT_EQ(v.vt, VT_NULL);
    EXPECT_EQ(objects[0]->Get(u"Name", 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND);
    // The single row has been consumed, so the enumerator is at its end.
    EXPECT_EQ(rows->Next(WBEM_INFINITE, 1, objects + 1, &returned), WBEM_S_FALSE);
    EXPECT_EQ(returned, 0u);
    objects[0]->Release();
    rows->Release();
    services->Release();
    locator->Release();
    // The strings passed in stay the caller's and are freed here.
    for (BSTR s : {wrong, name, wql, sql, query, other}) SysFreeString(s);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

}  // namespace
