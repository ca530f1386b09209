// Saving and loading: the 111 save slots and their summaries, the save image
// of the running game, the slot files, the rotation of the automatic slots
// and the global data file that keeps the memory variables from one game to
// the next.
//
// Slots 0-99 are Normal (written on the player's request), 100-109 Auto
// (written in rotation), 110 Interrupt (a suspended dungeon visit). Slot s
// lives in "save\save%03d.dat" of wide path kind 1 with the number s + 1;
// number 980 is the global data file and 311 where the Interrupt slot's body
// goes once it has been loaded. Saves and loads take command keys: save key
// 40400 + slot, load key 40200 + slot.
//
// A slot file is a "ZF" blob of the image: the 208-byte header (its first
// word holding the image's length), u32 body length B, the body, u32 save-
// point record length R, the record. The body is the "SCR " chunk of the
// script variables followed by the game-data document. Texts are Shift-JIS,
// NUL-terminated and cut to their field at a character boundary.
//
// Promises:
//   - No reader reads outside the bytes it was given: lengths that do not
//     fit leave their part empty, images too short for the header are
//     refused.
//   - A load that fails its checks (result 1 or 3) changes nothing: the
//     image, the scene and the script variables stay as they were.
//   - A failed write leaves the old slot file whole and its summary as it was.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"
#include "script/host/script_vars.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kSaveSlotCount = 111;
inline constexpr int kFirstAutoSlot = 100;
inline constexpr int kInterruptSlot = 110;
inline constexpr int kSaveKeyBase = 40400;
inline constexpr int kLoadKeyBase = 40200;
inline constexpr int kGlobalDataFileNumber = 980;
inline constexpr int kInterruptAsideFileNumber = 311;
inline constexpr size_t kSaveHeaderSize = 208;
inline constexpr uint32_t kSaveVersion = 5;
inline constexpr const char* kSaveProductName = "trelvash_27";

// The results of saving and loading.
enum save_result : int {
    SAVE_DONE = 0,
    LOAD_UNREADABLE = 1,   // load: missing, unreadable or not a valid image
    SAVE_WRITE_FAILED = 2,
    SAVELOAD_REJECTED = 3,  // the body was refused or could not be made
    SAVELOAD_BAD_KEY = 4,
    SAVE_SLOT_IN_USE = 5,   // a used Normal slot without overwrite: nothing written
};

struct save_header_t {
    uint32_t size = kSaveHeaderSize;  // in a file: the length of the whole image
    uint32_t version = kSaveVersion;
    int32_t sentinel = 0;             // -1 in every valid image
    uint32_t ProductVer = 0;
    char ProductName[64] = {};
    char title[64] = {};
    char filename[32] = {};
    char label[32] = {};
};

// Field by field, little-endian, into and out of 208 bytes.
void write_save_header(const save_header_t& header, uint8_t* out);
[[nodiscard]] save_header_t read_save_header(const uint8_t* in);

// Stores `text` in a field of `size` bytes: at most size - 1 bytes, never half
// a double-byte character, then a NUL; a lead byte with nothing after it ends
// the text. The bytes after the NUL keep what they held.
void set_field_text(char* field, size_t size, std::string_view text);
// The field's text up to its NUL (or its end), without a lead byte that has no
// trail byte.
[[nodiscard]] std::string field_text(const char* field, size_t size);
template <size_t N> void set_field_text(char (&field)[N], std::string_view text) { set_field_text(field, N, text); }
template <size_t N> std::string field_text(const char (&field)[N]) { return field_text(field, N); }

struct save_chunk_t {
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct save_image_t {
    save_header_t header;
    std::vector<uint8_t> body;
    std::vector<save_chunk_t> chunks;  // in memory only
    std::vector<uint8_t> save_point;
};

// The image's bytes before compression (the first word is their length).
[[nodiscard]] std::vector<uint8_t> serialize_save_image(const save_image_t& image);
// Reads an inflated image; false (and `out` reset) when it is too short for
// the header and the body length word.
bool parse_save_image(std::span<const uint8_t> bytes, save_image_t& out);
// `out` reset to the header {208, 5, 0, 0, empty} and empty vectors.
void reset_save_image(save_image_t& out);

// The normal image (every slot but 110) and the interrupt image (slot 110).
save_image_t& NormalSaveImage();
save_image_t& InterruptSaveImage();

struct save_slot_t {
    save_header_t header;
    FILETIME saved_at{};  // UTC
    bool used = false;
    // The slot's file is there but holds no readable save (cut short, not a
    // blob, or an image shorter than the header): not in use, and shown as
    // damaged rather than empty.
    bool damaged = false;
};

void save_slot_record_init(save_slot_t& slot);
// Every byte of the record zero, as the slot scan leaves an empty slot.
void clear_slot_record(save_slot_t& slot);
std::array<save_slot_t, kSaveSlotCount>& SaveSlots();

// The automatic-slot state and the slot list's loaded flag.
struct save_state_t {
    bool slots_loaded = false;
    int auto_position = -1;      // the Auto slot of the newest automatic save; -1 not located
    int last_loaded_slot = -2;
    double last_load_time = 0.0;  // GetElapsedSeconds
};
save_state_t& SaveState();
// As at start-up: both images blank, the slot list not loaded, the Auto
// position and the last loaded slot unknown (tests).
void ResetSaveState();

// Key to slot index, in table order.
[[nodiscard]] std::map<int, int> build_slot_command_map(const int (&keys)[kSaveSlotCount]);
const std::map<int, int>& SaveKeyMap();
const std::map<int, int>& LoadKeyMap();

// The slot file's path (kind 1, file number slot + 1) or any other number's.
[[nodiscard]] std::u16string save_file_path(int number);

// Fills the slot list from the slot files (unless it is loaded and `force`
// is false); a damaged slot file is logged.
void scan_save_slots(bool force);
void locate_auto_slot();
// The used slot in [first, end) with the latest saved-at (ties: the earlier
// slot); -1 when none is used.
[[nodiscard]] int newest_used_slot(int first, int end);

// The file format. write_slot_file goes through the safe write (the old file
// stays whole when it fails).
bool write_slot_file(const char16_t* path, const save_image_t& image, bool flush);
bool ReadSaveFile(const char16_t* path, save_image_t& out);
// The same over a slot file's bytes: the inflated image (empty when the bytes
// are shorter than a blob header or do not inflate), the image read from
// them, and the slot summary the scan makes of them (whether the slot is in
// use, or damaged when the bytes hold no image as long as the header; the
// saved-at time is the caller's).
[[nodiscard]] std::vector<uint8_t> inflate_slot_bytes(std::span<const uint8_t> file);
bool read_save_bytes(std::span<const uint8_t> file, save_image_t& out);
bool summarize_slot_bytes(std::span<const uint8_t> file, save_slot_t& slot);
// What a load asks of an image before it touches the running game: a
// sentinel of -1 and a length word (else 1), and for a body, an "SCR " chunk
// whose stated length lies inside the body followed by a game-data document
// whose root is a map (else 3). On 0 `variables` holds the chunk's variables
// and `chunk_length` its length.
[[nodiscard]] int check_loaded_image(const save_image_t& image, script_var_map_t& variables, size_t& chunk_length);

// Builds the normal image (interrupt 0) or the interrupt image (1) from the
// running game; with `write`, also saves it (the next Auto slot, or slot 110).
// A null title keeps the header and the "SCR " chunk of the last save point;
// before any save point it fills the header as an untitled one would, so an
// image written is always a whole save.
int SaveScriptData(const char* title, const char* label, bool write, bool overwrite, int interrupt);
int SaveGameData(int save_key, bool overwrite);
int LoadGameData(int load_key);

// The memory variables from the global data file into the script variables.
bool LoadGlobalData();
// The current values of the memory variables (null: all registered ones; a
// name: that variable, registered or not; "": nothing) into the global data
// file's "SCR " chunk.
bool redefine_memory_vars(const char* name);
