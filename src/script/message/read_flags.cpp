/*
 * Remembers, per script, which pages were seen and which choices were picked, in two memory tables
 * that mirror two files. A note first makes sure its table is loaded, then finds or appends the
 * script's entry and sets a bit or adds a code. A newly seen page only marks its table dirty for a
 * later save, while a new choice is written at once. Both files go through one loader, which
 * parses into a separate table and leaves its outcome in `g_last_load`; the first use reads that
 * to choose between trying again later and going on with an empty table.
 */
#include "script/message/read_flags.h"

#include "app/settings.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/savefile.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_text.h"
#include "script/message/message_window.h"
#include "script/host/system_flags.h"

#include <algorithm>

namespace {

ReadFlagTable g_read;
ChoiceFlagTable g_choice;

// ---- little-endian images ----

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_key(std::vector<uint8_t>& out, const std::string& key) {
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
}

// A cursor over the file's bytes that fails rather than read past them.
struct reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;

    // Relies on `at` never passing the end; each step that advances it checks the bytes first,
    // including the one in ParseReadFlagImage.
    [[nodiscard]] size_t left() const { return bytes.size() - at; }
    bool u32(uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        // Widened before the shift, since a byte promoted to int could overflow into the sign at
        // 24 bits. The bytes 84 03 00 00 read as 0x384 = 900.
        for (int i = 0; i < 4; ++i) v |= uint32_t{bytes[at + static_cast<size_t>(i)]} << (8 * i);
        at += 4;
        return true;
    }
    bool key(std::string& out) {
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        const auto nul = std::find(begin, bytes.end(), uint8_t{0});
        // A key without its NUL fails and leaves `at` where it was.
        if (nul == bytes.end()) return false;
        out.assign(begin, nul);
        at += out.size() + 1;
        return true;
    }
};

// Every entry needs at least its key's NUL and one count: a count larger
// than the bytes allow is refused before anything is reserved.
constexpr size_t kSmallestEntry = 5;

// An unreadable file is worth another attempt; a corrupt one was read but made no table, so trying
// again would not help.
enum class load_result { ok, unreadable, corrupt };

load_result read_file(const char16_t* path, std::vector<uint8_t>& bytes) {
    DWORD size = 0;
    void* data = LoadFile(path, &size, 0);
    if (!data) return load_result::unreadable;
    const auto* p = static_cast<const uint8_t*>(data);
    // Copied out so that the loaded buffer can be freed here and no caller has to own it.
    bytes.assign(p, p + size);
    (void)LocalFree(data);
    return load_result::ok;
}

// Keeps the corrupt file beside itself before the table that replaces it is
// written over it.
void copy_aside(const char16_t* path, const std::vector<uint8_t>& bytes, const char* what) {
    std::u16string aside(path);
    aside += u".bad";
    // Only a copy is made: the corrupt file stays in place until the table is next saved, and a
    // failed copy changes no more than the log line.
    const BOOL copied = SaveFileBuffer(aside.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()), true);
    DebugPrintA("script: the %s file is corrupt (%u bytes): it starts empty%s", what,
                static_cast<unsigned>(bytes.size()), copied ? "; the file is kept as .bad" : "");
}

// What the last load found: the first use tells a corrupt file (kept aside,
// the table empty) from one it could not read.
load_result g_last_load = load_result::ok;

template <class Entries, class Parse>
load_result load_table(const char16_t* path, Entries& entries, Parse parse, const char* what) {
    std::vector<uint8_t> bytes;
    // An unreadable file returns before `entries` is touched.
    if (read_file(path, bytes) != load_result::ok) return load_result::unreadable;
    // Parsed apart from `entries`, so a table half filled by a failing parse never replaces the
    // real one.
    Entries loaded;
    if (!parse(std::span<const uint8_t>(bytes), loaded)) {
        entries.clear();
        copy_aside(path, bytes, what);
        return load_result::corrupt;
    }
    entries = std::move(loaded);
    return load_result::ok;
}

bool file_exists(const char16_t* path) {
    int where = 0;
    ArchiveFindData found{};
    return FindFile(path, &where, &found) != 0;
}

// First use of a table: cleared, then loaded when its file exists. A file
// that cannot be read leaves the table unloaded (the next note tries again);
// a corrupt one leaves it empty and loaded.
template <class Table, class Clear, class Load>
bool ensure_loaded(Table& table, int32_t number, Clear clear, Load load) {
    if (table.loaded) return true;
    // Runs again on each attempt until one succeeds, so a failed load leaves nothing behind.
    clear();
    const char16_t* path = MakePathW(1, number);
    // A missing file skips the load and counts as an empty, loaded table. `g_last_load` is asked
    // only after this load has failed, so a result left by the other table has no effect here.
    if (file_exists(path) && !load(path) && g_last_load == load_result::unreadable) return false;
    table.loaded = 1;
    return true;
}

template <class Entries> auto find_entry(Entries& entries, const std::string& key) {
    // A linear search in which keys differing only in case are the same; if a file holds both, the
    // first one is used.
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& e) { return lstrcmpiA(e.key.c_str(), key.c_str()) == 0; });
}


}  // namespace

ReadFlagTable& ReadFlags() { return g_read; }
ChoiceFlagTable& ChoiceFlags() { return g_choice; }

std::string ScriptFlagKey(std::string_view script_path) {
    const size_t slash = script_path.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? script_path : script_path.substr(slash + 1);
    // Looked for after the folder is cut off, so a dot in a folder name does no harm.
    // "story\ch1.part2.lua" gives "ch1.part2": only the last extension goes.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name.substr(0, std::min<size_t>(name.size(), 259)));
}

// ---- images ----

std::vector<uint8_t> BuildReadFlagImage(const std::vector<ReadFlagEntry>& entries) {
    std::vector<uint8_t> out;
    // One entry "op" with the single bits byte 05 becomes 01 00 00 00, 6F 70 00, 01 00 00 00, 05:
    // twelve bytes. An empty table still writes its four-byte count.
    put_u32(out, static_cast<uint32_t>(entries.size()));
    for (const ReadFlagEntry& e : entries) {
        put_key(out, e.key);
        put_u32(out, static_cast<uint32_t>(e.bits.size()));
        out.insert(out.end(), e.bits.begin(), e.bits.end());
    }
    return out;
}

bool ParseReadFlagImage(std::span<const uint8_t> bytes, std::vector<ReadFlagEntry>& out) {
    out.clear();
    // A file of no bytes is an empty table, not a corrupt one.
    if (bytes.empty()) return true;
    reader r{bytes};
    uint32_t count = 0;
    // A 14-byte image has 10 bytes left after the count, room for 10 / 5 = 2 entries; a count of 3
    // fails before the resize can ask for memory.
    if (!r.u32(count) || count > r.left() / kSmallestEntry) return false;
    out.resize(count);
    for (ReadFlagEntry& e : out) {
        uint32_t n = 0;
        // The order follows the image: key, then length, then the check that the length fits. A
        // failure here leaves `out` partly filled, which load_table drops.
        if (!r.key(e.key) || !r.u32(n) || n > r.left()) return false;
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(r.at);
        e.bits.assign(begin, begin + n);
        r.at += n;
    }
    return true;
}

std::vector<uint8_t> BuildChoiceFlagImage(const std::vector<ChoiceFlagEntry>& entries) {
    std::vector<uint8_t> out;
    put_u32(out, static_cast<uint32_t>(entries.size()));
    for (const ChoiceFlagEntry& e : entries) {
        put_key(out, e.key);
        put_u32(out, static_cast<uint32_t>(e.menus.size()));
        // A menu is known by its position alone, so menus without a pick are written too, as a
        // count of 0.
        for (const auto& codes : e.menus) {
            put_u32(out, static_cast<uint32_t>(codes.size()));
            // The cast keeps the bit pattern, so a code of -1 is stored as FF FF FF FF and read
            // back as -1.
            for (int32_t c : codes) put_u32(out, static_cast<uint32_t>(c));
        }
    }
    return out;
}

bool ParseChoiceFlagImage(std::span<const uint8_t> bytes, std::vector<ChoiceFlagEntry>& out) {
    out.clear();
    if (bytes.empty()) return true;
    reader r{bytes};
    uint32_t count = 0;
    if (!r.u32(count) || count > r.left() / kSmallestEntry) return false;
    out.resize(count);
    for (ChoiceFlagEntry& e : out) {
        uint32_t m = 0;
        // Each menu takes at least its own four-byte count, so 12 bytes left allow at most 3
        // menus.
        if (!r.key(e.key) || !r.u32(m) || m > r.left() / 4) return false;
        e.menus.resize(m);
        for (auto& codes : e.menus) {
            uint32_t k = 0;
            if (!r.u32(k) || k > r.left() / 4) return false;
            codes.resize(k);
            for (int32_t& c : codes) {
                uint32_t v = 0;
                (void)r.u32(v);  // four bytes each are there: k was checked
                c = static_cast<int32_t>(v);
            }
        }
    }
    return true;
}

// ---- read flags ----

void ClearReadFlags() {
    // `loaded` is left alone: clearing a table already in use does not make the next note read the
    // file again.
    g_read.entries.clear();
    g_read.dirty = 0;
    g_read.last_page = -1;
    MessageText().page_unread = 0;
}

BOOL LoadReadFlags(const char16_t* path) {
    g_last_load = load_table(path, g_read.entries, ParseReadFlagImage, "read-flag");
    return g_last_load == load_result::ok;
}

BOOL SaveReadFlags(const char16_t* path) {
    const std::vector<uint8_t> image = BuildReadFlagImage(g_read.entries);
    return SaveFileBuffer(path, image.data(), static_cast<DWORD>(image.size()), true);
}

bool NotePageRead(const char* script_path, int32_t page) {
    MessageTextState& text = MessageText();
    // Reset before the early returns, so a page that cannot be noted does not keep the mark of the
    // one before.
    text.page_unread = 0;
    if (page < 0) return false;
    if (!ensure_loaded(g_read, kReadFlagFileNumber, ClearReadFlags, LoadReadFlags)) return false;
    const std::string key = ScriptFlagKey(script_path ? script_path : "");
    auto it = find_entry(g_read.entries, key);
    // Page 19 lives in byte 2 under the mask 1 << 3 = 0x08, so its entry needs at least three
    // bytes.
    const size_t byte = static_cast<size_t>(page) / 8;
    if (it == g_read.entries.end()) {
        g_read.entries.push_back({key, std::vector<uint8_t>(byte + 1, 0)});
        // The push may have moved the entries, so the iterator is taken anew.
        it = g_read.entries.end() - 1;
    }
    // Only ever grows, and new bytes are 0 for unseen; noting an early page keeps the bits of
    // later ones.
    if (it->bits.size() < byte + 1) it->bits.resize(byte + 1, 0);
    const auto bit = static_cast<uint8_t>(1u << (page % 8));
    const bool unread = (it->bits[byte] & bit) == 0;
    it->bits[byte] |= bit;
    text.page_unread = unread ? 1 : 0;
    if (unread) g_read.dirty = 1;
    if (unread && dunvel::settings::Settings().MsgSkipUnseen == 0) ClearSkipRequest();
    g_read.last_page = page;
    return unread;
}

void SaveReadFlagsIfChanged() {
    // Both marks are needed: the page last noted was new, and the table has changes not yet
    // written. `dirty` falls only after a good write, so a failed one is tried again when another
    // unseen page is left.
    if (!MessageText().page_unread || !g_read.dirty) return;
    if (SaveReadFlags(MakePathW(1, kReadFlagFileNumber))) g_read.dirty = 0;
}

// ---- choice flags ----

void ClearChoiceFlags() { g_choice.entries.clear(); }

BOOL LoadChoiceFlags(const char16_t* path) {
    g_last_load = load_table(path, g_choice.entries, ParseChoiceFlagImage, "choice-flag");
    return g_last_load == load_result::ok;
}

BOOL SaveChoiceFlags(const char16_t* path) {
    const std::vector<uint8_t> image = BuildChoiceFlagImage(g_choice.entries);
    return SaveFileBuffer(path, image.data(), static_cast<DWORD>(image.size()), true);
}

bool NoteChoiceSelected(const char* script_path, int32_t menu, int32_t code) {
    if (menu < 0) return false;
    if (!ensure_loaded(g_choice, kChoiceFlagFileNumber, ClearChoiceFlags, LoadChoiceFlags)) return false;
    const std::string key = ScriptFlagKey(script_path ? script_path : "");
    auto it = find_entry(g_choice.entries, key);
    const auto index = static_cast<size_t>(menu);
    // An already recorded code returns before anything is changed or written.
    if (it != g_choice.entries.end() && index < it->menus.size()) {
        const auto& codes = it->menus[index];
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) return true;
    }
    if (it == g_choice.entries.end()) {
        // Picking in menu 2 of a new script creates three lists, the first two empty, so that the
        // index stays the menu's number.
        g_choice.entries.push_back({key, std::vector<std::vector<int32_t>>(index + 1)});
        it = g_choice.entries.end() - 1;
    }
    if (it->menus.size() < index + 1) it->menus.resize(index + 1);
    it->menus[index].push_back(code);
    (void)SaveChoiceFlags(MakePathW(1, kChoiceFlagFileNumber));  // a failed write is tried again by the next choice
    return true;
}
