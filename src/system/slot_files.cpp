/*
 * Keeps a slot's body (.dat) and thumbnail (.bmp) in step with each other and with the slot table
 * while slots are copied, swapped and deleted. A thumbnail is a BMP with an info block before its
 * pixels; SaveSnapshotFile puts the block in, and load_slot_thumbnail checks it and cuts it out
 * before decoding. The block names its slot, so a thumbnail that changes slots passes through
 * retag_thumbnail. Copy and swap prepare work files first, touch the real files last and put the
 * old ones back if that fails.
 */
#include "system/slot_files.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/byte_io.h"
#include "engine/savefile.h"
#include "engine/system.h"
#include "platform/d3dx9/d3dx9_tex_save.h"
#include "platform/win32.h"
#include "platform/win32/win32_file_errors.h"
#include "system/save_data.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace slot_files_detail {

// Lead bytes of the two-byte characters in code page 932. The half-width katakana lie in the gap
// between the two ranges and are single bytes.
bool is_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Errors that can pass once the file is let go elsewhere. Another error ends the retry loops at
// once.
bool retryable(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// Ten tries have nine pauses between them, so a file that stays locked holds the caller up for
// about 450 ms.
constexpr int kAttempts = 10;
constexpr DWORD kRetryPauseMs = 50;

// Little-endian and without a bounds check: callers first make sure that four bytes exist from
// `at` on.
uint32_t u32_at(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void put_u32(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}

// The whole loose file; false when it is missing or unreadable.
bool read_whole(const char16_t* path, std::vector<uint8_t>& out) {
    out.clear();
    DWORD size = 0;
    void* block = LoadFile(path, &size, 0);
    if (!block) return false;
    const auto* p = static_cast<const uint8_t*>(block);
    out.assign(p, p + size);
    // The bytes are copied by now, so the caller has no block to free.
    LocalFree(block);
    return true;
}

bool file_exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Without an app the answer is D3DFMT_UNKNOWN, which sixteen_bit() rejects, so load_slot_thumbnail
// then starts with R8G8B8.
uint32_t device_display_format() {
    const D3DApp* app = D3DApp::instance();
    return app ? uint32_t(app->present_parameters.BackBufferFormat) : uint32_t(D3DFMT_UNKNOWN);
}

display_format_query_t g_display_format = &device_display_format;

bool sixteen_bit(D3DFORMAT format) {
    return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}

// A text of code page 932 stepped character by character: a lead byte with
// nothing after it ends the text.
size_t next_char(std::string_view text, size_t at) {
    // The second byte of a pair can equal an ASCII sign: 0x83 0x5B is one character, and a search
    // byte by byte would take its 0x5B for "[".
    if (is_lead(uint8_t(text[at]))) return at + 1 < text.size() ? at + 2 : text.size();
    return at + 1;
}

// The first `c` at or after `from` at a character start; npos when none.
size_t find_char(std::string_view text, char c, size_t from) {
    // `from` must be a character start itself, or the steps fall out of line with the pairs. A
    // `from` past the end gives npos.
    for (size_t at = from; at < text.size(); at = next_char(text, at))
        if (text[at] == c) return at;
    return std::string_view::npos;
}

// The body, thumbnail and record of a slot, by value for the rollback.
struct slot_paths_t {
    std::u16string body, snap;
    explicit slot_paths_t(int slot) : body(slot_file_path(slot, u".dat")), snap(slot_file_path(slot, u".bmp")) {}
};

// Work files have extensions of their own, such as .snap.wrk, which keep them apart from a slot's
// .dat and .bmp.
std::u16string work(std::u16string_view extension) { return slot_file_path(kSlotWorkNumber, extension); }

}  // namespace slot_files_detail


// Slots count from 0 and files from 1, so slot 0 is file 1. Numbers from kSlotWorkNumber on stay
// as they are.
int slot_file_number(int slot) { return slot < kSlotWorkNumber ? slot + 1 : slot; }

std::u16string slot_file_path(int slot, std::u16string_view extension) {
    using namespace slot_files_detail;
    std::u16string path = save_file_path(slot_file_number(slot));
    const size_t name = path.find_last_of(u"\\/");
    const size_t dot = path.find_last_of(u'.');
    // Only a dot after the last separator starts an extension. In `a.b\c` the dot belongs to the
    // folder, and cutting there would leave `a`.
    if (dot != std::u16string::npos && (name == std::u16string::npos || dot > name)) path.resize(dot);
    path.append(extension);
    return path;
}

// `out` needs room for kThumbnailInfoSize bytes. The offsets are the file format and must match
// those in parse().
void thumbnail_info_t::write(uint8_t* out) const {
    using namespace slot_files_detail;
    put_u32(out + 0, magic);
    put_u32(out + 4, size);
    put_u32(out + 8, version);
    put_u32(out + 12, static_cast<uint32_t>(slot));
    put_u32(out + 16, flags);
    std::memcpy(out + 20, text.data(), text.size());
    put_u32(out + 128, crc);
}

thumbnail_info_t thumbnail_info_t::parse(std::span<const uint8_t, kThumbnailInfoSize> in) {
    using namespace slot_files_detail;
    thumbnail_info_t info;
    info.magic = u32_at(in, 0);
    info.size = u32_at(in, 4);
    info.version = u32_at(in, 8);
    info.slot = static_cast<int32_t>(u32_at(in, 12));
    info.flags = u32_at(in, 16);
    std::memcpy(info.text.data(), in.data() + 20, info.text.size());
    info.crc = u32_at(in, 128);
    return info;
}

thumbnail_info_t make_thumbnail_info(int slot, const char* text, bool flag) {
    using namespace slot_files_detail;
    thumbnail_info_t info;
    info.slot = slot;
    info.flags = flag ? 1u : 0u;
    set_field_text(info.text.data(), kThumbnailTextBytes + 1, text ? std::string_view(text) : std::string_view());
    // The checksum is taken from written bytes, so the block is written once before `crc` has its
    // value. The reader computes it with the field filled in, so the checksum must not depend on
    // the bytes at 128.
    uint8_t block[kThumbnailInfoSize];
    info.write(block);
    info.crc = Crc32Block128(block);
    return info;
}

bool thumbnail_block_offset(std::span<const uint8_t> file, size_t& offset) {
    using namespace slot_files_detail;
    if (file.size() <= 54) return false;
    // The block follows the 14-byte file header, the info header, whose size is at 14, and the
    // palette. With a 40-byte info header, 24 bits per pixel have no palette and give 14 + 40 =
    // 54, while 8 bits give 54 + 256 * 4 = 1078. The sum is 64-bit so that a huge header size
    // cannot wrap past the check.
    const uint64_t header = u32_at(file, 14);
    const unsigned bits = unsigned(file[28]) | unsigned(file[29]) << 8;
    const uint64_t palette = bits < 9 ? (uint64_t{1} << bits) * 4 : 0;
    const uint64_t at = 14 + header + palette;
    if (at + kThumbnailInfoSize > file.size()) return false;
    offset = static_cast<size_t>(at);
    return true;
}

// `out` is written only on success. The slot number is part of the test, so a thumbnail put under
// another slot's name is refused until retag_thumbnail has changed its number.
bool read_thumbnail_block(std::span<const uint8_t> file, int slot, thumbnail_info_t& out) {
    using namespace slot_files_detail;
    size_t at = 0;
    if (!thumbnail_block_offset(file, at)) return false;
    const auto block = file.subspan(at).first<kThumbnailInfoSize>();
    const thumbnail_info_t info = thumbnail_info_t::parse(block);
    if (info.magic != kThumbnailMagic || info.size != kThumbnailInfoSize || info.version != 2 || info.slot != slot)
        return false;
    if (info.crc != Crc32Block128(block.data())) return false;
    out = info;
    return true;
}

// Undoes the insertion made by WriteThumbnailWithInfo: pixels that start at 54 +
// kThumbnailInfoSize start at 54 again. An empty result means that the pixel offset does not fit
// the file.
std::vector<uint8_t> plain_bmp(std::span<const uint8_t> file) {
    using namespace slot_files_detail;
    if (file.size() < 14) return {};
    const uint32_t old_offset = u32_at(file, 10);
    // The lower bound keeps the 14-byte file header, and with it the offset field at 10, in the
    // part that is copied. The upper bound keeps both copies inside the file.
    if (old_offset < kThumbnailInfoSize + 14 || old_offset > file.size()) return {};
    const uint32_t offset = old_offset - uint32_t(kThumbnailInfoSize);
    std::vector<uint8_t> out(file.begin(), file.begin() + offset);
    out.insert(out.end(), file.begin() + old_offset, file.end());
    put_u32(out.data() + 10, offset);
    return out;
}

// Given a path, each failure also deletes the file there, so that an older picture is not left to
// pass for the new one.
bool WriteThumbnailWithInfo(const char16_t* path, int slot, const char* text, uint8_t* bmp, size_t size, bool flag) {
    using namespace slot_files_detail;
    if (!path || !*path) return false;
    if (!bmp || size <= 54) {
        (void)DeleteFileW(path);
        return false;
    }
    const uint32_t old_offset = u32_at(std::span<const uint8_t>(bmp, size), 10);
    // Pixels said to start past the end: no picture worth keeping.
    if (old_offset > size || old_offset < 14 || size > 0xFFFFFFFFu - kThumbnailInfoSize) {
        (void)DeleteFileW(path);
        return false;
    }
    uint8_t block[kThumbnailInfoSize];
    make_thumbnail_info(slot, text, flag).write(block);
    // This changes the caller's buffer: a second call with the same `bmp` would move the offset
    // twice.
    put_u32(bmp + 10, old_offset + uint32_t(kThumbnailInfoSize));

    std::vector<uint8_t> out;
    out.reserve(size + kThumbnailInfoSize);
    // The block goes in where the pixels began, while thumbnail_block_offset looks right behind
    // the palette. The two places agree only for a BMP whose pixels follow the palette without a
    // gap.
    out.insert(out.end(), bmp, bmp + old_offset);
    out.insert(out.end(), block, block + kThumbnailInfoSize);
    out.insert(out.end(), bmp + old_offset, bmp + size);
    if (SaveFileBuffer(path, out.data(), static_cast<DWORD>(out.size()), false)) return true;
    (void)DeleteFileW(path);
    return false;
}

// Returns 0 when the thumbnail is written, otherwise 2. Without a texture, or when the conversion
// fails, the slot's old thumbnail is deleted.
int SaveSnapshotFile(int slot, D3DTexture* texture, bool flag, const char* text) {
    using namespace slot_files_detail;
    const std::u16string path = slot_file_path(slot, u".bmp");
    (void)SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!texture || !texture->texture) {
        (void)DeleteFileW(path.c_str());
        return 2;
    }
    ID3DXBuffer* buffer = nullptr;
    if (FAILED(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_BMP, texture->texture, nullptr)) || !buffer) {
        if (buffer) buffer->Release();
        (void)DeleteFileW(path.c_str());
        return 2;
    }
    const bool written = WriteThumbnailWithInfo(path.c_str(), slot, text, static_cast<uint8_t*>(buffer->GetBufferPointer()),
                                                buffer->GetBufferSize(), flag);
    buffer->Release();
    return written ? 0 : 2;
}

// Also true when there was no thumbnail, since delete_file_retry counts a missing file as deleted.
bool delete_slot_thumbnail(int slot) { return delete_file_retry(slot_file_path(slot, u".bmp").c_str()) == 0; }

// Returns 0 for a valid thumbnail, otherwise 1; each of the three outputs may be null. Flag and
// text are set before the picture is decoded, so they can be filled even when the result is 1.
int load_slot_thumbnail(int slot, D3DTexture** texture, bool* flag, std::string* text) {
    using namespace slot_files_detail;
    if (texture) *texture = nullptr;
    if (text) text->clear();
    const std::u16string path = slot_file_path(slot, u".bmp");
    ArchiveFindData found;
    int where = 0;
    if (!FindFile(path.c_str(), &where, &found)) return 1;
    std::vector<uint8_t> bytes;
    if (!read_whole(path.c_str(), bytes) || bytes.size() <= 54) return 1;
    thumbnail_info_t info;
    if (!read_thumbnail_block(bytes, slot, info)) return 1;
    // Pixels said to lie where the file has none make the thumbnail invalid.
    const std::vector<uint8_t> plain = plain_bmp(bytes);
    if (plain.empty()) return 1;
    if (text) *text = clean_thumbnail_text(field_text(info.text.data(), info.text.size()));
    if (flag) *flag = (info.flags & 1) != 0;

    // Formats are tried in order until one works. A 16-bit display gets X1R5G5B5 first; the others
    // begin with R8G8B8.
    D3DFORMAT formats[3];
    size_t count = 0;
    if (sixteen_bit(D3DFORMAT(g_display_format()))) formats[count++] = D3DFMT_X1R5G5B5;
    formats[count++] = D3DFMT_R8G8B8;
    formats[count++] = D3DFMT_UNKNOWN;  // the file's own

    // The mode outlives this call, so it is put back after the loop. Leave the loop with break,
    // not return, or 3 would stay set.
    const int saved_mode = TextureLoadMode;
    TextureLoadMode = 3;
    D3DTexture* made = nullptr;
    for (size_t i = 0; i < count && !made; ++i) {
        D3DTexture* t = D3DTexture::New();
        if (!t) break;
        if (SUCCEEDED(t->Create(plain.data(), static_cast<UINT>(plain.size()), 0, formats[i], D3DPOOL_DEFAULT,
                                "thumbnail")))
            made = t;
        else
            t->Release();
    }
    TextureLoadMode = saved_mode;
    if (!made) return 1;
    clamp_thumbnail_aspect(made);
    // The caller takes over the reference and must release it. With nowhere to put the texture, it
    // is released here.
    if (texture) *texture = made;
    else made->Release();
    return 0;
}

// Null brings back the device's own query. The previous one is returned so that the caller can
// restore it.
display_format_query_t set_display_format_query(display_format_query_t query) {
    using namespace slot_files_detail;
    const display_format_query_t previous = g_display_format;
    g_display_format = query ? query : &device_display_format;
    return previous;
}

void clamp_thumbnail_aspect(D3DTexture* texture) {
    using namespace slot_files_detail;
    if (!texture) return;
    // Caps the height at 16:9 of the width: at width 320 the limit is 320 * 720 / 1280 = 180, so
    // 240 becomes 180 and 160 stays.
    texture->image_height = std::min(texture->image_height, texture->image_width * 720 / 1280);
}

// The passes run in a fixed order: ruby, tags, line breaks. Ruby comes first and leaves a tag
// inside a base for the next pass: "{[r]x/y}z" becomes "[r]xz", then "xz".
std::string clean_thumbnail_text(std::string_view text) {
    using namespace slot_files_detail;
    // A lead byte with nothing after it is no character.
    size_t end = 0;
    while (end < text.size()) {
        const size_t next = next_char(text, end);
        if (next - end == 1 && is_lead(uint8_t(text[end]))) break;
        end = next;
    }
    text = text.substr(0, end);

    // Ruby: "{base/reading}" keeps the base; a group without "/" goes.
    std::string ruby;
    for (size_t at = 0; at < text.size();) {
        if (text[at] != '{') {
            const size_t next = next_char(text, at);
            ruby.append(text.substr(at, next - at));
            at = next;
            continue;
        }
        const size_t close = find_char(text, '}', at + 1);
        const size_t slash = find_char(text, '/', at + 1);
        if (close == std::string_view::npos) {
            // An unclosed group ends the text but keeps what stands before its slash: "a{b/c" and
            // "a{b" both give "ab".
            ruby.append(text.substr(at + 1, slash == std::string_view::npos ? std::string_view::npos : slash - at - 1));
            break;
        }
        // Only a slash inside the group counts. In "{x}a/b" it comes after the brace, so the group
        // goes and "a/b" stays.
        if (slash != std::string_view::npos && slash < close) ruby.append(text.substr(at + 1, slash - at - 1));
        at = close + 1;
    }

    // Tags: "[...]" goes; an open "[" ends the text.
    std::string tags;
    for (size_t at = 0; at < ruby.size();) {
        if (ruby[at] == '[') {
            const size_t close = find_char(ruby, ']', at + 1);
            if (close == std::string_view::npos) break;
            at = close + 1;
            continue;
        }
        const size_t next = next_char(ruby, at);
        tags.append(ruby, at, next - at);
        at = next;
    }

    std::string out;
    for (size_t at = 0; at < tags.size();) {
        const size_t next = next_char(tags, at);
        if (!(next - at == 1 && (tags[at] == '\r' || tags[at] == '\n'))) out.append(tags, at, next - at);
        at = next;
    }
    return out;
}

// Returns 0 when the file is gone, even if it never existed, 3 for a null or empty path, and
// otherwise the last Windows error, or -1 if there was none. The attributes are reset before each
// try because DeleteFileW fails on a read-only file.
int delete_file_retry(const char16_t* path) {
    using namespace slot_files_detail;
    if (!path || !*path) return 3;
    DWORD last = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        (void)SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileW(path)) return 0;
        last = GetLastError();
        if (last == ERROR_FILE_NOT_FOUND || last == ERROR_PATH_NOT_FOUND) return 0;
        if (!retryable(last)) break;
        if (attempt + 1 < kAttempts) Sleep(kRetryPauseMs);
    }
    return last ? static_cast<int>(last) : -1;
}

// Makes the target match the source in existence as well as content: with no source, the target is
// deleted and that counts as success. The rollbacks rely on this, since a slot that had no file
// must end up without one again.
bool copy_file_retry(const char16_t* target, const char16_t* source) {
    using namespace slot_files_detail;
    if (!target || !*target || !source || !*source) return false;
    (void)SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
    DWORD last = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (CopyFileW(source, target, FALSE)) return true;
        last = GetLastError();
        // After the tenth try the loop ends with the lock error still in `last`, so the result is
        // false.
        if (retryable(last)) {
            if (attempt + 1 < kAttempts) Sleep(kRetryPauseMs);
            continue;
        }
        if (last == ERROR_FILE_NOT_FOUND) break;
        // The source went away under another error: its absence is copied.
        if (GetFileAttributesW(source) == INVALID_FILE_ATTRIBUTES) return delete_file_retry(target) == 0;
        break;
    }
    return last == ERROR_FILE_NOT_FOUND && delete_file_retry(target) == 0;
}

// A missing file gives true, and one whose block does not fit `old_slot` is deleted, also with
// true, so a slot without a usable thumbnail can still be copied or swapped. False means an empty
// path or a file that is unreadable or too short.
bool retag_thumbnail(const char16_t* path, int new_slot, int old_slot) {
    using namespace slot_files_detail;
    if (!path || !*path) return false;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return true;
    std::vector<uint8_t> bytes;
    if (!read_whole(path, bytes) || bytes.size() < 55) return false;
    thumbnail_info_t info;
    size_t at = 0;
    if (!read_thumbnail_block(bytes, old_slot, info) || !thumbnail_block_offset(bytes, at)) {
        (void)SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        (void)delete_file_retry(path);
        return true;
    }
    // The checksum must cover the new number, so the block is written, the checksum taken from
    // those bytes, and the block written again with it. Text and flags carry over from the old
    // block.
    info.slot = new_slot;
    info.write(bytes.data() + at);
    info.crc = Crc32Block128(bytes.data() + at);
    info.write(bytes.data() + at);
    if (!SaveFileBuffer(path, bytes.data(), static_cast<DWORD>(bytes.size()), true)) {
        (void)SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        (void)delete_file_retry(path);
    }
    return true;
}

// The source may be a normal or an Auto slot, the target only a normal one. Copying a used slot
// onto itself succeeds without touching a file.
bool copy_save_slot(int target, int source) {
    using namespace slot_files_detail;
    scan_save_slots(false);
    auto& slots = SaveSlots();
    if (source < 0 || source >= kInterruptSlot || target < 0 || target >= kFirstAutoSlot) return false;
    if (!slots[size_t(source)].used) return false;
    if (source == target) return true;

    const slot_paths_t from(source), to(target);
    const std::u16string wrk = work(u".snap.wrk"), body_bak = work(u".body.bak"), snap_bak = work(u".snap.bak");
    const save_slot_t kept = slots[size_t(target)];

    // The target's real files are only read in this chain, so a failure here needs no rollback. If
    // the source has no thumbnail, `wrk` ends up missing too, and copying it later removes the
    // target's old one.
    bool done = copy_file_retry(body_bak.c_str(), to.body.c_str()) && copy_file_retry(snap_bak.c_str(), to.snap.c_str()) &&
                copy_file_retry(wrk.c_str(), from.snap.c_str()) && retag_thumbnail(wrk.c_str(), target, source);
    if (done) {
        // The thumbnail comes from `wrk`, which carries the target's number. The table entry
        // changes only once both files are in place.
        if (copy_file_retry(to.body.c_str(), from.body.c_str()) && copy_file_retry(to.snap.c_str(), wrk.c_str())) {
            slots[size_t(target)] = slots[size_t(source)];
        } else {
            (void)copy_file_retry(to.body.c_str(), body_bak.c_str());
            (void)copy_file_retry(to.snap.c_str(), snap_bak.c_str());
            slots[size_t(target)] = kept;
            done = false;
        }
    }
    // Must come after the rollback, which reads the backups.
    for (const std::u16string* p : {&body_bak, &snap_bak, &wrk}) (void)delete_file_retry(p->c_str());
    return done;
}

// One of the two slots may be unused. Files it lacks are passed on as missing, so the other slot
// loses its own.
bool swap_save_slots(int first, int second) {
    using namespace slot_files_detail;
    scan_save_slots(false);
    auto& slots = SaveSlots();
    if (first < 0 || first >= kFirstAutoSlot || second < 0 || second >= kFirstAutoSlot) return false;
    if (!slots[size_t(first)].used && !slots[size_t(second)].used) return false;
    if (first == second) return true;

    const slot_paths_t a(first), b(second);
    // Each work file is named after the slot that will receive it: a_body holds the body of `b`,
    // and b_body that of `a`. The rollback therefore takes the old files of `a` from the b_ names
    // and the other way round.
    const std::u16string a_body = work(u".a.body.bak"), a_snap = work(u".a.snap.bak"), a_wrk = work(u".a.snap.wrk");
    const std::u16string b_body = work(u".b.body.bak"), b_snap = work(u".b.snap.bak"), b_wrk = work(u".b.snap.wrk");
    // Copies, not references: the first assignment to the table overwrites an entry that the
    // second still needs.
    const save_slot_t kept_first = slots[size_t(first)], kept_second = slots[size_t(second)];

    // The real files are only read here. Retagging works on separate wrk copies, because the
    // rollback needs the thumbnails with their old numbers.
    bool done = copy_file_retry(b_body.c_str(), a.body.c_str()) && copy_file_retry(a_body.c_str(), b.body.c_str()) &&
                copy_file_retry(b_snap.c_str(), a.snap.c_str()) && copy_file_retry(a_snap.c_str(), b.snap.c_str()) &&
                copy_file_retry(a_wrk.c_str(), a_snap.c_str()) && copy_file_retry(b_wrk.c_str(), b_snap.c_str()) &&
                retag_thumbnail(a_wrk.c_str(), first, second) && retag_thumbnail(b_wrk.c_str(), second, first);
    if (done) {
        if (copy_file_retry(a.body.c_str(), a_body.c_str()) && copy_file_retry(b.body.c_str(), b_body.c_str()) &&
            copy_file_retry(a.snap.c_str(), a_wrk.c_str()) && copy_file_retry(b.snap.c_str(), b_wrk.c_str())) {
            slots[size_t(first)] = kept_second;
            slots[size_t(second)] = kept_first;
        } else {
            (void)copy_file_retry(a.body.c_str(), b_body.c_str());
            (void)copy_file_retry(b.body.c_str(), a_body.c_str());
            (void)copy_file_retry(a.snap.c_str(), b_snap.c_str());
            (void)copy_file_retry(b.snap.c_str(), a_snap.c_str());
            slots[size_t(first)] = kept_first;
            slots[size_t(second)] = kept_second;
            done = false;
        }
    }
    for (const std::u16string* p : {&a_body, &b_body, &a_snap, &b_snap}) (void)delete_file_retry(p->c_str());
    return done;
}

// Takes normal slots only. The body decides: if it cannot be deleted, the thumbnail and the table
// stay as they are, while a thumbnail that cannot be deleted does not change the result.
bool delete_save_slot(int slot) {
    using namespace slot_files_detail;
    if (slot < 0 || slot >= kFirstAutoSlot) return false;
    scan_save_slots(false);
    const slot_paths_t paths(slot);
    if (delete_file_retry(paths.body.c_str()) != 0) return false;
    (void)delete_file_retry(paths.snap.c_str());
    SaveSlots()[size_t(slot)].used = false;
    return true;
}

// Acts only when the slot's body is missing and the aside copy exists. The result is true on each
// path, so it does not tell whether anything was restored.
bool restore_interrupt_slot() {
    using namespace slot_files_detail;
    const std::u16string body = slot_file_path(kInterruptSlot, u".dat");
    const std::u16string aside = save_file_path(kInterruptAsideFileNumber);
    if (file_exists(body) || !file_exists(aside)) return true;
    // The aside copy is all that is left of the slot: it goes only once the
    // slot's body is whole again.
    if (CopyFileW(aside.c_str(), body.c_str(), FALSE)) (void)DeleteFileW(aside.c_str());
    (void)DeleteFileW(slot_file_path(kInterruptSlot, u".bmp").c_str());
    // The slot's files have just changed, so the table is scanned again.
    scan_save_slots(true);
    return true;
}
