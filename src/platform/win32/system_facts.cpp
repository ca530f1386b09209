/*
 * Parses release and mount text and reads processor facts from the system, with values a test can
 * put in their place. The overrides sit in one struct behind a mutex, which set_system_facts
 * replaces whole and the readers copy out through current(). File reads go through root(), so a
 * test's folder can stand in for "/", while the parsers work on the text they are given and touch
 * no shared state. A zero processor count or affinity in the overrides means the machine is asked
 * instead.
 */
#include "platform/win32/system_facts.h"

#include "platform/testing.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace platform::facts {
namespace {

struct overrides {
    std::mutex lock;
    testing::system_facts facts;
};

overrides& state() {
    static overrides s;
    return s;
}

// Hands out a copy made under the lock, so a caller can go on using it while a test sets new
// facts. Two calls in a row may see different settings.
testing::system_facts current() {
    overrides& s = state();
    std::lock_guard lock(s.lock);
    return s.facts;
}

// '\n' is left out because the parsers split at it first; '\r' is in, so lines ending in "\r\n"
// lose it when trimmed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A shell-like value: quoted (the quotes removed, \ escapes honoured inside
// double quotes) or bare up to the end of the line.
std::string unquote(std::string_view v) {
    v = trim(v);
    if (v.empty() || (v.front() != '"' && v.front() != '\'')) return std::string(v);
    const char quote = v.front();
    std::string out;
    for (size_t i = 1; i < v.size(); ++i) {
        const char c = v[i];
        // Whatever follows the closing quote is dropped; when that quote is missing, the rest of
        // the line is the value.
        if (c == quote) break;
        // The escaped character is taken as it is, so "a\"b" gives a"b and the inner quote does
        // not end the value.
        if (quote == '"' && c == '\\' && i + 1 < v.size()) {
            out += v[++i];
            continue;
        }
        out += c;
    }
    return out;
}

// \ooo (three octal digits) as the kernel writes spaces, tabs, newlines and
// backslashes in mount fields; anything else stays as it is.
std::string decode_octal(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            // The first digit stops at 3 because \377 (255) is the largest value a byte holds. For
            // \040 the sum is 0 * 64 + 4 * 8 + 0 = 32, a space.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

int read_int(const std::string& path, bool& ok) {
    const std::string text = read_file(path, 64);
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // strtol leaves end at the start when it finds no number, which also covers the empty text of
    // a file that could not be opened. The caller can thus tell a real 0 from a missing one.
    ok = end != text.c_str();
    return static_cast<int>(v);
}

}  // namespace

os_release parse_os_release(std::string_view text) {
    os_release r;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        // Without a newline eol is npos, and substr then takes all that is left, so an
        // unterminated last line is still parsed.
        std::string_view line = trim(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (line.empty() || line.front() == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::string_view key = trim(line.substr(0, eq));
        const std::string value = unquote(line.substr(eq + 1));
        if (key == "NAME") r.name = value;
        else if (key == "PRETTY_NAME") r.pretty_name = value;
        else if (key == "VERSION_ID") r.version_id = value;
    }
    return r;
}

std::vector<mount_entry> parse_mount_table(std::string_view text) {
    std::vector<mount_entry> table;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        std::string_view fields[3];
        size_t n = 0, at = 0;
        while (n < 3) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            if (at >= line.size()) break;
            const size_t start = at;
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
            fields[n++] = line.substr(start, at - start);
        }
        // The count is tested first: with three fields found, the first has at least one character
        // and front() is valid.
        if (n < 3 || fields[0].front() == '#') continue;
        table.push_back({decode_octal(fields[0]), decode_octal(fields[1]), decode_octal(fields[2])});
    }
    return table;
}

const mount_entry* find_mount(const std::vector<mount_entry>& table, std::string_view mount_point) {
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        // The pointer leads into the caller's table and holds only while that table lives
        // unchanged.
        if (it->mount_point == mount_point) return &*it;
    }
    return nullptr;
}

std::string root() {
    std::string r = current().root;
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

std::string root_path() {
    const std::string r = root();
    return r.empty() ? "/" : r;
}

std::string read_file(const std::string& path_under_root, size_t limit) {
    const std::string path = root() + path_under_root;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string out;
    char buffer[4096];
    size_t got = 0;
    // Reads up to the end or the limit without asking for the size first, since kernel-made files
    // often do not report their true length.
    while (out.size() < limit && (got = std::fread(buffer, 1, std::min(sizeof buffer, limit - out.size()), f)) > 0)
        out.append(buffer, got);
    std::fclose(f);
    return out;
}

unsigned processor_count() {
    if (const unsigned n = current().processors) return n;
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; callers still get at least one processor.
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

uint64_t process_affinity() {
    if (const uint64_t mask = current().affinity) return mask;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) {
        if (CPU_ISSET(i, &set)) mask |= uint64_t{1} << i;
    }
    return mask;
}

bool processor_instructions() {
#if defined(__x86_64__)
    return current().processor_instructions;
#else
    return false;
#endif
}

uint64_t physical_memory_override() { return current().physical_memory; }
uint64_t address_space_override() { return current().address_space; }

std::vector<core_record> read_cpu_topology() {
    namespace fs = std::filesystem;
    const std::string base = "/sys/devices/system/cpu";
    std::error_code ec;
    std::map<std::pair<int, int>, core_record> cores;
    // With the error code passed, a missing folder yields an empty range instead of an exception,
    // and so an empty result.
    for (const auto& entry : fs::directory_iterator(root() + base, ec)) {
        const std::string name = entry.path().filename().string();
        // Takes "cpu0" or "cpu12" and passes over neighbours such as "cpufreq", whose tail is not
        // all digits.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        const long index = std::strtol(name.c_str() + 3, nullptr, 10);
        const std::string dir = base + "/" + name;
        bool ok = false;
        // Only a 0 actually read means offline. A processor without this file, often cpu0, leaves
        // ok false and is kept.
        if (read_int(dir + "/online", ok) == 0 && ok) continue;
        bool has_core = false, has_package = false;
        const int core = read_int(dir + "/topology/core_id", has_core);
        const int package = read_int(dir + "/topology/physical_package_id", has_package);
        if (!has_core || !has_package) continue;
        // Core ids can repeat between packages, so the key holds both. Threads of one core meet in
        // one record: cpu0 and cpu4 on the same core give threads 2 and mask 0x11.
        core_record& r = cores[{package, core}];
        r.package = package;
        r.core = core;
        ++r.threads;
        // Processors from 64 up have no bit in the mask but are still counted in threads.
        if (index >= 0 && index < 64) r.mask |= uint64_t{1} << index;
    }
    std::vector<core_record> out;
    for (auto& [key, r] : cores) out.push_back(r);
    return out;
}

}  // namespace platform::facts

namespace platform::testing {

void set_system_facts(const system_facts& facts) {
    auto& s = platform::facts::state();
    std::lock_guard lock(s.lock);
    s.facts = facts;
}

}  // namespace platform::testing
