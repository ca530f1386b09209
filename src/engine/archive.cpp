/*
 * Mounts pak archives, merges their directories into one tree of upper-case names, and finds and
 * reads files from disk or from that tree. `MountArchive` checks an archive, gives it a number
 * under `readLock` and leaves the merge to a thread working under `indexLock`. A lookup walks the
 * tree to a node whose archive number selects the file that `ReadArchiveFile` inflates from.
 * Lookups take no index lock, so they belong after the merges: wait for the mount events, or mount
 * with a null event. `ResetArchives` waits for the threads, then empties everything and so ends
 * the life of every node pointer handed out.
 */
#include "engine/archive.h"
#include "engine/archive_set.h"

#include "engine/czip.h"
#include "engine/log.h"
#include "engine/pak_format.h"
#include "engine/path.h"
#include "platform/win32/file_view.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_thread.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace {

using dunvel::pak::entry;

// FNV-1a (32 bits) over the bytes of the UTF-16 code units, low byte first.
struct key_hash {
    // Hash and comparison are exact; names match regardless of case because `key_of` and
    // `find_node` convert them to upper case first.
    size_t operator()(const std::u16string& key) const noexcept {
        uint32_t h = 2166136261u;
        for (char16_t c : key) {
            h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
            h = (h ^ static_cast<uint8_t>(c >> 8)) * 16777619u;
        }
        return h;
    }
};

struct ArchiveNode;
using ArchiveMap = std::unordered_map<std::u16string, ArchiveNode, key_hash>;

// One name in the tree. A file and a directory of the same name share a node, and of competing
// archives only the winner's entry is kept in `copy`.
struct ArchiveNode {
    std::u16string key;
    entry copy;
    // Position of the owning archive in `ArchiveIndex::archives`; the entry's offset means nothing
    // without it.
    uint16_t archive = 0;
    // Null until a directory of this name is merged. Held by pointer because `ArchiveNode` is
    // still incomplete here, which also keeps the address of the child map fixed when the parent
    // map rehashes.
    std::unique_ptr<ArchiveMap> children;
};

struct PakArchive {
    PakArchive() = default;
    // A copy would unmap the same view a second time.
    PakArchive(const PakArchive&) = delete;
    PakArchive& operator=(const PakArchive&) = delete;
    // Runs before the members are destroyed, so the view goes while `file` still exists.
    ~PakArchive() { platform::unmap_file(view, viewSize); }

    dunvel::pak::file_header header;
    dunvel::pak::directory_header directory;
    dunvel::pak::layout layout;
    _CFile file;
    // The whole file mapped on the first whole read, which then inflates
    // straight from the file cache instead of copying the stored bytes first.
    const uint8_t* view = nullptr;
    // Length at the time of mapping; `mapped_bytes` compares it with the file's present size.
    uint64_t viewSize = 0;
    bool viewRefused = false;  // the file cannot be mapped: reads copy
};

struct ArchiveIndex {
    ArchiveIndex() {
        InitializeCriticalSection(&indexLock);
        InitializeCriticalSection(&readLock);
    }
    // Held while a directory is merged into `root`.
    CRITICAL_SECTION indexLock;
    // Covers the archive list, each archive's file position and mapped view, and the two read
    // buffers. Reads from archives therefore run one at a time.
    CRITICAL_SECTION readLock;
    ArchiveMap root;
    // Nodes refer to archives by position, so archives are appended and are removed only all
    // together, along with the tree.
    std::vector<std::unique_ptr<PakArchive>> archives;
    std::vector<uint8_t> readBuffer = std::vector<uint8_t>(65536);
    std::unique_ptr<uint8_t[]> wholeBuffer;  // a whole entry's stored bytes
    size_t wholeCapacity = 0;
    // One code for all threads: the latest lookup, read or mount overwrites it.
    std::atomic<DWORD> lastError{0};
    std::atomic<uint64_t> version{0};

    std::mutex handleLock;
    std::vector<HANDLE> events;   // MountArchives, for the shell
    std::vector<HANDLE> threads;  // index threads, for ResetArchives
};

ArchiveIndex& archive_index() {
    static ArchiveIndex* index = new ArchiveIndex;  // index threads may outlive static destruction
    return *index;
}

// Must not exceed the size of `readBuffer`, which takes one piece per read.
constexpr size_t kPiece = 65536;

// Converts names and merges entries into a map tree.
class merger final : public dunvel::pak::directory_visitor {
public:
    // `maps_` is a stack whose top is the directory now being merged. It starts with the root;
    // `directory` pushes a child map and `end_directory` pops it, so the two calls must balance.
    merger(ArchiveMap& root, uint16_t archive, UINT codePage) : archive_(archive), codePage_(codePage) {
        maps_.push_back(&root);
    }

    // Index threads merge in whatever order they get the index lock, so the
    // outcome must not depend on it: of equal claims the archive mounted
    // first (the lower number) keeps the node, as a merge in mount order gives.
    void directory(const entry& e, std::string_view name) override {
        auto [it, inserted] = maps_.back()->try_emplace(key_of(name));
        ArchiveNode& node = it->second;
        if (inserted) {
            fill(node, it->first, e);
        } else if (archive_ < node.archive) {
            node.copy = e;
            node.archive = archive_;
        }
        // The child map is kept whichever archive owns the node, so the contents of equally named
        // directories are merged rather than replaced.
        if (!node.children) node.children = std::make_unique<ArchiveMap>();
        maps_.push_back(node.children.get());
    }

    void end_directory() override { maps_.pop_back(); }

    // The entry with the later write time wins; at equal times the lower archive number does. If
    // archives 2 and 5 hold the same name with the same time, 2 ends up as owner whichever merges
    // first. Within one archive the first of two equal entries stays.
    void file(const entry& e, std::string_view name) override {
        auto [it, inserted] = maps_.back()->try_emplace(key_of(name));
        ArchiveNode& node = it->second;
        if (inserted) {
            fill(node, it->first, e);
        } else if (int order = CompareFileTime(&node.copy.written, &e.written);
                   order < 0 || (order == 0 && archive_ < node.archive)) {
            node.copy = e;
            node.archive = archive_;
        }
    }

    size_t nodes() const { return nodes_; }

private:
    // Runs only for a newly inserted name, so `nodes_` counts distinct nodes and not entries.
    void fill(ArchiveNode& node, const std::u16string& key, const entry& e) {
        node.key = key;
        node.copy = e;
        node.archive = archive_;
        ++nodes_;
    }

    // Returns a reference to a reused buffer that the next call overwrites; `try_emplace` copies
    // it when it inserts. A name that cannot be converted becomes the empty key.
    const std::u16string& key_of(std::string_view name) {
        key_.resize(name.size() + 1);
        const int length = static_cast<int>(name.size());
        // The conversion call rejects a length of 0, so an empty name skips it. One unit per byte
        // is room enough for UTF-8, where four bytes make two units.
        int n = name.empty() ? 0
                             : MultiByteToWideChar(codePage_, 0, name.data(), length, key_.data(), length + 1);
        key_.resize(n > 0 ? static_cast<size_t>(n) : 0);
        platform::to_upper(key_);
        return key_;
    }

    std::vector<ArchiveMap*> maps_;
    uint16_t archive_;
    UINT codePage_;
    std::u16string key_;
    size_t nodes_ = 0;
};

// What `load_archive` produces: the headers and layout are copied to the `PakArchive`, while the
// directory bytes travel in the job to the index thread.
struct loaded_archive {
    dunvel::pak::file_header header;
    dunvel::pak::directory_header directory;
    dunvel::pak::layout layout;
    std::vector<uint8_t> entries;  // the inflated directory
    UINT codePage = CP_THREAD_ACP;
};

// Reads `n` bytes at `offset`: 0, or the system code (ERROR_BAD_FORMAT when the
// archive ends first).
using read_fn = std::function<DWORD(uint64_t offset, void* out, size_t n)>;

// Headers, directory and every check, before anything is merged.
DWORD load_archive(const read_fn& read, uint64_t size, loaded_archive& out) {
    uint8_t head[dunvel::pak::file_header_size];
    if (DWORD e = read(0, head, sizeof head)) return e;
    dunvel::byte_reader fr(head, sizeof head);
    out.header = dunvel::pak::file_header::parse(fr);
    if (!out.header.magic_ok() || out.header.version != 0) return ERROR_BAD_FORMAT;

    uint8_t dir[dunvel::pak::directory_header_size];
    if (DWORD e = read(out.header.header_size, dir, sizeof dir)) return e;
    dunvel::byte_reader dr(dir, sizeof dir);
    out.directory = dunvel::pak::directory_header::parse(dr);
    out.codePage = out.header.name_encoding ? CP_UTF8 : CP_THREAD_ACP;
    if (!dunvel::pak::locate(out.header, out.directory, size, out.layout)) return ERROR_BAD_FORMAT;

    std::vector<uint8_t> stored(out.directory.stored_size);
    if (DWORD e = read(out.layout.directory_start, stored.data(), stored.size())) return e;
    if (!dunvel::pak::inflate_directory(stored, out.directory.directory_size, out.entries)) return ERROR_BAD_FORMAT;
    // Walks the whole directory without a visitor, purely to validate it. The later merge walks
    // the same bytes with the same arguments and so does not test the result again; a bad
    // directory is refused before it can leave half its entries in the tree.
    if (!dunvel::pak::walk_directory(out.entries, out.directory.root_count, out.layout.data_size, nullptr))
        return ERROR_BAD_FORMAT;
    return 0;
}

struct index_job {
    ArchiveIndex* index;
    loaded_archive archive;
    uint16_t number;
    HANDLE event;
};

// Takes ownership of the job and frees it, with the inflated directory, on return. The event is
// set after the merge, so a waiter finds the archive's entries in the tree. `MountArchive` also
// calls this directly when no thread can be created.
DWORD index_thread(LPVOID parameter) {
    std::unique_ptr<index_job> job(static_cast<index_job*>(parameter));
    ArchiveIndex& index = *job->index;
    EnterCriticalSection(&index.indexLock);
    merger m(index.root, job->number, job->archive.codePage);
    dunvel::pak::walk_directory(job->archive.entries, job->archive.directory.root_count,
                                job->archive.layout.data_size, &m);
    LeaveCriticalSection(&index.indexLock);
    if (job->event) SetEvent(job->event);
    return 0;
}

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// Walks the tree one path component at a time and treats the last as a name or wildcard pattern.
// "data/ui/a.png" becomes "DATA/UI/A.PNG", descends through DATA and UI, and looks up A.PNG there.
// A leading module directory is cut off first, so full paths work too. Sets the last error to 0,
// or to ERROR_FILE_NOT_FOUND with a null result.
const ArchiveNode* find_node(const char16_t* path, std::u16string* patternOut) {
    ArchiveIndex& index = archive_index();
    std::u16string p = path;
    platform::to_upper(p);
    std::u16string base = GetModuleDirectory();
    platform::to_upper(base);
    if (!base.empty() && p.size() >= base.size() &&
        std::equal(base.begin(), base.end(), p.begin(), [](char16_t a, char16_t b) {
            return a == b || (is_separator(a) && is_separator(b));
        }))
        p.erase(0, base.size());

    index.lastError = 0;
    const ArchiveMap* map = &index.root;
    size_t pos = 0;
    while (pos < p.size() && is_separator(p[pos])) ++pos;
    for (;;) {
        size_t end = pos;
        while (end < p.size() && !is_separator(p[end])) ++end;
        if (end == p.size()) break;
        // `map` is null when the previous component has no directory behind it, for example a
        // plain file.
        auto it = map ? map->find(p.substr(pos, end - pos)) : ArchiveMap::const_iterator{};
        if (!map || it == map->end()) {
            index.lastError = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        map = it->second.children.get();
        pos = end + 1;
    }
    std::u16string pattern = p.substr(pos);
    const ArchiveNode* found = nullptr;
    if (map && pattern.find_first_of(u"*?") == std::u16string::npos) {
        auto it = map->find(pattern);
        if (it != map->end()) found = &it->second;
    } else if (map) {
        // The scan follows the hash table's order, so with several matches the one returned is not
        // predictable.
        for (const auto& [key, node] : *map) {
            // A name without a dot is compared with one added, so that a pattern such as "*.*" can
            // also match README.
            if (platform::match_pattern(pattern, key.find(u'.') == std::u16string::npos ? key + u"." : key)) {
                found = &node;
                break;
            }
        }
    }
    if (!found) index.lastError = ERROR_FILE_NOT_FOUND;
    if (patternOut) *patternOut = std::move(pattern);
    return found;
}

// With length -1 the count includes the terminator, so the result is cut at the first null. Null
// text and failed conversions give an empty string.
std::u16string widen(const char* text, UINT codePage) {
    if (!text) return {};
    int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    std::u16string out(n > 0 ? static_cast<size_t>(n) : 1, u'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text, -1, out.data(), n);
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

std::string narrow(const std::u16string& text, UINT codePage) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    int n = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(codePage, 0, text.data(), length, out.data(), n, nullptr, nullptr);
    return out;
}

// Stored bytes of up to this size stay in the index for the next whole read.
constexpr size_t kKeepWhole = size_t{16} << 20;

// Under the read lock: reads the entry's stored bytes at once and inflates
// them in one call straight into `buffer`, which takes the whole entry. False
// when anything fails, without a word: the piecewise inflate then runs and
// decides what the caller is told, so a damaged entry fails as it always has.
// Under the read lock: the `n` stored bytes at `start` in the archive's
// mapped view, or null where the file has no view or does not hold them. The
// file's size is asked each time: a file rewritten since it was mapped is
// mapped again as it now is, so a read never goes past its end.
const uint8_t* mapped_bytes(PakArchive& archive, uint64_t start, uint64_t n) {
    // Once mapping has failed it is not tried again for this archive, and the caller reads through
    // the file instead.
    if (archive.viewRefused) return nullptr;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(archive.file.handle(), &size)) return nullptr;
    if (archive.view && static_cast<uint64_t>(size.QuadPart) != archive.viewSize) {
        platform::unmap_file(archive.view, archive.viewSize);
        archive.view = nullptr;
        archive.viewSize = 0;
    }
    if (!archive.view) {
        archive.view = static_cast<const uint8_t*>(platform::map_file(archive.file.handle(), &archive.viewSize));
        if (!archive.view) {
            archive.viewRefused = true;
            return nullptr;
        }
    }
    // Compared by subtraction, since `start + n` could overflow. With a view of 100 bytes, start
    // 90 and n 20, only 10 bytes remain and the result is null.
    if (start > archive.viewSize || n > archive.viewSize - start) return nullptr;
    // The pointer holds only while the read lock is held: a later call may unmap the view and map
    // it anew.
    return archive.view + start;
}

// Uses the mapped view if there is one, otherwise reads the stored bytes into memory first. It
// sets no error code, and after a false result `buffer` may hold partial output, which
// `inflate_entry` writes over.
bool inflate_whole_entry(ArchiveIndex& index, PakArchive& archive, const entry& e, uint8_t* buffer) {
    const DWORD stored = e.stored_size();
    if (stored == 0 || e.size > SIZE_MAX) return false;
    const uint64_t start = archive.layout.data_start + e.offset;
    if (const uint8_t* mapped = mapped_bytes(archive, start, stored))
        return _CZip::inflate_whole(mapped, stored, buffer, static_cast<size_t>(e.size), nullptr);
    if (!archive.file.seek(static_cast<int64_t>(start))) return false;
    // Declared at this level so that a one-off buffer survives the read and the inflate below.
    std::unique_ptr<uint8_t[]> once;
    uint8_t* in = index.wholeBuffer.get();
    if (stored > index.wholeCapacity) {
        if (stored <= kKeepWhole) {
            index.wholeBuffer.reset();
            index.wholeBuffer = std::make_unique_for_overwrite<uint8_t[]>(stored);
            index.wholeCapacity = stored;
            in = index.wholeBuffer.get();
        } else {
            once = std::make_unique_for_overwrite<uint8_t[]>(stored);
            in = once.get();
        }
    }
    DWORD got = 0;
    // A short read counts as failure, because the one-call inflate needs the complete stored data.
    if (!ReadFile(archive.file.handle(), in, stored, &got, nullptr) || got != stored) return false;
    return _CZip::inflate_whole(in, stored, buffer, static_cast<size_t>(e.size), nullptr);
}

// Under the read lock: inflates the entry's stored bytes, delivering the first
// `want` bytes to `buffer`. False with the last archive error set when a read
// fails or the data does not inflate to the entry's size.
bool inflate_entry(ArchiveIndex& index, PakArchive& archive, const entry& e, uint8_t* buffer, uint64_t want) {
    // The one-call path writes the entire entry, so it is taken only if the caller asked for all
    // of it; a shorter `buffer` would be overrun.
    if (want == e.size && inflate_whole_entry(index, archive, e, buffer)) {
        index.lastError = 0;
        return true;
    }
    if (!archive.file.seek(static_cast<int64_t>(archive.layout.data_start + e.offset))) {
        index.lastError = archive.file.error();
        return false;
    }
    index.lastError = 0;
    uint64_t left = e.stored_size();
    // Nothing stored is valid only for an entry of size 0; otherwise the directory promises bytes
    // that do not exist.
    if (left == 0) {
        if (e.size == 0) return true;
        index.lastError = ERROR_INVALID_DATA;
        return false;
    }
    _CZip zip(kPiece);
    if (zip.init_inflate() != Z_OK) {
        index.lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    uint64_t delivered = 0;
    bool ended = false;
    while (left > 0 && !ended) {
        DWORD piece = static_cast<DWORD>(std::min<uint64_t>(kPiece, left));
        DWORD got = 0;
        if (!ReadFile(archive.file.handle(), index.readBuffer.data(), piece, &got, nullptr)) {
            index.lastError = GetLastError();
            return false;
        }
        if (got != piece) {
            index.lastError = ERROR_HANDLE_EOF;
            return false;
        }
        left -= piece;
        // Every piece is consumed before the next read, so the stream can take
        // it in place; output goes straight into the caller's buffer until the
        // delivered count is reached, then into the window to be dropped.
        zip.set_input(index.readBuffer.data(), piece);
        // Z_FINISH tells zlib that no input follows the last piece.
        int mode = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            bool direct = delivered < want;
            if (direct) {
                // zlib counts output space in 32 bits, so larger requests are filled in slices of
                // at most 1 GiB.
                zip.set_output(buffer + delivered, static_cast<size_t>(std::min<uint64_t>(want - delivered, 1u << 30)));
            } else {
                // Inflation goes on past `want` so that the whole entry is still checked. For 100
                // bytes of a 5000-byte entry, the first 100 go to `buffer` and 4900 through the
                // window, and only then can the read succeed.
                zip.rewind_output();
            }
            size_t inputBefore = zip.input_left();
            size_t produced = 0;
            int status = zip.flush(mode, &produced);
            if (direct) delivered += produced;
            if (zip.total_produced() > e.size) break;  // more than the entry holds: stop inflating now
            if (status == Z_STREAM_END) {
                ended = true;
                break;
            }
            // Z_BUF_ERROR only means that no progress was possible with the present input and
            // output space; the checks below tell which of the two ran out.
            if (status != Z_OK && status != Z_BUF_ERROR) break;  // damaged data
            bool outputFull = zip.output_left() == 0;
            if (!outputFull && zip.input_left() == 0) break;      // wants the next piece
            if (produced == 0 && zip.input_left() == inputBefore) break;  // no progress: the stream is stuck
        }
        if (!ended && (mode == Z_FINISH || zip.total_produced() > e.size)) break;
    }
    // Both are required: a stream may end properly and still hold fewer bytes than the directory
    // states.
    if (!ended || zip.total_produced() != e.size) {
        index.lastError = ERROR_INVALID_DATA;
        return false;
    }
    return true;
}

}  // namespace

// Returns once the archive is checked and numbered; with an event the merge may still be running,
// and with a null event it is waited for. The event is also set on failure, so nobody waits
// forever for an archive that was refused.
BOOL MountArchive(const char16_t* path, HANDLE event) {
    ArchiveIndex& index = archive_index();
    index.lastError = 0;
    auto archive = std::make_unique<PakArchive>();
    auto fail = [&](DWORD code) {
        // `code` arrives by value, so callers can pass the file's own error even though the
        // archive is released here.
        index.lastError = code;
        archive.reset();
        if (event) SetEvent(event);
        return FALSE;
    };
    if (!archive->file.open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS))
        return fail(archive->file.error());
    LARGE_INTEGER size;
    if (!GetFileSizeEx(archive->file.handle(), &size)) return fail(GetLastError());

    _CFile& file = archive->file;
    read_fn read = [&file](uint64_t offset, void* out, size_t n) -> DWORD {
        if (!file.seek(static_cast<int64_t>(offset))) return file.error();
        DWORD got = 0;
        if (!ReadFile(file.handle(), out, static_cast<DWORD>(n), &got, nullptr)) return GetLastError();
        return got == n ? 0 : ERROR_BAD_FORMAT;
    };
    auto job = std::make_unique<index_job>();
    if (DWORD e = load_archive(read, static_cast<uint64_t>(size.QuadPart), job->archive)) return fail(e);
    archive->header = job->archive.header;
    archive->directory = job->archive.directory;
    archive->layout = job->archive.layout;

    EnterCriticalSection(&index.readLock);
    // Archive numbers are 16 bits wide: with 65535 archives mounted the next gets number 65535,
    // and the one after that is refused.
    if (index.archives.size() > 0xFFFF) {
        LeaveCriticalSection(&index.readLock);
        return fail(ERROR_TOO_MANY_OPEN_FILES);
    }
    job->number = static_cast<uint16_t>(index.archives.size());
    // The archive joins the list before its merge starts, so a number found in a node already has
    // its archive.
    index.archives.push_back(std::move(archive));
    ++index.version;
    LeaveCriticalSection(&index.readLock);

    job->index = &index;
    job->event = event;
    // Ownership passes to `index_thread`; the job must not be touched after the thread has
    // started.
    index_job* raw = job.release();
    HANDLE thread = CreateThread(nullptr, 0, index_thread, raw, 0, nullptr);
    if (!thread) {
        index_thread(raw);  // no thread to be had: merge here
        return TRUE;
    }
    if (!event) WaitForSingleObject(thread, INFINITE);
    std::lock_guard lock(index.handleLock);
    index.threads.push_back(thread);
    return TRUE;
}

// Mounts the matching files in the order the search returns them and stops at the first failure,
// leaving earlier ones mounted. FALSE also when nothing matches.
BOOL MountArchives(const char16_t* pattern) {
    if (!pattern) return FALSE;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return FALSE;
    std::u16string folder = pattern;
    size_t cut = folder.find_last_of(u"\\/");
    // Found names come without their folder, so the part up to the last separator is kept:
    // "data\*.pak" gives "data\".
    folder.resize(cut == std::u16string::npos ? 0 : cut + 1);
    BOOL result = FALSE;
    ArchiveIndex& index = archive_index();
    do {
        // Manual reset, so the event stays set and any number of waiters can pass, even those
        // arriving late.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        {
            std::lock_guard lock(index.handleLock);
            index.events.push_back(event);
        }
        result = MountArchive((folder + found.cFileName).c_str(), event);
    } while (result && FindNextFileW(find, &found));
    FindClose(find);
    return result;
}

// The handles stay owned by the index, and `ResetArchives` closes them; callers may wait on them
// but must not close them.
std::vector<HANDLE> GetMountEvents() {
    ArchiveIndex& index = archive_index();
    std::lock_guard lock(index.handleLock);
    return index.events;
}

BOOL FindArchiveFile(ArchiveFindData* out, const char16_t* path) {
    if (!path) {
        archive_index().lastError = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    std::u16string pattern;
    const ArchiveNode* node = find_node(path, &pattern);
    if (!node) return FALSE;
    if (out) {
        // This is the upper-case key of the last component only, not a path.
        out->name = node->key;
        out->size = node->copy.size;
        out->lastWrite = node->copy.written;
        out->pattern = std::move(pattern);
        // Points into the tree and is valid until `ResetArchives`.
        out->position = node;
    }
    return TRUE;
}

// With a null buffer this only reports the entry's size. Otherwise it delivers at most `size`
// bytes from the start of the entry; `*out` is set before the read, so it means something only
// when the result is TRUE.
BOOL ReadArchiveFile(const char16_t* path, void* buffer, uint64_t size, uint64_t* out) {
    if (!path) {
        archive_index().lastError = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    const ArchiveNode* node = find_node(path, nullptr);
    if (!node) return FALSE;
    if (!buffer) {
        if (out) *out = node->copy.size;
        return TRUE;
    }
    uint64_t want = std::min(size, node->copy.size);
    if (out) *out = want;
    ArchiveIndex& index = archive_index();
    // The archive's file position belongs to whoever holds the read lock, so
    // the seek happens under it too.
    EnterCriticalSection(&index.readLock);
    if (node->archive >= index.archives.size()) {
        // The lock is released before the throw, as nothing would release it while the stack
        // unwinds.
        LeaveCriticalSection(&index.readLock);
        throw std::out_of_range("invalid vector subscript");
    }
    bool ok = inflate_entry(index, *index.archives[node->archive], node->copy, static_cast<uint8_t*>(buffer), want);
    LeaveCriticalSection(&index.readLock);
    return ok ? TRUE : FALSE;
}

DWORD GetLastArchiveError() { return archive_index().lastError; }

// Rises when an archive joins the list and when all are dropped, so a caller can compare values to
// notice a changed set.
uint64_t GetArchiveSetVersion() { return archive_index().version.load(); }

// The disk is searched before the archives, so a loose file hides an archived one of the same
// path. `*where` becomes 0 for disk and 1 for the archives, the latter even when they do not hold
// the file either.
BOOL FindFile(const char16_t* path, int* where, ArchiveFindData* out) {
    if (!path) return FALSE;
    std::u16string full = path;
    // Relative paths are taken from the module's directory, not the current one. If the joined
    // path does not fit, `full` stays empty and only the archives are searched.
    if (PathIsRelativeW(path) && !PathIsUNCW(path)) {
        char16_t combined[MAX_PATH];
        full = PathCombineW(combined, GetModuleDirectory().c_str(), path) ? combined : u"";
    }
    WIN32_FIND_DATAW found;
    HANDLE find = full.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(full.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        if (where) *where = 0;
        if (out) {
            out->name = full;
            // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
            out->size = (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
            out->lastWrite = found.ftLastWriteTime;
            out->pattern.clear();
            out->position = nullptr;
        }
        return TRUE;
    }
    if (where) *where = 1;
    return FindArchiveFile(out, path);
}

// Note the argument order: `out` comes before `where`, the reverse of `FindFile`. Names are
// converted with the ANSI code page in both directions.
BOOL FindFileA(const char* path, ArchiveFindDataA* out, int* where) {
    if (!path) return FALSE;
    ArchiveFindData wide;
    if (!FindFile(widen(path, CP_ACP).c_str(), where, out ? &wide : nullptr)) return FALSE;
    if (out) {
        out->name = narrow(wide.name, CP_ACP);
        out->size = wide.size;
        out->lastWrite = wide.lastWrite;
        out->pattern = narrow(wide.pattern, CP_ACP);
        out->position = wide.position;
    }
    return TRUE;
}

// Returns a LocalAlloc block that the caller frees with LocalFree, or null with `*out` at 0. A
// `limit` of 0 means the whole file; limit 100 on a 5000-byte file gives 100 bytes of data in a
// block of 104.
void* LoadFile(const char16_t* path, DWORD* out, DWORD limit) {
    if (out) *out = 0;
    ArchiveFindData found;
    int where = 0;
    if (!path || !FindFile(path, &where, &found)) {
        // Named as the file system names it, so a reader can look for it.
        const std::u16string shown = path ? platform::wide_path(platform::native_path(path)) : u"(NULL)";
        DebugPrintW(u"%s \"%s\"", u"File not found.", shown.c_str());
        return nullptr;
    }
    uint64_t size = found.size;
    if (limit && limit < size) size = limit;
    // The count goes back through a 32-bit value, and four bytes follow the data.
    if (size > 0xFFFFFFFFu - 4) return nullptr;
    auto* block = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(size) + 4));
    if (!block) return nullptr;
    // The four zero bytes end the data as a string, whether it is read in units of 8, 16 or 32
    // bits. They are not part of the count.
    std::memset(block + size, 0, 4);
    DWORD count = 0;
    bool ok = false;
    if (where == 0) {
        _CFile file;
        if (file.open(found.name.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN))
            ok = ReadFile(file.handle(), block, static_cast<DWORD>(size), &count, nullptr) != FALSE;
        // The file may have shrunk since it was found; the rest is zeroed so that no uninitialised
        // memory goes out, and `count` keeps the bytes really read.
        if (ok && count < size) std::memset(block + count, 0, static_cast<size_t>(size - count));
    } else {
        uint64_t got = 0;
        ok = ReadArchiveFile(path, block, size, &got) != FALSE;
        count = static_cast<DWORD>(got);
    }
    if (!ok) {
        LocalFree(block);
        return nullptr;
    }
    if (out) *out = count;
    return block;
}

// Returns the index to its empty state. Node pointers from earlier lookups are invalid afterwards.
void ResetArchives() {
    ArchiveIndex& index = archive_index();
    std::vector<HANDLE> threads, events;
    {
        // The lists are taken out under the lock and waited on outside it, so a long wait does not
        // block `GetMountEvents`.
        std::lock_guard lock(index.handleLock);
        threads.swap(index.threads);
        events.swap(index.events);
    }
    for (HANDLE t : threads) {
        // Each thread must finish before the tree is cleared, since it writes into it and sets an
        // event that is closed below.
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    for (HANDLE e : events) CloseHandle(e);
    // Only here are both locks held together; other code takes one at a time, so this order cannot
    // deadlock with it.
    EnterCriticalSection(&index.indexLock);
    EnterCriticalSection(&index.readLock);
    index.root.clear();
    index.archives.clear();
    index.wholeBuffer.reset();
    index.wholeCapacity = 0;
    index.lastError = 0;
    ++index.version;
    LeaveCriticalSection(&index.readLock);
    LeaveCriticalSection(&index.indexLock);
}

namespace dunvel::pak {

// Runs the checks and the merge of a real mount on an image in memory, into a local tree, so the
// shared index stays untouched. `*nodes` receives the number of distinct names, or 0 when the
// image is refused.
DWORD index_image(std::span<const uint8_t> image, size_t* nodes) {
    if (nodes) *nodes = 0;
    read_fn read = [image](uint64_t offset, void* out, size_t n) -> DWORD {
        if (offset > image.size() || n > image.size() - offset) return ERROR_BAD_FORMAT;
        // An empty image may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (n) std::memcpy(out, image.data() + offset, n);
        return 0;
    };
    loaded_archive archive;
    if (DWORD e = load_archive(read, image.size(), archive)) return e;
    ArchiveMap root;
    merger m(root, 0, archive.codePage);
    walk_directory(archive.entries, archive.directory.root_count, archive.layout.data_size, &m);
    if (nodes) *nodes = m.nodes();
    return 0;
}

}  // namespace dunvel::pak
