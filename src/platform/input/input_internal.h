// What the window layer shares with the input stand-in: the layout's key
// codes, the key state it keeps up to date and the raw input records it
// delivers. Only .cpp files in src/platform include this.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstddef>
#include <cstdint>

namespace platform::input {

// The set-1 scan code of a window-system key given by its USB HID usage
// (which is what SDL calls a scan code): 0xE0 or 0xE1 in the high byte for
// prefixed keys; 0 for a key the layout does not have.
uint16_t scan_code_of_usage(int usage);
// The virtual key a keyboard message carries for a set-1 code: VK_SHIFT,
// VK_CONTROL and VK_MENU for both sides; 0 when the layout has none.
BYTE message_key(uint16_t code);
// The lParam bits 16-24 of a keyboard message for a set-1 code.
LPARAM key_data_of(uint16_t code);

// Held keys and mouse buttons by virtual key. Setting a left- or right-hand
// Shift, Ctrl or Alt also sets the generic key; a press flips the toggle.
void set_key_state(BYTE virtual_key, bool down);
bool key_held(BYTE virtual_key);
void clear_key_state();

struct raw_registration {
    bool keyboard = false, mouse = false;
    bool keyboard_legacy = true, mouse_legacy = true;  // ordinary messages too
};
raw_registration raw_input_state();
void clear_raw_input();
// Keeps a copy of a raw record and returns its handle for WM_INPUT's lParam.
LPARAM store_raw_record(const void* bytes, size_t size);

}  // namespace platform::input
