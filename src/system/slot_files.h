// The files of a save slot beside its body: the thumbnail (a BMP of the scene
// at the moment of saving, carrying a small information block), and the
// copy, exchange and delete operations of the save and load menus, with
// their backups and rollback, the start-up restore of the Interrupt slot and
// the retrying file primitives all of them use.
//
// File numbers: slot + 1 below 112 (so slots 0-110 use 1-111), the value
// itself from 112 up; 112 names every work and backup file, 311 the
// Interrupt body set aside after a load. `slot_file_path` swaps the body
// path's extension, so slot 4's thumbnail is save005.bmp and
// slot_file_path(112, ".a.snap.wrk") is save112.a.snap.wrk.
//
// Thumbnail file: the BMP's file header, info header and colour table, then
// the 132-byte `thumbnail_info_t` block, then the pixels. bfOffBits counts
// the block (ordinary readers skip it), bfSize does not. The block sits at
// 14 + info-header size + colour table ((1 << bits) * 4 bytes below 9 bits).
//
// | offset | size | field   | content                                        |
// |--------|------|---------|------------------------------------------------|
// | 0      | 4    | magic   | "PXTH"                                         |
// | 4      | 4    | size    | 132                                            |
// | 8      | 4    | version | 2                                              |
// | 12     | 4    | slot    | the slot it belongs to                         |
// | 16     | 4    | flags   | bit 0: the snapshot flag                       |
// | 20     | 108  | text    | CP932 scene text, at most 106 bytes, NUL, zeros |
// | 128    | 4    | crc     | CRC-32 of bytes 0-127                          |
//
// Promises:
//   - Offsets the file states (info-header size, bit count, bfOffBits) are
//     checked against its size before use: a thumbnail whose block or pixels
//     would lie outside it is invalid, and nothing is read outside it.
//   - The stored text is cut at a character boundary, never inside a
//     double-byte character.
//   - Copy and exchange back up every target file and record before the
//     first write to it and roll back on a failed commit; a failure before
//     the commit changes no slot. Absent files stay absent through backup
//     and restore.
//   - Sharing, lock and mapped-file errors are retried ten times, 50 ms
//     apart; other errors are not. Failures are reported by results only.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class D3DTexture;

inline constexpr int kSlotWorkNumber = 112;
inline constexpr size_t kThumbnailInfoSize = 132;
inline constexpr size_t kThumbnailTextBytes = 106;
inline constexpr uint32_t kThumbnailMagic = 0x48545850;  // "PXTH"

[[nodiscard]] int slot_file_number(int slot);
[[nodiscard]] std::u16string slot_file_path(int slot, std::u16string_view extension);

struct thumbnail_info_t {
    uint32_t magic = kThumbnailMagic;
    uint32_t size = kThumbnailInfoSize;
    uint32_t version = 2;
    int32_t slot = 0;
    uint32_t flags = 0;
    std::array<char, 108> text{};
    uint32_t crc = 0;

    // The 132 bytes of the block; the CRC is written as held.
    void write(uint8_t* out) const;
    [[nodiscard]] static thumbnail_info_t parse(std::span<const uint8_t, kThumbnailInfoSize> in);
};

// A block for `slot` with the text (null: empty) cut to 106 bytes at a
// character boundary, the flag in bit 0 and its CRC.
[[nodiscard]] thumbnail_info_t make_thumbnail_info(int slot, const char* text, bool flag);
// Where a thumbnail file's block starts; false when the file is 54 bytes or
// shorter or the block would not lie inside it.
bool thumbnail_block_offset(std::span<const uint8_t> file, size_t& offset);
// The file's block when it is valid for `slot`: magic, size, version, slot
// and CRC all match.
bool read_thumbnail_block(std::span<const uint8_t> file, int slot, thumbnail_info_t& out);
// The BMP without its block (bfOffBits back as produced); empty when the
// stated pixel offset does not fit the file.
[[nodiscard]] std::vector<uint8_t> plain_bmp(std::span<const uint8_t> file);

// The thumbnail from a whole BMP in memory, whose bfOffBits is raised by 132
// in the caller's buffer. A null or short (54 bytes or less) BMP deletes the
// target and fails; so does a failed write.
bool WriteThumbnailWithInfo(const char16_t* path, int slot, const char* text, uint8_t* bmp, size_t size, bool flag);
// The slot's thumbnail from a texture: 0 written, 2 not (the file is gone).
int SaveSnapshotFile(int slot, D3DTexture* texture, bool flag, const char* text);
// True when the slot's thumbnail was deleted or did not exist.
bool delete_slot_thumbnail(int slot);
// 0 with a new texture (one reference), the snapshot flag and the display
// text when the slot has a valid thumbnail; 1 otherwise (text empty, no
// texture).
int load_slot_thumbnail(int slot, D3DTexture** texture, bool* flag, std::string* text);
// The display's back-buffer format (a D3DFORMAT) that decides whether a
// thumbnail is first made 16-bit; by default the device manager's. A test
// answers for a display it does not have. Returns the previous query.
using display_format_query_t = uint32_t (*)();
display_format_query_t set_display_format_query(display_format_query_t query);
// The texture's image height becomes at most width * 720 / 1280.
void clamp_thumbnail_aspect(D3DTexture* texture);
// The display form of a stored text: ruby groups "{base/reading}" become
// their base, "[...]" tags go, CR and LF go.
[[nodiscard]] std::string clean_thumbnail_text(std::string_view text);

// 0 when the file is gone (or never was); otherwise the last system error
// (-1 for an error code of 0); 3 for an empty path.
int delete_file_retry(const char16_t* path);
// A missing source removes the target; true on success.
bool copy_file_retry(const char16_t* target, const char16_t* source);
// Points a thumbnail at another slot. False only when the file exists but
// cannot be read or is shorter than 55 bytes; a thumbnail that is not
// `old_slot`'s, or cannot be written back, is deleted.
bool retag_thumbnail(const char16_t* path, int new_slot, int old_slot);

// Source Normal or Auto and used, target Normal.
bool copy_save_slot(int target, int source);
// Both Normal, at least one used. The two ".wrk" files stay for the next.
bool swap_save_slots(int first, int second);
// Normal slots only.
bool delete_save_slot(int slot);
// The Interrupt body back from its aside copy when only the copy exists;
// always true.
bool restore_interrupt_slot();
