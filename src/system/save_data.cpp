/*
 * Converts save images to and from their packed file form and keeps the table of what each slot
 * file holds. Writing goes from image to bytes to a zipped file; reading loads the file, inflates
 * it and parses the header, the body and, from version 2 on, the save point. scan_save_slots fills
 * the shared slot table from the headers alone, and locate_auto_slot and newest_used_slot choose
 * slots from that table by file time. A file that cannot be loaded or inflated becomes an empty
 * byte vector, which the parsing step reports as false.
 */
#include "system/save_data.h"

#include "engine/archive.h"
#include "engine/byte_io.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/savefile.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The texts of the header are Shift-JIS whatever the thread's code page.
constexpr UINT kHeaderCodePage = 932;

bool lead_byte(char c) { return IsDBCSLeadByteEx(kHeaderCodePage, static_cast<BYTE>(c)) != 0; }

// The length of the longest prefix of `text` (up to its first NUL) that holds
// only whole characters and fits in `limit` bytes.
size_t whole_characters(std::string_view text, size_t limit) {
    size_t at = 0;
    while (at < text.size() && text[at] != '\0') {
        const size_t width = lead_byte(text[at]) ? 2 : 1;
        // A lead byte with no second byte behind it is half a character, so the prefix ends before
        // it. With two double-byte characters and a limit of 3, the first gives at = 2, the second
        // would reach 4, and the result is 2.
        if (width == 2 && (at + 1 >= text.size() || text[at + 1] == '\0')) break;
        if (at + width > limit) break;
        at += width;
    }
    return at;
}

void put_field(dunvel::byte_writer& w, const char* field, size_t size) { w.bytes(field, size); }

void get_field(dunvel::byte_reader& r, char* field, size_t size) {
    const auto bytes = r.bytes(size);
    if (bytes.size() == size) std::memcpy(field, bytes.data(), size);
}

struct local_block {
    void operator()(void* p) const { LocalFree(p); }
};
using block_ptr = std::unique_ptr<void, local_block>;

}  // namespace

void set_field_text(char* field, size_t size, std::string_view text) {
    if (size == 0) return;
    // One byte is held back for the terminator, so a field of 8 takes at most 7 bytes, or three
    // double-byte characters.
    const size_t n = whole_characters(text, size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

std::string field_text(const char* field, size_t size) {
    const std::string_view all(field, size);
    return std::string(all.substr(0, whole_characters(all, size)));
}

void write_save_header(const save_header_t& header, uint8_t* out) {
    std::vector<uint8_t> bytes;
    bytes.reserve(kSaveHeaderSize);
    // The order of the writes is the file layout and must stay the same as in read_save_header;
    // together they must make up kSaveHeaderSize bytes, the count copied to out.
    dunvel::byte_writer w(bytes);
    w.u32(header.size);
    w.u32(header.version);
    w.i32(header.sentinel);
    w.u32(header.ProductVer);
    put_field(w, header.ProductName, sizeof header.ProductName);
    put_field(w, header.title, sizeof header.title);
    put_field(w, header.filename, sizeof header.filename);
    put_field(w, header.label, sizeof header.label);
    std::memcpy(out, bytes.data(), kSaveHeaderSize);
}

save_header_t read_save_header(const uint8_t* in) {
    dunvel::byte_reader r(in, kSaveHeaderSize);
    save_header_t header;
    header.size = r.u32();
    header.version = r.u32();
    header.sentinel = r.i32();
    header.ProductVer = r.u32();
    get_field(r, header.ProductName, sizeof header.ProductName);
    get_field(r, header.title, sizeof header.title);
    get_field(r, header.filename, sizeof header.filename);
    get_field(r, header.label, sizeof header.label);
    return header;
}

void reset_save_image(save_image_t& out) {
    out.header = save_header_t{};
    out.body.clear();
    out.chunks.clear();
    out.save_point.clear();
}

std::vector<uint8_t> serialize_save_image(const save_image_t& image) {
    std::vector<uint8_t> bytes(kSaveHeaderSize);
    bytes.reserve(kSaveHeaderSize + 8 + image.body.size() + image.save_point.size());
    write_save_header(image.header, bytes.data());
    dunvel::byte_writer w(bytes);
    w.u32(static_cast<uint32_t>(image.body.size()));
    w.bytes(image.body);
    w.u32(static_cast<uint32_t>(image.save_point.size()));
    w.bytes(image.save_point);
    // The total is known only now, so it goes over the first header field. Whatever size the
    // caller's header had is replaced, and a written image does not carry size 0, which
    // summarize_slot_bytes takes as an empty slot.
    w.patch_u32(0, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

bool parse_save_image(std::span<const uint8_t> bytes, save_image_t& out) {
    reset_save_image(out);
    out.body.reserve(2048);
    // The smallest image accepted is a header and the body's length. Below that out stays reset;
    // above it the result is true even if the body or save point comes out empty.
    if (bytes.size() < kSaveHeaderSize + 4) return false;
    out.header = read_save_header(bytes.data());
    dunvel::byte_reader r(bytes);
    (void)r.skip(kSaveHeaderSize);
    const uint32_t body_length = r.u32();
    if (body_length != 0 && body_length <= r.remaining()) {
        const auto body = r.bytes(body_length);
        out.body.assign(body.begin(), body.end());
    }
    if (out.header.version >= 2 && r.remaining() >= 4) {
        const uint32_t record_length = r.u32();
        if (record_length != 0 && record_length <= r.remaining()) {
            const auto record = r.bytes(record_length);
            out.save_point.assign(record.begin(), record.end());
        }
    }
    return true;
}

save_image_t& NormalSaveImage() {
    static save_image_t image;
    return image;
}

save_image_t& InterruptSaveImage() {
    static save_image_t image;
    return image;
}

void save_slot_record_init(save_slot_t& slot) {
    slot.header = save_header_t{};
    slot.saved_at = {};
    slot.used = false;
    slot.damaged = false;
}

void clear_slot_record(save_slot_t& slot) {
    save_slot_record_init(slot);
    slot.header.size = 0;
    slot.header.version = 0;
}

std::array<save_slot_t, kSaveSlotCount>& SaveSlots() {
    static std::array<save_slot_t, kSaveSlotCount> slots;
    return slots;
}

save_state_t& SaveState() {
    static save_state_t state;
    return state;
}

void ResetSaveState() {
    reset_save_image(NormalSaveImage());
    reset_save_image(InterruptSaveImage());
    for (save_slot_t& slot : SaveSlots()) save_slot_record_init(slot);
    SaveState() = save_state_t{};
}

std::map<int, int> build_slot_command_map(const int (&keys)[kSaveSlotCount]) {
    std::map<int, int> map;
    // emplace keeps the entry already there, so if two slots share a key the lower slot has it.
    for (int slot = 0; slot < kSaveSlotCount; ++slot) map.emplace(keys[slot], slot);
    return map;
}

namespace {

std::map<int, int> keyed_from(int base) {
    int keys[kSaveSlotCount];
    for (int slot = 0; slot < kSaveSlotCount; ++slot) keys[slot] = base + slot;
    return build_slot_command_map(keys);
}

}  // namespace

const std::map<int, int>& SaveKeyMap() {
    static const std::map<int, int> map = keyed_from(kSaveKeyBase);
    return map;
}

const std::map<int, int>& LoadKeyMap() {
    static const std::map<int, int> map = keyed_from(kLoadKeyBase);
    return map;
}

std::u16string save_file_path(int number) { return MakePathW(1, number); }

bool write_slot_file(const char16_t* path, const save_image_t& image, bool flush) {
    const std::vector<uint8_t> bytes = serialize_save_image(image);
    return SaveZippedFile(path, bytes.data(), static_cast<DWORD>(bytes.size()), flush) != 0;
}

std::vector<uint8_t> inflate_slot_bytes(std::span<const uint8_t> file) {
    if (file.size() < kZipHeaderSize) return {};
    DWORD raw_size = 0;
    const block_ptr raw(ZipToByte(file.data(), file.size(), &raw_size));
    if (!raw) return {};
    const auto* p = static_cast<const uint8_t*>(raw.get());
    return std::vector<uint8_t>(p, p + raw_size);
}

bool read_save_bytes(std::span<const uint8_t> file, save_image_t& out) {
    return parse_save_image(inflate_slot_bytes(file), out);
}

bool summarize_slot_bytes(std::span<const uint8_t> file, save_slot_t& slot) {
    clear_slot_record(slot);
    const std::vector<uint8_t> image = inflate_slot_bytes(file);
    // An image too short for the header counts as not in use; a file that
    // holds no such image was cut short or is no save file at all.
    if (image.size() < kSaveHeaderSize) {
        slot.damaged = true;
        return false;
    }
    slot.header = read_save_header(image.data());
    // Two failures are kept apart: too little data marks the slot damaged, while a header with
    // size 0 or a sentinel other than -1 is just an unused slot.
    if (slot.header.size == 0 || slot.header.sentinel != -1) {
        clear_slot_record(slot);
        return false;
    }
    slot.used = true;
    return true;
}

namespace {

// The whole file; empty when it is missing or cannot be read.
std::vector<uint8_t> read_file_bytes(const char16_t* path) {
    DWORD size = 0;
    const block_ptr blob(LoadFile(path, &size, 0));
    if (!blob) return {};
    const auto* p = static_cast<const uint8_t*>(blob.get());
    return std::vector<uint8_t>(p, p + size);
}

}  // namespace

bool ReadSaveFile(const char16_t* path, save_image_t& out) {
    return read_save_bytes(read_file_bytes(path), out);
}

void scan_save_slots(bool force) {
    save_state_t& state = SaveState();
    // Once the table is filled, later calls return at once; a changed slot file shows up only
    // after a forced call or once slots_loaded is cleared.
    if (force) state.slots_loaded = false;
    else if (state.slots_loaded) return;
    auto& slots = SaveSlots();
    for (save_slot_t& slot : slots) clear_slot_record(slot);
    for (int s = 0; s < kSaveSlotCount; ++s) {
        save_slot_t& slot = slots[static_cast<size_t>(s)];
        const std::u16string path = save_file_path(s + 1);
        ArchiveFindData found;
        int where = 0;
        if (!FindFile(path.c_str(), &where, &found)) continue;
        if (summarize_slot_bytes(read_file_bytes(path.c_str()), slot)) slot.saved_at = found.lastWrite;
        if (slot.damaged)
            DebugPrintA("%s:%s: error. %s game data(%d) damaged.", "saveload", "scan_save_slots",
                        s == kInterruptSlot ? "Interrupt" : s >= kFirstAutoSlot ? "Auto" : "Normal", s + 1);
    }
    state.slots_loaded = true;
}

namespace {

// FILETIME holds its count in two 32-bit halves; joined, high 1 with low 0 gives 4294967296, which
// compares above high 0 with any low half.
uint64_t filetime_value(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

}  // namespace

void locate_auto_slot() {
    save_state_t& state = SaveState();
    // This is the answer when no auto slot is in use.
    state.auto_position = kInterruptSlot - 1;
    scan_save_slots(false);
    const auto& slots = SaveSlots();
    uint64_t best = 0;
    for (int s = kFirstAutoSlot; s < kInterruptSlot; ++s) {
        const save_slot_t& slot = slots[static_cast<size_t>(s)];
        if (slot.used && best <= filetime_value(slot.saved_at)) {
            best = filetime_value(slot.saved_at);
            state.auto_position = s;
        }
    }
    // Saves of one moment: the run of equal times from the first used slot
    // ends at the last of them.
    for (int s = kFirstAutoSlot; s < kInterruptSlot; ++s) {
        const save_slot_t& slot = slots[static_cast<size_t>(s)];
        if (!slot.used) continue;
        if (filetime_value(slot.saved_at) != best) break;
        state.auto_position = s;
    }
}

// Reads the table as it stands, so scan_save_slots must have run. The range excludes end and is
// cut to the table; the result is -1 if no slot in it is used. Of equal times the first wins, and
// testing newest < 0 lets a used slot with time 0 count.
int newest_used_slot(int first, int end) {
    const auto& slots = SaveSlots();
    int newest = -1;
    uint64_t best = 0;
    for (int s = std::max(first, 0); s < std::min(end, kSaveSlotCount); ++s) {
        const save_slot_t& slot = slots[static_cast<size_t>(s)];
        if (!slot.used) continue;
        if (newest < 0 || filetime_value(slot.saved_at) > best) {
            newest = s;
            best = filetime_value(slot.saved_at);
        }
    }
    return newest;
}
