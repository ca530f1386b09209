// Which message pages of each script the player has seen (file 900 of the
// save folder) and which choices were picked in each choice menu (file 901).
// Both tables are loaded on their first use and stay in memory; they are
// written whole with the safe file write.
//
// A file whose counts or lengths run past its bytes is logged and copied
// aside next to itself (".bad") before anything rewrites it, and the table
// starts empty and loaded, so one bad file does not make every later note
// fail.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t kReadFlagFileNumber = 900;
inline constexpr int32_t kChoiceFlagFileNumber = 901;

struct ReadFlagEntry {
    std::string key;
    std::vector<uint8_t> bits;  // page n: bit n % 8 of byte n / 8
};

struct ReadFlagTable {
    std::vector<ReadFlagEntry> entries;
    uint8_t loaded = 0;
    uint8_t dirty = 0;         // a page was seen for the first time since the last good write
    int32_t last_page = -1;    // the last page noted
};
ReadFlagTable& ReadFlags();

struct ChoiceFlagEntry {
    std::string key;
    std::vector<std::vector<int32_t>> menus;  // the codes picked in each menu
};

struct ChoiceFlagTable {
    std::vector<ChoiceFlagEntry> entries;
    uint8_t loaded = 0;
};
ChoiceFlagTable& ChoiceFlags();

// The script path's file name without folder and extension (at most 259
// characters); keys compare without regard to case.
[[nodiscard]] std::string ScriptFlagKey(std::string_view script_path);

// Notes page `page` of the script as seen; true when it had not been. The
// message text's page-unread mark takes the answer; an unseen page ends skip
// mode when MsgSkipUnseen is 0.
bool NotePageRead(const char* script_path, int32_t page);
BOOL SaveReadFlags(const char16_t* path);
BOOL LoadReadFlags(const char16_t* path);
void ClearReadFlags();
// When a newly seen page has been left: writes file 900 and clears dirty
// when the write succeeds.
void SaveReadFlagsIfChanged();

// Records a picked code; false for a negative menu or a file that cannot be
// read. A code already recorded writes nothing.
bool NoteChoiceSelected(const char* script_path, int32_t menu, int32_t code);
BOOL SaveChoiceFlags(const char16_t* path);
BOOL LoadChoiceFlags(const char16_t* path);
void ClearChoiceFlags();

// The file images. The parsers never read past the bytes and fail on a
// count or length that runs past them.
[[nodiscard]] std::vector<uint8_t> BuildReadFlagImage(const std::vector<ReadFlagEntry>& entries);
[[nodiscard]] bool ParseReadFlagImage(std::span<const uint8_t> bytes, std::vector<ReadFlagEntry>& out);
[[nodiscard]] std::vector<uint8_t> BuildChoiceFlagImage(const std::vector<ChoiceFlagEntry>& entries);
[[nodiscard]] bool ParseChoiceFlagImage(std::span<const uint8_t> bytes, std::vector<ChoiceFlagEntry>& out);
