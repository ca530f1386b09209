/*
 * Holds the title's shared data in `g_data` and loads, decodes and saves the files behind it.
 * `LoadTitleScrambleCode` and `LoadTitleNames` must succeed before `LoadTitleFlags`, which makes
 * one flag byte per entry, descrambles the flag file and replays its names through
 * `Title::SetMeFlag`. Within a byte, bit k belongs to the entry's k-th "+" name, so an entry can
 * track eight. What gets saved is `seen`, the list of names, not the bytes, so flags find their
 * place again by name when the entries are reordered. The page functions work on the current
 * `mode`.
 */
#include "system/title_data.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/savefile.h"
#include "engine/system.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cstring>

namespace {

// `flags` matches `entries` in length only after `LoadTitleFlags`; loading names alone leaves it
// as it was. Code that walks both must therefore check both lengths.
title_data_t g_data;

// Puts the bytes together by hand, lowest first, so neither the alignment of the data nor the
// machine's byte order matters. The caller makes sure that four bytes are there.
int32_t i32_at(std::span<const uint8_t> b, size_t at) {
    return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                uint32_t(b[at + 3]) << 24);
}
uint32_t u32_at(std::span<const uint8_t> b, size_t at) { return static_cast<uint32_t>(i32_at(b, at)); }
float f32_at(std::span<const uint8_t> b, size_t at) {
    const uint32_t bits = u32_at(b, at);
    float f;
    // Copies the bit pattern; reading the integer through a float pointer would break the aliasing
    // rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// A text field: up to its NUL, never past the field.
std::string text_at(std::span<const uint8_t> b, size_t at, size_t size) {
    // A field without a NUL gives its full size as text.
    const auto field = b.subspan(at, size);
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), end);
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put_u32(out, bits);
}
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    // Fills exactly `size` bytes and ends in a NUL: a 32-byte field keeps at most 31 characters,
    // and a shorter text is padded with zeros.
    for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() && i + 1 < size ? uint8_t(text[i]) : uint8_t{0});
}

// The "+"-separated names of an entry; an empty entry has none.
std::vector<std::string> split_entry(const std::string& entry) {
    // Keeps empty parts, so that positions stay in step with the flag bits: "a++c" gives "a", ""
    // and "c", with "c" at bit 2.
    std::vector<std::string> names;
    if (entry.empty()) return names;
    size_t start = 0;
    for (;;) {
        const size_t plus = entry.find('+', start);
        names.push_back(entry.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) return names;
        start = plus + 1;
    }
}

// `lstrcmpiA` ignores case, so file names match however they are written.
bool same_name(const std::string& a, const char* b) { return lstrcmpiA(a.c_str(), b) == 0; }

// Each name ends in a NUL, which makes `seen` the ready payload of a flag file.
void add_seen(const std::string& name) {
    g_data.seen += name;
    g_data.seen.push_back('\0');
}

// Where the file flag bit of `file` lives: the entry and its bit; -1 when no
// entry holds it. `what` names the caller in the log line of a ninth name.
struct flag_place_t {
    int entry = -1;
    uint8_t bit = 0;
};
flag_place_t find_place(const char* file, const char* what) {
    // Looks no further than the shorter list, so a found entry is a valid index into `flags` too.
    const size_t n = std::min(g_data.entries.size(), g_data.flags.size());
    for (size_t i = 0; i < n; ++i) {
        const std::vector<std::string> names = split_entry(g_data.entries[i]);
        for (size_t k = 0; k < names.size(); ++k) {
            // A flag byte has eight bits. A ninth name is logged and ends this entry, but the
            // search goes on with the next one.
            if (k >= 8) {
                DebugPrintA("Title: %s error: item(\"%s\") fname(\"%s\")", what, g_data.entries[i].c_str(), file);
                break;
            }
            // Names starting with "*" are never matched, yet they use up their bit: in "a+*b+c",
            // "c" has bit 2, the value 4. When a name stands in several entries, the first one
            // wins.
            if (!names[k].empty() && names[k][0] != '*' && same_name(names[k], file))
                return {static_cast<int>(i), static_cast<uint8_t>(1u << k)};
        }
    }
    return {};
}

// The shared walk of the full-completion operations: false (with the log
// lines of `what`) when the flags are short or an entry has a ninth name.
template <class Visit>
bool walk_all(const char* what, Visit visit) {
    // Without entries the answer is false, so an empty gallery never counts as complete.
    if (g_data.entries.empty()) return false;
    for (size_t i = 0; i < g_data.entries.size(); ++i) {
        if (i >= g_data.flags.size()) {
            DebugPrintA("Title: %s error: %d < %d", what, static_cast<int>(g_data.flags.size()), static_cast<int>(i));
            return false;
        }
        const std::vector<std::string> names = split_entry(g_data.entries[i]);
        if (names.size() > 8) {
            DebugPrintA("Title: %s error: item(\"%s\") %d", what, g_data.entries[i].c_str(), 0);
            return false;
        }
        for (size_t k = 0; k < names.size(); ++k) {
            // Starred names take no part, so they cannot hold back completion.
            if (!names[k].empty() && names[k][0] == '*') continue;
            // A `visit` that answers false ends the walk at once. What earlier visits changed
            // stays changed.
            if (!visit(i, static_cast<uint8_t>(1u << k), names[k])) return false;
        }
    }
    return true;
}

// The seed of a flag file only needs to vary between writes; a generator of
// the title's own keeps the game's shared random sequence untouched.
uint32_t next_seed() {
    static dunvel::xor128_engine engine;
    return engine.next();
}

}  // namespace

title_data_t& TitleData() { return g_data; }
void ResetTitleData() { g_data = title_data_t{}; }

// ---- formats ----

std::vector<std::string> ParseTitleTextRecords(std::span<const uint8_t> bytes) {
    std::vector<std::string> out;
    // Steps through whole records; a shorter rest at the end is dropped.
    for (size_t at = 0; at + kTitleTextRecordSize <= bytes.size(); at += kTitleTextRecordSize)
        out.push_back(text_at(bytes, at, kTitleTextRecordSize));
    return out;
}

std::vector<int32_t> ParseTitlePages(std::span<const uint8_t> bytes) {
    std::vector<int32_t> out;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) out.push_back(i32_at(bytes, at));
    return out;
}

// XORs the payload with a running key, so the same call with the same arguments both scrambles and
// restores. Form 0 is plain data; an unknown form answers false and leaves the payload alone.
bool ScrambleTitleFlags(std::span<uint8_t> payload, uint32_t form, uint32_t seed, uint32_t code) {
    if (form == 0) return true;
    if (form != 1 && form != 2) return false;
    uint32_t v = seed;
    // Only whole 32-bit words are changed; up to three bytes at the end stay as they are.
    const size_t words = payload.size() / 4;
    for (size_t i = 0; i < words; ++i) {
        // The key is altered at the first word and then every 256 words, before `code` is added.
        // With code 3, form 1 and seed 5 start from 0 and give 3, 6, 9; form 2 and seed 0 start
        // from 0xFFFFFFFF and wrap to 2, then 5.
        if (i % 256 == 0) v = form == 2 ? ~v : (v == 0 ? 1u : 0u);
        v += code;
        uint8_t* w = payload.data() + 4 * i;
        for (int b = 0; b < 4; ++b) w[b] ^= static_cast<uint8_t>(v >> (8 * b));
    }
    return true;
}

// Layout: the form number 2, the seed, then the scrambled names. The first eight bytes stay
// readable because the reader needs them to undo the rest.
std::vector<uint8_t> BuildTitleFlagFile(const std::string& seen, uint32_t seed, uint32_t code) {
    std::vector<uint8_t> out;
    put_u32(out, 2);
    put_u32(out, seed);
    out.insert(out.end(), seen.begin(), seen.end());
    (void)ScrambleTitleFlags(std::span<uint8_t>(out).subspan(8), 2, seed, code);
    return out;
}

// Marks every name of a flag file that still belongs to an entry. `file` is taken by value because
// it is descrambled in place.
bool ApplyTitleFlagFile(std::vector<uint8_t> file, uint32_t code) {
    // Too short for the eight header bytes and a one-letter name with its NUL: treated as a file
    // with nothing in it, not as an error.
    if (file.size() < 10) return true;
    const std::span<uint8_t> payload = std::span<uint8_t>(file).subspan(8);
    if (!ScrambleTitleFlags(payload, u32_at(file, 0), u32_at(file, 4), code)) return false;
    // Names run to their NUL; an unterminated tail is no name.
    size_t at = 0;
    while (at < payload.size()) {
        const auto end = std::find(payload.begin() + static_cast<std::ptrdiff_t>(at), payload.end(), uint8_t{0});
        if (end == payload.end()) break;
        // Saving is off during the replay; otherwise each name would write the file again while
        // only part of the list is back. A name no entry holds is refused and so does not return
        // to `seen`.
        const std::string name(payload.begin() + static_cast<std::ptrdiff_t>(at), end);
        (void)Title::SetMeFlag(name.c_str(), false);
        at = static_cast<size_t>(end - payload.begin()) + 1;
    }
    return true;
}

// Reads the fields at fixed offsets: the three 32-byte image names fill 4 to 99, twelve numbers
// follow up to 147, and the last field ends at 252. `write` must put out the same fields in the
// same order.
title_item_record_t title_item_record_t::parse(std::span<const uint8_t, kTitleItemRecordSize> b) {
    title_item_record_t r;
    r.id = i32_at(b, 0);
    for (int k = 0; k < 3; ++k) r.images[k] = text_at(b, 4 + 32 * size_t(k), 32);
    r.layer = i32_at(b, 100);
    r.style = i32_at(b, 104);
    r.columns = i32_at(b, 108);
    r.rows = i32_at(b, 112);
    r.max_cells = i32_at(b, 116);
    r.arrangement = i32_at(b, 120);
    r.cell_width = i32_at(b, 124);
    r.cell_height = i32_at(b, 128);
    r.step_x = i32_at(b, 132);
    r.step_y = i32_at(b, 136);
    r.x = i32_at(b, 140);
    r.y = i32_at(b, 144);
    // The positions are stored as x, y pairs of eight bytes, one pair per image: image 1 has its x
    // at 156 and its y at 160.
    for (int k = 0; k < 3; ++k) {
        r.image_x[k] = i32_at(b, 148 + 8 * size_t(k));
        r.image_y[k] = i32_at(b, 152 + 8 * size_t(k));
    }
    r.script = text_at(b, 172, 32);
    r.label = text_at(b, 204, 32);
    r.click_id = i32_at(b, 236);
    r.right_click_id = i32_at(b, 240);
    r.show = i32_at(b, 244);
    r.page_filter = i32_at(b, 248);
    return r;
}

// Appends the fields in the order `parse` reads them, without offsets, so a field added or moved
// here shifts everything behind it.
void title_item_record_t::write(std::vector<uint8_t>& out) const {
    put_u32(out, uint32_t(id));
    for (const std::string& image : images) put_text(out, image, 32);
    for (int32_t v : {layer, style, columns, rows, max_cells, arrangement, cell_width, cell_height, step_x, step_y, x, y})
        put_u32(out, uint32_t(v));
    for (int k = 0; k < 3; ++k) {
        put_u32(out, uint32_t(image_x[k]));
        put_u32(out, uint32_t(image_y[k]));
    }
    put_text(out, script, 32);
    put_text(out, label, 32);
    for (int32_t v : {click_id, right_click_id, show, page_filter}) put_u32(out, uint32_t(v));
}

// Eight 4-byte fields, then four floats from offset 32, 48 bytes in all; `write` mirrors the
// order.
title_track_t title_track_t::parse(std::span<const uint8_t, kTitleTrackRecordSize> b) {
    title_track_t t;
    t.item_id = i32_at(b, 0);
    t.state_mask = u32_at(b, 4);
    t.delay = f32_at(b, 8);
    t.duration = f32_at(b, 12);
    t.elapsed = f32_at(b, 16);
    t.kind = i32_at(b, 20);
    t.easing = i32_at(b, 24);
    t.reverse = i32_at(b, 28);
    for (int k = 0; k < 4; ++k) t.values[k] = f32_at(b, 32 + 4 * size_t(k));
    return t;
}

void title_track_t::write(std::vector<uint8_t>& out) const {
    put_u32(out, uint32_t(item_id));
    put_u32(out, state_mask);
    put_f32(out, delay);
    put_f32(out, duration);
    put_f32(out, elapsed);
    put_u32(out, uint32_t(kind));
    put_u32(out, uint32_t(easing));
    put_u32(out, uint32_t(reverse));
    for (float v : values) put_f32(out, v);
}

std::vector<title_item_record_t> ParseTitleItems(std::span<const uint8_t> bytes) {
    std::vector<title_item_record_t> out;
    for (size_t at = 0; at + kTitleItemRecordSize <= bytes.size(); at += kTitleItemRecordSize)
        out.push_back(title_item_record_t::parse(bytes.subspan(at).first<kTitleItemRecordSize>()));
    return out;
}

std::vector<title_track_t> ParseTitleTracks(std::span<const uint8_t> bytes) {
    std::vector<title_track_t> out;
    for (size_t at = 0; at + kTitleTrackRecordSize <= bytes.size(); at += kTitleTrackRecordSize)
        out.push_back(title_track_t::parse(bytes.subspan(at).first<kTitleTrackRecordSize>()));
    return out;
}

// ---- files ----

namespace {
std::u16string data_path(const char* name) {
    const char* path = MakePathA(4, name ? name : "");
    // An empty result stands for "no path"; the callers test for it before they touch any file.
    return path && *path ? MultiByteToWString(path, -1, &MultiByteToWideChar, 0) : std::u16string();
}
}  // namespace

bool TitleDataFileExists(const char* name) {
    const std::u16string path = data_path(name);
    if (path.empty()) return false;
    int where = 0;
    ArchiveFindData found{};
    return FindFile(path.c_str(), &where, &found) != 0;
}

bool ReadTitleDataFile(const char* name, std::vector<uint8_t>& out) {
    const std::u16string path = data_path(name);
    if (path.empty()) return false;
    DWORD size = 0;
    void* data = LoadFile(path.c_str(), &size, 0);
    if (!data) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    // Copied out first, since the loaded block has to be given back with `LocalFree`. `out` keeps
    // its old content when the load fails.
    out.assign(p, p + size);
    LocalFree(data);
    return true;
}

bool LoadTitleScrambleCode(const char* name) {
    std::vector<uint8_t> bytes;
    if (!ReadTitleDataFile(name, bytes) || bytes.size() < 4) {
        DebugPrintA("Title: LoadScranbleCode error.");
        return false;
    }
    // The first four bytes are the code. A code of 0 counts as not loaded for `LoadTitleFlags` and
    // `SaveTitleFlags`.
    g_data.scramble_code = u32_at(bytes, 0);
    return true;
}

bool LoadTitleNames(const char* name) {
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    if (ReadTitleDataFile(name, bytes)) names = ParseTitleTextRecords(bytes);
    if (names.empty()) {
        DebugPrintA("Title: LoadName error.");
        return false;
    }
    g_data.entries = std::move(names);
    return true;
}

bool LoadTitleBalloon(const char* name) {
    // Balloon texts are optional: no file is a success and keeps the texts already there, while a
    // file without one whole record is an error.
    if (!TitleDataFileExists(name)) return true;
    std::vector<uint8_t> bytes;
    std::vector<std::string> texts;
    if (ReadTitleDataFile(name, bytes)) texts = ParseTitleTextRecords(bytes);
    if (texts.empty()) {
        DebugPrintA("Title: LoadBalloon error.");
        return false;
    }
    g_data.balloons = std::move(texts);
    return true;
}

// A failed load keeps the gallery entries: dropping them would lose the
// seen files of the run.
bool LoadTitlePages(const char* name) {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> pages;
    if (ReadTitleDataFile(name, bytes)) pages = ParseTitlePages(bytes);
    if (pages.empty()) {
        DebugPrintA("Title: LoadPage error.");
        return false;
    }
    // The list only grows, so modes beyond the ones in the file keep their maximum.
    if (g_data.page_max.size() < pages.size()) g_data.page_max.resize(pages.size(), 0);
    std::copy(pages.begin(), pages.end(), g_data.page_max.begin());
    // No mode is chosen after a load, and the page functions do nothing until one is set.
    g_data.mode = -1;
    return true;
}

bool LoadTitleFlags(int32_t number) {
    const char16_t* path = MakePathW(1, number);
    g_data.flag_path = path ? path : u"";
    // Cleared before the checks, so a failed load leaves no names from the previous file to be
    // saved to the new path.
    g_data.seen.clear();
    if (g_data.entries.empty() || g_data.scramble_code == 0) {
        g_data.flags.clear();
        DebugPrintA("Title: LoadFlag error.");
        return false;
    }
    // Every flag starts unset, and that is also the state left when there is no flag file yet,
    // which counts as success.
    g_data.flags.assign(g_data.entries.size(), 0);
    if (g_data.flag_path.empty()) return true;
    DWORD size = 0;
    void* data = nullptr;
    {
        int where = 0;
        ArchiveFindData found{};
        if (FindFile(g_data.flag_path.c_str(), &where, &found)) data = LoadFile(g_data.flag_path.c_str(), &size, 0);
    }
    if (!data) return true;
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> file(p, p + size);
    LocalFree(data);
    if (file.size() < 10) return true;
    if (!ApplyTitleFlagFile(std::move(file), g_data.scramble_code)) {
        DebugPrintA("Title: LoadFlag error.");
        return false;
    }
    (void)SaveTitleFlags();
    return true;
}

bool SaveTitleFlags() {
    // With nothing seen no file is written, so an existing one is not replaced by an empty list.
    if (g_data.seen.empty() || g_data.scramble_code == 0 || g_data.flag_path.empty()) return false;
    const std::vector<uint8_t> file = BuildTitleFlagFile(g_data.seen, next_seed(), g_data.scramble_code);
    return SaveFileBuffer(g_data.flag_path.c_str(), file.data(), static_cast<DWORD>(file.size()), true) != 0;
}

// ---- flags ----

namespace Title {

// Marks `file` as seen. True means that an entry holds the name, whether or not its flag was new;
// false means a null, empty, starred or unknown name.
bool SetMeFlag(const char* file, bool save) {
    if (g_data.entries.empty() || !file || !*file || *file == '*') return false;
    const flag_place_t place = find_place(file, "SetMeFlag");
    if (place.entry < 0) return false;
    uint8_t& flags = g_data.flags[size_t(place.entry)];
    // An already set flag returns early, which keeps the name from entering `seen` twice and
    // spares a write.
    if (flags & place.bit) return true;
    flags |= place.bit;
    add_seen(file);
    if (save) (void)SaveTitleFlags();
    return true;
}

bool FindFlag(const char* file) {
    if (g_data.entries.empty() || !file || !*file || *file == '*') return false;
    const flag_place_t place = find_place(file, "FindFlag");
    return place.entry >= 0 && (g_data.flags[size_t(place.entry)] & place.bit) != 0;
}

bool SetFullCompFlag(bool save) {
    const bool ok = walk_all("SetFullCompFlag", [](size_t i, uint8_t bit, const std::string& name) {
        // Only bits that were still clear add their name, so `seen` gains no second copy of names
        // already recorded.
        if (!(g_data.flags[i] & bit)) {
            g_data.flags[i] |= bit;
            add_seen(name);
        }
        return true;
    });
    if (!ok) return false;
    // Saved once after the walk, not once per name.
    if (save) (void)SaveTitleFlags();
    return true;
}

// Sets the bytes in memory and leaves `seen` alone, so the opened names are not part of what is
// saved.
void OpenAllFlags() { std::fill(g_data.flags.begin(), g_data.flags.end(), uint8_t{0xFF}); }

}  // namespace Title

bool CheckFullCompFlag() {
    // Stops at the first clear bit. Missing flags or an entry with too many names also answer
    // false.
    return walk_all("CheckFullCompFlag",
                    [](size_t i, uint8_t bit, const std::string&) { return (g_data.flags[i] & bit) != 0; });
}

// ---- pages ----

void set_title_page(int32_t page) {
    if (g_data.mode < 0) return;
    // Grows the list up to the current mode; modes in between start at page 0. `page` itself is
    // not checked against the maximum.
    if (g_data.pages.size() < size_t(g_data.mode) + 1) g_data.pages.resize(size_t(g_data.mode) + 1, 0);
    g_data.pages[size_t(g_data.mode)] = page;
}

void step_title_page(int32_t delta) {
    const int32_t m = g_data.mode;
    // A maximum of -1 marks a mode whose pages do not step.
    if (m < 0 || size_t(m) >= g_data.page_max.size() || g_data.page_max[size_t(m)] == -1) return;
    const int32_t max = g_data.page_max[size_t(m)];
    const int32_t p = current_title_page() + delta;
    // Pages run from 1 to `max` and wrap at both ends: with a maximum of 5, forward from 5 gives 6
    // and so 1, back from 1 gives 0 and so 5.
    set_title_page(p <= 0 ? max : p > max ? 1 : p);
}

int32_t current_title_page() {
    const int32_t m = g_data.mode;
    // -1 says that no page was ever stored for this mode, or that no mode is chosen.
    if (m < 0 || size_t(m) >= g_data.pages.size()) return -1;
    return g_data.pages[size_t(m)];
}
