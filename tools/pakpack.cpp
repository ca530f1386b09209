// pakpack: packs a folder into a ".pak" content archive.
//
//   pakpack [--utf8 | --ansi] [--level N] [--time YYYY-MM-DD[THH:MM:SS]] <folder> <archive.pak>
//
// Every file below <folder> becomes an entry under its relative path. Names
// are stored in code page 932 (--ansi, the default) or UTF-8 (--utf8). Entries
// carry the files' own times, or the one time given with --time (UTC), which
// makes the archive the same on every run.
#include "engine/pak_format.h"
#include "platform/win32/win32_file.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Returns the exit code for a bad command line, so main can write "return usage(...)". Failures
// while reading, packing or writing give 2 instead.
int usage(const char* why) {
    std::fprintf(stderr,
                 "pakpack: %s\n"
                 "usage: pakpack [--utf8 | --ansi] [--level N] [--time YYYY-MM-DD[THH:MM:SS]] <folder> <archive.pak>\n"
                 "  --ansi   names in code page 932 (default)\n"
                 "  --utf8   names in UTF-8\n"
                 "  --level  deflate level 0-9 (default 9)\n"
                 "  --time   one time (UTC) for every entry instead of the files' own\n",
                 why);
    return 1;
}

// Accepts a date alone, which means midnight because tm starts zeroed, or a date and time joined
// by "T". The result counts 100-nanosecond steps since 1601, as FILETIME does; an empty optional
// means the text was refused.
std::optional<FILETIME> parse_time(const std::string& text) {
    std::tm tm{};
    // %n stores how many characters were read. It locates the "T" and, in the test below, must
    // equal the full length, so "2020-01-02x" is refused.
    int n = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &n) != 3) return {};
    if (text[static_cast<size_t>(n)] == 'T') {
        int m = 0;
        if (std::sscanf(text.c_str() + n, "T%2d:%2d:%2d%n", &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &m) != 3) return {};
        n += m;
    }
    // The fields are checked while they still hold the year and month as typed; only afterwards
    // are they shifted to what tm expects, years since 1900 and months from 0. The 1601 limit
    // keeps the count below from going negative.
    if (static_cast<size_t>(n) != text.size() || tm.tm_year < 1601 || tm.tm_mon < 1 || tm.tm_mon > 12 ||
        tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return {};
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // 11644473600 is the number of seconds from 1601 to 1970, so 1970-01-01 becomes
    // 116444736000000000 after scaling. That needs 64 bits and is then split into the low and high
    // halves.
    int64_t seconds = static_cast<int64_t>(timegm(&tm)) + 11644473600LL;
    uint64_t t = static_cast<uint64_t>(seconds) * 10000000ull;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

bool read_file(const std::u16string& path, std::vector<uint8_t>& out) {
    std::ifstream in(platform::native_path(path), std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Adds every file below `folder` (`prefix` is its path inside the archive).
bool collect(const std::u16string& folder, const std::u16string& prefix, std::vector<dunvel::pak::source_file>& files) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &data);
    // A search that matches nothing counts as an empty folder and succeeds; any other error fails
    // the whole run.
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    do {
        std::u16string name = data.cFileName;
        std::u16string path = folder + u"\\" + name;
        std::u16string inside = prefix.empty() ? name : prefix + u"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The result replaces ok, so a failure deep in the tree ends the loop at every level
            // above it.
            ok = collect(path, inside, files);
        } else {
            dunvel::pak::source_file f;
            f.path = inside;
            f.created = data.ftCreationTime;
            f.accessed = data.ftLastAccessTime;
            f.written = data.ftLastWriteTime;
            ok = read_file(path, f.data);
            if (!ok) std::fprintf(stderr, "pakpack: cannot read %s\n", platform::native_path(path).c_str());
            // The entry is added even when reading failed; main then gives up without using the
            // list.
            files.push_back(std::move(f));
        }
    } while (ok && FindNextFileW(find, &data));
    // Reached on success and failure alike, so the handle is always closed. During recursion one
    // search stays open per folder level.
    FindClose(find);
    return ok;
}

std::u16string wide(const char* text) { return platform::wide_path(text); }

}  // namespace

int main(int argc, char** argv) {
    uint16_t encoding = 0;
    int level = 9;
    std::optional<FILETIME> time;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--utf8") {
            encoding = 1;
        } else if (a == "--ansi") {
            encoding = 0;
        } else if (a == "--level") {
            // Takes the next argument whatever it looks like, so "--level -1" is refused for its
            // range and not as an unknown option.
            if (++i >= argc) return usage("--level needs a value");
            char* end = nullptr;
            long v = std::strtol(argv[i], &end, 10);
            if (*end || v < 0 || v > 9) return usage("--level takes 0 to 9");
            level = static_cast<int>(v);
        } else if (a == "--time") {
            if (++i >= argc) return usage("--time needs a value");
            time = parse_time(argv[i]);
            if (!time) return usage("--time takes YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
        } else if (a.size() > 1 && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else {
            // A lone "-" also lands here, since options must be longer than one character.
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usage("give one folder and one archive");

    // Trailing separators are dropped because collect adds its own; a path of a single "/" is
    // kept.
    std::u16string folder = wide(positional[0].c_str());
    while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
    // INVALID_FILE_ATTRIBUTES has all bits set, so a missing path passes the directory test and
    // needs the second comparison.
    if (!(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ||
        GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        return usage(("not a folder: " + positional[0]).c_str());

    std::vector<dunvel::pak::source_file> files;
    if (!collect(folder, u"", files)) return 2;
    if (time)
        for (auto& f : files) f.created = f.accessed = f.written = *time;

    std::vector<uint8_t> image;
    std::string reason;
    if (!dunvel::pak::build_archive(files, encoding, level, image, reason)) {
        std::fprintf(stderr, "pakpack: %s\n", reason.c_str());
        return 2;
    }
    // Opened only once the archive is complete in memory, so a failed read or build leaves an
    // existing archive untouched.
    std::ofstream out(platform::native_path(wide(positional[1].c_str())), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Closing first flushes the buffered bytes, so a late write error still shows in the test
    // below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "pakpack: cannot write %s\n", positional[1].c_str());
        return 2;
    }
    std::printf("pakpack: %zu files, %zu bytes -> %s\n", files.size(), image.size(), positional[1].c_str());
    return 0;
}
