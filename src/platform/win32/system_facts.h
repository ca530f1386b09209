// What the Linux system tells the system-information stand-ins (processors,
// drives, the operating system): the os-release file, the mount table and
// the kernel's CPU topology, each read under one root folder ("/" normally;
// tests move it with platform::testing::set_system_facts), and the counts a
// test can fix in place of the machine's.
//
// The readers take any bytes: a line they cannot make sense of is skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::facts {

// KEY=VALUE lines; a value may be quoted with " or ' (with \ escapes inside
// double quotes). Comments (#) and malformed lines are skipped; a later line
// of the same key wins.
struct os_release {
    std::string name;         // NAME
    std::string pretty_name;  // PRETTY_NAME
    std::string version_id;   // VERSION_ID
};
os_release parse_os_release(std::string_view text);

// One line of /proc/mounts: device, mount point, type, options, with the
// octal escapes (\040 for a space ...) of the first three decoded. Lines with
// fewer than three fields are skipped.
struct mount_entry {
    std::string device;
    std::string mount_point;
    std::string type;
};
std::vector<mount_entry> parse_mount_table(std::string_view text);
// The entry mounted last on `mount_point` (later mounts hide earlier ones),
// or null.
const mount_entry* find_mount(const std::vector<mount_entry>& table, std::string_view mount_point);

// The root the facts are read under, without a trailing '/' ("" for "/").
std::string root();
// The root file system's path as seen from here ("/" or the test's root).
std::string root_path();
std::string read_file(const std::string& path_under_root, size_t limit = 1 << 20);

// Online logical processors: the test's count, else sysconf.
unsigned processor_count();
// The process's affinity: the test's mask, else sched_getaffinity (the
// first 64 processors); 0 when it cannot be read.
uint64_t process_affinity();
// Whether the processor identification and time-stamp instructions may be
// used: x86-64 only, and not while a test says they are absent.
bool processor_instructions();

// The memory totals a test set, or 0.
uint64_t physical_memory_override();
uint64_t address_space_override();

// One core of the topology: the package, the core id and the logical
// processors (bits of the first 64) on it.
struct core_record {
    int package = 0;
    int core = 0;
    uint64_t mask = 0;
    unsigned threads = 0;
};
// From <root>/sys/devices/system/cpu/cpuN/topology, online processors only,
// ordered by package and core; empty when the topology cannot be read.
std::vector<core_record> read_cpu_topology();

}  // namespace platform::facts
