// Path text of the file layer: UTF-16 <-> native UTF-8, case folding, the
// wildcard match and the case-insensitive resolution of paths.
#include "platform/win32/file_internal.h"
#include "platform/win32/win32_file.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string to_native_text(std::u16string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        char32_t c = path[i];
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF;
        if (c == u'\\') {
            c = u'/';
        } else if (pair) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

std::u16string wide_path(std::string_view native) {
    std::u16string out;
    out.reserve(native.size());
    size_t i = 0;
    while (i < native.size()) {
        unsigned char b = static_cast<unsigned char>(native[i]);
        char32_t c = 0xFFFD;
        size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 1) {
            c = b;
        } else if (n > 1 && i + n <= native.size()) {
            char32_t v = b & (0x7F >> n);
            bool ok = true;
            for (size_t k = 1; k < n && ok; ++k) {
                unsigned char t = static_cast<unsigned char>(native[i + k]);
                ok = (t & 0xC0) == 0x80;
                v = (v << 6) | (t & 0x3F);
            }
            static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= least[n] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) c = v;
            else n = 1;
        } else {
            n = 1;
        }
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += n;
    }
    return out;
}

std::u16string windows_path(std::string_view native) {
    std::u16string out = wide_path(native);
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

char16_t to_upper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!unicode || (c >= 0xD800 && c <= 0xDFFF)) return c;
    wint_t u = towupper_l(c, unicode);
    return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

void to_upper(std::u16string& text) {
    for (auto& c : text) c = to_upper(c);
}

bool match_pattern(std::u16string_view pattern, std::u16string_view name) {
    // Greedy match with one backtrack point: the last "*" seen.
    size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || to_upper(pattern[p]) == to_upper(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

bool exists_native(const std::string& native) {
    struct stat st;
    return ::lstat(native.c_str(), &st) == 0;
}

namespace {

// What a folder held when it was last listed: each name's upper case with
// its first spelling in byte order, as a lookup without regard to case
// wants it. A listing answers again only while the folder is the same one
// (device and inode) with the same modification time, so a name that anyone
// adds, removes or renames shows at once: every such change moves the
// folder's time. A time stamp has a coarse grain, though, and a change made
// within the same grain as the listing could leave it where it was; a
// listing is therefore trusted only when the folder's time lies a safe
// margin before the moment it was read. Folders changed a moment ago (a save
// just written, a test's fresh fixture) are read again each time, as they
// always were; content folders, unchanged for long, are read once.
struct folder_listing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    bool trusted = false;
    std::unordered_map<std::u16string, std::string> spellings;
};

// Longer than the grain of every file system's time stamps (two seconds at
// the coarsest) and the lag of the coarse clock behind the fine one.
constexpr time_t kSettledSeconds = 3;
// Content trees hold a few dozen folders; past this many the listings are
// dropped and gathered again.
constexpr size_t kListingLimit = 512;

struct listing_cache {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const folder_listing>> folders;
    // Moves at every forget: a listing read while this process changed a
    // folder is not kept.
    uint64_t generation = 0;
};

listing_cache& listings() {
    static auto* cache = new listing_cache;  // lookups may run while the process ends
    return *cache;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::shared_ptr<const folder_listing> read_listing(const char* folder, const struct stat& before) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    DIR* d = ::opendir(folder);
    if (!d) return {};
    auto listing = std::make_shared<folder_listing>();
    listing->device = before.st_dev;
    listing->inode = before.st_ino;
    listing->modified = before.st_mtim;
    listing->trusted = before.st_mtim.tv_sec + kSettledSeconds < now.tv_sec;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::u16string key = wide_path(name);
        to_upper(key);
        auto [it, inserted] = listing->spellings.try_emplace(std::move(key), name);
        if (!inserted && std::string_view(it->second) > name) it->second = name;
    }
    ::closedir(d);
    return listing;
}

// The spelling of `component` in folder `dir` ("" for the current folder),
// found without regard to case; empty when there is none.
std::string find_component(const std::string& dir, std::string_view component) {
    const char* folder = dir.empty() ? "." : dir.c_str();
    struct stat st;
    if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    listing_cache& cache = listings();
    std::shared_ptr<const folder_listing> listing;
    uint64_t generation = 0;
    {
        std::lock_guard guard(cache.lock);
        generation = cache.generation;
        auto it = cache.folders.find(dir);
        if (it != cache.folders.end()) {
            const folder_listing& l = *it->second;
            if (l.trusted && l.device == st.st_dev && l.inode == st.st_ino && same_time(l.modified, st.st_mtim))
                listing = it->second;
        }
    }
    if (!listing) {
        listing = read_listing(folder, st);
        if (!listing) return {};
        std::lock_guard guard(cache.lock);
        if (listing->trusted && generation == cache.generation) {
            if (cache.folders.size() >= kListingLimit) cache.folders.clear();
            cache.folders[dir] = listing;
        } else {
            cache.folders.erase(dir);
        }
    }
    std::u16string wanted = wide_path(component);
    to_upper(wanted);
    auto found = listing->spellings.find(wanted);
    return found == listing->spellings.end() ? std::string{} : found->second;
}

// A folder as a resolution found it.
struct folder_stamp {
    std::string folder;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
};

// A resolved spelling of a path that does not exist as written, with the
// folders whose names decided it (the deepest folder that exists as written
// first, the one that lacked the name or held the last part last). A path
// of content kept in the archives is asked for again and again; the answer
// holds while each of those folders is the same one with the same time,
// since no name can come, go or change in a folder without moving its time.
// Kept only when every one of them is settled, as for the listings.
// How a resolution ended: every part found, the last part missing from an
// existing folder, or a part before the last missing.
enum class resolution_end { found, name_missing, folder_missing };

struct resolution {
    std::string spelling;
    std::vector<folder_stamp> folders;
    resolution_end end = resolution_end::found;
};

// Past this many the remembered resolutions are dropped and made again.
constexpr size_t kResolutionLimit = 4096;

struct resolution_cache {
    std::mutex lock;
    std::unordered_map<std::string, resolution> paths;
};

resolution_cache& resolutions() {
    static auto* cache = new resolution_cache;  // lookups may run while the process ends
    return *cache;
}

bool still_same(const folder_stamp& f) {
    struct stat st;
    return ::stat(f.folder.c_str(), &st) == 0 && st.st_dev == f.device && st.st_ino == f.inode &&
           same_time(st.st_mtim, f.modified);
}

// An absolute path of plain names only: no empty, "." or ".." parts, for
// which the resolution below depends on nothing but the folders it visits.
bool plain_absolute(const std::string& text) {
    if (text.size() < 2 || text[0] != '/') return false;
    size_t pos = 1;
    while (pos <= text.size()) {
        size_t end = text.find('/', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + pos, end - pos);
        if (part.empty() || part == "." || part == "..") return false;
        pos = end + 1;
    }
    return true;
}

bool remembered_resolution(const std::string& text, std::string& out, resolution_end* end) {
    resolution_cache& cache = resolutions();
    std::lock_guard guard(cache.lock);
    auto it = cache.paths.find(text);
    if (it == cache.paths.end()) return false;
    for (const folder_stamp& f : it->second.folders)
        if (!still_same(f)) return false;
    out = it->second.spelling;
    *end = it->second.end;
    return true;
}

// Keeps `spelling` for `text` when every folder visited is settled at
// `started` and no change of this process came in between.
void remember_resolution(const std::string& text, const std::string& spelling, resolution_end end,
                         const std::vector<std::string>& visited, const timespec& started, uint64_t generation) {
    resolution kept;
    kept.spelling = spelling;
    kept.end = end;
    for (const std::string& folder : visited) {
        if (!kept.folders.empty() && kept.folders.back().folder == folder) continue;
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_mtim.tv_sec + kSettledSeconds >= started.tv_sec)
            return;
        kept.folders.push_back({folder, st.st_dev, st.st_ino, st.st_mtim});
    }
    if (kept.folders.empty()) return;
    listing_cache& listing = listings();
    {
        std::lock_guard guard(listing.lock);
        if (generation != listing.generation) return;
    }
    resolution_cache& cache = resolutions();
    std::lock_guard guard(cache.lock);
    if (cache.paths.size() >= kResolutionLimit) cache.paths.clear();
    cache.paths[text] = std::move(kept);
}

uint64_t listing_generation() {
    listing_cache& cache = listings();
    std::lock_guard guard(cache.lock);
    return cache.generation;
}

// The resolution of a path that does not exist as written; `visited`, when
// given, gets each folder in which a name was looked for, in order, and
// `ending` how the resolution ended.
std::string resolve_native_path(std::string text, std::vector<std::string>* visited,
                                resolution_end* ending = nullptr);

}  // namespace

void forget_folder_listings() {
    {
        listing_cache& cache = listings();
        std::lock_guard guard(cache.lock);
        cache.folders.clear();
        ++cache.generation;
    }
    resolution_cache& cache = resolutions();
    std::lock_guard guard(cache.lock);
    cache.paths.clear();
}

size_t remembered_resolution_count() {
    resolution_cache& cache = resolutions();
    std::lock_guard guard(cache.lock);
    return cache.paths.size();
}

std::string native_path(std::u16string_view path) { return native_path_known(path, nullptr); }

std::string native_path_known(std::u16string_view path, DWORD* missing) {
    if (missing) *missing = 0;
    std::string text = to_native_text(path);
    if (text.empty()) return text;
    const bool plain = plain_absolute(text);
    auto known = [&](resolution_end end) {
        if (missing)
            *missing = end == resolution_end::name_missing     ? ERROR_FILE_NOT_FOUND
                       : end == resolution_end::folder_missing ? ERROR_PATH_NOT_FOUND
                                                               : 0;
    };
    // A remembered answer is checked against its folders first: the first of
    // them lacked the path's first missing part as written, so while it is
    // unchanged the path still does not exist as written.
    std::string out;
    resolution_end end = resolution_end::found;
    if (plain && remembered_resolution(text, out, &end)) {
        known(end);
        return out;
    }
    // A name in a folder known to be missing (kept under the folder's path
    // and a slash) stays as written after the folder's spelling: the
    // resolution would stop at the same part in the same folders.
    const size_t slash = text.rfind('/');
    if (plain && slash > 0 && remembered_resolution(text.substr(0, slash + 1), out, &end)) {
        known(resolution_end::folder_missing);
        return out + text.substr(slash);
    }
    if (exists_native(text)) return text;
    if (!plain) return resolve_native_path(std::move(text), nullptr);
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);
    const uint64_t generation = listing_generation();
    std::vector<std::string> visited;
    out = resolve_native_path(text, &visited, &end);
    remember_resolution(text, out, end, visited, started, generation);
    if (end == resolution_end::folder_missing)
        remember_resolution(text.substr(0, slash + 1), out.substr(0, out.rfind('/')), end, visited, started,
                            generation);
    return out;
}

namespace {

std::string resolve_native_path(std::string text, std::vector<std::string>* visited, resolution_end* ending) {

    std::string out;
    size_t pos = 0;
    if (text[0] == '/') {
        out = "/";
        pos = 1;
    }
    // The longest leading part that exists as written is kept as it is: a
    // walk from the root would find every one of its components spelled
    // alike. Most missing paths (content kept in the archives) stop at a
    // folder close to their end, so this saves a check per component.
    for (size_t cut = text.size(); cut > pos;) {
        cut = text.rfind('/', cut - 1);
        if (cut == std::string::npos || cut < pos) break;
        if (cut == pos) continue;  // an empty component right after the start
        const std::string prefix = text.substr(0, cut);
        if (prefix.find("/./") != std::string::npos || prefix.find("/../") != std::string::npos) break;
        if (!exists_native(prefix)) continue;
        out = prefix + '/';
        pos = cut + 1;
        break;
    }
    while (pos < text.size()) {
        size_t end = text.find('/', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view component(text.data() + pos, end - pos);
        bool last = end == text.size();
        if (component.empty() || component == "." || component == "..") {
            out.append(component);
        } else {
            if (visited) visited->push_back(out.empty() ? std::string(".") : out);
            std::string candidate = out + std::string(component);
            if (exists_native(candidate)) {
                out = std::move(candidate);
            } else {
                std::string spelling = find_component(out, component);
                if (spelling.empty()) {
                    // Nothing further can exist: the rest stays as written.
                    if (ending) *ending = last ? resolution_end::name_missing : resolution_end::folder_missing;
                    out.append(text, pos, std::string::npos);
                    return out;
                }
                out += spelling;
            }
        }
        if (!last) out.push_back('/');
        pos = end + 1;
    }
    return out;
}

}  // namespace

}  // namespace platform
