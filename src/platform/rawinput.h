// Raw input of the input stand-in: keyboard and mouse records delivered as
// WM_INPUT to the window that has the focus.
//
// Promises:
//   - RegisterRawInputDevices takes the keyboard (usage page 1, usage 6) and
//     the mouse (usage page 1, usage 2); RIDEV_REMOVE (with no target window)
//     takes one back. Any other device, a wrong record size or a removal
//     naming a window fails with ERROR_INVALID_PARAMETER and changes nothing.
//   - While a device is registered, the window layer turns each of its
//     window-system events into one WM_INPUT (wParam RIM_INPUT, lParam the
//     record's handle) before the ordinary messages, which RIDEV_NOLEGACY
//     suppresses.
//   - GetRawInputData(RID_INPUT) with no buffer writes the record's size and
//     returns 0; with a buffer too small it fails with
//     ERROR_INSUFFICIENT_BUFFER; otherwise it copies the record and returns
//     its size. The most recent 1024 records stay readable; an older or
//     unknown handle fails with ERROR_INVALID_HANDLE. Failures return
//     (UINT)-1.
//   - A keyboard record carries the set-1 make code, RI_KEY_BREAK/E0/E1 and
//     the virtual key as a keyboard message names it (VK_SHIFT, VK_CONTROL,
//     VK_MENU for both sides; VK_RETURN for both Enter keys). A mouse record
//     carries relative motion, the physical buttons (never swapped) and the
//     wheel delta in RI_MOUSE_WHEEL's button data.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstddef>

struct HRAWINPUT__;
using HRAWINPUT = HRAWINPUT__*;

constexpr UINT WM_INPUT = 0x00FF;
constexpr WPARAM RIM_INPUT = 0;

constexpr DWORD RIDEV_REMOVE = 0x00000001;
constexpr DWORD RIDEV_NOLEGACY = 0x00000030;

constexpr UINT RID_INPUT = 0x10000003;
constexpr DWORD RIM_TYPEMOUSE = 0;
constexpr DWORD RIM_TYPEKEYBOARD = 1;

constexpr USHORT RI_KEY_BREAK = 0x1;
constexpr USHORT RI_KEY_E0 = 0x2;
constexpr USHORT RI_KEY_E1 = 0x4;

constexpr USHORT RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001;
constexpr USHORT RI_MOUSE_LEFT_BUTTON_UP = 0x0002;
constexpr USHORT RI_MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
constexpr USHORT RI_MOUSE_RIGHT_BUTTON_UP = 0x0008;
constexpr USHORT RI_MOUSE_MIDDLE_BUTTON_DOWN = 0x0010;
constexpr USHORT RI_MOUSE_MIDDLE_BUTTON_UP = 0x0020;
constexpr USHORT RI_MOUSE_BUTTON_4_DOWN = 0x0040;
constexpr USHORT RI_MOUSE_BUTTON_4_UP = 0x0080;
constexpr USHORT RI_MOUSE_BUTTON_5_DOWN = 0x0100;
constexpr USHORT RI_MOUSE_BUTTON_5_UP = 0x0200;
constexpr USHORT RI_MOUSE_WHEEL = 0x0400;
constexpr USHORT MOUSE_MOVE_RELATIVE = 0;

struct RAWINPUTDEVICE {
    USHORT usUsagePage;
    USHORT usUsage;
    DWORD dwFlags;
    HWND hwndTarget;
};

struct RAWINPUTHEADER {
    DWORD dwType;
    DWORD dwSize;  // of the whole record
    HANDLE hDevice;
    WPARAM wParam;
};

struct RAWMOUSE {
    USHORT usFlags;
    USHORT usReserved;
    USHORT usButtonFlags;
    USHORT usButtonData;  // the wheel delta (signed) with RI_MOUSE_WHEEL
    ULONG ulRawButtons;
    LONG lLastX;
    LONG lLastY;
    ULONG ulExtraInformation;
};
static_assert(sizeof(RAWMOUSE) == 24);

struct RAWKEYBOARD {
    USHORT MakeCode;
    USHORT Flags;
    USHORT Reserved;
    USHORT VKey;
    UINT Message;
    ULONG ExtraInformation;
};
static_assert(sizeof(RAWKEYBOARD) == 16);

struct RAWINPUT {
    RAWINPUTHEADER header;
    union {
        RAWMOUSE mouse;
        RAWKEYBOARD keyboard;
    } data;
};

// The shortest records that hold a whole keyboard or mouse part.
constexpr size_t RAWINPUT_KEYBOARD_SIZE = sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD);
constexpr size_t RAWINPUT_MOUSE_SIZE = sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE);

BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size);
UINT GetRawInputData(HRAWINPUT input, UINT command, void* data, UINT* size, UINT headerSize);
