// The Japanese 106/109-key layout: window-system keys to set-1 scan codes,
// scan codes to virtual keys, key names, and the key state the window layer
// keeps.
#include "platform/input/input_internal.h"
#include "platform/testing.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_text.h"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform::input {
namespace {

// One row of the usage table. Prefixed keys carry 0xE0 or 0xE1 in the high byte of code, which is
// why it is 16 bits wide.
struct usage_entry {
    uint8_t usage;
    uint16_t code;
};

// USB HID usages of the keyboard page and the set-1 codes the keys send.
constexpr usage_entry kUsages[] = {
    {0x04, 0x1E}, {0x05, 0x30}, {0x06, 0x2E}, {0x07, 0x20}, {0x08, 0x12}, {0x09, 0x21}, {0x0A, 0x22},
    {0x0B, 0x23}, {0x0C, 0x17}, {0x0D, 0x24}, {0x0E, 0x25}, {0x0F, 0x26}, {0x10, 0x32}, {0x11, 0x31},
    {0x12, 0x18}, {0x13, 0x19}, {0x14, 0x10}, {0x15, 0x13}, {0x16, 0x1F}, {0x17, 0x14}, {0x18, 0x16},
    {0x19, 0x2F}, {0x1A, 0x11}, {0x1B, 0x2D}, {0x1C, 0x15}, {0x1D, 0x2C},
    {0x1E, 0x02}, {0x1F, 0x03}, {0x20, 0x04}, {0x21, 0x05}, {0x22, 0x06}, {0x23, 0x07}, {0x24, 0x08},
    {0x25, 0x09}, {0x26, 0x0A}, {0x27, 0x0B},
    {0x28, 0x1C}, {0x29, 0x01}, {0x2A, 0x0E}, {0x2B, 0x0F}, {0x2C, 0x39}, {0x2D, 0x0C}, {0x2E, 0x0D},
    {0x2F, 0x1A}, {0x30, 0x1B}, {0x31, 0x2B}, {0x32, 0x2B}, {0x33, 0x27}, {0x34, 0x28}, {0x35, 0x29},
    {0x36, 0x33}, {0x37, 0x34}, {0x38, 0x35}, {0x39, 0x3A},
    {0x3A, 0x3B}, {0x3B, 0x3C}, {0x3C, 0x3D}, {0x3D, 0x3E}, {0x3E, 0x3F}, {0x3F, 0x40}, {0x40, 0x41},
    {0x41, 0x42}, {0x42, 0x43}, {0x43, 0x44}, {0x44, 0x57}, {0x45, 0x58},
    {0x46, 0xE037}, {0x47, 0x46}, {0x48, 0xE11D}, {0x49, 0xE052}, {0x4A, 0xE047}, {0x4B, 0xE049},
    {0x4C, 0xE053}, {0x4D, 0xE04F}, {0x4E, 0xE051}, {0x4F, 0xE04D}, {0x50, 0xE04B}, {0x51, 0xE050},
    {0x52, 0xE048},
    {0x53, 0xE045}, {0x54, 0xE035}, {0x55, 0x37}, {0x56, 0x4A}, {0x57, 0x4E}, {0x58, 0xE01C},
    {0x59, 0x4F}, {0x5A, 0x50}, {0x5B, 0x51}, {0x5C, 0x4B}, {0x5D, 0x4C}, {0x5E, 0x4D}, {0x5F, 0x47},
    {0x60, 0x48}, {0x61, 0x49}, {0x62, 0x52}, {0x63, 0x53}, {0x64, 0x56}, {0x65, 0xE05D},
    {0x87, 0x73}, {0x88, 0x70}, {0x89, 0x7D}, {0x8A, 0x79}, {0x8B, 0x7B},
    {0xE0, 0x1D}, {0xE1, 0x2A}, {0xE2, 0x38}, {0xE3, 0xE05B}, {0xE4, 0xE01D}, {0xE5, 0x36},
    {0xE6, 0xE038}, {0xE7, 0xE05C},
};

// One key of the layout. Several codes may share a vk, and a reverse lookup takes the first match,
// so the order of the rows matters. A null name marks a key without a text.
struct key_entry {
    uint16_t code;
    BYTE vk;
    const char16_t* name;
};

// Scan code, virtual key (left- and right-hand keys told apart) and name.
constexpr key_entry kKeys[] = {
    {0x01, 0x1B, u"Esc"},  {0x02, '1', u"1"}, {0x03, '2', u"2"}, {0x04, '3', u"3"}, {0x05, '4', u"4"},
    {0x06, '5', u"5"}, {0x07, '6', u"6"}, {0x08, '7', u"7"}, {0x09, '8', u"8"}, {0x0A, '9', u"9"},
    {0x0B, '0', u"0"}, {0x0C, 0xBD, u"-"}, {0x0D, 0xDE, u"^"}, {0x0E, 0x08, u"Backspace"},
    {0x0F, 0x09, u"Tab"}, {0x10, 'Q', u"Q"}, {0x11, 'W', u"W"}, {0x12, 'E', u"E"}, {0x13, 'R', u"R"},
    {0x14, 'T', u"T"}, {0x15, 'Y', u"Y"}, {0x16, 'U', u"U"}, {0x17, 'I', u"I"}, {0x18, 'O', u"O"},
    {0x19, 'P', u"P"}, {0x1A, 0xC0, u"@"}, {0x1B, 0xDB, u"["}, {0x1C, 0x0D, u"Enter"},
    {0x1D, 0xA2, u"Ctrl"}, {0x1E, 'A', u"A"}, {0x1F, 'S', u"S"}, {0x20, 'D', u"D"}, {0x21, 'F', u"F"},
    {0x22, 'G', u"G"}, {0x23, 'H', u"H"}, {0x24, 'J', u"J"}, {0x25, 'K', u"K"}, {0x26, 'L', u"L"},
    {0x27, 0xBB, u";"}, {0x28, 0xBA, u":"}, {0x29, 0xF3, u"半角/全角"}, {0x2A, 0xA0, u"Shift"},
    {0x2B, 0xDD, u"]"}, {0x2C, 'Z', u"Z"}, {0x2D, 'X', u"X"}, {0x2E, 'C', u"C"}, {0x2F, 'V', u"V"},
    {0x30, 'B', u"B"}, {0x31, 'N', u"N"}, {0x32, 'M', u"M"}, {0x33, 0xBC, u","}, {0x34, 0xBE, u"."},
    {0x35, 0xBF, u"/"}, {0x36, 0xA1, u"Right Shift"}, {0x37, 0x6A, u"Num *"}, {0x38, 0xA4, u"Alt"},
    {0x39, 0x20, u"Space"}, {0x3A, 0x14, u"Caps Lock"}, {0x3B, 0x70, u"F1"}, {0x3C, 0x71, u"F2"},
    {0x3D, 0x72, u"F3"}, {0x3E, 0x73, u"F4"}, {0x3F, 0x74, u"F5"}, {0x40, 0x75, u"F6"},
    {0x41, 0x76, u"F7"}, {0x42, 0x77, u"F8"}, {0x43, 0x78, u"F9"}, {0x44, 0x79, u"F10"},
    {0x45, 0x13, u"Pause"}, {0x46, 0x91, u"Scroll Lock"}, {0x47, 0x67, u"Num 7"}, {0x48, 0x68, u"Num 8"},
    {0x49, 0x69, u"Num 9"}, {0x4A, 0x6D, u"Num -"}, {0x4B, 0x64, u"Num 4"}, {0x4C, 0x65, u"Num 5"},
    {0x4D, 0x66, u"Num 6"}, {0x4E, 0x6B, u"Num +"}, {0x4F, 0x61, u"Num 1"}, {0x50, 0x62, u"Num 2"},
    {0x51, 0x63, u"Num 3"}, {0x52, 0x60, u"Num 0"}, {0x53, 0x6E, u"Num Del"}, {0x56, 0xE2, u"\\"},
    {0x57, 0x7A, u"F11"}, {0x58, 0x7B, u"F12"}, {0x70, 0xF2, u"ひらがな"}, {0x73, 0xE2, u"\\"},
    {0x79, 0x1C, u"変換"}, {0x7B, 0x1D, u"無変換"}, {0x7D, 0xDC, u"\\"},
    {0xE01C, 0x0D, u"Num Enter"}, {0xE01D, 0xA3, u"Right Ctrl"}, {0xE035, 0x6F, u"Num /"},
    {0xE037, 0x2C, u"Prnt Scrn"}, {0xE038, 0xA5, u"Right Alt"}, {0xE045, 0x90, u"Num Lock"},
    {0xE047, 0x24, u"Home"}, {0xE048, 0x26, u"Up"}, {0xE049, 0x21, u"Page Up"}, {0xE04B, 0x25, u"Left"},
    {0xE04D, 0x27, u"Right"}, {0xE04F, 0x23, u"End"}, {0xE050, 0x28, u"Down"}, {0xE051, 0x22, u"Page Down"},
    {0xE052, 0x2D, u"Insert"}, {0xE053, 0x2E, u"Delete"}, {0xE05B, 0x5B, u"Left Windows"},
    {0xE05C, 0x5C, u"Right Windows"}, {0xE05D, 0x5D, u"Application"}, {0xE11D, 0x13, nullptr},
};

// Linear search by the full code, prefix included: 0x1C finds Enter and 0xE01C finds Num Enter.
// Null means the layout has no such key.
const key_entry* key_of(uint16_t code) {
    for (const key_entry& k : kKeys)
        if (k.code == code) return &k;
    return nullptr;
}

// Folds the left- and right-hand Shift, Ctrl and Alt keys into VK_SHIFT, VK_CONTROL and VK_MENU;
// other keys pass through unchanged.
BYTE generic(BYTE vk) {
    switch (vk) {
        case 0xA0: case 0xA1: return 0x10;
        case 0xA2: case 0xA3: return 0x11;
        case 0xA4: case 0xA5: return 0x12;
        default: return vk;
    }
}

// Indexed by virtual key. Each byte is atomic by itself, so reading several keys does not give one
// consistent snapshot.
std::array<std::atomic<uint8_t>, 256> g_keys{};  // bit 7 held, bit 0 toggled

// Key names set through platform::testing. An entry holding nullopt says that the key has no name,
// which differs from having no entry, where the table's name applies.
struct name_overrides {
    std::mutex lock;
    std::map<uint16_t, std::optional<std::string>> names;  // by set-1 code
};

name_overrides& overrides() {
    // Created on first use and never destroyed, so it is still valid for code that runs while the
    // program's static objects are torn down.
    static auto* o = new name_overrides;
    return *o;
}

}  // namespace

// The argument is compared as an int, so a usage above 0xFF finds nothing instead of being cut
// down to some other key.
uint16_t scan_code_of_usage(int usage) {
    for (const usage_entry& u : kUsages)
        if (u.usage == usage) return u.code;
    return 0;
}

BYTE message_key(uint16_t code) {
    const key_entry* k = key_of(code);
    return k ? generic(k->vk) : 0;
}

// Puts the low byte of the code in bits 16-23 and sets bit 24 for an 0xE0 prefix. Up, 0xE048,
// gives 0x01480000. GetKeyNameTextA takes the same bits apart again.
LPARAM key_data_of(uint16_t code) {
    // The pause key is reported by its second make code.
    if (code == 0xE11D) return LPARAM(0x45) << 16;
    LPARAM data = LPARAM(code & 0xFF) << 16;
    if ((code >> 8) == 0xE0) data |= LPARAM(1) << 24;
    return data;
}

void set_key_state(BYTE vk, bool down) {
    auto set = [](BYTE key, bool held) {
        uint8_t v = g_keys[key].load();
        // Only the change from up to down flips the toggle, so auto-repeat leaves it alone. From
        // 0, a press gives 0x81, a repeat 0x81, the release 0x01, and the next press 0x80.
        if (held && !(v & 0x80)) v ^= 1;
        v = static_cast<uint8_t>(held ? (v | 0x80) : (v & ~0x80));
        g_keys[key] = v;
    };
    set(vk, down);
    const BYTE g = generic(vk);
    if (g != vk) {
        // The generic key is held while either side is. Releasing left Shift with right Shift
        // still down leaves VK_SHIFT held. The sided key must be stored before this line, since it
        // reads both sides back; right is left + 1.
        const BYTE left = static_cast<BYTE>(g == 0x10 ? 0xA0 : g == 0x11 ? 0xA2 : 0xA4);
        set(g, key_held(left) || key_held(static_cast<BYTE>(left + 1)));
    }
}

bool key_held(BYTE vk) { return (g_keys[vk].load() & 0x80) != 0; }

// Clears the toggle bits together with the held bits.
void clear_key_state() {
    for (auto& k : g_keys) k = 0;
}

}  // namespace platform::input

using namespace platform::input;

// Translates between scan codes and virtual keys with the key table; 0 means no translation or an
// unsupported mapType.
UINT MapVirtualKeyA(UINT code, UINT mapType) {
    switch (mapType) {
        case MAPVK_VSC_TO_VK:
            // Prefixed codes are refused here and accepted by the EX variant below, which also
            // keeps left and right apart: 0x36 gives VK_SHIFT here and 0xA1 there.
            if (code > 0xFF) return 0;
            if (const key_entry* k = key_of(static_cast<uint16_t>(code))) return generic(k->vk);
            return 0;
        case MAPVK_VSC_TO_VK_EX:
            if (const key_entry* k = key_of(static_cast<uint16_t>(code & 0xFFFF))) return k->vk;
            return 0;
        case MAPVK_VK_TO_VSC:
        case MAPVK_VK_TO_VSC_EX: {
            const BYTE vk = static_cast<BYTE>(code);
            if (code > 0xFF || vk == 0) return 0;
            // A generic modifier names its left-hand key.
            const BYTE wanted = vk == 0x10 ? 0xA0 : vk == 0x11 ? 0xA2 : vk == 0x12 ? 0xA4 : vk;
            for (const key_entry& k : kKeys) {
                // The first row with the wanted key wins, so VK_RETURN gives 0x1C of the main
                // Enter key, not 0xE01C. Codes with an 0xE1 prefix are never returned, and Pause
                // is found as 0x45.
                if (k.vk != wanted || (k.code >> 8) == 0xE1) continue;
                // The plain variant drops the prefix. VK_LEFT, 0x25, gives 0x4B here and 0xE04B
                // with EX.
                return mapType == MAPVK_VK_TO_VSC_EX ? k.code : (k.code & 0xFFu);
            }
            return 0;
        }
        default:
            return 0;
    }
}

// Rebuilds the set-1 code from the message's lParam bits, then takes the name from the overrides
// or else from the table. It returns the length without the terminator, and 0 with an empty string
// when there is no name.
int GetKeyNameTextA(LONG keyData, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    // For example, 0x01480000 yields 0x48, and bit 24 turns that into 0xE048, the Up key.
    uint16_t code = static_cast<uint16_t>((keyData >> 16) & 0xFF);
    if (keyData & (1 << 24)) code |= 0xE000;
    if (keyData & (1 << 25)) {
        // Left and right need not be told apart.
        if (code == 0x36) code = 0x2A;
        if (code == 0xE01D || code == 0xE038) code &= 0xFF;
    }
    std::string text;
    bool overridden = false;
    {
        // The text is copied out so that the lock is not held during the conversion and the copy
        // to the caller.
        name_overrides& o = overrides();
        std::lock_guard lock(o.lock);
        auto it = o.names.find(code);
        if (it != o.names.end()) {
            // Kept apart from text because an override without a name leaves text empty and must
            // still stop the table lookup.
            overridden = true;
            if (it->second) text = *it->second;
        }
    }
    if (!overridden) {
        const key_entry* k = key_of(code);
        if (!k || !k->name) return 0;
        const std::u16string_view name = k->name;
        // The first call measures and the second converts. The terminator is not part of the
        // length passed in, so n does not count one either.
        const int n = WideCharToMultiByte(932, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr,
                                          nullptr);
        text.assign(static_cast<size_t>(n > 0 ? n : 0), '\0');
        if (n > 0)
            WideCharToMultiByte(932, 0, name.data(), static_cast<int>(name.size()), text.data(), n, nullptr, nullptr);
    }
    // One byte is reserved for the terminator: with size 4, "Space" becomes "Spa" and the result
    // is 3.
    const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

SHORT GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 0xFF) return 0;
    // Reports just the held bit. Presses that began and ended between two calls leave no trace
    // here.
    return key_held(static_cast<BYTE>(virtualKey)) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 0xFF) return 0;
    const uint8_t v = g_keys[static_cast<size_t>(virtualKey)].load();
    // Moves the held flag from bit 7 to bit 15 and keeps the toggle in bit 0, so a stored 0x81
    // returns as 0x8001.
    return static_cast<SHORT>(((v & 0x80) ? 0x8000 : 0) | (v & 1));
}

BOOL GetKeyboardState(BYTE* keys) {
    if (!keys) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Writes 256 bytes, one per virtual key, so the caller's buffer must have room for all of
    // them. The stored byte already has the layout the caller gets: bit 7 held, bit 0 toggled.
    for (size_t i = 0; i < g_keys.size(); ++i) keys[i] = g_keys[i].load();
    return TRUE;
}

BOOL SystemParametersInfoA(UINT, UINT, void*, UINT) {
    // No action is supported: whatever the arguments, the call fails and leaves the caller's data
    // alone.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

namespace platform::testing {

// A null name makes the key nameless. The code is built as GetKeyNameTextA builds it, but that
// function folds right-hand modifiers before it looks, so an override for 0x36 is not used when
// bit 25 is set.
void set_key_name_text(int scan_code, bool extended, const char* name) {
    const auto code = static_cast<uint16_t>((scan_code & 0xFF) | (extended ? 0xE000 : 0));
    name_overrides& o = overrides();
    std::lock_guard lock(o.lock);
    o.names[code] = name ? std::optional<std::string>(name) : std::nullopt;
}

void reset_key_name_texts() {
    name_overrides& o = overrides();
    std::lock_guard lock(o.lock);
    // With no entries left, the names from the table apply again.
    o.names.clear();
}

}  // namespace platform::testing
