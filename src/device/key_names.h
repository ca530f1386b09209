// Readable names of keys for key assignment menus and operation guides, and
// the key data of keyboard messages turned into keys.
//
// Names come from the system's key names (GetKeyNameTextA), except for the
// keys of the override table (the space bar, the keypad, the arrows, Pause,
// the yen and backslash keys and keypad Enter, 0xC3). A key without any name
// is called "Vk%02X" by its virtual key, or "Sc%02X.%02X" by its scan code
// and prefix when it has no virtual key either. The left and right Windows,
// Shift, Ctrl and Alt keys drop a leading "Left"/"Right" word, so both sides
// share one name. Text is engine text (code page 932). Main thread.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <string>

struct key_of_data_t {
    BYTE prefix;          // 0xE0 or 0
    UINT virtual_key;     // 0 when the layout has none
    uint32_t key_id;      // scan code | 2 << 16 when extended
};

// Key data: scan code in bits 16-23, E0 in bit 24, bit 25 when left and
// right need not be told apart.
key_of_data_t KeyDataToKey(uint32_t key_data);
// virtual_key 0: the one the key data gives.
std::string GetKeyName(uint32_t key_data, uint32_t virtual_key);
// VK_SHIFT, VK_CONTROL and VK_MENU name their left-hand keys.
std::string GetKeyNameByVk(uint32_t virtual_key);
// The name the system's key-name function gives the key's scan code (its
// extended flag included), with no override: the name guides and key
// assignment menus show beside the game's own texts. VK_SHIFT, VK_CONTROL
// and VK_MENU name their left-hand keys; a key the layout lacks, or one the
// system leaves unnamed, gives the empty string.
std::string GetKeyDisplayName(uint32_t virtual_key);
